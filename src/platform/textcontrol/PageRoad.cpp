#include "platform/textcontrol/PageRoad.h"

#include "platform/textcontrol/LargePage.h"
#include "platform/textcontrol/PageBuild.h"

#include <algorithm>
#include <utility>
#include <array>
#include <string_view>

namespace zelto {

namespace {

// Qt's work, in microseconds as measured on a busy machine (release build).
constexpr qint64 TagCost = 5;         // reading an element
constexpr qint64 DepthDivisor = 40;   // each element walks up the ones still open
constexpr qint64 ListCost = 1;        // each element under nested lists, for each list
constexpr qint64 TableCost = 15;      // a table, doubled at each level it is nested in
constexpr qint64 CellCost = 40;       // a cell, its table being laid out whole
constexpr qint64 BreakCost = 20;      // a line break, its paragraph being laid out whole
constexpr qint64 RuleDivisor = 5;     // each element is matched against each rule of a style sheet
constexpr qint64 WordDivisor = 750;   // a word is broken over lines in a time of its length squared
// What the window may spend on a page in Qt's reader, far under the answer the user expects.
constexpr qint64 Budget = 150000;
// Beyond this nesting of tables, Qt's reader takes minutes.
constexpr int DeepestTables = 20;

enum class Tag { Other, Block, List, LineBreak, Table, Cell, Void, ClosesItself, Style };

// The name read at `at`, lower-cased, into `name`; its length.
qsizetype readName(QStringView html, qsizetype at, std::array<char, 12> &name)
{
    qsizetype n = 0;
    while (at + n < html.size()) {
        const char16_t c = html[at + n].unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            break;
        if (n < qsizetype(name.size()) - 1)
            name[size_t(n)] = char(c | 0x20);
        ++n;
    }
    name[size_t(std::min<qsizetype>(n, qsizetype(name.size()) - 1))] = 0;
    return n;
}

Tag kindOf(const std::array<char, 12> &name, qsizetype length)
{
    if (length >= qsizetype(name.size()) - 1)
        return Tag::Other;
    const std::string_view n(name.data());
    if (n == "table")
        return Tag::Table;
    if (n == "td" || n == "th")
        return Tag::Cell;
    if (n == "ul" || n == "ol")
        return Tag::List;
    if (n == "br")
        return Tag::LineBreak;
    if (n == "style")
        return Tag::Style;
    static constexpr std::string_view voids[] = {"img", "hr", "meta", "link", "input", "col", "area", "base",
                                                 "wbr", "param", "source", "embed", "track", "basefont"};
    if (std::find(std::begin(voids), std::end(voids), n) != std::end(voids))
        return Tag::Void;
    // Closed by the next of their kind, so they add no nesting.
    static constexpr std::string_view closing[] = {"p", "li", "dt", "dd", "tr", "option", "thead", "tbody", "tfoot"};
    if (std::find(std::begin(closing), std::end(closing), n) != std::end(closing))
        return Tag::ClosesItself;
    static constexpr std::string_view blocks[] = {"div", "dl", "blockquote", "pre", "h1", "h2", "h3",
                                                  "h4", "h5", "h6", "center", "body", "html", "address", "caption"};
    if (std::find(std::begin(blocks), std::end(blocks), n) != std::end(blocks))
        return Tag::Block;
    return Tag::Other;
}

// Whether an element stays open until it is closed: the others close at once or with the
// next of their kind.
bool nests(Tag kind)
{
    return kind == Tag::Other || kind == Tag::Block || kind == Tag::List || kind == Tag::Table || kind == Tag::Style;
}

// Qt's work on `html` (a plain text unless `isHtml`), or more than `stop` once it is known to
// be more.
qint64 readingCost(QStringView html, bool isHtml, qint64 stop)
{
    qint64 reading = 0; // the whole page's
    qint64 piece = 0;   // the layout of the paragraph or outermost table under way
    qint64 widest = 0;  // of the costliest one
    qint64 word = 0;
    qint64 depth = 0;
    qint64 rules = 0;
    int tables = 0;
    qint64 lists = 0;
    const auto endWord = [&] {
        piece += word * word / WordDivisor;
        word = 0;
    };
    const auto endPiece = [&] {
        endWord();
        widest = std::max(widest, piece);
        piece = 0;
    };
    const qsizetype size = html.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (reading + widest > stop)
            return reading + widest;
        const QChar c = html[i];
        if (!isHtml) {
            if (c == u'\n') {
                endPiece();
            } else if (c.isSpace() && c != QChar(QChar::Nbsp)) {
                ++piece;
                endWord();
            } else {
                ++piece;
                ++word;
            }
            continue;
        }
        if (c == u'<' && i + 1 < size && (html[i + 1].isLetter() || html[i + 1] == u'/' || html[i + 1] == u'!')) {
            reading += TagCost;
            if (html[i + 1] == u'!') {
                // A comment, or a declaration.
                const bool comment = html.mid(i + 1, 3) == u"!--";
                const qsizetype end = comment ? html.indexOf(u"-->", i + 4) : html.indexOf(u'>', i);
                i = end < 0 ? size : end + (comment ? 2 : 0);
                continue;
            }
            const bool closing = html[i + 1] == u'/';
            std::array<char, 12> name{};
            const qsizetype length = readName(html, i + 1 + (closing ? 1 : 0), name);
            const Tag kind = kindOf(name, length);
            if (closing) {
                if (kind == Tag::List)
                    lists = std::max<qint64>(0, lists - 1);
                if (kind == Tag::Table) {
                    tables = std::max(0, tables - 1);
                    if (tables == 0)
                        endPiece();
                } else if (kind != Tag::Other && kind != Tag::Void && tables == 0) {
                    endPiece();
                } else if (kind != Tag::Other && kind != Tag::Void) {
                    endWord();
                }
                if (nests(kind))
                    depth = std::max<qint64>(0, depth - 1);
            } else {
                reading += depth / DepthDivisor + rules / RuleDivisor + lists * ListCost;
                switch (kind) {
                case Tag::Table:
                    if (tables >= DeepestTables)
                        return stop + 1;
                    if (tables == 0)
                        endPiece();
                    reading += TableCost << tables;
                    ++tables;
                    break;
                case Tag::Cell:
                    piece += CellCost;
                    endWord();
                    break;
                case Tag::LineBreak:
                    piece += BreakCost;
                    endWord();
                    break;
                case Tag::List:
                    ++lists;
                    [[fallthrough]];
                case Tag::Block:
                case Tag::ClosesItself:
                    if (tables == 0)
                        endPiece();
                    else
                        endWord();
                    break;
                default:
                    break;
                }
                if (nests(kind))
                    ++depth;
            }
            // To the tag's end, past quoted values.
            QChar quote;
            for (++i; i < size; ++i) {
                const QChar t = html[i];
                if (!quote.isNull()) {
                    if (t == quote)
                        quote = QChar();
                } else if (t == u'"' || t == u'\'') {
                    quote = t;
                } else if (t == u'>') {
                    break;
                }
            }
            if (kind == Tag::Style && !closing) {
                // Not shown; a style sheet is matched against every element read after it.
                const qsizetype end = html.indexOf(u"</style", i, Qt::CaseInsensitive);
                const qsizetype sheetEnd = end < 0 ? size : end;
                rules += html.mid(i, sheetEnd - i).count(u'{');
                i = sheetEnd - 1;
            }
            continue;
        }
        ++piece;
        if (c.isSpace() && c != QChar(QChar::Nbsp)) {
            endWord();
            continue;
        }
        ++word;
        if (c == u'&') {
            // A reference is one character of the text; one naming none stays as it is.
            qsizetype end = i + 1;
            while (end < size && end - i < 12 && (html[end].isLetterOrNumber() || html[end] == u'#'))
                ++end;
            if (end < size && html[end] == u';' && !HtmlReference(html.sliced(i + 1, end - i - 1)).isEmpty())
                i = end;
        }
    }
    endPiece();
    return reading + widest;
}

} // namespace

bool QtReadsQuickly(QStringView text, bool html)
{
    return text.size() <= LargePageChars && readingCost(text, html, Budget) <= Budget;
}

PageContent PageContent::of(QString text, bool html)
{
    const bool large = !QtReadsQuickly(text, html);
    return {std::move(text), html, large};
}

QStringView PageBeginning(QStringView text, bool html, qsizetype chars)
{
    if (chars < 0 || text.size() <= chars)
        return text;
    // A line end or a tag this near the limit: the beginning ends there.
    const qsizetype near = chars - chars / 4;
    qsizetype cut = chars;
    if (html) {
        const qsizetype tag = text.lastIndexOf(u'<', chars);
        if (tag >= near)
            cut = tag;
        // A reference the cut would split goes with the rest.
        const qsizetype ampersand = cut > 0 ? text.lastIndexOf(u'&', cut - 1) : -1;
        if (ampersand >= 0 && cut - ampersand <= MaxReferenceChars + 2 &&
            !text.sliced(ampersand, cut - ampersand).contains(u';'))
            cut = ampersand;
    } else {
        const qsizetype lineEnd = text.lastIndexOf(u'\n', chars - 1);
        if (lineEnd >= near)
            cut = lineEnd + 1;
    }
    if (cut > 0 && cut < text.size() && text.at(cut).isLowSurrogate())
        --cut;
    return text.first(cut);
}

qsizetype ParagraphCut(QStringView piece)
{
    qsizetype cut = piece.size();
    for (qsizetype k = piece.size() - 1; k >= 0 && k >= piece.size() - 512; --k) {
        if (piece.at(k) == u' ') {
            cut = k + 1;
            break;
        }
    }
    if (cut > 1 && cut == piece.size() && piece.at(cut - 1).isHighSurrogate())
        --cut;
    return cut;
}

} // namespace zelto
