#include "platform/textcontrol/LargePage.h"

#include "platform/pageclean/PageClean.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageRoad.h"

#include <QColor>
#include <QHash>
#include <QMutex>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextLength>

#include <algorithm>
#include <future>
#include <memory>
#include <vector>

namespace zelto {

namespace {

// Elements kept open with their formats; deeper ones are only counted, so that a page
// nested thousands deep costs no more than one nested a little.
constexpr int MaxDepth = 256;
// Lists and quotes indent this many levels at most.
constexpr int MaxIndent = 4;
// The attributes of a tag looked at; the rest are read past.
constexpr std::size_t MaxAttributes = 64;

enum class Tag {
    Other, // read, then forgotten: its content is shown
    Html, Head, Body, Skipped, Ignored,
    P, Div, Heading, Li, Ul, Ol, Dl, Dt, Dd, Blockquote, Pre, Hr, Br, Table, Tr, Td, Th, Caption, Center,
    Bold, Italic, Underline, Strike, Font, Span, A, Code, Sub, Sup, Big, Small, Img, Void,
};

struct TagInfo {
    Tag tag = Tag::Other;
    int level = 0; // of a heading
};

TagInfo tagOf(const QString &name)
{
    static const QHash<QString, TagInfo> tags = [] {
        QHash<QString, TagInfo> t;
        const auto add = [&t](std::initializer_list<const char *> names, Tag tag) {
            for (const char *n : names)
                t.insert(QLatin1String(n), {tag, 0});
        };
        add({"html"}, Tag::Html);
        add({"head"}, Tag::Head);
        add({"body"}, Tag::Body);
        add({"script", "style", "title", "template", "textarea", "select"}, Tag::Skipped);
        add({"tbody", "thead", "tfoot", "colgroup", "nobr", "o:p"}, Tag::Ignored);
        add({"p"}, Tag::P);
        add({"div", "section", "article", "header", "footer", "nav", "aside", "main", "figure", "figcaption",
             "address", "form", "fieldset", "legend", "details", "summary"},
            Tag::Div);
        for (int level = 1; level <= 6; ++level)
            t.insert(QStringLiteral("h%1").arg(level), {Tag::Heading, level});
        add({"li"}, Tag::Li);
        add({"ul", "menu", "dir"}, Tag::Ul);
        add({"ol"}, Tag::Ol);
        add({"dl"}, Tag::Dl);
        add({"dt"}, Tag::Dt);
        add({"dd"}, Tag::Dd);
        add({"blockquote"}, Tag::Blockquote);
        add({"pre", "xmp", "listing", "plaintext"}, Tag::Pre);
        add({"hr"}, Tag::Hr);
        add({"br"}, Tag::Br);
        add({"table"}, Tag::Table);
        add({"tr"}, Tag::Tr);
        add({"td"}, Tag::Td);
        add({"th"}, Tag::Th);
        add({"caption"}, Tag::Caption);
        add({"center"}, Tag::Center);
        add({"b", "strong"}, Tag::Bold);
        add({"i", "em", "cite", "var", "dfn"}, Tag::Italic);
        add({"u", "ins"}, Tag::Underline);
        add({"s", "strike", "del"}, Tag::Strike);
        add({"font"}, Tag::Font);
        add({"span", "label", "abbr", "acronym", "q", "mark"}, Tag::Span);
        add({"a"}, Tag::A);
        add({"code", "tt", "kbd", "samp"}, Tag::Code);
        add({"sub"}, Tag::Sub);
        add({"sup"}, Tag::Sup);
        add({"big"}, Tag::Big);
        add({"small"}, Tag::Small);
        add({"img"}, Tag::Img);
        add({"meta", "link", "input", "col", "area", "base", "basefont", "wbr", "param", "source", "embed", "track",
             "keygen", "frame", "isindex"},
            Tag::Void);
        return t;
    }();
    return tags.value(name);
}

bool isBlock(Tag t)
{
    switch (t) {
    case Tag::P: case Tag::Div: case Tag::Heading: case Tag::Li: case Tag::Ul: case Tag::Ol: case Tag::Dl:
    case Tag::Dt: case Tag::Dd: case Tag::Blockquote: case Tag::Pre: case Tag::Table: case Tag::Tr:
    case Tag::Caption: case Tag::Center:
        return true;
    default:
        return false;
    }
}

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f';
}

bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

const QHash<QString, char32_t> &namedReferences()
{
    static const QHash<QString, char32_t> names = [] {
        // HTML 4's names: Latin-1, then the typographic and Greek sets.
        static const char *const latin1[96] = {
            "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
            "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
            "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
            "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
            "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
            "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
            "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
            "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
            "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
            "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
        };
        static const char *const greek[25] = {"alpha", "beta",    "gamma", "delta",  "epsilon", "zeta",  "eta",
                                              "theta", "iota",    "kappa", "lambda", "mu",      "nu",    "xi",
                                              "omicron", "pi",    "rho",   "sigmaf", "sigma",   "tau",   "upsilon",
                                              "phi",   "chi",     "psi",   "omega"};
        static const struct {
            const char *name;
            char32_t c;
        } others[] = {
            {"amp", U'&'},       {"lt", U'<'},        {"gt", U'>'},        {"quot", U'"'},      {"apos", U'\''},
            {"OElig", U'Œ'},     {"oelig", U'œ'},     {"Scaron", U'Š'},    {"scaron", U'š'},    {"Yuml", U'Ÿ'},
            {"fnof", U'ƒ'},      {"circ", U'ˆ'},      {"tilde", U'˜'},     {"ensp", 0x2002},    {"emsp", 0x2003},
            {"thinsp", 0x2009},  {"zwnj", 0x200C},    {"zwj", 0x200D},     {"lrm", 0x200E},     {"rlm", 0x200F},
            {"ndash", U'–'},     {"mdash", U'—'},     {"lsquo", U'‘'},     {"rsquo", U'’'},     {"sbquo", U'‚'},
            {"ldquo", U'“'},     {"rdquo", U'”'},     {"bdquo", U'„'},     {"dagger", U'†'},    {"Dagger", U'‡'},
            {"bull", U'•'},      {"hellip", U'…'},    {"permil", U'‰'},    {"prime", U'′'},     {"Prime", U'″'},
            {"lsaquo", U'‹'},    {"rsaquo", U'›'},    {"oline", U'‾'},     {"frasl", U'⁄'},     {"euro", U'€'},
            {"trade", U'™'},     {"larr", U'←'},      {"uarr", U'↑'},      {"rarr", U'→'},      {"darr", U'↓'},
            {"harr", U'↔'},      {"rArr", U'⇒'},      {"lArr", U'⇐'},      {"hArr", U'⇔'},      {"minus", U'−'},
            {"lowast", U'∗'},    {"radic", U'√'},     {"infin", U'∞'},     {"asymp", U'≈'},     {"ne", U'≠'},
            {"equiv", U'≡'},     {"le", U'≤'},        {"ge", U'≥'},        {"sum", U'∑'},       {"prod", U'∏'},
            {"part", U'∂'},      {"int", U'∫'},       {"deg", U'°'},       {"loz", U'◊'},       {"spades", U'♠'},
            {"clubs", U'♣'},     {"hearts", U'♥'},    {"diams", U'♦'},     {"thetasym", U'ϑ'},  {"piv", U'ϖ'},
        };
        QHash<QString, char32_t> t;
        for (int i = 0; i < 96; ++i)
            t.insert(QLatin1String(latin1[i]), char32_t(0xA0 + i));
        for (int i = 0; i < 25; ++i) {
            QString lower = QLatin1String(greek[i]);
            t.insert(lower, char32_t(0x3B1 + i));
            if (i != 17) // no capital final sigma
                t.insert(lower.left(1).toUpper() + lower.mid(1), char32_t(0x391 + i));
        }
        for (const auto &o : others)
            t.insert(QLatin1String(o.name), o.c);
        return t;
    }();
    return names;
}

QString fromCode(char32_t code)
{
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    else if (code >= 0x80 && code <= 0x9F) // as browsers read them: Windows-1252
        code = ansiToUnicode(uchar(code));
    return QString::fromUcs4(&code, 1);
}

// "color: red; font-weight: bold" as its pairs.
template<typename Each>
void forEachProperty(QStringView style, Each each)
{
    for (QStringView declaration : style.split(u';')) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon > 0)
            each(declaration.left(colon).trimmed().toString().toLower(), declaration.mid(colon + 1).trimmed());
    }
}

QStringList familiesOf(QStringView list)
{
    QStringList families;
    for (QStringView f : list.split(u',')) {
        f = f.trimmed();
        if (f.size() >= 2 && (f.front() == u'"' || f.front() == u'\''))
            f = f.mid(1, f.size() - 2);
        if (!f.isEmpty())
            families << f.toString();
    }
    return families;
}

struct Attribute {
    QStringView name;
    QStringView value;
};

// What a block and the text in it inherit from the elements open around it.
struct Open {
    Tag tag = Tag::Other;
    QTextCharFormat chars;
    Qt::Alignment align;
    int indent = 0;
    bool pre = false;
    bool wraps = false; // a "pre-wrap" element: its blanks kept, its lines still wrapped
    int items = 0; // of an ordered list, those begun so far
};

class Reader {
public:
    Reader(QTextDocument *doc, QStringView html) : doc_(doc), html_(html), cursor_(doc)
    {
        stack_.reserve(MaxDepth);
        stack_.push_back(Open{});
        run_.reserve(4096);
    }

    void read()
    {
        cursor_.beginEditBlock();
        qsizetype i = 0;
        const qsizetype end = html_.size();
        while (i < end) {
            const QChar c = html_[i];
            if (c == u'<' && i + 1 < end) {
                const QChar next = html_[i + 1];
                if (next == u'!' || next == u'?' || next == u'/' || next.isLetter()) {
                    if (CleaningStopped())
                        break; // nobody waits for the page any more
                    i = markup(i);
                    continue;
                }
            }
            if (c == u'&') {
                i = reference(i);
                continue;
            }
            text(c);
            ++i;
        }
        flush();
        cursor_.endEditBlock();
    }

private:
    // --- text ---

    void text(QChar c)
    {
        if (top().pre) {
            // Every blank is text; each line end (CR LF, LF or CR) ends a line, but the one
            // right after <pre> and those before its end.
            if (c == u'\n' && crInPre_) {
                crInPre_ = false;
                return;
            }
            crInPre_ = c == u'\r';
            if (c == u'\r' || c == u'\n') {
                if (!std::exchange(skipNewline_, false))
                    ++preLines_;
                return;
            }
            skipNewline_ = false;
            put(c);
            return;
        }
        if (isBlank(c)) {
            if (!lineStart_)
                space_ = true;
            return;
        }
        word(c);
    }

    // A character of a word: the blank folded before it comes first.
    void word(QChar c)
    {
        if (space_) {
            space_ = false;
            put(u' ');
        }
        put(c);
    }

    void put(QChar c)
    {
        beginBlock();
        if (preLines_ > 0)
            preLineEnds();
        if (formatChanged_) {
            formatChanged_ = false;
            if (!(top().chars == runFormat_)) {
                flush();
                runFormat_ = top().chars;
                // Shaped apart, as a tab is.
                blockChars_ += TabChars - 1;
            }
        }
        if (!c.isLowSurrogate()) {
            if (blockChars_ >= LongestBlockChars)
                cutBlock(true);
            else if (wordChars_ >= LongestWordChars || blockBreaks_ >= MostBlockBreaks)
                cutBlock(false);
        }
        run_ += c;
        const qsizetype chars = layoutChars(c);
        blockChars_ += chars;
        if (c == QChar(QChar::LineSeparator)) {
            ++blockBreaks_;
            wordChars_ = 0;
        } else {
            wordChars_ = c == u' ' ? 0 : wordChars_ + chars;
        }
        lineStart_ = false;
        blockHasText_ = true;
    }

    // A character's count toward its block's length. A tab kept counts as more (TabChars): a line
    // of <pre> is drawn whole, each tab an item; so does each other run Qt shapes apart.
    qsizetype layoutChars(QChar c) { return (c == u'\t' ? TabChars : 1) + runs_.begins(c) * (TabChars - 1); }

    void flush()
    {
        if (run_.isEmpty())
            return;
        cursor_.insertText(run_, runFormat_);
        run_.truncate(0);
    }

    // --- blocks ---

    const Open &top() const { return stack_.back(); }

    // The block for what comes next: made when its first character comes, so that markup
    // between blocks makes no empty ones.
    void beginBlock(const QTextBlockFormat &extra = {})
    {
        if (!needBlock_)
            return;
        needBlock_ = false;
        QTextBlockFormat f = extra;
        const Open &o = top();
        if (o.indent > 0)
            f.setIndent(std::min(o.indent, MaxIndent));
        if (o.align)
            f.setAlignment(o.align);
        if (o.pre && !o.wraps)
            f.setNonBreakableLines(true);
        if (!firstBlock_ && gap_ > 0)
            f.setTopMargin(gap_);
        gap_ = 0;
        blockFormat_ = f;
        flush();
        if (firstBlock_) {
            cursor_.setBlockFormat(f);
            firstBlock_ = false;
        } else {
            cursor_.insertBlock(f, top().chars);
        }
        runs_ = {};
        blockChars_ = 0;
        blockBreaks_ = 0;
        wordChars_ = 0;
        lineStart_ = true;
        space_ = false;
        blockHasText_ = false;
    }

    // Ends the block under way (when it holds anything) and leaves `margin` before the next.
    void breakBlock(qreal margin = 0)
    {
        gap_ = std::max(gap_, margin);
        if (blockHasText_)
            needBlock_ = true;
        preLines_ = 0;
        space_ = false;
        lineStart_ = true;
    }

    // A paragraph too long to lay out as one is cut after a blank near its limit (`atBlank`),
    // else where it has come to: after a long word's part, or after a line break.
    void cutBlock(bool atBlank)
    {
        const qsizetype cut = atBlank ? ParagraphCut(run_) : run_.size();
        const QString rest = run_.mid(cut);
        run_.truncate(cut);
        flush();
        QTextBlockFormat continued = blockFormat_;
        continued.setTopMargin(0);
        continued.setProperty(ContinuedBlock, true);
        cursor_.insertBlock(continued, runFormat_);
        run_ = rest;
        runs_ = {};
        // What is carried over counts as it did, its runs included.
        blockChars_ = 0;
        for (QChar c : rest)
            blockChars_ += layoutChars(c);
        blockBreaks_ = rest.count(QChar(QChar::LineSeparator));
        wordChars_ = rest.size();
    }

    void preLineEnds()
    {
        flush();
        QTextBlockFormat f = blockFormat_;
        f.setTopMargin(0);
        for (; preLines_ > 0; --preLines_)
            cursor_.insertBlock(f, runFormat_);
        runs_ = {};
        blockChars_ = 0;
        blockBreaks_ = 0;
        wordChars_ = 0;
    }

    void lineBreak()
    {
        space_ = false;
        put(QChar(QChar::LineSeparator));
        lineStart_ = true;
    }

    // --- references ---

    qsizetype reference(qsizetype at)
    {
        qsizetype k = at + 1;
        const qsizetype limit = std::min(html_.size(), at + 2 + MaxReferenceChars);
        if (k < html_.size() && html_[k] == u'#')
            ++k;
        while (k < limit && isNameChar(html_[k]))
            ++k;
        const QStringView name = html_.sliced(at + 1, k - at - 1);
        const bool closed = k < html_.size() && html_[k] == u';';
        // Browsers read the usual names and numbers without their ';' too.
        const bool bare = name.startsWith(u'#') || name == u"amp" || name == u"lt" || name == u"gt" ||
                          name == u"quot" || name == u"nbsp";
        const QString c = (closed || bare) && !name.isEmpty() ? HtmlReference(name) : QString();
        if (c.isEmpty()) {
            word(u'&');
            return at + 1;
        }
        for (QChar ch : c)
            top().pre ? put(ch) : word(ch);
        return closed ? k + 1 : k;
    }

    QString decoded(QStringView value) const
    {
        if (!value.contains(u'&'))
            return value.toString();
        QString out;
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i] == u'&') {
                qsizetype k = i + 1;
                while (k < value.size() && k < i + 2 + MaxReferenceChars && (isNameChar(value[k]) || value[k] == u'#'))
                    ++k;
                if (k < value.size() && value[k] == u';') {
                    const QString c = HtmlReference(value.sliced(i + 1, k - i - 1));
                    if (!c.isEmpty()) {
                        out += c;
                        i = k;
                        continue;
                    }
                }
            }
            out += value[i];
        }
        return out;
    }

    // --- markup ---

    // Reads the markup at `at` ("<" then "!", "?", "/" or a letter); returns where the text
    // goes on.
    qsizetype markup(qsizetype at)
    {
        const qsizetype end = html_.size();
        const QChar kind = html_[at + 1];
        if (kind == u'!' && html_.sliced(at).startsWith(u"<!--")) {
            const qsizetype close = html_.indexOf(u"-->", at + 4);
            return close < 0 ? end : close + 3;
        }
        if (kind == u'!' || kind == u'?') {
            const qsizetype close = html_.indexOf(u'>', at + 2);
            return close < 0 ? end : close + 1;
        }
        const bool closing = kind == u'/';
        qsizetype k = at + (closing ? 2 : 1);
        const qsizetype nameStart = k;
        while (k < end && !isBlank(html_[k]) && html_[k] != u'>' && html_[k] != u'/')
            ++k;
        const QString name = html_.sliced(nameStart, k - nameStart).toString().toLower();
        // The attributes, as views of the page.
        attributes_.clear();
        while (k < end && html_[k] != u'>') {
            if (isBlank(html_[k]) || html_[k] == u'/') {
                ++k;
                continue;
            }
            const qsizetype attrStart = k;
            while (k < end && !isBlank(html_[k]) && html_[k] != u'>' && html_[k] != u'=' && html_[k] != u'/')
                ++k;
            Attribute a{html_.sliced(attrStart, k - attrStart), {}};
            while (k < end && isBlank(html_[k]))
                ++k;
            if (k < end && html_[k] == u'=') {
                ++k;
                while (k < end && isBlank(html_[k]))
                    ++k;
                if (k < end && (html_[k] == u'"' || html_[k] == u'\'')) {
                    const QChar quote = html_[k];
                    const qsizetype close = html_.indexOf(quote, k + 1);
                    if (close < 0)
                        return end; // a quote never closed takes the rest of the page
                    a.value = html_.sliced(k + 1, close - k - 1);
                    k = close + 1;
                } else {
                    const qsizetype valueStart = k;
                    while (k < end && !isBlank(html_[k]) && html_[k] != u'>')
                        ++k;
                    a.value = html_.sliced(valueStart, k - valueStart);
                }
            }
            if (a.name.isEmpty())
                ++k;
            else if (attributes_.size() < MaxAttributes)
                attributes_.push_back(a);
        }
        if (k >= end)
            return end; // a tag cut by the page's end is no tag
        ++k;
        const TagInfo info = tagOf(name);
        if (closing) {
            close(info);
            return k;
        }
        if (info.tag == Tag::Skipped) {
            // Its content is no text of the page: up to its end tag.
            const QString endTag = QStringLiteral("</") + name;
            const qsizetype close = html_.indexOf(endTag, k, Qt::CaseInsensitive);
            if (close < 0)
                return end;
            const qsizetype closeEnd = html_.indexOf(u'>', close);
            return closeEnd < 0 ? end : closeEnd + 1;
        }
        open(info);
        return k;
    }

    QStringView attribute(QStringView name) const
    {
        for (const Attribute &a : attributes_)
            if (a.name.compare(name, Qt::CaseInsensitive) == 0)
                return a.value.isNull() ? QStringView(u"") : a.value;
        return {};
    }

    // Pops the open elements down to the innermost `tag` if it is open above any of `within`.
    void closeOpen(std::initializer_list<Tag> tags, std::initializer_list<Tag> within)
    {
        for (qsizetype j = qsizetype(stack_.size()) - 1; j > 0; --j) {
            const Tag t = stack_[j].tag;
            if (std::find(tags.begin(), tags.end(), t) != tags.end()) {
                popTo(j);
                return;
            }
            if (std::find(within.begin(), within.end(), t) != within.end())
                return;
        }
    }

    void popTo(qsizetype j)
    {
        stack_.resize(j);
        formatChanged_ = true;
    }

    void open(const TagInfo &info)
    {
        const Tag tag = info.tag;
        switch (tag) {
        // What a head holds besides its skipped and empty elements (titles, styles, scripts,
        // metas) is the body's already, as in a browser.
        case Tag::Other: case Tag::Ignored: case Tag::Void: case Tag::Html: case Tag::Head:
            return;
        case Tag::Body:
            bodyAttributes();
            return;
        case Tag::Br:
            lineBreak();
            return;
        case Tag::Img:
            image();
            return;
        case Tag::Hr: {
            closeOpen({Tag::P}, {});
            breakBlock();
            QTextBlockFormat rule;
            rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
            beginBlock(rule);
            blockHasText_ = true;
            breakBlock();
            return;
        }
        default:
            break;
        }
        if (excess_ > 0 || stack_.size() >= MaxDepth) {
            // Too deep to keep: counted, its formats left out, its blocks still blocks.
            ++excess_;
            if (isBlock(tag))
                breakBlock();
            return;
        }
        // The ends that HTML lets a page leave out.
        if (tag == Tag::Li)
            closeOpen({Tag::Li}, {Tag::Ul, Tag::Ol, Tag::Table});
        else if (tag == Tag::Td || tag == Tag::Th)
            closeOpen({Tag::Td, Tag::Th}, {Tag::Tr, Tag::Table});
        else if (tag == Tag::Tr)
            closeOpen({Tag::Tr}, {Tag::Table});
        else if (tag == Tag::Dt || tag == Tag::Dd)
            closeOpen({Tag::Dt, Tag::Dd}, {Tag::Dl});
        if (isBlock(tag) && top().tag == Tag::P)
            popTo(qsizetype(stack_.size()) - 1);

        Open o = top();
        o.tag = tag;
        o.items = 0;
        QTextCharFormat &f = o.chars;
        qreal margin = 0;
        switch (tag) {
        case Tag::P:
            margin = 12;
            break;
        case Tag::Heading: {
            static const int adjustment[7] = {0, 3, 2, 1, 0, -1, -2};
            f.setFontWeight(QFont::Bold);
            f.setProperty(QTextFormat::FontSizeAdjustment, adjustment[info.level]);
            margin = 12;
            break;
        }
        case Tag::Ul: case Tag::Ol: case Tag::Blockquote: case Tag::Dd:
            ++o.indent;
            margin = o.indent == 1 && tag != Tag::Dd ? 12 : 0;
            break;
        case Tag::Pre:
            o.pre = true;
            o.wraps = false;
            f.setFontFixedPitch(true);
            f.setFontFamilies(QStringList{QStringLiteral("Courier New"), QStringLiteral("courier")});
            margin = 12;
            break;
        case Tag::Center:
            o.align = Qt::AlignHCenter;
            break;
        case Tag::Th:
            f.setFontWeight(QFont::Bold);
            break;
        case Tag::Bold:
            f.setFontWeight(QFont::Bold);
            break;
        case Tag::Italic:
            f.setFontItalic(true);
            break;
        case Tag::Underline:
            f.setFontUnderline(true);
            break;
        case Tag::Strike:
            f.setFontStrikeOut(true);
            break;
        case Tag::Code:
            f.setFontFixedPitch(true);
            f.setFontFamilies(QStringList{QStringLiteral("Courier New"), QStringLiteral("courier")});
            break;
        case Tag::Sub:
            f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
            break;
        case Tag::Sup:
            f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
            break;
        case Tag::Big:
        case Tag::Small:
            f.setProperty(QTextFormat::FontSizeAdjustment,
                          f.intProperty(QTextFormat::FontSizeAdjustment) + (tag == Tag::Big ? 1 : -1));
            break;
        case Tag::Font:
            fontAttributes(f);
            break;
        case Tag::A: {
            const QStringView href = attribute(u"href");
            const QStringView name = attribute(u"name");
            if (!href.isNull()) {
                f.setAnchor(true);
                f.setAnchorHref(decoded(href));
                f.setForeground(QColor(Qt::blue));
                f.setFontUnderline(true);
            } else if (!name.isNull()) {
                f.setAnchor(true);
                f.setAnchorNames({decoded(name)});
            }
            break;
        }
        default:
            break;
        }
        const QStringView align = attribute(u"align");
        if (!align.isNull() && isBlock(tag))
            o.align = alignmentOf(align, o.align);
        const QStringView style = attribute(u"style");
        if (!style.isNull())
            styleProperties(style, o);
        stack_.push_back(std::move(o));
        formatChanged_ = true;

        if (isBlock(tag))
            breakBlock(margin);
        if (tag == Tag::Pre)
            skipNewline_ = true;
        if (tag == Tag::Tr) {
            cells_ = 0;
        } else if (tag == Tag::Td || tag == Tag::Th) {
            // The cells of a row: one paragraph, a tab before each after the first.
            if (cells_++ > 0) {
                space_ = false;
                put(u'\t');
                lineStart_ = true;
            }
        } else if (tag == Tag::Li) {
            Open *list = nullptr;
            for (qsizetype j = qsizetype(stack_.size()) - 2; j > 0 && !list; --j)
                if (stack_[j].tag == Tag::Ul || stack_[j].tag == Tag::Ol)
                    list = &stack_[j];
            if (list && list->tag == Tag::Ol) {
                const QString number = QString::number(++list->items) + QStringLiteral(". ");
                for (QChar c : number)
                    put(c);
            } else {
                put(QChar(0x2022));
                put(u' ');
            }
            lineStart_ = true;
        }
    }

    void close(const TagInfo &info)
    {
        const Tag tag = info.tag;
        switch (tag) {
        case Tag::Head:
        case Tag::Other: case Tag::Ignored: case Tag::Void: case Tag::Html: case Tag::Body: case Tag::Skipped:
        case Tag::Br: case Tag::Img: case Tag::Hr:
            return;
        default:
            break;
        }
        if (excess_ > 0) {
            --excess_;
            if (isBlock(tag))
                breakBlock();
            return;
        }
        for (qsizetype j = qsizetype(stack_.size()) - 1; j > 0; --j) {
            if (stack_[j].tag == tag) {
                popTo(j);
                if (isBlock(tag))
                    breakBlock(tag == Tag::P || tag == Tag::Heading || tag == Tag::Pre ? 12 : 0);
                return;
            }
        }
    }

    static Qt::Alignment alignmentOf(QStringView value, Qt::Alignment otherwise)
    {
        if (value.compare(u"center", Qt::CaseInsensitive) == 0)
            return Qt::AlignHCenter;
        if (value.compare(u"right", Qt::CaseInsensitive) == 0)
            return Qt::AlignRight;
        if (value.compare(u"left", Qt::CaseInsensitive) == 0)
            return Qt::AlignLeft;
        if (value.compare(u"justify", Qt::CaseInsensitive) == 0)
            return Qt::AlignJustify;
        return otherwise;
    }

    void fontAttributes(QTextCharFormat &f) const
    {
        const QColor color = QColor::fromString(decoded(attribute(u"color")));
        if (color.isValid())
            f.setForeground(color);
        const QStringView face = attribute(u"face");
        if (!face.isEmpty())
            f.setFontFamilies(familiesOf(decoded(face)));
        const QStringView size = attribute(u"size").trimmed();
        bool ok = false;
        const int n = size.toInt(&ok);
        if (ok) {
            const bool relative = size.startsWith(u'+') || size.startsWith(u'-');
            f.setProperty(QTextFormat::FontSizeAdjustment, std::clamp(relative ? n : n - 3, -2, 4));
        }
    }

    void styleProperties(QStringView style, Open &o) const
    {
        QTextCharFormat &f = o.chars;
        forEachProperty(style, [&](const QString &name, QStringView value) {
            if (name == u"color") {
                const QColor c = QColor::fromString(value);
                if (c.isValid())
                    f.setForeground(c);
            } else if (name == u"background-color" || name == u"background") {
                const QColor c = QColor::fromString(value);
                if (c.isValid())
                    f.setBackground(c);
            } else if (name == u"font-weight") {
                bool number = false;
                const int w = value.toInt(&number);
                if (number)
                    f.setFontWeight(w >= 600 ? QFont::Bold : QFont::Normal);
                else if (value.startsWith(u"bold", Qt::CaseInsensitive))
                    f.setFontWeight(QFont::Bold);
                else if (value.compare(u"normal", Qt::CaseInsensitive) == 0)
                    f.setFontWeight(QFont::Normal);
            } else if (name == u"white-space") {
                // The composer's pages keep every blank typed this way.
                o.pre = value.compare(u"pre", Qt::CaseInsensitive) == 0 || value.compare(u"pre-wrap", Qt::CaseInsensitive) == 0;
                o.wraps = value.compare(u"pre-wrap", Qt::CaseInsensitive) == 0;
            } else if (name == u"font-style") {
                f.setFontItalic(!value.startsWith(u"normal", Qt::CaseInsensitive));
            } else if (name == u"text-decoration" || name == u"text-decoration-line") {
                if (value.contains(u"none", Qt::CaseInsensitive)) {
                    f.setFontUnderline(false);
                    f.setFontStrikeOut(false);
                }
                if (value.contains(u"underline", Qt::CaseInsensitive))
                    f.setFontUnderline(true);
                if (value.contains(u"line-through", Qt::CaseInsensitive))
                    f.setFontStrikeOut(true);
            } else if (name == u"font-size") {
                bool ok = false;
                if (value.endsWith(u"pt", Qt::CaseInsensitive)) {
                    const double pt = value.chopped(2).trimmed().toDouble(&ok);
                    if (ok && pt > 0)
                        f.setFontPointSize(std::clamp(pt, 1.0, 144.0));
                } else if (value.endsWith(u"px", Qt::CaseInsensitive)) {
                    const double px = value.chopped(2).trimmed().toDouble(&ok);
                    if (ok && px > 0)
                        f.setProperty(QTextFormat::FontPixelSize, std::clamp(int(px + 0.5), 1, 192));
                }
            } else if (name == u"font-family") {
                f.setFontFamilies(familiesOf(value));
            } else if (name == u"text-align") {
                o.align = alignmentOf(value, o.align);
            }
        });
    }

    void bodyAttributes()
    {
        Open &base = stack_.front();
        const QColor text = QColor::fromString(decoded(attribute(u"text")));
        if (text.isValid())
            base.chars.setForeground(text);
        const QColor back = QColor::fromString(decoded(attribute(u"bgcolor")));
        if (back.isValid()) {
            QTextFrameFormat root = doc_->rootFrame()->frameFormat();
            root.setBackground(back);
            doc_->rootFrame()->setFrameFormat(root);
        }
        const QStringView style = attribute(u"style");
        if (!style.isNull())
            styleProperties(style, base);
        formatChanged_ = true;
    }

    // A picture: its resource is asked for by its name, as for any page.
    void image()
    {
        const QStringView src = attribute(u"src");
        if (src.isEmpty())
            return;
        if (space_) {
            space_ = false;
            put(u' ');
        }
        beginBlock();
        flush();
        // A picture counts toward its paragraph's and its word's length as the clean page counts it.
        if (blockChars_ + PictureChars > LongestBlockChars || wordChars_ + PictureChars > LongestWordChars)
            cutBlock(false);
        QTextImageFormat picture;
        picture.merge(top().chars);
        picture.setName(decoded(src).trimmed());
        bool ok = false;
        const double width = attribute(u"width").toDouble(&ok);
        if (ok && width > 0)
            picture.setWidth(width);
        const double height = attribute(u"height").toDouble(&ok);
        if (ok && height > 0)
            picture.setHeight(height);
        const QStringView alt = attribute(u"alt");
        if (!alt.isEmpty())
            picture.setProperty(QTextFormat::ImageAltText, decoded(alt));
        cursor_.insertImage(picture);
        blockChars_ += PictureChars;
        wordChars_ += PictureChars;
        lineStart_ = false;
        blockHasText_ = true;
    }

    QTextDocument *doc_;
    QStringView html_;
    QTextCursor cursor_;
    std::vector<Open> stack_;
    std::vector<Attribute> attributes_;
    int excess_ = 0;
    QString run_;
    QTextCharFormat runFormat_;
    bool formatChanged_ = true;
    QTextBlockFormat blockFormat_;
    qsizetype blockChars_ = 0;
    TextRuns runs_; // of the block under way
    qsizetype blockBreaks_ = 0; // line breaks in the block
    qsizetype wordChars_ = 0;   // since the last blank or line break
    bool needBlock_ = true;
    bool firstBlock_ = true;
    bool blockHasText_ = false;
    bool lineStart_ = true;
    bool space_ = false;
    qreal gap_ = 0;
    bool skipNewline_ = false;
    bool crInPre_ = false;
    int preLines_ = 0; // line ends of a <pre> not yet made
    int cells_ = 0;
};

} // namespace

QString HtmlReference(QStringView name)
{
    if (name.startsWith(u'#')) {
        QStringView digits = name.mid(1);
        int base = 10;
        if (digits.startsWith(u'x') || digits.startsWith(u'X')) {
            digits = digits.mid(1);
            base = 16;
        }
        if (digits.isEmpty() || digits.size() > 8)
            return digits.isEmpty() ? QString() : fromCode(0xFFFD);
        bool ok = false;
        const uint code = digits.toUInt(&ok, base);
        return ok ? fromCode(code) : QString();
    }
    const auto &names = namedReferences();
    const auto found = names.constFind(name.toString());
    return found == names.cend() ? QString() : fromCode(*found);
}

namespace {

// The clean page of a large page being read. The message's two views read the same page at
// the same time, and its cleaning holds several times the page: it is cleaned once, the
// other reader taking the same clean page. Known by the page's characters themselves (the
// same shared string): while a reader holds the entry it holds the page, so no other page
// can come at that place.
struct SharedClean {
    const QChar *page = nullptr;
    qsizetype size = 0;
    bool forLayout = true;
    std::weak_ptr<const std::shared_future<QString>> clean;
};

QMutex sharedCleanLock;
std::vector<SharedClean> sharedCleans; // under sharedCleanLock

std::shared_ptr<const std::shared_future<QString>> cleanOf(QStringView html, bool forLayout)
{
    std::shared_ptr<std::promise<QString>> made;
    std::shared_ptr<const std::shared_future<QString>> clean;
    {
        const QMutexLocker locked(&sharedCleanLock);
        std::erase_if(sharedCleans, [](const SharedClean &c) { return c.clean.expired(); });
        for (const SharedClean &c : sharedCleans)
            if (c.page == html.data() && c.size == html.size() && c.forLayout == forLayout)
                if ((clean = c.clean.lock()))
                    return clean;
        made = std::make_shared<std::promise<QString>>();
        clean = std::make_shared<const std::shared_future<QString>>(made->get_future().share());
        sharedCleans.push_back({html.data(), html.size(), forLayout, clean});
    }
    try {
        made->set_value(CleanMailPage(html, {.largeRoad = true, .layout = forLayout}).html);
    } catch (...) {
        made->set_exception(std::current_exception());
    }
    return clean;
}

} // namespace

void FillLargePage(QTextDocument *doc, QStringView html, bool forLayout)
{
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    // The clean page, as every reader of mail reads one; cleaned here when the reader that
    // cleaned it for both gave it up (its view no longer waits for it).
    const auto clean = cleanOf(html, forLayout);
    QString page = clean->get();
    if (page.isNull() && !CleaningStopped())
        page = CleanMailPage(html, {.largeRoad = true, .layout = forLayout}).html;
    Reader(doc, page).read();
    doc->setUndoRedoEnabled(undo);
}

} // namespace zelto
