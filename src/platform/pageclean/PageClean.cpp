#include "platform/pageclean/PageClean.h"

#include "platform/pageclean/NestingGuard.h"
#include "platform/pageclean/StyleClean.h"

#include <QStringList>

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <vector>

namespace zelto {

namespace {

using namespace pageclean;

// Bounds of what Qt's own layout takes at once; a page past them goes the large pages' road.
// Measured with Qt 6.4 on a loaded machine (docs/ARCHITECTURE.md): each element walks up the
// elements open around it, a table is laid out as a grid (rows times columns, spans included)
// and again for each table around it, and a paragraph's line breaks cost it more than linearly.
constexpr int MaxDepth = 100;
constexpr int MaxTableNesting = 10;
// A table is laid out twice for each table around it, what it holds included: a character in
// a table costs a unit, doubled for each table around that one, a cell of its grid (rows times
// columns, spans included) 70 units; a unit is about a microsecond of Qt's.
constexpr qint64 MaxTableWork = 250000;
constexpr qint64 CellWork = 70;
constexpr qsizetype MaxBlockBreaks = 2000;
constexpr qsizetype MaxBlockChars = 64 * 1024;
// Each element is matched against each selector of the style sheets, and a selector of several
// parts walks up the element's ancestors: 256 such selectors over 6,000 elements 3 deep took
// 0.2 to 0.4 s, about 0.17 µs a step.
constexpr qint64 MaxSelectorSteps = 600000;

// --- the parser's memory: counted, and all of it given back if the parse is stopped ---

struct Block {
    Block *prev;
    Block *next;
    std::size_t size;
    std::size_t pad;
};

struct Memory {
    Block head{&head, &head, 0, 0};
    std::size_t live = 0;
    std::size_t budget = 0;
    std::jmp_buf *stop = nullptr;

    ~Memory()
    {
        for (Block *b = head.next; b != &head;) {
            Block *next = b->next;
            std::free(b);
            b = next;
        }
    }
};

void *allocate(void *userdata, std::size_t size)
{
    auto *m = static_cast<Memory *>(userdata);
    m->live += size;
    auto *b = m->live > m->budget ? nullptr : static_cast<Block *>(std::malloc(sizeof(Block) + size));
    if (!b)
        std::longjmp(*m->stop, 1); // past the budget: the page is read another way
    b->size = size;
    b->prev = &m->head;
    b->next = m->head.next;
    m->head.next->prev = b;
    m->head.next = b;
    return b + 1;
}

void release(void *userdata, void *p)
{
    if (!p)
        return;
    auto *m = static_cast<Memory *>(userdata);
    Block *b = static_cast<Block *>(p) - 1;
    m->live -= b->size;
    b->prev->next = b->next;
    b->next->prev = b->prev;
    std::free(b);
}

// No object with a destructor lives in this frame: the allocator may jump out of the parser.
GumboOutput *parse(const QByteArray &utf8, Memory &memory, const GumboOptions &options)
{
    std::jmp_buf stop;
    memory.stop = &stop;
    if (setjmp(stop) != 0)
        return nullptr;
    return gumbo_parse_with_options(&options, utf8.constData(), std::size_t(utf8.size()));
}

// --- the clean page ---

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

void escapeInto(QString &out, QStringView s, bool attribute)
{
    for (QChar c : s) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"':
            if (attribute) {
                out += QLatin1String("&quot;");
                break;
            }
            out += c;
            break;
        default:
            out += c;
        }
    }
}

bool plainToken(QStringView v, qsizetype max)
{
    if (v.isEmpty() || v.size() > max)
        return false;
    for (QChar c : v)
        if (!(c.isLetterOrNumber() || c == u'#' || c == u'-' || c == u'_' || c == u' ' || c == u',' || c == u'.' ||
              c == u'(' || c == u')' || c == u'%' || c == u':' || c == u'+'))
            return false;
    return true;
}

enum class Out { Drop, Unwrap, Keep };

struct Mapping {
    Out out = Out::Unwrap;
    const char *name = nullptr; // the element written
    bool block = false;         // begins a paragraph of its own
    bool isVoid = false;
};

Mapping mappingOf(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_A: return {Out::Keep, "a"};
    case GUMBO_TAG_B: return {Out::Keep, "b"};
    case GUMBO_TAG_STRONG: return {Out::Keep, "strong"};
    case GUMBO_TAG_I: return {Out::Keep, "i"};
    case GUMBO_TAG_EM: return {Out::Keep, "em"};
    case GUMBO_TAG_CITE: return {Out::Keep, "cite"};
    case GUMBO_TAG_DFN: return {Out::Keep, "dfn"};
    case GUMBO_TAG_VAR: return {Out::Keep, "var"};
    case GUMBO_TAG_U: return {Out::Keep, "u"};
    case GUMBO_TAG_INS: return {Out::Keep, "u"};
    case GUMBO_TAG_S: return {Out::Keep, "s"};
    case GUMBO_TAG_STRIKE: return {Out::Keep, "s"};
    case GUMBO_TAG_DEL: return {Out::Keep, "s"};
    case GUMBO_TAG_BIG: return {Out::Keep, "big"};
    case GUMBO_TAG_SMALL: return {Out::Keep, "small"};
    case GUMBO_TAG_SUB: return {Out::Keep, "sub"};
    case GUMBO_TAG_SUP: return {Out::Keep, "sup"};
    case GUMBO_TAG_CODE: return {Out::Keep, "code"};
    case GUMBO_TAG_TT: return {Out::Keep, "tt"};
    case GUMBO_TAG_KBD: return {Out::Keep, "kbd"};
    case GUMBO_TAG_SAMP: return {Out::Keep, "samp"};
    case GUMBO_TAG_NOBR: return {Out::Keep, "nobr"};
    case GUMBO_TAG_FONT: return {Out::Keep, "font"};
    case GUMBO_TAG_SPAN: case GUMBO_TAG_Q: case GUMBO_TAG_MARK: case GUMBO_TAG_LABEL: case GUMBO_TAG_ABBR:
    case GUMBO_TAG_ACRONYM: case GUMBO_TAG_BDI: case GUMBO_TAG_BDO: case GUMBO_TAG_DATA: case GUMBO_TAG_TIME:
    case GUMBO_TAG_OUTPUT: case GUMBO_TAG_BUTTON: case GUMBO_TAG_BLINK:
        return {Out::Keep, "span"};
    case GUMBO_TAG_BR: return {Out::Keep, "br", false, true};
    case GUMBO_TAG_IMG: return {Out::Keep, "img", false, true};
    case GUMBO_TAG_HR: return {Out::Keep, "hr", true, true};
    case GUMBO_TAG_P: return {Out::Keep, "p", true};
    case GUMBO_TAG_DIV: return {Out::Keep, "div", true};
    case GUMBO_TAG_CENTER: return {Out::Keep, "center", true};
    case GUMBO_TAG_ADDRESS: return {Out::Keep, "address", true};
    case GUMBO_TAG_BLOCKQUOTE: return {Out::Keep, "blockquote", true};
    case GUMBO_TAG_PRE: case GUMBO_TAG_XMP: case GUMBO_TAG_LISTING: case GUMBO_TAG_PLAINTEXT:
        return {Out::Keep, "pre", true};
    case GUMBO_TAG_H1: return {Out::Keep, "h1", true};
    case GUMBO_TAG_H2: return {Out::Keep, "h2", true};
    case GUMBO_TAG_H3: return {Out::Keep, "h3", true};
    case GUMBO_TAG_H4: return {Out::Keep, "h4", true};
    case GUMBO_TAG_H5: return {Out::Keep, "h5", true};
    case GUMBO_TAG_H6: return {Out::Keep, "h6", true};
    case GUMBO_TAG_UL: case GUMBO_TAG_DIR: case GUMBO_TAG_MENU: return {Out::Keep, "ul", true};
    case GUMBO_TAG_OL: return {Out::Keep, "ol", true};
    case GUMBO_TAG_LI: return {Out::Keep, "li", true};
    case GUMBO_TAG_DL: return {Out::Keep, "dl", true};
    case GUMBO_TAG_DT: return {Out::Keep, "dt", true};
    case GUMBO_TAG_DD: return {Out::Keep, "dd", true};
    case GUMBO_TAG_TABLE: return {Out::Keep, "table", true};
    case GUMBO_TAG_THEAD: return {Out::Keep, "thead", true};
    case GUMBO_TAG_TBODY: return {Out::Keep, "tbody", true};
    case GUMBO_TAG_TFOOT: return {Out::Keep, "tfoot", true};
    case GUMBO_TAG_TR: return {Out::Keep, "tr", true};
    case GUMBO_TAG_TD: return {Out::Keep, "td", true};
    case GUMBO_TAG_TH: return {Out::Keep, "th", true};
    case GUMBO_TAG_ARTICLE: case GUMBO_TAG_SECTION: case GUMBO_TAG_NAV: case GUMBO_TAG_ASIDE: case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER: case GUMBO_TAG_MAIN: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FORM: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_LEGEND: case GUMBO_TAG_DETAILS: case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_CAPTION: case GUMBO_TAG_MULTICOL:
        return {Out::Keep, "div", true};
    // Not shown by Qt, or never from a mail: left out with what they hold.
    case GUMBO_TAG_HEAD: case GUMBO_TAG_TITLE: case GUMBO_TAG_BASE: case GUMBO_TAG_LINK: case GUMBO_TAG_META:
    case GUMBO_TAG_STYLE: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_EMBED: case GUMBO_TAG_OBJECT: case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE: case GUMBO_TAG_TRACK:
    case GUMBO_TAG_AREA: case GUMBO_TAG_MATH: case GUMBO_TAG_SVG: case GUMBO_TAG_COLGROUP: case GUMBO_TAG_COL:
    case GUMBO_TAG_INPUT: case GUMBO_TAG_SELECT: case GUMBO_TAG_DATALIST: case GUMBO_TAG_OPTGROUP: case GUMBO_TAG_OPTION:
    case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_KEYGEN: case GUMBO_TAG_APPLET: case GUMBO_TAG_BGSOUND: case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_NOEMBED: case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_MENUITEM: case GUMBO_TAG_RT: case GUMBO_TAG_RP: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_SPACER:
    case GUMBO_TAG_WBR: case GUMBO_TAG_PROGRESS: case GUMBO_TAG_METER: case GUMBO_TAG_NEXTID:
        return {Out::Drop};
    default:
        return {Out::Unwrap};
    }
}

const char *attribute(const GumboElement &e, const char *name)
{
    const GumboAttribute *a = gumbo_get_attribute(&e.attributes, name);
    return a ? a->value : nullptr;
}

// The grid of a table as Qt lays it out: spans placed as the rows come.
struct Grid {
    int level = 1;
    qint64 rows = 0;
    qint64 width = 0;
    int column = 0;
    std::vector<int> spanned; // rows each column is still taken for, by a span from above
};

class Writer {
public:
    explicit Writer(const GumboOutput *output) : output_(output) {}

    CleanPage write()
    {
        walk(output_->document);
        CleanPage page;
        page.large = large_;
        QString html;
        html.reserve(body_.size() + 512);
        html += QLatin1String("<html><head>");
        if (!title_.isNull()) {
            html += QLatin1String("<title>");
            escapeInto(html, title_, false);
            html += QLatin1String("</title>");
        }
        if (!sheets_.isEmpty()) {
            SheetBudget budget(elements_, deepest_, MaxSelectorSteps);
            QString sheet;
            for (const QString &s : sheets_)
                sheet += budget.clean(s);
            if (!sheet.isEmpty())
                html += QLatin1String("<style>") + sheet + QLatin1String("</style>");
        }
        html += QLatin1String("</head><body") + bodyAttributes_ + QLatin1Char('>');
        html += body_;
        html += QLatin1String("</body></html>");
        page.html = std::move(html);
        return page;
    }

private:
    struct Frame {
        const GumboNode *node;
        unsigned next = 0;
        const char *close = nullptr; // the end tag written on leaving
        bool block = false;
        bool table = false;
        bool row = false;
    };

    void walk(const GumboNode *root)
    {
        std::vector<Frame> stack;
        stack.push_back({root});
        while (!stack.empty()) {
            Frame &f = stack.back();
            const GumboVector *children = f.node->type == GUMBO_NODE_DOCUMENT ? &f.node->v.document.children
                                          : (f.node->type == GUMBO_NODE_ELEMENT || f.node->type == GUMBO_NODE_TEMPLATE)
                                              ? &f.node->v.element.children
                                              : nullptr;
            if (!children || f.next >= children->length) {
                leave(f);
                stack.pop_back();
                continue;
            }
            const auto *child = static_cast<const GumboNode *>(children->data[f.next++]);
            Frame entered{child};
            if (enter(child, entered))
                stack.push_back(entered);
        }
    }

    // Writes the node's beginning; whether its children are to be walked.
    bool enter(const GumboNode *node, Frame &f)
    {
        switch (node->type) {
        case GUMBO_NODE_TEXT: case GUMBO_NODE_WHITESPACE: case GUMBO_NODE_CDATA:
            writeText(text(node->v.text.text));
            return false;
        case GUMBO_NODE_ELEMENT:
            break;
        default:
            return false;
        }
        const GumboElement &e = node->v.element;
        if (e.tag_namespace != GUMBO_NAMESPACE_HTML)
            return false;
        switch (e.tag) {
        case GUMBO_TAG_HTML:
            return true;
        case GUMBO_TAG_HEAD:
            return true; // its styles and title are read; the rest is left out
        case GUMBO_TAG_BODY:
            bodyAttributes_ = attributes(e, GUMBO_TAG_BODY);
            return true;
        case GUMBO_TAG_STYLE:
            if (e.children.length > 0) {
                const auto *t = static_cast<const GumboNode *>(e.children.data[0]);
                if (t->type == GUMBO_NODE_TEXT || t->type == GUMBO_NODE_WHITESPACE)
                    sheets_ << text(t->v.text.text);
            }
            return false;
        case GUMBO_TAG_TITLE:
            if (title_.isNull() && e.children.length > 0) {
                const auto *t = static_cast<const GumboNode *>(e.children.data[0]);
                if (t->type == GUMBO_NODE_TEXT)
                    title_ = text(t->v.text.text).simplified();
            }
            return false;
        default:
            break;
        }
        const Mapping m = mappingOf(e.tag);
        if (m.out == Out::Drop)
            return false;
        if (m.out == Out::Unwrap)
            return true;
        ++elements_;
        if (m.block)
            endBlock();
        body_ += QLatin1Char('<');
        body_ += QLatin1String(m.name);
        body_ += attributes(e, e.tag);
        body_ += QLatin1Char('>');
        if (m.isVoid) {
            if (e.tag == GUMBO_TAG_BR) {
                wordChars_ = 0;
                if (++blockBreaks_ > MaxBlockBreaks)
                    large_ = true;
            }
            return false;
        }
        f.close = m.name;
        f.block = m.block;
        if (++depth_ > MaxDepth)
            large_ = true;
        deepest_ = std::max(deepest_, depth_);
        if (e.tag == GUMBO_TAG_PRE || e.tag == GUMBO_TAG_LISTING) {
            // The reader drops a line end right after <pre>: one that is text is written twice.
            if (e.children.length > 0) {
                const auto *t = static_cast<const GumboNode *>(e.children.data[0]);
                if ((t->type == GUMBO_NODE_TEXT || t->type == GUMBO_NODE_WHITESPACE) && t->v.text.text[0] == '\n')
                    body_ += QLatin1Char('\n');
            }
        }
        if (e.tag == GUMBO_TAG_TABLE) {
            f.table = true;
            Grid grid;
            grid.level = int(grids_.size()) + 1;
            grids_.push_back(std::move(grid));
            if (int(grids_.size()) > MaxTableNesting)
                large_ = true;
        } else if (e.tag == GUMBO_TAG_TR && !grids_.empty()) {
            f.row = true;
            Grid &g = grids_.back();
            ++g.rows;
            g.column = 0;
            for (int &s : g.spanned)
                if (s > 0)
                    --s;
        } else if ((e.tag == GUMBO_TAG_TD || e.tag == GUMBO_TAG_TH) && !grids_.empty()) {
            place(grids_.back(), e);
        }
        return true;
    }

    void leave(const Frame &f)
    {
        if (!f.close)
            return;
        if (f.block)
            endBlock();
        body_ += QLatin1String("</");
        body_ += QLatin1String(f.close);
        body_ += QLatin1Char('>');
        --depth_;
        if (f.table) {
            const Grid g = grids_.back();
            grids_.pop_back();
            tableWork_ += (g.rows * g.width * CellWork) << std::min(g.level - 1, 30);
            if (tableWork_ > MaxTableWork)
                large_ = true;
        }
    }

    void place(Grid &g, const GumboElement &e)
    {
        if (large_)
            return; // its grid is known to be too large: no need to measure further
        const auto span = [&](const char *name) {
            const char *v = attribute(e, name);
            const QString n = v ? CleanCount(text(v), 1, MaxSpan) : QString();
            return n.isEmpty() ? 1 : n.toInt();
        };
        const int columns = span("colspan");
        const int rows = span("rowspan");
        if (g.rows == 0)
            g.rows = 1; // a cell without its row
        while (g.column < int(g.spanned.size()) && g.spanned[size_t(g.column)] > 0)
            ++g.column;
        const int end = g.column + columns;
        if (int(g.spanned.size()) < end)
            g.spanned.resize(size_t(end), 0);
        for (int c = g.column; c < end; ++c)
            g.spanned[size_t(c)] = rows;
        g.column = end;
        g.width = std::max<qint64>(g.width, end);
        if (tableWork_ + ((g.rows * g.width * CellWork) << std::min(g.level - 1, 30)) > MaxTableWork)
            large_ = true;
    }

    void endBlock()
    {
        blockChars_ = 0;
        blockBreaks_ = 0;
        wordChars_ = 0;
    }

    void writeText(const QString &t)
    {
        escapeInto(body_, t, false);
        blockChars_ += t.size();
        if (blockChars_ > MaxBlockChars)
            large_ = true;
        for (QChar c : t) {
            if (c.isSpace() && c != QChar(QChar::Nbsp))
                wordChars_ = 0;
            else if (++wordChars_ > LongestBlockChars)
                large_ = true;
        }
        if (!grids_.empty()) {
            tableWork_ += qint64(t.size()) << std::min(int(grids_.size()) - 1, 30);
            if (tableWork_ > MaxTableWork)
                large_ = true;
        }
    }

    // The attributes Qt reads of the element written, cleaned.
    QString attributes(const GumboElement &e, GumboTag tag)
    {
        QString out;
        const auto put = [&out](const char *name, QStringView value) {
            if (value.isNull())
                return;
            out += QLatin1Char(' ');
            out += QLatin1String(name);
            out += QLatin1String("=\"");
            escapeInto(out, value, true);
            out += QLatin1Char('"');
        };
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const auto *a = static_cast<const GumboAttribute *>(e.attributes.data[i]);
            if (a->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE)
                continue;
            const std::string_view name(a->name);
            const QString value = text(a->value);
            const bool cell = tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH;
            const bool table = tag == GUMBO_TAG_TABLE;
            if (name == "style") {
                const QString style = CleanDeclarations(value);
                if (!style.isEmpty())
                    put("style", style);
            } else if (name == "class" || name == "id") {
                if (plainToken(value, 256))
                    put(a->name, value);
            } else if (name == "align" || name == "valign" || name == "dir") {
                if (plainToken(value, 16))
                    put(a->name, value.toLower());
            } else if (name == "href" && tag == GUMBO_TAG_A) {
                put("href", value);
            } else if (name == "name" && tag == GUMBO_TAG_A) {
                put("name", value);
            } else if ((name == "src" || name == "alt") && tag == GUMBO_TAG_IMG) {
                put(a->name, value);
            } else if ((name == "width" || name == "height") &&
                       (tag == GUMBO_TAG_IMG || table || cell || tag == GUMBO_TAG_HR || tag == GUMBO_TAG_TR)) {
                const QString length = CleanLength(value, MaxSizePx);
                if (!length.isEmpty())
                    put(a->name, length);
            } else if ((name == "border" || name == "cellspacing" || name == "cellpadding") && table) {
                const QString count = CleanCount(value, 0, int(MaxBoxPx));
                if (!count.isEmpty())
                    put(a->name, count);
            } else if ((name == "colspan" || name == "rowspan") && cell) {
                const QString count = CleanCount(value, 1, MaxSpan);
                if (!count.isEmpty())
                    put(a->name, count);
            } else if (name == "nowrap" && cell) {
                put("nowrap", u"nowrap");
            } else if (name == "bgcolor" && (tag == GUMBO_TAG_BODY || table || cell || tag == GUMBO_TAG_TR)) {
                if (plainToken(value, 64))
                    put("bgcolor", value);
            } else if (name == "background" && (tag == GUMBO_TAG_BODY || table || cell || tag == GUMBO_TAG_TR)) {
                put("background", value);
            } else if (name == "text" && tag == GUMBO_TAG_BODY) {
                if (plainToken(value, 64))
                    put("text", value);
            } else if (tag == GUMBO_TAG_FONT && name == "color") {
                if (plainToken(value, 64))
                    put("color", value);
            } else if (tag == GUMBO_TAG_FONT && name == "size") {
                if (plainToken(value, 3))
                    put("size", value);
            } else if (tag == GUMBO_TAG_FONT && name == "face") {
                const QString faces = CleanFamilies(value, false);
                if (!faces.isEmpty())
                    put("face", faces);
            } else if (name == "type" && (tag == GUMBO_TAG_OL || tag == GUMBO_TAG_UL)) {
                if (plainToken(value, 8))
                    put("type", value);
            } else if (name == "start" && tag == GUMBO_TAG_OL) {
                const QString count = CleanCount(value, 0, 100000);
                if (!count.isEmpty())
                    put("start", count);
            }
        }
        return out;
    }

    const GumboOutput *output_;
    QString body_;
    QString bodyAttributes_;
    QString title_;
    QStringList sheets_;
    qint64 elements_ = 0;
    int depth_ = 0;
    int deepest_ = 0;
    std::vector<Grid> grids_;
    qint64 tableWork_ = 0;
    qsizetype blockChars_ = 0;
    qsizetype blockBreaks_ = 0;
    qsizetype wordChars_ = 0;
    bool large_ = false;
};

} // namespace

CleanPage CleanMailPage(QStringView html)
{
    const QByteArray utf8 = BoundNesting(html).toUtf8();
    Memory memory;
    // What the parser keeps of an ordinary page is a few times its size.
    memory.budget = std::size_t(utf8.size()) * 48 + (16u << 20);
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = allocate;
    options.deallocator = release;
    options.userdata = &memory;
    options.max_errors = 0;
    GumboOutput *output = parse(utf8, memory, options);
    if (!output) {
        // Past the budget (no page met so far): the large pages' road reads it, in one pass.
        return {html.toString(), true};
    }
    CleanPage page = Writer(output).write();
    gumbo_destroy_output(&options, output);
    return page;
}

bool TextTooLongForLayout(QStringView text)
{
    qsizetype line = 0, word = 0;
    for (QChar c : text) {
        if (c == u'\n') {
            line = word = 0;
        } else if (++line > MaxBlockChars) {
            return true;
        } else if (c.isSpace() && c != QChar(QChar::Nbsp)) {
            word = 0;
        } else if (++word > LongestBlockChars) {
            return true;
        }
    }
    return false;
}

} // namespace zelto
