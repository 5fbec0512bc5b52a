#!/usr/bin/python3
"""The words a browser shows of pages of mail, in order, as the reference of what a reader keeps.

Each page named on the command line (UTF-8 files) is read by html5lib, the HTML5 parsing
algorithm, and its text taken as a browser shows it with scripts off, no plug-in or media
player, and remote pictures blocked as mail readers block them: a picture that is not in the
message (any scheme but data:) shows its alt text. What an element's own style attribute hides
is not shown: display none, or a block of no height (max-height 0) that hides what overflows.
Style sheets and the hidden attribute are not applied. Prints one JSON list of words per page,
in a JSON list.

A word is a run of characters between blanks; the boxes a browser draws apart (blocks, cells,
form controls, pictures' alt texts, formula tokens) are apart. Characters no reader shows (soft
hyphens, zero-width spaces and joiners) are left out.
"""
import json
import re
import sys

import html5lib

HTML = '{http://www.w3.org/1999/xhtml}'
SVG = '{http://www.w3.org/2000/svg}'
MATH = '{http://www.w3.org/1998/Math/MathML}'

# Shown by no browser: metadata, scripts, templates, raw text that only old readers show, the
# parentheses around ruby readings (a ruby-aware browser hides them).
HIDDEN = {'head', 'title', 'script', 'style', 'template', 'noembed', 'noframes', 'iframe', 'frame',
          'frameset', 'datalist', 'param', 'source', 'track', 'area', 'embed', 'rp', 'meta', 'link',
          'base', 'wbr', 'col', 'colgroup'}
# Boxes drawn apart from the text around them.
BOXES = {'html', 'body', 'address', 'article', 'aside', 'blockquote', 'center', 'details', 'dialog',
         'dir', 'div', 'dl', 'dt', 'dd', 'fieldset', 'figcaption', 'figure', 'footer', 'form', 'h1', 'h2',
         'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr', 'legend', 'li', 'listing', 'main', 'menu', 'nav',
         'ol', 'p', 'plaintext', 'pre', 'section', 'summary', 'table', 'caption', 'thead', 'tbody', 'tfoot',
         'tr', 'td', 'th', 'ul', 'xmp', 'br', 'button', 'progress', 'meter', 'marquee', 'multicol',
         'option', 'optgroup'}
# Fields that show no text of theirs; the others show their value, or their placeholder when empty.
TEXTLESS_INPUTS = {'hidden', 'checkbox', 'radio', 'range', 'color', 'file', 'password'}
SVG_SKIPPED = {'title', 'desc', 'metadata', 'style', 'script', 'defs', 'symbol', 'clippath', 'mask',
               'pattern', 'marker', 'lineargradient', 'radialgradient', 'filter'}
SVG_TEXT = {'text', 'tspan', 'textpath', 'a'}
MATH_TOKENS = {'mi', 'mn', 'mo', 'ms', 'mtext'}
UNSHOWN = re.compile('[\u00ad\u200b\u200c\u200d\u2060\ufeff]')
# Elements a height bounds: blocks, and pictures and controls (replaced or inline blocks).
BOUNDED = (BOXES - {'html', 'body', 'table', 'caption', 'thead', 'tbody', 'tfoot', 'tr', 'td', 'th', 'br'}) | {
    'img', 'input', 'select', 'textarea'}
ZERO = re.compile(r'[+-]?(0+\.?0*|\.0+)([a-z]+)?')


def hidden_by_style(e, name):
    """Whether the element's style attribute hides it and what it holds."""
    declarations = {}
    for d in (e.get('style') or '').split(';'):
        if ':' in d:
            key, value = d.split(':', 1)
            declarations[key.strip().lower()] = value.strip().lower()

    def first(prop):
        words = declarations.get(prop, '').split('!')[0].split()
        return words[0] if words else ''
    display = first('display')
    if display == 'none':
        return True
    bounded = name in BOUNDED
    if display:
        bounded = display not in ('inline', 'contents') and not display.startswith('table')
    return bounded and ZERO.fullmatch(first('max-height')) is not None and first('overflow') == 'hidden'


def local_picture(src):
    src = (src or '').strip()
    m = re.match(r'([A-Za-z][A-Za-z0-9+.-]*):', src)
    return bool(src) and (m is None or m.group(1).lower() in ('data', 'file'))


class Reader:
    def __init__(self):
        self.out = []
        self.quotes = 0

    def box(self, text=''):
        self.out.append(' ' + text + ' ')

    def text_of(self, e):
        return ''.join(e.itertext())

    def children(self, e, shown_text=True):
        if shown_text and e.text:
            self.out.append(e.text)
        for c in e:
            self.node(c, shown_text)
            if shown_text and c.tail:
                self.out.append(c.tail)

    def node(self, e, in_text=True):
        if not isinstance(e.tag, str):
            return  # a comment
        if e.tag.startswith(SVG):
            return self.svg(e, e.tag[len(SVG):].lower(), in_text)
        if e.tag.startswith(MATH):
            return self.math(e, e.tag[len(MATH):])
        name = e.tag[len(HTML):] if e.tag.startswith(HTML) else e.tag
        if name in HIDDEN:
            return
        if name not in ('html', 'head', 'body') and hidden_by_style(e, name):
            return
        if name == 'img':
            if e.get('alt') and not local_picture(e.get('src')):
                self.box(e.get('alt'))
            return
        if name == 'input':
            kind = (e.get('type') or 'text').lower()
            if kind == 'image' and e.get('alt'):
                self.box(e.get('alt'))
            elif kind not in TEXTLESS_INPUTS:
                self.box(e.get('value') or e.get('placeholder') or '')
            return
        if name == 'textarea':
            return self.box(self.text_of(e) or e.get('placeholder') or '')
        if name == 'select':
            return self.select(e)
        if name == 'q':
            open_, close = ('\u201c', '\u201d') if self.quotes % 2 == 0 else ('\u2018', '\u2019')
            self.quotes += 1
            self.out.append(open_)
            self.children(e)
            self.out.append(close)
            self.quotes -= 1
            return
        if name in ('rt', 'rtc'):
            self.out.append('(')
            self.children(e)
            self.out.append(')')
            return
        if name in BOXES:
            self.box()
            self.children(e)
            self.box()
            return
        self.children(e)

    def select(self, e):
        options = [o for o in e.iter() if o.tag == HTML + 'option']
        size = re.match(r'\s*(\d+)', e.get('size') or '')
        listbox = e.get('multiple') is not None or (size is not None and int(size.group(1)) > 1)
        if not listbox:
            chosen = [o for o in options if o.get('selected') is not None]
            options = chosen[-1:] or options[:1]
        self.box()
        for o in options:
            self.box(o.get('label') or self.text_of(o))
        self.box()

    def svg(self, e, name, in_text):
        if name in SVG_SKIPPED:
            return
        if name in ('foreignobject', 'text'):
            self.box()
            self.children(e)
            self.box()
            return
        self.children(e, in_text and name in SVG_TEXT)

    def math(self, e, name):
        if name in ('annotation', 'annotation-xml'):
            return
        if name in MATH_TOKENS:
            return self.box(self.text_of(e))
        for c in e:
            self.node(c)


def words(page):
    doc = html5lib.parse(page, treebuilder='etree', namespaceHTMLElements=True)
    reader = Reader()
    reader.node(doc)
    return UNSHOWN.sub('', ''.join(reader.out)).split()


if __name__ == '__main__':
    pages = []
    for path in sys.argv[1:]:
        with open(path, encoding='utf-8') as f:
            pages.append(words(f.read()))
    json.dump(pages, sys.stdout, ensure_ascii=False)
