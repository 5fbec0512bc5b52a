#include "platform/pageclean/PageClean.h"

#include "platform/pageclean/Cascade.h"
#include "platform/pageclean/Colour.h"
#include "platform/pageclean/NestingGuard.h"
#include "platform/pageclean/StyleClean.h"
#include "platform/text/Cp1252.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gumbo.h>
#include <sys/mman.h>
#include <unistd.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <csetjmp>
#include <memory>
#include <cstring>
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
// Qt's reader inserts a frame after walking over the frames already in its parent: 4,000 frames
// in one took it 0.47 s to read, 2,000 0.08 s. A pair of frames in one parent costs this much
// less than a unit.
constexpr qint64 FramePairsPerUnit = 20;
constexpr qsizetype MaxBlockBreaks = 2000;
constexpr qsizetype MaxBlockChars = 64 * 1024;
// Each element is matched against each selector of the style sheets, and a selector of several
// parts walks up the element's ancestors: 256 such selectors over 6,000 elements 3 deep took
// 0.2 to 0.4 s, about 0.17 µs a step, and 600,000 steps 0.2 to 0.7 s on a loaded machine.
constexpr qint64 MaxSelectorSteps = 300000;
// Qt numbers a list's item by looking for it among the list's items: a list's layout costs the
// square of its items (24,000 took 28.7 s).
constexpr qint64 MaxListItems = 1500;
// Each line laid out is checked against every floating box of its frame, and each float against
// those placed before: past this many, pictures and tables are placed where they are written.
constexpr qint64 MaxFloats = 100;
// A quote's bar is a grid of one cell, whose text Qt lays out again for each bar around it: bars
// nest this deep at most, and no deeper than half the tables' bound.
constexpr int MaxQuoteBars = 5;
// The most work quotes' bars may add to a page's tables (a signature's table in a quote).
constexpr qint64 MaxBarsWork = MaxTableWork / 10;

// --- the parser's memory: counted, and all of it given back at once when the page is written
// or the parse is stopped ---

// The parser makes a few small objects for each element and text (a node, its vectors, its
// text), hundreds of thousands on a page of megabytes: they are cut from large chunks, freed
// ones kept by size for the next of that size, instead of one allocation each with its own
// header. Larger ones (a long text, a vector of many children) are allocated apart.
constexpr std::size_t Unit = 8;        // gumbo keeps pointers, sizes and ints
constexpr std::size_t SmallUnits = 32; // up to 256 bytes
constexpr std::size_t FirstChunk = 64 * 1024;
constexpr std::size_t LargestChunk = 4 * 1024 * 1024;

// The pages of a chunk the parser is about to fill, mapped at once rather than one fault at
// a time (a tenth of the cleaning of a page of megabytes went to faults). Where the system
// cannot, they come as they are touched.
void populate(char *chunk, std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(chunk) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(chunk) + size) & ~(page - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(chunk);
    Q_UNUSED(size);
#endif
}

struct Block {
    Block *prev;
    Block *next;
    std::size_t size;
    std::size_t units; // 0: a block of its own; its place before the data as in a small one
};

struct Memory {
    Block head{&head, &head, 0, 0};
    std::vector<char *> chunks;
    char *next = nullptr;
    char *end = nullptr;
    std::size_t chunkSize = FirstChunk;
    std::array<void *, SmallUnits + 1> freed{}; // by size, each linked through its first word
    std::size_t live = 0;
    std::size_t budget = 0;
    std::jmp_buf *stop = nullptr;

    Memory() = default;
    Memory(const Memory &) = delete;
    Memory &operator=(const Memory &) = delete;
    ~Memory()
    {
        for (Block *b = head.next; b != &head;) {
            Block *after = b->next;
            std::free(b);
            b = after;
        }
        for (char *chunk : chunks)
            std::free(chunk);
    }

    void *small(std::size_t units)
    {
        if (void *p = freed[units]) {
            freed[units] = *static_cast<void **>(p);
            ASAN_UNPOISON_MEMORY_REGION(p, units * Unit);
            return p;
        }
        const std::size_t bytes = (units + 1) * Unit; // its size before it
        if (std::size_t(end - next) < bytes) {
            auto *chunk = static_cast<char *>(std::malloc(chunkSize));
            if (!chunk)
                return nullptr;
            populate(chunk, chunkSize);
            // What is not handed out is out of bounds for the address sanitizer too.
            ASAN_POISON_MEMORY_REGION(chunk, chunkSize);
            chunks.push_back(chunk);
            next = chunk;
            end = chunk + chunkSize;
            chunkSize = std::min(chunkSize * 2, LargestChunk);
        }
        ASAN_UNPOISON_MEMORY_REGION(next, bytes);
        auto *header = reinterpret_cast<std::size_t *>(next);
        *header = units;
        next += bytes;
        return header + 1;
    }
};

void *allocate(void *userdata, std::size_t size)
{
    auto *m = static_cast<Memory *>(userdata);
    if (CleaningStopped())
        std::longjmp(*m->stop, 1);
    const std::size_t units = std::max<std::size_t>(1, (size + Unit - 1) / Unit);
    if (units <= SmallUnits) {
        m->live += units * Unit;
        void *p = m->live > m->budget ? nullptr : m->small(units);
        if (!p)
            std::longjmp(*m->stop, 1); // past the budget: the page is read another way
        return p;
    }
    m->live += size;
    auto *b = m->live > m->budget ? nullptr : static_cast<Block *>(std::malloc(sizeof(Block) + size));
    if (!b)
        std::longjmp(*m->stop, 1);
    b->size = size;
    b->units = 0;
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
    const std::size_t units = static_cast<std::size_t *>(p)[-1];
    if (units != 0) {
        m->live -= units * Unit;
        *static_cast<void **>(p) = m->freed[units];
        m->freed[units] = p;
        // A use after its release is caught as with the allocator's own blocks.
        ASAN_POISON_MEMORY_REGION(static_cast<char *>(p) + sizeof(void *), units * Unit - sizeof(void *));
        return;
    }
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
    // The stretches between the characters escaped go in whole.
    qsizetype from = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        QLatin1String escaped;
        switch (s[i].unicode()) {
        case u'&': escaped = QLatin1String("&amp;"); break;
        case u'<': escaped = QLatin1String("&lt;"); break;
        case u'>': escaped = QLatin1String("&gt;"); break;
        case u'"':
            if (attribute)
                escaped = QLatin1String("&quot;");
            break;
        default:
            break;
        }
        if (escaped.isEmpty())
            continue;
        out += s.sliced(from, i - from);
        out += escaped;
        from = i + 1;
    }
    out += s.sliced(from);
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

enum class TableKind { Grid, Frames, Blocks };

struct Mapping {
    Out out = Out::Unwrap;
    const char *name = nullptr; // the element written
    bool block = false;         // begins a paragraph of its own
    bool isVoid = false;
    bool apart = false;         // a box of its own: its words stay apart from those around it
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
    case GUMBO_TAG_SPAN: case GUMBO_TAG_MARK: case GUMBO_TAG_LABEL: case GUMBO_TAG_ABBR: case GUMBO_TAG_ACRONYM:
    case GUMBO_TAG_BDI: case GUMBO_TAG_BDO: case GUMBO_TAG_DATA: case GUMBO_TAG_TIME: case GUMBO_TAG_OUTPUT:
    case GUMBO_TAG_BLINK:
        return {Out::Keep, "span"};
    case GUMBO_TAG_BUTTON: return {Out::Keep, "span", false, false, true};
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
    case GUMBO_TAG_CAPTION: case GUMBO_TAG_MULTICOL: case GUMBO_TAG_MARQUEE: case GUMBO_TAG_OPTION: case GUMBO_TAG_OPTGROUP:
        return {Out::Keep, "div", true};
    // A progress bar or meter shows its words in no bar Qt draws.
    case GUMBO_TAG_PROGRESS: case GUMBO_TAG_METER: return {Out::Unwrap, nullptr, false, false, true};
    // Shown by no reader: the head, scripts, templates, what only readers without frames or
    // plug-ins show, media sources, the parentheses a ruby-aware reader hides.
    case GUMBO_TAG_HEAD: case GUMBO_TAG_TITLE: case GUMBO_TAG_BASE: case GUMBO_TAG_LINK: case GUMBO_TAG_META:
    case GUMBO_TAG_STYLE: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_IFRAME: case GUMBO_TAG_EMBED:
    case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE: case GUMBO_TAG_TRACK: case GUMBO_TAG_AREA: case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_COL: case GUMBO_TAG_DATALIST: case GUMBO_TAG_KEYGEN: case GUMBO_TAG_BGSOUND: case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_NOEMBED: case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_MENUITEM: case GUMBO_TAG_RP: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_WBR: case GUMBO_TAG_NEXTID:
        return {Out::Drop};
    // Everything else gives its content: noscript (mail runs no script), the fallback of objects,
    // applets and media, spacers, ruby bases, unknown elements.
    default:
        return {Out::Unwrap};
    }
}

const char *attribute(const GumboElement &e, const char *name)
{
    const GumboAttribute *a = gumbo_get_attribute(&e.attributes, name);
    return a ? a->value : nullptr;
}

QString attributeText(const GumboElement &e, const char *name)
{
    const char *v = attribute(e, name);
    return v ? text(v) : QString();
}

// The text an element holds, as written.
QString textOf(const GumboNode *node)
{
    QString out;
    std::vector<std::pair<const GumboNode *, unsigned>> open{{node, 0}};
    while (!open.empty()) {
        auto &[n, next] = open.back();
        if (n->type != GUMBO_NODE_ELEMENT || next >= n->v.element.children.length) {
            open.pop_back();
            continue;
        }
        const auto *child = static_cast<const GumboNode *>(n->v.element.children.data[next++]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA)
            out += text(child->v.text.text);
        else if (child->type == GUMBO_NODE_ELEMENT)
            open.emplace_back(child, 0);
    }
    return out;
}

// Whether a picture can come from the message itself (its parts, a data: URL); the views load
// nothing else, so a picture of any other scheme shows its alt text as a browser shows it.
bool localPicture(QStringView src)
{
    src = src.trimmed();
    if (src.isEmpty())
        return false;
    const qsizetype colon = src.indexOf(u':');
    const QStringView scheme = src.left(std::max<qsizetype>(colon, 0));
    const auto schemeChar = [](QChar c) {
        return c.unicode() < 128 && (c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.');
    };
    if (scheme.isEmpty() || !scheme.front().isLetter() || !std::all_of(scheme.begin(), scheme.end(), schemeChar))
        return true; // no scheme: a name in the message's folder
    return scheme.compare(u"data", Qt::CaseInsensitive) == 0 || scheme.compare(u"file", Qt::CaseInsensitive) == 0;
}

// How a block places what it holds: 'c' centred, 'r' to the right, 'l' to the left, 0 not said.
char alignmentOf(const GumboElement &e)
{
    if (e.tag == GUMBO_TAG_CENTER)
        return 'c';
    QString a = attributeText(e, "align").trimmed().toLower();
    if (const QString style = attributeText(e, "style"); style.contains(u"text-align", Qt::CaseInsensitive))
        if (const QString v = DeclarationValue(style, u"text-align").toLower(); !v.isEmpty())
            a = v;
    if (a.startsWith(u"center") || a == u"middle" || a.contains(u"-center"))
        return 'c';
    if (a.startsWith(u"right") || a.contains(u"-right"))
        return 'r';
    if (a.startsWith(u"left") || a.startsWith(u"justify"))
        return 'l';
    return 0;
}

// The declarations of a style attribute that draw a box (background, border) or pad it.
bool boxDeclaration(QStringView d)
{
    return d.startsWith(u"background") || d.startsWith(u"border") || d.startsWith(u"padding");
}

QStringList declarations(const QString &style)
{
    return CleanDeclarations(style).split(QStringLiteral("; "), Qt::SkipEmptyParts);
}

// The grid of a table as Qt lays it out: spans placed as the rows come.
struct Grid {
    int level = 1;
    qint64 rows = 0;
    qint64 width = 0;
    int column = 0;
    std::vector<int> spanned; // rows each column is still taken for, by a span from above

    // Its cells' work: each cell of the grid, those Qt adds to a short row included, holds a
    // paragraph of its own, even empty (a thousand rows of three cells of a letter were 300,000
    // units, 210,000 of them the cells').
    qint64 work() const { return (rows * width * (CellWork + GridParagraphWork)) << std::min(level - 1, 30); }
};

// A table's rows, each with its cells, as the parser built them.
struct TableShape {
    struct Row {
        const GumboElement *row = nullptr;
        const GumboElement *cell = nullptr; // its only cell
    };
    std::vector<Row> rows;
    bool oneColumn = true;
    bool other = false; // a caption, or an element Qt lays out beside the rows
};

TableShape shapeOf(const GumboElement &table)
{
    TableShape shape;
    const auto row = [&shape](const GumboElement &tr) {
        TableShape::Row r{&tr};
        int cells = 0;
        for (unsigned i = 0; i < tr.children.length; ++i) {
            const auto *c = static_cast<const GumboNode *>(tr.children.data[i]);
            if (c->type == GUMBO_NODE_ELEMENT && (c->v.element.tag == GUMBO_TAG_TD || c->v.element.tag == GUMBO_TAG_TH)) {
                ++cells;
                r.cell = &c->v.element;
            }
        }
        if (cells > 1)
            shape.oneColumn = false;
        if (cells == 1)
            shape.rows.push_back(r);
    };
    for (unsigned i = 0; i < table.children.length; ++i) {
        const auto *c = static_cast<const GumboNode *>(table.children.data[i]);
        if (c->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboElement &s = c->v.element;
        switch (s.tag) {
        case GUMBO_TAG_THEAD: case GUMBO_TAG_TBODY: case GUMBO_TAG_TFOOT:
            for (unsigned k = 0; k < s.children.length; ++k) {
                const auto *r = static_cast<const GumboNode *>(s.children.data[k]);
                if (r->type == GUMBO_NODE_ELEMENT && r->v.element.tag == GUMBO_TAG_TR)
                    row(r->v.element);
            }
            break;
        case GUMBO_TAG_TR: row(s); break;
        case GUMBO_TAG_COLGROUP: case GUMBO_TAG_COL: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEMPLATE:
            break;
        default: shape.other = true; break;
        }
    }
    return shape;
}

// The end tags of a cell of a table written as frames: its padding's block, the cell, and the
// row's own frame when the table has several rows.
const char *cellClosing(bool th, bool padded, bool ownFrame)
{
    static const char *const closings[2][2][2] = {
        {{"</td>", "</td></tr></table>"}, {"</div></td>", "</div></td></tr></table>"}},
        {{"</th>", "</th></tr></table>"}, {"</div></th>", "</div></th></tr></table>"}},
    };
    return closings[th][padded][ownFrame];
}

class Writer {
public:
    // `bars`: quotes with a bar on their left are drawn with it; `boxes`: a block's background
    // is drawn as a frame around what it holds; `boundMarks`: combining marks past the bound are
    // left out.
    Writer(const GumboOutput *output, const Cascade &cascade, bool bars, bool boxes, bool boundMarks, bool foreignCut)
        : output_(output), cascade_(cascade), boundMarks_(boundMarks), foreignCut_(foreignCut), bars_(bars), boxes_(boxes)
    {
    }

    // Whether a quote's bar was written, and one around a table.
    bool barsWritten() const { return barsWritten_; }
    bool barsHoldTables() const { return barsHoldTables_; }
    // The units of Qt's work on the tables and frames of the page.
    qint64 work() const { return layoutWork(); }

    CleanPage write()
    {
        findTablesWithin(output_->document);
        walk(output_->document);
        CleanPage page;
        if (CleaningStopped()) {
            page.abandoned = true;
            return page;
        }
        page.large = large_;
        QString html;
        html.reserve(body_.size() + 512);
        html += QLatin1String("<html><head>");
        if (!title_.isNull()) {
            html += QLatin1String("<title>");
            escapeInto(html, title_, false);
            html += QLatin1String("</title>");
        }
        qsizetype keptTabs = keptTabs_;
        if (!cascade_.screenRules().empty()) {
            const QString sheet =
                CleanSheets(cascade_.screenRules(), elements_, MaxSelectorSteps, std::max<qint64>(0, MaxFloats - floats_));
            if (!sheet.isEmpty())
                html += QLatin1String("<style>") + sheet + QLatin1String("</style>");
            // A rule may keep the blanks of any element: every tab may then be kept.
            static const QRegularExpression keeps(QStringLiteral("white-space:\\s*pre(?!-line)"));
            if (sheet.contains(keeps))
                keptTabs += looseTabs_;
        }
        page.layoutExtra = paragraphs_ * ParagraphChars + (keptTabs + runs_) * (TabChars - 1);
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
        size_t owner = 0;                    // the frame whose tags what it holds is written in
        size_t container = 0;                // the frame or table Qt puts the frames it holds in
        qint64 frames = 0;                   // frames put right in it
        qint64 children = 0;                 // elements written right in it
        qint64 items = 0;                    // list items written right in it
        const char *close = nullptr;         // the element written, ended on leaving
        const char *closeRaw = nullptr;      // end tags written then
        const char16_t *closeText = nullptr; // text written before them
        int opened = 0;                      // elements it keeps open
        bool block = false;
        bool qtFrame = false;                // a table or frame: Qt begins a block after it
        bool textShows = true;               // its text is drawn (not so in most of SVG and MathML)
        bool afterBlock = false;             // a block ended in it: the text that follows needs one
        bool anonymous = false;              // that block is open
        bool grid = false;                   // a table laid out as a grid
        bool emptyCell = false;              // a grid's cell (or a bar's) whose own paragraph holds
                                             // nothing yet: the block first in it is that paragraph
        bool table = false;
        bool row = false;
        bool apart = false;
        bool quote = false;
        bool bar = false;                    // a quote written with its bar
        bool barRefused = false;             // a quote whose bar was not written: none inside
        bool keepsBlanks = false;            // its blanks and tabs are text (<pre>, white-space)
        char align = 0;                      // how the blocks inside are placed (alignmentOf)
        QString paint{};                     // a block's background around, which the tables in it draw
        QString boxPaint{};                  // an inline box's background (a button's) around, which Qt
                                             // draws behind no block inside
        QColor colour{};                     // its text's colour; invalid: the reader's own
        bool colourKnown = true;             // false: a rule not weighed may set it (Qt applies them)
        std::shared_ptr<const QHash<QString, QString>> custom{}; // custom properties where it stands
    };

    // A table open around what is written: a grid, frames (one per row) that Qt lays out once,
    // as it lays out paragraphs, or blocks.
    struct Table {
        TableKind kind = TableKind::Grid;
        bool merged = false; // one row: its cell's box is the table's frame
        QString cellPadding;
        QString background;  // of a grid, drawn by its cells
        QString rowBox;      // the background of the current row
        QStringList rowStyle;
    };

    void walk(const GumboNode *root)
    {
        stack_.push_back({root});
        while (!stack_.empty()) {
            if (CleaningStopped()) {
                stack_.clear();
                return;
            }
            const size_t at = stack_.size() - 1;
            Frame &f = stack_.back();
            const GumboVector *children = f.node->type == GUMBO_NODE_DOCUMENT ? &f.node->v.document.children
                                          : (f.node->type == GUMBO_NODE_ELEMENT || f.node->type == GUMBO_NODE_TEMPLATE)
                                              ? &f.node->v.element.children
                                              : nullptr;
            if (!children || f.next >= children->length) {
                leave(at);
                stack_.pop_back();
                continue;
            }
            const auto *child = static_cast<const GumboNode *>(children->data[f.next++]);
            Frame entered{child};
            if (enter(child, entered, at))
                stack_.push_back(entered);
        }
    }

    // Writes the node's beginning; whether its children are to be walked.
    bool enter(const GumboNode *node, Frame &f, size_t parent)
    {
        const Frame &p = stack_[parent];
        f.owner = p.owner;
        f.container = p.container;
        f.align = p.align;
        f.paint = p.paint;
        f.boxPaint = p.boxPaint;
        f.colour = p.colour;
        f.colourKnown = p.colourKnown;
        f.custom = p.custom;
        switch (node->type) {
        case GUMBO_NODE_TEXT: case GUMBO_NODE_CDATA:
            if (p.textShows)
                writeText(p.owner, text(node->v.text.text));
            return false;
        case GUMBO_NODE_WHITESPACE:
            if (p.textShows)
                writeText(p.owner, text(node->v.text.text), true);
            return false;
        case GUMBO_NODE_ELEMENT:
            break;
        default:
            return false;
        }
        const GumboElement &e = node->v.element;
        if (e.tag_namespace == GUMBO_NAMESPACE_SVG)
            return enterSvg(e, f, parent);
        if (e.tag_namespace == GUMBO_NAMESPACE_MATHML)
            return enterMath(e, f, parent);
        style_ = {};
        if (hidden(node, style_))
            return false; // the sheets it holds still apply (Cascade)
        takeColours(e, f, p);
        switch (e.tag) {
        case GUMBO_TAG_HTML:
        case GUMBO_TAG_HEAD: // its styles and title are read; the rest is left out
            return true;
        case GUMBO_TAG_BODY:
            bodyAttributes_ = attributes(e, GUMBO_TAG_BODY);
            return true;
        case GUMBO_TAG_STYLE: // read by the cascade
            return false;
        case GUMBO_TAG_TITLE:
            if (title_.isNull() && e.children.length > 0) {
                const auto *t = static_cast<const GumboNode *>(e.children.data[0]);
                if (t->type == GUMBO_NODE_TEXT)
                    title_ = text(t->v.text.text).simplified();
            }
            return false;
        case GUMBO_TAG_IMG:
            if (const QString alt = attributeText(e, "alt").simplified();
                !alt.isEmpty() && !localPicture(attributeText(e, "src")))
                box(p.owner, alt);
            else
                element(e, mappingOf(e.tag), f, parent);
            return false;
        case GUMBO_TAG_INPUT:
            field(e, p.owner);
            return false;
        case GUMBO_TAG_TEXTAREA:
            if (const QString value = textOf(node); !value.trimmed().isEmpty())
                box(p.owner, value);
            else
                box(p.owner, attributeText(e, "placeholder").simplified(), true);
            return false;
        case GUMBO_TAG_SELECT:
            choices(e, p.owner);
            return false;
        case GUMBO_TAG_TABLE:
            return enterTable(node, e, f, parent);
        case GUMBO_TAG_THEAD: case GUMBO_TAG_TBODY: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TR:
        case GUMBO_TAG_TD: case GUMBO_TAG_TH:
            if (!tables_.empty() && tables_.back().kind != TableKind::Grid)
                return enterLayoutPart(e, f, parent);
            break;
        case GUMBO_TAG_Q: {
            // The quotation marks a browser draws around it.
            const bool inner = quotes_ % 2 == 1;
            element(e, {Out::Keep, "span"}, f, parent);
            body_ += inner ? u'\u2018' : u'\u201c';
            f.closeText = inner ? u"\u2019" : u"\u201d";
            f.quote = true;
            ++quotes_;
            return true;
        }
        case GUMBO_TAG_RT: case GUMBO_TAG_RTC:
            // A reading written after its base, as readers without ruby show it.
            writeText(p.owner, u"("_qs);
            f.closeText = u")";
            return true;
        default:
            break;
        }
        const Mapping m = mappingOf(e.tag);
        if (m.out == Out::Drop)
            return false;
        if ((e.tag == GUMBO_TAG_BLOCKQUOTE || e.tag == GUMBO_TAG_DIV) && enterQuote(node, e, m, f, parent))
            return true;
        if (m.apart) {
            writeText(p.owner, u" "_qs, true);
            f.apart = true;
        } else if (!m.block && !m.isVoid && blockBox(style_.display)) {
            return enterBlock(e, m, f, parent);
        }
        if (m.out == Out::Unwrap)
            return true;
        const QString back = backgroundOf(e, style_);
        if (m.block && back.isEmpty() && !f.boxPaint.isEmpty()) {
            backgroundSaid_ = true;
            backgroundWritten_ = f.boxPaint;
        }
        if (!back.isEmpty() && PaintsAround.contains(m.name))
            return enterPainted(node, e, m, back, f, parent);
        // Qt draws an inline element's background behind its text only, and behind no block inside
        // it: a box it makes (a button's inline-block) gives it to the blocks it holds.
        if (!m.block)
            f.boxPaint = !back.isEmpty() && inlineBox(style_.display) ? back : back.isEmpty() ? f.boxPaint : QString();
        return element(e, m, f, parent);
    }

    // Whether a display makes an inline element a box of its own, drawn whole with its background.
    static bool inlineBox(const QString &display)
    {
        return display.startsWith(u"inline-") || display == u"-webkit-inline-box";
    }

    // The colour of the element's text as a browser draws it, and the custom properties it
    // reads: its style's and its sheets' (the cascade's) over its attributes (a font's colour,
    // the body's text), inherited otherwise. Qt reads neither `inherit`, `currentColor` nor a
    // custom property: such a colour is written on the element as the colour it stands for.
    void takeColours(const GumboElement &e, Frame &f, const Frame &p)
    {
        textColour(e, f, p);
        textColour_ = f.colour;
        // A background Qt reads otherwise from the page's sheets is written where the element's
        // own style is rewritten, or where Qt cannot read it (a custom property, a gradient).
        backgroundSaid_ = backgroundByStyle(style_);
        if (backgroundSaid_ && !attribute(e, "style")) {
            const QString said = style_.background + style_.backgroundImage;
            backgroundSaid_ = said.contains(u"var(") || said.contains(u"gradient") || said.contains(u"currentcolor");
        }
        backgroundWritten_ = backgroundSaid_ ? backgroundOf(e, style_) : QString();
    }

    void textColour(const GumboElement &e, Frame &f, const Frame &p)
    {
        if (!style_.custom.isEmpty()) {
            auto custom = p.custom ? std::make_shared<QHash<QString, QString>>(*p.custom)
                                   : std::make_shared<QHash<QString, QString>>();
            for (const auto &[name, value] : std::as_const(style_.custom))
                custom->insert(name, value);
            f.custom = std::move(custom);
        }
        custom_ = f.custom;
        colourWritten_.clear();
        if (style_.colourUnknown)
            f.colourKnown = false;
        if (!style_.colour.isEmpty()) {
            const CssColour c = ReadCssColour(style_.colour, customs());
            switch (c.kind) {
            case CssColour::Kind::Colour:
                f.colour = c.colour;
                f.colourKnown = !style_.colourUnknown;
                break;
            case CssColour::Kind::Initial:
                f.colour = QColor(Qt::black);
                break;
            default: // the parent's (a custom property the page does not define included)
                break;
            }
            const bool qtReads = c.isColour() && !style_.colour.contains(u"var(");
            if (!qtReads && f.colourKnown && f.colour.isValid())
                colourWritten_ = QtColour(f.colour);
            return;
        }
        const char *attribute = e.tag == GUMBO_TAG_FONT ? "color" : e.tag == GUMBO_TAG_BODY ? "text" : nullptr;
        if (const QColor c = attribute ? ReadColourAttribute(attributeText(e, attribute)) : QColor(); c.isValid()) {
            f.colour = c;
            if (e.tag == GUMBO_TAG_BODY) // Qt reads no `text` of the body
                colourWritten_ = QtColour(c);
        } else if (e.tag == GUMBO_TAG_A && attributeText(e, "href").size() > 0) {
            f.colour = QColor(Qt::blue); // a link's, as Qt draws it
        }
    }

    // Of the element being entered, its custom properties.
    CustomProperties customs() const
    {
        return [custom = custom_](QStringView name) {
            return custom ? custom->value(name.toString()) : QString();
        };
    }

    // The blocks whose background may have blocks and tables to reach.
    static inline const QSet<QByteArray> PaintsAround = {"div", "center", "blockquote", "address"};

    // A block whose background is to reach the blocks and tables it holds, as in a browser: Qt
    // draws a block's background behind its own lines only (not behind a table in it, nor in
    // the margins between the blocks in it), so it is written in a frame of that colour. Where a
    // frame would not be laid out right (in a grid's cell, unless right in it and around no
    // table), the tables in it draw the colour instead.
    bool enterPainted(const GumboNode *node, const GumboElement &e, const Mapping &m, const QString &back, Frame &f,
                      size_t parent)
    {
        if (!holdsBoxes(node))
            return element(e, m, f, parent);
        const Frame &p = stack_[parent];
        if (!boxes_ || !(grids_.empty() || (stack_[p.container].grid && !tableWithin_.contains(node)))) {
            f.paint = back;
            return element(e, m, f, parent);
        }
        // Its margins are the block's, inside: a sheet's rule for tables (margin: 0 auto, which Qt
        // reads as a margin of its own) is none of the frame's.
        open(f, parent, "table", frameAttributes({u"margin: 0px"_qs}, QString(), back), QString(), QString(), true);
        frameIn(f);
        openMore(f, u"tr");
        openMore(f, u"td");
        const bool walk = element(e, m, f, parent);
        f.closeRaw = "</td></tr></table>";
        f.qtFrame = true;
        f.paint.clear();
        return walk;
    }

    // Whether an element holds a block or a table; found without walking past the first, so
    // that each element is walked for the block nearest around it at most.
    static bool holdsBoxes(const GumboNode *node)
    {
        std::vector<const GumboNode *> open;
        for (const GumboNode *n = node;;) {
            if (n->type == GUMBO_NODE_ELEMENT) {
                const GumboElement &e = n->v.element;
                if (n != node && e.tag_namespace == GUMBO_NAMESPACE_HTML && mappingOf(e.tag).block)
                    return true;
                for (unsigned i = 0; i < e.children.length; ++i)
                    open.push_back(static_cast<const GumboNode *>(e.children.data[i]));
            }
            if (open.empty())
                return false;
            n = open.back();
            open.pop_back();
        }
    }

    // Whether a display makes a box of its own, above and below what is around it.
    static bool blockBox(const QString &display)
    {
        static const QSet<QString> blocks = {u"block"_qs,  u"list-item"_qs,  u"flex"_qs,        u"grid"_qs,
                                             u"table"_qs,  u"flow-root"_qs,  u"-webkit-box"_qs, u"-webkit-flex"_qs,
                                             u"-ms-flexbox"_qs};
        return blocks.contains(display) || display.startsWith(u"block ");
    }

    // An element the page's style makes a block, whose words a browser draws apart from those
    // around it (a counter's number above its name): in a block of its own, itself inside.
    bool enterBlock(const GumboElement &e, const Mapping &m, Frame &f, size_t parent)
    {
        // Its background, or that of the inline box it is in (a button's), is the block's: Qt
        // draws an inline element's behind its text only, and behind no block inside it.
        QString attrs;
        QString back = backgroundOf(e, style_);
        if (back.isEmpty())
            back = f.boxPaint;
        if (!back.isEmpty())
            put(attrs, "style", u"background-color: "_qs + back);
        open(f, parent, "div", attrs, QString(), QString(), true);
        endBlock();
        if (m.out == Out::Unwrap) {
            f.close = "div";
            return true;
        }
        openMore(f, QString::fromLatin1(m.name), attributes(e, e.tag), attributeText(e, "class"), attributeText(e, "id"));
        f.close = m.name;
        f.closeRaw = "</div>";
        if (keepsBlanks(e, style_)) {
            f.keepsBlanks = true;
            ++blanksKept_;
        }
        return true;
    }

    // What the page hides (a summary line meant for the message list, a copy for small
    // screens): what the cascade of its style sheets and the element's own style leaves hidden
    // on a desktop screen. What a rule the cascade could not weigh may show is shown. The page
    // itself is never hidden.
    bool hidden(const GumboNode *node, Cascaded &style)
    {
        const GumboElement &e = node->v.element;
        switch (e.tag) {
        case GUMBO_TAG_HEAD: case GUMBO_TAG_STYLE: case GUMBO_TAG_TITLE:
            return false;
        default:
            break;
        }
        if (const auto known = ahead_.constFind(node); known != ahead_.cend()) {
            style = *known;
            ahead_.erase(known);
        } else {
            style = cascade_.of(node);
        }
        if (e.tag == GUMBO_TAG_HTML || e.tag == GUMBO_TAG_BODY) {
            // The page itself is never hidden nor bounded; its colours and custom properties reach
            // what it holds.
            Cascaded colours;
            colours.background = style.background;
            colours.backgroundImage = style.backgroundImage;
            colours.colour = style.colour;
            colours.custom = style.custom;
            colours.colourUnknown = style.colourUnknown;
            style = std::move(colours);
            return false;
        }
        return hiddenBy(e, style);
    }

    static bool hiddenBy(const GumboElement &e, const Cascaded &style)
    {
        if (style.display.isEmpty() && style.maxHeight.isEmpty())
            return false;
        // A height bounds blocks, pictures and controls; table parts are laid out by their table.
        bool block = mappingOf(e.tag).block;
        switch (e.tag) {
        case GUMBO_TAG_TABLE: case GUMBO_TAG_THEAD: case GUMBO_TAG_TBODY: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TR:
        case GUMBO_TAG_TD: case GUMBO_TAG_TH: case GUMBO_TAG_CAPTION:
            block = false;
            break;
        case GUMBO_TAG_IMG: case GUMBO_TAG_BUTTON: case GUMBO_TAG_INPUT: case GUMBO_TAG_SELECT: case GUMBO_TAG_TEXTAREA:
        case GUMBO_TAG_PROGRESS: case GUMBO_TAG_METER:
            block = true;
            break;
        default:
            break;
        }
        return HiddenByStyle(style.hiding(), block) && !style.mayShow;
    }

    // The cascade of an element read before the walk meets it (what a quote or a table holds),
    // kept for the walk: each element is weighed once.
    const Cascaded &aheadOf(const GumboNode *node)
    {
        auto known = ahead_.find(node);
        if (known == ahead_.end())
            known = ahead_.insert(node, cascade_.of(node));
        return *known;
    }

    // SVG draws the text of its text elements only; HTML in a foreign object is a page's. Where
    // elements of SVG or MathML were left out of the page for their depth, the text that stayed
    // may be a text element's: it is shown.
    bool enterSvg(const GumboElement &e, Frame &f, size_t parent)
    {
        static const QList<QByteArray> hidden = {"title", "desc", "metadata", "style", "script", "defs", "symbol",
                                                 "clippath", "mask", "pattern", "marker", "lineargradient",
                                                 "radialgradient", "filter"};
        const QByteArray name = ElementName(e);
        if (hidden.contains(name))
            return false;
        if (name == "text" || name == "foreignobject") {
            open(f, parent, "div", QString(), QString(), QString(), true);
            f.close = "div";
            f.textShows = true;
            return true;
        }
        f.textShows = (foreignCut_ || name == "tspan" || name == "textpath" || name == "a") && stack_[parent].textShows;
        return true;
    }

    // MathML draws the text of its tokens, each a box of its own; annotations are not drawn.
    bool enterMath(const GumboElement &e, Frame &f, size_t parent)
    {
        switch (e.tag) {
        case GUMBO_TAG_ANNOTATION_XML: case GUMBO_TAG_MGLYPH: case GUMBO_TAG_MALIGNMARK:
            return false;
        case GUMBO_TAG_MI: case GUMBO_TAG_MO: case GUMBO_TAG_MN: case GUMBO_TAG_MS: case GUMBO_TAG_MTEXT:
            writeText(stack_[parent].owner, u" "_qs, true);
            f.apart = true;
            return true;
        default:
            f.textShows = foreignCut_ && stack_[parent].textShows;
            return ElementName(e) != "annotation";
        }
    }

    // A form field as a browser draws it: its value, else its placeholder in grey.
    void field(const GumboElement &e, size_t owner)
    {
        static const QStringList noText = {u"hidden"_qs, u"checkbox"_qs, u"radio"_qs, u"range"_qs,
                                           u"color"_qs,  u"file"_qs,     u"password"_qs};
        const QString type = attributeText(e, "type").trimmed().toLower();
        if (type == u"image") {
            box(owner, attributeText(e, "alt").simplified());
        } else if (!noText.contains(type)) {
            const QString value = attributeText(e, "value").simplified();
            if (!value.isEmpty())
                box(owner, value);
            else
                box(owner, attributeText(e, "placeholder").simplified(), true);
        }
    }

    // A list box shows its options; a drop-down list its chosen one.
    void choices(const GumboElement &select, size_t owner)
    {
        std::vector<const GumboNode *> options;
        for (unsigned i = 0; i < select.children.length; ++i) {
            const auto *c = static_cast<const GumboNode *>(select.children.data[i]);
            if (c->type != GUMBO_NODE_ELEMENT)
                continue;
            if (c->v.element.tag == GUMBO_TAG_OPTION) {
                options.push_back(c);
            } else if (c->v.element.tag == GUMBO_TAG_OPTGROUP) {
                for (unsigned k = 0; k < c->v.element.children.length; ++k) {
                    const auto *o = static_cast<const GumboNode *>(c->v.element.children.data[k]);
                    if (o->type == GUMBO_NODE_ELEMENT && o->v.element.tag == GUMBO_TAG_OPTION)
                        options.push_back(o);
                }
            }
        }
        if (!attribute(select, "multiple") && CleanCount(attributeText(select, "size"), 0, 2).toInt() <= 1) {
            const GumboNode *chosen = options.empty() ? nullptr : options.front();
            for (const GumboNode *o : options)
                if (attribute(o->v.element, "selected"))
                    chosen = o;
            options.assign(chosen ? 1 : 0, chosen);
        }
        for (const GumboNode *o : options) {
            const char *label = attribute(o->v.element, "label");
            box(owner, (label ? text(label) : textOf(o)).simplified());
        }
    }

    // Words drawn in a box of their own, apart from those around them.
    void box(size_t owner, const QString &words, bool grey = false)
    {
        if (words.isEmpty())
            return;
        writeText(owner, u" "_qs, true);
        if (grey) {
            inlineStarts(owner);
            body_ += QLatin1String("<font color=\"#757575\">");
        }
        writeText(owner, words);
        if (grey)
            body_ += QLatin1String("</font>");
        writeText(owner, u" "_qs, true);
    }

    // A table of one column that neither a browser nor Qt places is unwrapped when it draws
    // nothing and spans what holds it, else written as frames: Qt lays a table out again for
    // each table around it (layout tables nested 6 deep cost it 50 times their text), a frame
    // once. In a grid's cell Qt lays out again only the frames right in the cell (one in a
    // frame keeps the width of the cell's first, unbounded pass), so there a layout table is a
    // frame only when it holds no table, and a grid otherwise.
    bool enterTable(const GumboNode *node, const GumboElement &e, Frame &f, size_t parent)
    {
        const Frame &p = stack_[parent];
        const TableShape shape = shapeOf(e);
        const QString style = attributeText(e, "style");
        QString width = widthOf(e, style_);
        if (width.isEmpty() && shape.rows.size() == 1)
            width = widthOf(*shape.rows.front().cell, aheadOf(nodeOf(*shape.rows.front().cell)));
        const QString align = attributeText(e, "align").trimmed().toLower();
        const bool placed = align == u"center" || align == u"right" || p.align == 'c' || p.align == 'r' ||
                            (DeclarationValue(style, u"margin") + DeclarationValue(style, u"margin-left")).contains(u"auto");
        // A box drawn around it: a frame fills the width where the table shrinks to its content.
        bool looks = attribute(e, "bgcolor") || boxStyled(style) || !backgroundOf(e, style_).isEmpty();
        for (const TableShape::Row &r : shape.rows)
            looks = looks || attribute(*r.row, "bgcolor") || attribute(*r.cell, "bgcolor") ||
                    boxStyled(attributeText(*r.row, "style")) || boxStyled(attributeText(*r.cell, "style")) ||
                    !backgroundOf(*r.row, aheadOf(nodeOf(*r.row))).isEmpty() ||
                    !backgroundOf(*r.cell, aheadOf(nodeOf(*r.cell))).isEmpty();
        const bool layout = shape.oneColumn && !shape.rows.empty() && !shape.other &&
                            CleanCount(attributeText(e, "border"), 0, 1).toInt() == 0 && !(placed && width != u"100%");
        Table t;
        t.merged = shape.rows.size() == 1;
        t.cellPadding = CleanCount(attributeText(e, "cellpadding"), 0, int(MaxBoxPx));
        if (layout && !looks && (width.isEmpty() || width == u"100%"))
            t.kind = TableKind::Blocks; // it draws nothing and spans what holds it
        else if (layout && !(looks && width.isEmpty()) && (grids_.empty() || (t.merged && !tableWithin_.contains(node))))
            t.kind = TableKind::Frames;
        f.table = true;
        f.align = 0;
        if (t.kind == TableKind::Grid) {
            t.background = backgroundOf(e, style_);
            if (t.background.isEmpty())
                t.background = f.paint;
            f.paint.clear(); // its cells draw it
            element(e, mappingOf(GUMBO_TAG_TABLE), f, parent);
            f.align = 0;
            f.grid = true;
            Grid grid;
            grid.level = int(grids_.size()) + 1;
            grids_.push_back(std::move(grid));
            if (int(grids_.size()) > MaxTableNesting)
                large_ = true;
            f.container = stack_.size();
            f.qtFrame = true;
        } else if (t.kind == TableKind::Blocks) {
            QString attrs;
            put(attrs, "style", ownColour(f));
            open(f, parent, "div", attrs, QString(), QString(), true);
            f.close = "div";
        } else {
            QStringList frameStyle = boxOf(style);
            QString classes = attributeText(e, "class");
            QString background = backgroundOf(e, style_);
            if (t.merged) {
                for (const GumboElement *part : {shape.rows.front().row, shape.rows.front().cell}) {
                    frameStyle << boxOf(attributeText(*part, "style"));
                    if (const QString own = backgroundOf(*part, aheadOf(nodeOf(*part))); !own.isEmpty())
                        background = own;
                }
                classes = (classes + QLatin1Char(' ') + attributeText(*shape.rows.front().cell, "class")).simplified();
            }
            if (background.isEmpty())
                background = f.paint;
            f.paint.clear();
            if (const QString colour = ownColour(f); !colour.isEmpty())
                frameStyle << colour; // what its text inherits, as its cells'
            QString attrs = frameAttributes(frameStyle, classes, background);
            if (!width.isEmpty())
                put(attrs, "width", width);
            const QString id = attributeText(e, "id");
            if (plainToken(id, 256))
                put(attrs, "id", id);
            open(f, parent, "table", attrs, classes, id, true);
            frameIn(f);
            openMore(f, u"tr");
            if (!t.merged)
                openMore(f, u"td");
            f.closeRaw = t.merged ? "</tr></table>" : "</td></tr></table>";
            f.qtFrame = true;
        }
        tables_.push_back(std::move(t));
        return true;
    }

    // A quote with a bar on its left, as mail programs write a reply's quote, is a table of one
    // cell with that border: Qt draws no border beside a paragraph. Its margins beside it are
    // left out (Qt lays a table's margins outside the width it gives the table). Each bar is a
    // grid, whose content Qt lays out twice more: a bar is drawn while what it holds (text,
    // paragraphs, rules, cells) costs at most half the bound of the tables' work, and not inside
    // a quote whose bar was not.
    bool enterQuote(const GumboNode *node, const GumboElement &e, const Mapping &m, Frame &f, size_t parent)
    {
        const char *raw = attribute(e, "style");
        if (!bars_ || !raw || !strcasestr(raw, "border"))
            return false;
        const QString style = CleanDeclarations(text(raw));
        const Border bar = LeftBorderOf(style);
        if (bar.px <= 0)
            return false;
        const int level = int(grids_.size());
        const qint64 room = (MaxTableWork / 2 - layoutWork() - ((CellWork + GridParagraphWork) << level)) >> level;
        if (barsRefused_ > 0 || barDepth_ >= MaxQuoteBars || level >= MaxTableNesting / 2 || large_ || room <= 0 ||
            workWithin(node, room) > room) {
            ++barsRefused_;
            f.barRefused = true;
            return false;
        }
        const auto px = [](double v) { return QString::number(std::clamp(std::round(v), 0.0, MaxBoxPx)) + u"px"_qs; };
        // A quote's own margins above and below it, as Qt gives them.
        const bool blockquote = e.tag == GUMBO_TAG_BLOCKQUOTE;
        const std::array<double, 4> margin = SidesOf(style, u"margin", blockquote ? std::array<double, 4>{12, 0, 12, 0} : std::array<double, 4>{});
        QString tableStyle = u"border-collapse: collapse"_qs;
        if (margin[0] > 0)
            tableStyle += u"; margin-top: "_qs + px(margin[0]);
        if (margin[2] > 0)
            tableStyle += u"; margin-bottom: "_qs + px(margin[2]);
        QString table;
        put(table, "width", u"100%");
        put(table, "cellspacing", u"0");
        put(table, "cellpadding", u"0");
        put(table, "style", tableStyle);
        const std::array<double, 4> padding = SidesOf(style, u"padding");
        QStringList box{u"border-left: "_qs + px(bar.px) + u' ' + bar.style + (bar.colour.isEmpty() ? QString() : u' ' + bar.colour)};
        static const char16_t *const sides[4] = {u"top", u"right", u"bottom", u"left"};
        for (int i = 0; i < 4; ++i)
            if (padding[size_t(i)] > 0)
                box << u"padding-"_qs + QString::fromUtf16(sides[i]) + u": "_qs + px(padding[size_t(i)]);
        if (const QString colour = backgroundOf(e, style_); !colour.isEmpty())
            box << u"background-color: "_qs + colour;
        else if (!f.paint.isEmpty())
            box << u"background-color: "_qs + f.paint;
        f.paint.clear();
        QString cell;
        put(cell, "style", box.join(u"; "_qs));
        // The quote itself keeps what its text inherits.
        QStringList kept{u"margin: 0px"_qs};
        for (const QString &d : declarations(style))
            if (!boxDeclaration(d) && !d.startsWith(u"margin"))
                kept << d;
        QString quote = attributes(e, e.tag, true);
        const QString classes = attributeText(e, "class").simplified();
        if (plainToken(classes, 256))
            put(quote, "class", classes);
        put(quote, "style", kept.join(u"; "_qs));

        open(f, parent, "table", table, QString(), QString(), true);
        endBlock();
        openMore(f, u"tr");
        openMore(f, u"td", cell);
        openMore(f, QString::fromLatin1(m.name), quote, classes, attributeText(e, "id"));
        f.close = m.name;
        f.closeRaw = "</td></tr></table>";
        if (const char a = alignmentOf(e))
            f.align = a;
        Grid grid;
        grid.level = level + 1;
        grid.rows = 1;
        grid.width = 1;
        grids_.push_back(std::move(grid));
        f.grid = true;
        f.emptyCell = true;
        f.qtFrame = true;
        f.container = stack_.size();
        f.bar = true;
        ++barDepth_;
        barsWritten_ = true;
        barsHoldTables_ = barsHoldTables_ || tableWithin_.contains(node);
        return true;
    }

    // The work a node's content costs a grid it is in, counted up to a little past `most`: its
    // text, its paragraphs and the lines of what keeps its blanks, its cells, pictures and changes
    // of format; what is hidden, what is a block and what keeps its blanks as the cascade decides.
    qint64 workWithin(const GumboNode *node, qint64 most)
    {
        qint64 work = 0;
        std::vector<std::pair<const GumboNode *, bool>> open{{node, false}}; // and whether in a <pre>
        while (!open.empty() && work <= most) {
            const auto [n, pre] = open.back();
            open.pop_back();
            if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA || n->type == GUMBO_NODE_WHITESPACE) {
                const std::string_view t(n->v.text.text);
                work += qint64(t.size());
                if (pre)
                    work += GridParagraphWork * qint64(std::count(t.begin(), t.end(), '\n'));
            } else if (n->type == GUMBO_NODE_ELEMENT) {
                const GumboElement &e = n->v.element;
                const GumboTag tag = e.tag;
                const Mapping m = mappingOf(tag);
                static const Cascaded none;
                const Cascaded &style = n != node && e.tag_namespace == GUMBO_NAMESPACE_HTML ? aheadOf(n) : none;
                if (hiddenBy(e, style))
                    continue;
                if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH)
                    work += CellWork + GridParagraphWork;
                else if (tag == GUMBO_TAG_IMG)
                    work += PictureChars;
                else if (m.block || tag == GUMBO_TAG_BR || (!m.isVoid && blockBox(style.display)))
                    work += GridParagraphWork;
                else if (m.out == Out::Keep)
                    work += 2 * (TabChars - 1);
                const bool inPre = pre || keepsBlanks(e, n == node ? style_ : style);
                for (unsigned i = 0; i < n->v.element.children.length; ++i)
                    open.emplace_back(static_cast<const GumboNode *>(n->v.element.children.data[i]), inPre);
            }
        }
        return work;
    }

    // The parts of a table written as frames or unwrapped: in frames each row's cell a frame
    // (the table's own when it has one row); the cell's padding the margins of what it holds.
    bool enterLayoutPart(const GumboElement &e, Frame &f, size_t parent)
    {
        Table &t = tables_.back();
        if (e.tag != GUMBO_TAG_TD && e.tag != GUMBO_TAG_TH) {
            if (e.tag == GUMBO_TAG_TR) {
                t.rowBox = backgroundOf(e, style_);
                t.rowStyle = boxOf(attributeText(e, "style"));
                if (const char a = alignmentOf(e))
                    f.align = a;
            }
            return true; // rows and their groups are written with their cells
        }
        const bool th = e.tag == GUMBO_TAG_TH;
        const QString style = attributeText(e, "style");
        const QString classes = attributeText(e, "class").simplified();
        const QString id = attributeText(e, "id");
        const bool ownFrame = t.kind == TableKind::Frames && !t.merged;
        if (ownFrame) {
            QString background = backgroundOf(e, style_);
            if (background.isEmpty())
                background = t.rowBox;
            open(f, parent, "table", frameAttributes(t.rowStyle + boxOf(style), classes, background), classes, QString(), true);
            frameIn(f);
            openMore(f, u"tr");
        }
        // The cell keeps what its content inherits; its box and its classes (which may draw one)
        // are the frame's.
        QStringList kept;
        for (const QString &d : withOwnColours(CleanDeclarations(style)).split(u"; "_qs, Qt::SkipEmptyParts))
            if (!boxDeclaration(d))
                kept << d;
        QStringList margins;
        if (!t.cellPadding.isEmpty() && t.cellPadding != u"0")
            margins << QStringLiteral("margin: %1px").arg(t.cellPadding);
        for (const QString &d : declarations(style))
            if (d.startsWith(u"padding"))
                margins << QStringLiteral("margin") + d.mid(7);
        QString attrs = attributes(e, e.tag, true);
        if (t.kind == TableKind::Blocks) {
            if (plainToken(classes, 256))
                put(attrs, "class", classes);
            if (!kept.isEmpty() || !margins.isEmpty())
                put(attrs, "style", (kept + margins).join(QStringLiteral("; ")));
            open(f, parent, "div", attrs, classes, id, true);
            f.close = "div";
        } else {
            if (!kept.isEmpty())
                put(attrs, "style", kept.join(QStringLiteral("; ")));
            if (ownFrame)
                openMore(f, th ? u"th" : u"td", attrs, QString(), id);
            else
                open(f, parent, th ? "th" : "td", attrs, QString(), id, true);
            // Qt's reader gives a block the margins of the blocks around it, up to the cell.
            const bool padded = !margins.isEmpty();
            if (padded)
                openMore(f, u"div", QStringLiteral(" style=\"%1\"").arg(margins.join(QStringLiteral("; "))));
            f.closeRaw = cellClosing(th, padded, ownFrame);
            f.qtFrame = ownFrame;
        }
        f.block = true;
        if (const char a = alignmentOf(e))
            f.align = a;
        return true;
    }

    // The colour an element's background is drawn in, as Qt reads it: its style's and its
    // sheets' (the cascade's: a gradient's first colour over the colour) over its attribute's,
    // as browsers weigh them; empty when none is drawn.
    QString backgroundOf(const GumboElement &e, const Cascaded &style) const
    {
        if (!style.background.isEmpty() || !style.backgroundImage.isEmpty()) {
            const CustomProperties custom = customs();
            CssColour c = ReadBackground(style.backgroundImage, custom, Layer::Gradient);
            if (!c.isColour()) {
                if (style.background.isEmpty())
                    return attributeBackground(e);
                c = ReadBackground(style.background, custom, Layer::Colour);
            }
            if (c.kind == CssColour::Kind::Current)
                c = {CssColour::Kind::Colour, textColour_.isValid() ? textColour_ : QColor(Qt::black)};
            return c.isColour() && c.colour.alpha() > 0 ? QtColour(c.colour) : QString();
        }
        return attributeBackground(e);
    }

    static QString attributeBackground(const GumboElement &e)
    {
        const QColor c = ReadColourAttribute(attributeText(e, "bgcolor"));
        return c.isValid() ? QtColour(c) : QString();
    }

    // The colour the element's own style or attributes give its text, as a declaration Qt reads;
    // empty when it inherits it.
    QString ownColour(const Frame &f) const
    {
        const bool own = !style_.colour.isEmpty() || !colourWritten_.isEmpty();
        return own && f.colourKnown && f.colour.isValid() ? u"color: "_qs + QtColour(f.colour) : QString();
    }

    // Whether the cascade, not the attribute, gives the element's background.
    static bool backgroundByStyle(const Cascaded &style)
    {
        return !style.background.isEmpty() ||
               (!style.backgroundImage.isEmpty() && ReadBackground(style.backgroundImage, {}, Layer::Gradient).isColour());
    }

    // The declarations of the element's own style with the colours it is written in.
    QString withOwnColours(QString style) const
    {
        const auto set = [&style](QStringView name, const QString &value) {
            if (!value.isEmpty() && DeclarationValue(style, name) == value)
                return;
            style = WithoutProperty(style, name);
            if (!value.isEmpty())
                style += (style.isEmpty() || style.endsWith(u';') ? u""_qs : u"; "_qs) + name.toString() + u": "_qs + value;
        };
        if (backgroundSaid_)
            set(u"background-color", backgroundWritten_);
        if (!colourWritten_.isEmpty())
            set(u"color", colourWritten_);
        return style;
    }

    static bool boxStyled(const QString &style)
    {
        for (const QString &d : declarations(style))
            if (d.startsWith(u"background") || d.startsWith(u"border"))
                return true;
        return false;
    }

    // The declarations that draw a box: its background and border.
    static QStringList boxOf(const QString &style)
    {
        QStringList box;
        for (const QString &d : declarations(style))
            if (d.startsWith(u"background") || d.startsWith(u"border"))
                box << d;
        return box;
    }

    QString frameAttributes(const QStringList &box, const QString &classes, const QString &background)
    {
        QString attrs;
        put(attrs, "style", (QStringList{u"-qt-table-type: frame"_qs} + box).join(QStringLiteral("; ")));
        if (plainToken(classes, 256))
            put(attrs, "class", classes);
        if (plainToken(background, 64))
            put(attrs, "bgcolor", background);
        return attrs;
    }

    // The start of an element written: a block ends the block opened after the one before it,
    // anything else needs one after a block (Qt's reader would run it into that block).
    void open(Frame &f, size_t parent, const char *name, const QString &attrs, const QString &classes,
              const QString &id, bool block)
    {
        const size_t owner = stack_[parent].owner;
        if (block)
            blockStarts(owner);
        else
            inlineStarts(owner);
        body_ += QLatin1Char('<');
        body_ += QLatin1String(name);
        body_ += attrs;
        body_ += QLatin1Char('>');
        f.owner = stack_.size();
        f.block = block;
        if (block) {
            ++paragraphs_;
            // A table's own parts cost its cells, and the block first in a cell is the cell's
            // own paragraph.
            if (!std::exchange(stack_[owner].emptyCell, false) && std::strcmp(name, "table") != 0 &&
                std::strcmp(name, "tr") != 0 && std::strcmp(name, "td") != 0 && std::strcmp(name, "th") != 0)
                inGrids(GridParagraphWork);
        }
        count(QString::fromLatin1(name), classes, id, f, stack_[owner].children++, attrs.size());
    }

    // A frame just opened by `f`: Qt's reader puts it in its container's list of frames.
    void frameIn(Frame &f)
    {
        framePairs_ += stack_[f.container].frames++;
        f.container = stack_.size();
        if (layoutWork() > MaxTableWork)
            large_ = true;
    }

    // Work Qt does again for each grid around it.
    void inGrids(qint64 units)
    {
        if (grids_.empty())
            return;
        tableWork_ += units << std::min(int(grids_.size()) - 1, 30);
        if (layoutWork() > MaxTableWork)
            large_ = true;
    }

    // A change of format: a run of its own where it begins and where it ends.
    void formatRuns()
    {
        runs_ += 2;
        blockChars_ += 2 * (TabChars - 1);
        if (blockChars_ > MaxBlockChars)
            large_ = true;
        inGrids(2 * (TabChars - 1));
    }

    // The units of Qt's work on the tables and frames written so far.
    qint64 layoutWork() const
    {
        return tableWork_ + framePairs_ / FramePairsPerUnit;
    }

    // A further element opened inside the one `f` opened.
    void openMore(Frame &f, QStringView name, const QString &attrs = {}, const QString &classes = {},
                  const QString &id = {})
    {
        body_ += QLatin1Char('<');
        body_ += name;
        body_ += attrs;
        body_ += QLatin1Char('>');
        count(name.toString(), classes, id, f, 0, attrs.size());
    }

    // An element kept open: the bounds of nesting, the elements style rules are matched against.
    // `before`: the elements written before it in the same parent, which sibling selectors walk.
    // `attributeChars`: the characters of the attributes written, which Qt's attribute
    // selectors compare.
    void count(const QString &name, const QString &classes, const QString &id, Frame &f, qint64 before,
               qint64 attributeChars)
    {
        ++f.opened;
        if (++depth_ > MaxDepth)
            large_ = true;
        elements_.add(name, plainToken(classes, 256) ? classes : QString(), plainToken(id, 256) ? id : QString(), depth_,
                      before, attributeChars);
    }

    // Whether one more floating box is kept.
    bool floatKept()
    {
        return ++floats_ <= MaxFloats;
    }

    // A picture written: it counts toward its paragraph's and its word's length.
    void picture()
    {
        cluster_ = {};
        blockChars_ += PictureChars;
        wordChars_ += PictureChars;
        if (blockChars_ > MaxBlockChars || wordChars_ > LongestBlockChars)
            large_ = true;
    }

    // Writes an element of the subset; whether its children are to be walked.
    bool element(const GumboElement &e, const Mapping &m, Frame &f, size_t parent)
    {
        QString attrs = attributes(e, e.tag);
        // An attribute of its own is written as it is (its style may take its colour away).
        const bool own = attribute(e, "bgcolor") || !backgroundOf(e, style_).isEmpty();
        if (e.tag == GUMBO_TAG_TABLE && !own) {
            put(attrs, "bgcolor", stack_[parent].paint);
        } else if (e.tag == GUMBO_TAG_TR && !tables_.empty()) {
            tables_.back().rowBox = backgroundOf(e, style_);
        } else if ((e.tag == GUMBO_TAG_TD || e.tag == GUMBO_TAG_TH) && !tables_.empty() && !own) {
            // Qt draws no background of a table whose borders collapse: its cells draw it.
            const Table &t = tables_.back();
            put(attrs, "bgcolor", t.rowBox.isEmpty() ? t.background : t.rowBox);
        }
        open(f, parent, m.name, attrs, attributeText(e, "class"), attributeText(e, "id"), m.block);
        if (m.block)
            endBlock();
        if (e.tag == GUMBO_TAG_LI && ++stack_[stack_[parent].owner].items > MaxListItems)
            large_ = true;
        if (e.tag == GUMBO_TAG_IMG)
            picture();
        if (m.isVoid) {
            --depth_;
            f.opened = 0;
            if (m.block)
                stack_[stack_[parent].owner].afterBlock = true;
            if (e.tag == GUMBO_TAG_BR) {
                cluster_ = {};
                wordChars_ = 0;
                inGrids(GridParagraphWork);
                if (++blockBreaks_ > MaxBlockBreaks)
                    large_ = true;
            }
            return false;
        }
        if (m.block) {
            if (const char a = alignmentOf(e))
                f.align = a;
        } else if (!attrs.isEmpty() || (std::strcmp(m.name, "span") != 0 && std::strcmp(m.name, "font") != 0)) {
            formatRuns(); // a span or font of nothing changes no format
        }
        f.close = m.name;
        if (keepsBlanks(e, style_)) {
            f.keepsBlanks = true;
            ++blanksKept_;
        }
        if (e.tag == GUMBO_TAG_PRE || e.tag == GUMBO_TAG_LISTING) {
            // The reader drops a line end right after <pre>: one that is text is written twice.
            if (e.children.length > 0) {
                const auto *t = static_cast<const GumboNode *>(e.children.data[0]);
                if ((t->type == GUMBO_NODE_TEXT || t->type == GUMBO_NODE_WHITESPACE) && t->v.text.text[0] == '\n')
                    body_ += QLatin1Char('\n');
            }
        }
        if (e.tag == GUMBO_TAG_TR && !tables_.empty()) {
            f.row = true;
            Grid &g = grids_.back();
            ++g.rows;
            g.column = 0;
            for (int &s : g.spanned)
                if (s > 0)
                    --s;
        } else if ((e.tag == GUMBO_TAG_TD || e.tag == GUMBO_TAG_TH) && !tables_.empty()) {
            place(grids_.back(), e);
            f.emptyCell = true;
        }
        return true;
    }

    void leave(size_t at)
    {
        Frame &f = stack_[at];
        if (f.closeText)
            writeText(f.owner, QString::fromUtf16(f.closeText));
        if (f.anonymous) {
            body_ += QLatin1String("</div>");
            --depth_;
        }
        if (f.quote)
            --quotes_;
        if (f.bar)
            --barDepth_;
        if (f.barRefused)
            --barsRefused_;
        if (f.keepsBlanks)
            --blanksKept_;
        if (f.block && f.opened > 0)
            endBlock();
        if (f.close) {
            body_ += QLatin1String("</");
            body_ += QLatin1String(f.close);
            body_ += QLatin1Char('>');
        }
        if (f.closeRaw)
            body_ += QLatin1String(f.closeRaw);
        depth_ -= f.opened;
        if (f.grid) {
            tableWork_ += grids_.back().work();
            grids_.pop_back();
            if (layoutWork() > MaxTableWork)
                large_ = true;
        }
        if (f.table)
            tables_.pop_back();
        if (at == 0)
            return;
        const size_t owner = stack_[at - 1].owner;
        // After a table Qt begins a block of no background: where a block's background around
        // is to reach it, the text is written in a block of its own.
        if (f.block && f.opened > 0 && (!f.qtFrame || !stack_[owner].paint.isEmpty()))
            stack_[owner].afterBlock = true;
        if (f.apart)
            writeText(owner, u" "_qs, true);
    }

    // Text or an inline element in `owner`: after a block ended there, in a block of its own.
    void inlineStarts(size_t owner)
    {
        Frame &o = stack_[owner];
        o.emptyCell = false;
        if (o.afterBlock && !o.anonymous) {
            body_ += QLatin1String("<div>");
            o.anonymous = true;
            ++paragraphs_;
            inGrids(GridParagraphWork);
            if (++depth_ > MaxDepth)
                large_ = true;
            elements_.add(u"div", {}, {}, depth_);
        }
    }

    void blockStarts(size_t owner)
    {
        Frame &o = stack_[owner];
        if (o.anonymous) {
            body_ += QLatin1String("</div>");
            o.anonymous = false;
            --depth_;
        }
        o.afterBlock = false;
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
        if (layoutWork() + g.work() > MaxTableWork)
            large_ = true;
    }

    void endBlock()
    {
        cluster_ = {};
        textRuns_ = {};
        blockChars_ = 0;
        blockBreaks_ = 0;
        wordChars_ = 0;
    }

    void writeText(size_t owner, const QString &written, bool blank = false)
    {
        if (!blank)
            inlineStarts(owner);
        const QString t = boundMarks_ ? BoundClusterMarks(written, cluster_) : written;
        escapeInto(body_, t, false);
        blockChars_ += t.size();
        qsizetype tabsKept = 0;
        if (const qsizetype tabs = t.count(u'\t'); tabs > 0) {
            if (blanksKept_ > 0) {
                tabsKept = tabs;
                keptTabs_ += tabs;
                blockChars_ += tabs * (TabChars - 1);
            } else {
                looseTabs_ += tabs;
            }
        }
        // Each line of a <pre> is a paragraph of Qt's.
        const qsizetype lines = blanksKept_ > 0 ? t.count(u'\n') : 0;
        paragraphs_ += lines;
        qsizetype runs = 0;
        for (QChar c : t) {
            if (c.isSpace() && c != QChar(QChar::Nbsp))
                wordChars_ = 0;
            else if (++wordChars_ > LongestBlockChars)
                large_ = true;
            runs += textRuns_.begins(c);
        }
        runs_ += runs;
        blockChars_ += runs * (TabChars - 1);
        if (blockChars_ > MaxBlockChars)
            large_ = true;
        inGrids(t.size() + (tabsKept + runs) * (TabChars - 1) + lines * GridParagraphWork);
    }

    // Whether an element keeps the blanks and tabs of its text, by its name or as the cascade
    // (its style, the page's sheets, which Qt applies too) decides: Qt makes each tab an item of
    // the layout, and each line of it a paragraph.
    static bool keepsBlanks(const GumboElement &e, const Cascaded &style)
    {
        switch (e.tag) {
        case GUMBO_TAG_PRE: case GUMBO_TAG_XMP: case GUMBO_TAG_LISTING: case GUMBO_TAG_PLAINTEXT:
            return true;
        default:
            return style.keepsBlanks();
        }
    }

    static void put(QString &out, const char *name, QStringView value)
    {
        if (value.isEmpty())
            return;
        out += QLatin1Char(' ');
        out += QLatin1String(name);
        out += QLatin1String("=\"");
        escapeInto(out, value, true);
        out += QLatin1Char('"');
    }

    // The attributes Qt reads of the element written, cleaned; of a cell in a frame, those its
    // content inherits (its box is the frame's).
    QString attributes(const GumboElement &e, GumboTag tag, bool framed = false)
    {
        QString out;
        // The white-space the page's sheets give it, written on it too where it keeps blanks or
        // ends what an element around keeps: every reader of the clean page (the large pages'
        // reads no sheet) then keeps its lines as Qt does.
        QString whiteSpace;
        bool ownStyled = false; // its style written, with its own colours
        if (!framed && !style_.whiteSpace.isEmpty()) {
            static const QStringList keywords = {u"normal"_qs, u"pre"_qs, u"pre-wrap"_qs, u"pre-line"_qs, u"nowrap"_qs,
                                                 u"break-spaces"_qs};
            const QString value = style_.whiteSpace.trimmed().toLower();
            Cascaded alone;
            alone.whiteSpace = value;
            if (keywords.contains(value) && (alone.keepsBlanks() || blanksKept_ > 0))
                whiteSpace = u"white-space: "_qs + value;
        }
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const auto *a = static_cast<const GumboAttribute *>(e.attributes.data[i]);
            if (a->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE)
                continue;
            const std::string_view name(a->name);
            const QString value = text(a->value);
            const bool cell = tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH;
            const bool table = tag == GUMBO_TAG_TABLE;
            if (name == "style") {
                if (framed)
                    continue; // written by the frame
                QString style = CleanDeclarations(value);
                if (const QString place = DeclarationValue(style, u"float");
                    !place.isEmpty() && place.compare(u"none", Qt::CaseInsensitive) != 0 && !floatKept())
                    style = WithoutProperty(style, u"float");
                if (!whiteSpace.isEmpty()) {
                    style = WithoutProperty(style, u"white-space");
                    style += (style.isEmpty() || style.endsWith(u';') ? u""_qs : u"; "_qs) + whiteSpace;
                    whiteSpace.clear();
                }
                style = withOwnColours(style);
                ownStyled = true;
                if (!style.isEmpty())
                    put(out, "style", style);
            } else if (name == "class" || name == "id") {
                if (plainToken(value, 256) && !(framed && name == "class"))
                    put(out, a->name, value);
            } else if (name == "align" || name == "valign" || name == "dir") {
                // A picture aligned left or right floats.
                if (tag == GUMBO_TAG_IMG && name == "align" &&
                    (value.compare(u"left", Qt::CaseInsensitive) == 0 || value.compare(u"right", Qt::CaseInsensitive) == 0) &&
                    !floatKept())
                    continue;
                if (plainToken(value, 16))
                    put(out, a->name, value.toLower());
            } else if (name == "href" && tag == GUMBO_TAG_A) {
                put(out, "href", value);
            } else if (name == "name" && tag == GUMBO_TAG_A) {
                put(out, "name", value);
            } else if ((name == "src" || name == "alt") && tag == GUMBO_TAG_IMG) {
                put(out, a->name, value);
            } else if (framed) {
                continue; // the cell's size, spans and box are the frame's
            } else if (name == "width" && (table || cell)) {
                continue; // written below, as the page's style gives it
            } else if ((name == "width" || name == "height") &&
                       (tag == GUMBO_TAG_IMG || table || cell || tag == GUMBO_TAG_HR || tag == GUMBO_TAG_TR)) {
                const QString length = CleanLength(value, MaxSizePx);
                if (!length.isEmpty())
                    put(out, a->name, length);
            } else if ((name == "border" || name == "cellspacing" || name == "cellpadding") && table) {
                const QString count = CleanCount(value, 0, int(MaxBoxPx));
                if (!count.isEmpty())
                    put(out, a->name, count);
            } else if ((name == "colspan" || name == "rowspan") && cell) {
                const QString count = CleanCount(value, 1, MaxSpan);
                if (!count.isEmpty())
                    put(out, a->name, count);
            } else if (name == "nowrap" && cell) {
                put(out, "nowrap", u"nowrap");
            } else if (name == "bgcolor" && (tag == GUMBO_TAG_BODY || table || cell || tag == GUMBO_TAG_TR)) {
                // Qt paints a colour it cannot read black; the style's, when it gives one, wins.
                if (const QColor c = ReadColourAttribute(value); c.isValid() && !backgroundSaid_)
                    put(out, "bgcolor", QtColour(c));
            } else if (tag == GUMBO_TAG_FONT && name == "color") {
                if (const QColor c = ReadColourAttribute(value); c.isValid())
                    put(out, "color", QtColour(c));
            } else if (tag == GUMBO_TAG_FONT && name == "size") {
                if (plainToken(value, 3))
                    put(out, "size", value);
            } else if (tag == GUMBO_TAG_FONT && name == "face") {
                const QString faces = CleanFamilies(value, false);
                if (!faces.isEmpty())
                    put(out, "face", faces);
            } else if (name == "type" && (tag == GUMBO_TAG_OL || tag == GUMBO_TAG_UL)) {
                if (plainToken(value, 8))
                    put(out, "type", value);
            } else if (name == "start" && tag == GUMBO_TAG_OL) {
                const QString count = CleanCount(value, 0, 100000);
                if (!count.isEmpty())
                    put(out, "start", count);
            }
        }
        if (!framed && !ownStyled)
            whiteSpace = withOwnColours(whiteSpace);
        if (!whiteSpace.isEmpty())
            put(out, "style", whiteSpace);
        if ((tag == GUMBO_TAG_TABLE || tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) && !framed)
            put(out, "width", widthOf(e, style_));
        return out;
    }

    // The width of a table or a cell as Qt reads it (it reads none of a style): the one the
    // page's style gives it, as a browser weighs it over the attribute, else the attribute's,
    // within its maximum width.
    static QString widthOf(const GumboElement &e, const Cascaded &style)
    {
        const auto length = [](const QString &css) {
            double px = 0;
            if (css.trimmed().endsWith(u'%'))
                return CleanLength(css, MaxSizePx);
            return PixelsOf(css, px) ? CleanLength(QString::number(px), MaxSizePx) : QString();
        };
        QString width = length(style.width);
        if (width.isEmpty())
            width = CleanLength(attributeText(e, "width"), MaxSizePx);
        // Of a share of a desktop window, the most it is given.
        if (const QString most = length(style.maxWidth); !width.isEmpty() && !most.isEmpty() && !most.endsWith(u'%') &&
            (width.endsWith(u'%') || width.toDouble() > most.toDouble()))
            width = most;
        return width;
    }

    static const GumboNode *nodeOf(const GumboElement &e)
    {
        return reinterpret_cast<const GumboNode *>(reinterpret_cast<const char *>(&e) - offsetof(GumboNode, v));
    }

    // The nodes that hold a table, the tables around one included.
    void findTablesWithin(const GumboNode *root)
    {
        std::vector<const GumboNode *> open{root};
        while (!open.empty()) {
            const GumboNode *n = open.back();
            open.pop_back();
            const GumboVector *children = n->type == GUMBO_NODE_DOCUMENT ? &n->v.document.children
                                          : (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE)
                                              ? &n->v.element.children
                                              : nullptr;
            if (!children)
                continue;
            if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_TABLE &&
                n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML)
                for (const GumboNode *up = n->parent; up && !tableWithin_.contains(up); up = up->parent)
                    tableWithin_.insert(up);
            for (unsigned i = 0; i < children->length; ++i)
                open.push_back(static_cast<const GumboNode *>(children->data[i]));
        }
    }

    const GumboOutput *output_;
    const Cascade &cascade_;
    Cascaded style_; // of the element being entered
    // Of the element being entered: its custom properties, and the colours written on it as Qt
    // reads them (Qt reads no custom property, no `inherit`, no gradient).
    std::shared_ptr<const QHash<QString, QString>> custom_;
    QColor textColour_;
    QString colourWritten_;
    QString backgroundWritten_;
    bool backgroundSaid_ = false; // its background is the cascade's, not its attribute's
    QHash<const GumboNode *, Cascaded> ahead_;
    const bool boundMarks_;
    const bool foreignCut_;
    QSet<const GumboNode *> tableWithin_;
    std::vector<Frame> stack_;
    std::vector<Table> tables_;
    QString body_;
    QString bodyAttributes_;
    QString title_;
    PageElements elements_;
    int depth_ = 0;
    int quotes_ = 0;
    std::vector<Grid> grids_;
    qint64 tableWork_ = 0;
    qint64 framePairs_ = 0;
    qsizetype blockChars_ = 0;
    qsizetype blockBreaks_ = 0;
    qsizetype wordChars_ = 0;
    ClusterState cluster_;
    TextRuns textRuns_;       // of the paragraph being written
    qsizetype runs_ = 0;      // runs Qt shapes apart beyond each paragraph's first
    int blanksKept_ = 0;      // elements open around the text that keep its blanks
    qsizetype paragraphs_ = 0;
    qsizetype keptTabs_ = 0;  // tabs where blanks are kept
    qsizetype looseTabs_ = 0; // the others, kept only if a rule keeps blanks
    qint64 floats_ = 0;
    bool large_ = false;
    const bool bars_;
    const bool boxes_;
    bool barsWritten_ = false;
    bool barsHoldTables_ = false;
    int barDepth_ = 0;
    int barsRefused_ = 0;
};

} // namespace

namespace {

// The stop asked for on each thread, and the program's end.
thread_local const std::atomic<bool> *threadStop = nullptr;
std::atomic<bool> programEnds{false};

} // namespace

CleanStop::CleanStop(const std::atomic<bool> &stop) : previous_(std::exchange(threadStop, &stop)) {}

CleanStop::~CleanStop()
{
    threadStop = previous_;
}

void StopCleaning()
{
    programEnds = true;
}

bool CleaningStopped()
{
    return threadStop && (threadStop->load(std::memory_order_relaxed) || programEnds.load(std::memory_order_relaxed));
}

namespace {

CleanPage abandonedPage()
{
    CleanPage page;
    page.abandoned = true;
    return page;
}

} // namespace

CleanPage CleanMailPage(QStringView html, CleanFor how)
{
    bool foreignCut = false;
    const QByteArray utf8 = BoundNesting(html, &foreignCut).toUtf8();
    if (CleaningStopped())
        return abandonedPage();
    Memory memory;
    // What the parser keeps of an ordinary page is a few times its size.
    memory.budget = std::size_t(utf8.size()) * 48 + (16u << 20);
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = allocate;
    options.deallocator = release;
    options.userdata = &memory;
    options.max_errors = 0;
    GumboOutput *output = parse(utf8, memory, options);
    if (CleaningStopped())
        return abandonedPage();
    if (!output) {
        // Past the budget (no page met so far): the large pages' road reads it, in one pass.
        return {html.toString(), true};
    }
    // The tree goes with the parser's memory, at once.
    const Cascade cascade(output->document);
    Writer writer(output, cascade, !how.largeRoad, !how.largeRoad, how.layout, foreignCut);
    CleanPage page = writer.write();
    if (page.abandoned)
        return page;
    if (writer.barsWritten() && (page.large || writer.barsHoldTables())) {
        // Quotes' bars are grids, in which a layout table is a grid too (a newsletter quoted in
        // a reply): a page they take past Qt's bounds, or make much costlier, goes without them.
        Writer plain(output, cascade, false, !how.largeRoad, how.layout, foreignCut);
        CleanPage without = plain.write();
        if (without.abandoned)
            return without;
        if (!without.large && (page.large || writer.work() > plain.work() + MaxBarsWork))
            return without;
    }
    return page;
}

namespace {

// Unicode's classes of grapheme cluster breaks, as far as they decide whether a character stays
// in the cluster before it. Where Qt's version of Unicode may differ, a character is taken to
// stay: a cluster is never counted shorter than Qt keeps it.
enum ClusterClass : unsigned char { Start, Control, Other, Extend, Prepend, HangulL, HangulV, HangulT, HangulLV, HangulLVT, Regional };

struct ClusterChar {
    ClusterClass kind = Other;
    bool joiner = false;     // U+200D
    bool pictograph = false; // what a joiner joins to a pictograph before it
    bool linker = false;     // an Indic sign that joins the next consonant
    bool consonant = false;
};

bool inRanges(char32_t c, std::initializer_list<std::pair<char32_t, char32_t>> ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [c](const auto &r) { return c >= r.first && c <= r.second; });
}

// Below U+0300 no character is a mark, a jamo or a sign written before its letter: most text,
// looked up in a table.
constexpr char32_t FirstMark = 0x0300;

ClusterChar clusterChar(char32_t c)
{
    static const std::array<ClusterChar, FirstMark> first = [] {
        std::array<ClusterChar, FirstMark> t{};
        for (char32_t u = 0; u < FirstMark; ++u) {
            const QChar::Category category = QChar::category(u);
            t[u].kind = category == QChar::Other_Control || category == QChar::Other_Format ? Control : Other;
            t[u].pictograph = category == QChar::Symbol_Other || category == QChar::Symbol_Math;
        }
        return t;
    }();
    if (c < FirstMark)
        return first[c];
    ClusterChar k;
    const QChar::Category category = QChar::category(c);
    if (c == 0x200D) {
        k.kind = Extend;
        k.joiner = true;
    } else if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
               category == QChar::Mark_SpacingCombining ||
               // The joiners and extenders that are no marks, and the two spacing vowels of Thai and Lao.
               inRanges(c, {{0x200C, 0x200C}, {0xFF9E, 0xFF9F}, {0xE0020, 0xE007F}, {0x1F3FB, 0x1F3FF}, {0x0E33, 0x0E33},
                            {0x0EB3, 0x0EB3}})) {
        k.kind = Extend;
        k.linker = c == 0x094D || c == 0x09CD || c == 0x0ACD || c == 0x0B4D || c == 0x0C4D || c == 0x0D4D;
    } else if (inRanges(c, {{0x0600, 0x0605}, {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x0890, 0x0891}, {0x08E2, 0x08E2},
                            {0x0D4E, 0x0D4E}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x111C2, 0x111C3},
                            {0x1193F, 0x1193F}, {0x11941, 0x11941}, {0x11A3A, 0x11A3A}, {0x11A84, 0x11A89},
                            {0x11D46, 0x11D46}, {0x11F02, 0x11F02}})) {
        k.kind = Prepend;
    } else if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Other_Surrogate ||
               category == QChar::Separator_Line || category == QChar::Separator_Paragraph) {
        k.kind = Control;
    } else if (inRanges(c, {{0x1100, 0x115F}, {0xA960, 0xA97C}})) {
        k.kind = HangulL;
    } else if (inRanges(c, {{0x1160, 0x11A7}, {0xD7B0, 0xD7C6}})) {
        k.kind = HangulV;
    } else if (inRanges(c, {{0x11A8, 0x11FF}, {0xD7CB, 0xD7FB}})) {
        k.kind = HangulT;
    } else if (c >= 0xAC00 && c <= 0xD7A3) {
        k.kind = (c - 0xAC00) % 28 == 0 ? HangulLV : HangulLVT;
    } else if (c >= 0x1F1E6 && c <= 0x1F1FF) {
        k.kind = Regional;
    } else {
        k.pictograph = category == QChar::Symbol_Other || category == QChar::Symbol_Math ||
                       inRanges(c, {{0x203C, 0x203C}, {0x2049, 0x2049}, {0x2139, 0x2139}, {0x3030, 0x3030},
                                    {0x303D, 0x303D}, {0x1F000, 0x1FFFD}});
        k.consonant = category == QChar::Letter_Other && c >= 0x0900 && c <= 0x0D7F;
    }
    return k;
}

// Whether `c` stays in the cluster of the characters kept before it.
bool staysInCluster(const ClusterState &s, const ClusterChar &c)
{
    const auto last = ClusterClass(s.last);
    if (last == Start || last == Control || c.kind == Control)
        return false;
    if (c.kind == Extend || last == Prepend)
        return true;
    switch (last) {
    case HangulL:
        return c.kind == HangulL || c.kind == HangulV || c.kind == HangulLV || c.kind == HangulLVT;
    case HangulV: case HangulLV:
        return c.kind == HangulV || c.kind == HangulT;
    case HangulT: case HangulLVT:
        return c.kind == HangulT;
    default:
        break;
    }
    return (c.kind == Regional && s.regionalOpen) || (c.pictograph && s.pictographJoined) || (c.consonant && s.linked);
}

void keptInCluster(ClusterState &s, const ClusterChar &c, bool stays)
{
    s.chars = stays ? s.chars + 1 : 0;
    s.regionalOpen = c.kind == Regional && !(s.last == Regional && s.regionalOpen);
    if (c.joiner) {
        s.pictographJoined = s.pictograph;
        s.pictograph = false;
    } else if (c.kind == Extend) {
        s.pictographJoined = false;
    } else {
        s.pictograph = c.pictograph;
        s.pictographJoined = false;
    }
    if (c.consonant) {
        s.consonant = true;
        s.linked = false;
    } else if (c.kind == Extend) {
        s.linked = s.linked || (s.consonant && c.linker);
    } else {
        s.consonant = s.linked = false;
    }
    s.last = c.kind;
}

// Whether `c` is kept within the bound of its cluster; the cluster goes on with a kept one. What
// is left out still joins the next character to the cluster (a virama after its consonant, a
// joiner after a pictograph): the rest of a chain is left out with it, as one run, where
// starting a cluster again after it left out a sign every 31 characters.
bool keptInBound(ClusterState &cluster, char32_t c)
{
    const ClusterChar k = clusterChar(c);
    const bool stays = staysInCluster(cluster, k);
    if (stays && cluster.chars >= MostClusterMarks) {
        cluster.linked = cluster.linked || (cluster.consonant && k.linker);
        cluster.pictographJoined = cluster.pictographJoined || (cluster.pictograph && k.joiner);
        return false;
    }
    keptInCluster(cluster, k, stays);
    return true;
}

// The character at `i` of `t`; `n` its length there.
char32_t characterAt(QStringView t, qsizetype i, qsizetype &n)
{
    n = 1;
    if (t[i].isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate()) {
        n = 2;
        return QChar::surrogateToUcs4(t[i], t[i + 1]);
    }
    return t[i].unicode();
}

} // namespace

int TextRuns::begins(QChar c)
{
    if (c.isHighSurrogate()) {
        high_ = c.unicode();
        return 0;
    }
    const char32_t u = c.isLowSurrogate() && high_ ? QChar::surrogateToUcs4(high_, c.unicode()) : c.unicode();
    high_ = 0;
    return begins(u);
}

namespace {

// What runs are decided by, of one character.
struct RunTraits {
    QChar::Category category;
    QChar::Direction direction;
    QChar::Script script;
    bool windows; // one of Windows-1252's
};

RunTraits runTraitsOf(char32_t u)
{
    return {QChar::category(u), QChar::direction(u), QChar::script(u), u <= 0xFFFF && unicodeToAnsi(char16_t(u)) >= 0};
}

RunTraits runTraits(char32_t u)
{
    static const std::array<RunTraits, FirstMark> first = [] {
        std::array<RunTraits, FirstMark> t{};
        for (char32_t c = 0; c < FirstMark; ++c)
            t[c] = runTraitsOf(c);
        return t;
    }();
    return u < FirstMark ? first[u] : runTraitsOf(u);
}

} // namespace

int TextRuns::begins(char32_t u)
{
    const RunTraits traits = runTraits(u);
    const bool controlBefore = std::exchange(afterControl_, false);
    const bool control = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    // Whatever faces the machine has, a text face holds Windows-1252's characters and may lack
    // any other: Qt then takes each of those from another face and the blanks, digits,
    // punctuation and letters around them from its own, a run at each change (a Latin face
    // around Hebrew letters and digits: a run a character; a combining accent a fixed-pitch face
    // lacks: two). Line ends and tabs draw nothing; right after a bidi control a run begins anyway.
    int faceBegins = 0;
    if (const QChar::Category c = traits.category;
        !control && c != QChar::Other_Control && c != QChar::Separator_Line && c != QChar::Separator_Paragraph) {
        const char face = traits.windows ? 'w' : 'o';
        faceBegins = face_ != 0 && face != face_ && !controlBefore;
        face_ = face;
    }
    // Past a cluster's second character each may come from another font than its letter's (a
    // mark a fixed-pitch font lacks, a selector), and Qt shapes each such piece apart.
    if (clusterChar(u).kind == Extend)
        return std::max(++extending_ > 1 ? 1 : 0, faceBegins);
    extending_ = 0;
    // A bidi control is an item of its own: a run begins at it and after it.
    if (control) {
        direction_ = 0;
        rightSeen_ = rightSeen_ || u == 0x202B || u == 0x202E || u == 0x2067 || u == 0x2068;
        afterControl_ = true;
        return controlBefore ? 1 : 2;
    }
    // Where right-to-left text may be around, brackets take a direction of their own.
    if (const QChar::Category c = traits.category; rightSeen_ && (c == QChar::Punctuation_Open || c == QChar::Punctuation_Close))
        return 1;
    int begins = 0;
    char d = 0;
    switch (traits.direction) {
    case QChar::DirL: d = 'L'; right_ = false; break;
    case QChar::DirR: case QChar::DirAL: d = 'R'; right_ = rightSeen_ = true; break;
    case QChar::DirEN: d = right_ ? 'N' : 0; break;
    case QChar::DirAN: d = 'N'; break;
    // A blank or a sign after a number in right-to-left text is never at the number's level,
    // whatever follows (the paragraph may end there).
    case QChar::DirWS: case QChar::DirON: case QChar::DirS: case QChar::DirB:
        if (direction_ == 'N') {
            ++begins;
            direction_ = 'R';
        }
        break;
    default: break;
    }
    if (d && d != direction_) {
        begins += direction_ != 0;
        direction_ = d;
    }
    // Marks, digits and punctuation take the script around them. A change of script where the
    // direction changes too may leave the blanks between in a run of their own.
    int scriptBegins = 0;
    if (const QChar::Script script = traits.script; script > QChar::Script_Common && script != script_) {
        scriptBegins = script_ != QChar::Script_Common;
        script_ = script;
    }
    // A change of script and of face at one character is one place.
    return begins + std::max(scriptBegins, faceBegins);
}

QString BoundClusterMarks(QStringView t, ClusterState &cluster, std::vector<LeftOutMarks> *leftOut)
{
    QString kept;
    qsizetype from = 0; // what is not yet copied to `kept`
    for (qsizetype i = 0, n = 1; i < t.size(); i += n) {
        if (keptInBound(cluster, characterAt(t, i, n)))
            continue;
        // Left out: the cluster kept goes on as it was.
        kept += t.sliced(from, i - from);
        if (leftOut) {
            // What one cluster leaves out is one run.
            if (leftOut->empty() || leftOut->back().at != kept.size())
                leftOut->push_back({kept.size(), {}});
            leftOut->back().marks += t.sliced(i, n);
        }
        from = i + n;
    }
    if (from == 0)
        return t.toString();
    kept += t.sliced(from);
    return kept;
}

namespace {

// A plain text's characters for Qt's layout, one after the other, as a document lays it out
// (SetPlainText): a character counts one, a tab TabChars, a line end ParagraphChars more and a
// character that begins a run TabChars - 1 more; one left out of its cluster counts one (it is
// read) and begins no run, but a run of them is kept on the format of the character before it
// (PlainText.h), a change of format: two runs.
class TextLayoutChars {
public:
    // The count of the character at `i` of `text`; `i` moved past it.
    qsizetype next(QStringView text, qsizetype &i)
    {
        qsizetype n = 1;
        const char32_t c = characterAt(text, i, n);
        i += n;
        if (c == u'\n') {
            runs_ = {};
            leaving_ = false;
            return ParagraphChars + 1;
        }
        if (!keptInBound(cluster_, c))
            return n + (std::exchange(leaving_, true) ? 0 : 2 * (TabChars - 1));
        leaving_ = false;
        return (c == u'\t' ? TabChars : n) + runs_.begins(c) * (TabChars - 1);
    }

private:
    TextRuns runs_;
    ClusterState cluster_;
    bool leaving_ = false; // the last character was left out
};

} // namespace

bool TextTooLongForLayout(QStringView text)
{
    qsizetype line = 0, word = 0;
    TextLayoutChars chars;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        const qsizetype from = i;
        const qsizetype n = chars.next(text, i);
        if (c == u'\n') {
            line = word = 0;
        } else if ((line += n) > MaxBlockChars) {
            return true;
        } else if (c.isSpace() && c != QChar(QChar::Nbsp)) {
            word = 0;
        } else if ((word += i - from) > LongestBlockChars) {
            return true;
        }
    }
    return false;
}

qsizetype TextLayoutLength(QStringView text)
{
    qsizetype length = 0;
    TextLayoutChars chars;
    for (qsizetype i = 0; i < text.size();)
        length += chars.next(text, i);
    return length;
}

qsizetype TextCharsWithin(QStringView text, qsizetype length)
{
    qsizetype i = 0;
    TextLayoutChars chars;
    for (qsizetype counted = 0, next = 0; i < text.size(); i = next)
        if ((counted += chars.next(text, next)) > length)
            break;
    return i;
}

} // namespace zelto
