#include "platform/rtf/Rtf2HTML.h"

#include "platform/rtf/SymbolFonts.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/text/Hex.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace Rtf2HTML {
namespace {

using namespace Qt::StringLiterals;

const QString kBold = u"</b>"_s;
const QString kItalic = u"</i>"_s;
const QString kUnder = u"</u>"_s;
const QString kStrike = u"</s>"_s;
const QString kSub = u"</sub>"_s;
const QString kSup = u"</sup>"_s;
const QString kFont = u"</font>"_s;
const QString kItem = u"</li>"_s;
const QString kTable = u"</td></tr></table>"_s;
const QString kAll = u"*"_s;
constexpr size_t kMostCodes = 64;

// States of an entry of the code table.
enum class St { None, P, PG, A, G, K };

struct Code {
    QString close;
    QString open;
    St state = St::None;
    std::uint32_t written = 0; // its place on the stack of written codes; 0 when not written
};

struct Pair {
    QString close;
    QString open;
};

// A code as written to the output, so that every code is closed where it was opened.
struct Written {
    QString close;
    QString open;
    std::uint32_t id;
};

// HTML 4 names of the Latin-1 characters 0xA0 to 0xFF.
const char *const kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// Markup characters of text become entities (and double quotes too, in an attribute);
// everything else is written as it is.
void appendEscaped(QString &out, QStringView text, bool attribute = false)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != '&' && c != '<' && c != '>' && (c != '"' || !attribute))
            continue;
        out += text.sliced(from, i - from);
        out += c == '&' ? u"&amp;" : c == '<' ? u"&lt;" : c == '>' ? u"&gt;" : u"&quot;";
        from = i + 1;
    }
    out += text.sliced(from);
}

QString escapeHtml(QStringView text)
{
    QString out;
    appendEscaped(out, text, true);
    return out;
}

// The escape \'xx of a Windows-1252 document, as HTML, written to `out` (no string of its own:
// a letter has one escape in a few).
void appendAnsiByte(QString &out, int b)
{
    switch (b) {
    case 0x00: out += u"&nbsp;"; return;
    case 0x85: out += u"..."; return;
    case 0x9e: out += u'\u017e'; return;
    case 0x9a: out += u'\u0161'; return;
    case '&': out += u"&amp;"; return;
    case '<': out += u"&lt;"; return;
    case '>': out += u"&gt;"; return;
    default: break;
    }
    if (b >= 0xa0) {
        out += u'&';
        out += QLatin1StringView(kLatin1Names[b - 0xa0]);
        out += u';';
    } else if (b >= 0x20 || b == '\t') {
        out += QChar(zelto::ansiToUnicode(static_cast<unsigned char>(b)));
    }
}

bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
bool isLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Removes spaces at both ends once, then CR and LF at the ends, one of each per pass,
// until nothing changes.  Works on the range [b, e) of s.
void trimLineBreaks(const QString &s, qsizetype &b, qsizetype &e)
{
    while (b < e && s[b] == u' ') ++b;
    while (e > b && s[e - 1] == u' ') --e;
    bool changed = true;
    while (changed) {
        changed = false;
        if (e > b && s[e - 1] == u'\r') { --e; changed = true; }
        if (e > b && s[b] == u'\r') { ++b; changed = true; }
        if (e > b && s[e - 1] == u'\n') { --e; changed = true; }
        if (e > b && s[b] == u'\n') { ++b; changed = true; }
    }
}

// The innermost brace group around `pos` in `doc`.
QStringView groupAround(QStringView doc, qsizetype pos)
{
    qsizetype start = 0;
    int depth = 0;
    for (qsizetype i = pos - 1; i >= 0; --i) {
        if (doc[i] == u'}') {
            ++depth;
        } else if (doc[i] == u'{') {
            if (depth == 0) {
                start = i;
                break;
            }
            --depth;
        }
    }
    qsizetype end = doc.size();
    depth = 0;
    for (qsizetype i = pos; i < doc.size(); ++i) {
        if (doc[i] == u'{') {
            ++depth;
        } else if (doc[i] == u'}') {
            if (depth == 0) {
                end = i + 1;
                break;
            }
            --depth;
        }
    }
    return doc.sliced(start, end - start);
}

// One token of RTF.
enum class Tok { End, Open, Close, Text, Word, Symbol, Hex };

struct Token {
    Tok kind = Tok::End;
    QStringView text; // Text: its characters; Word: its name
    qint64 param = 0;
    bool hasParam = false;
    char16_t symbol = 0; // Symbol: the character after the backslash
    int byte = -1;       // Hex: the byte, -1 when the digits are not hexadecimal
};

// A control word at `at` (just after its backslash): letters, an optional signed number and
// one optional blank.  Returns where the next token starts.
qsizetype scanWord(QStringView s, qsizetype at, Token &t)
{
    const qsizetype n = s.size();
    qsizetype j = at;
    while (j < n && isLetter(s[j])) ++j;
    t.kind = Tok::Word;
    t.text = s.sliced(at, j - at);
    qsizetype k = j;
    const bool negative = k + 1 < n && s[k] == u'-' && isDigit(s[k + 1]);
    if (negative) ++k;
    if (k < n && isDigit(s[k])) {
        qint64 v = 0;
        for (; k < n && isDigit(s[k]); ++k)
            if (v < 100000000000LL) v = v * 10 + (s[k].unicode() - '0');
        t.param = negative ? -v : v;
        t.hasParam = true;
        j = k;
    }
    if (j < n && s[j] == u' ') ++j;
    return j;
}

// What a table's group (fonts, lists) holds, in order: its braces, its control words and the
// characters of its text; a control symbol and \'xx are passed over, the data of \binN too.
struct TableWalk {
    std::function<void()> open, close;
    std::function<void(const Token &)> word;
    std::function<void(QChar)> text;
};

void walkTable(QStringView g, const TableWalk &w)
{
    for (qsizetype i = 0; i < g.size();) {
        const QChar c = g[i];
        if (c == u'{' || c == u'}') {
            (c == u'{' ? w.open : w.close)();
            ++i;
        } else if (c == u'\\' && i + 1 < g.size() && isLetter(g[i + 1])) {
            Token t;
            i = scanWord(g, i + 1, t);
            if (t.text == u"bin" && t.hasParam && t.param > 0) i = std::min<qsizetype>(g.size(), i + t.param);
            w.word(t);
        } else if (c == u'\\') {
            i += i + 1 < g.size() && g[i + 1] == u'\'' ? 4 : 2;
        } else {
            if (w.text) w.text(c);
            ++i;
        }
    }
}

// Windows code pages of the font charsets (\fcharset).
int charsetCodePage(qint64 charset)
{
    switch (charset) {
    case 77: return 10000;
    case 78: return 10001;
    case 79: return 10003;
    case 80: return 10008;
    case 81: return 10002;
    case 83: return 10005;
    case 84: return 10004;
    case 85: return 10006;
    case 86: return 10081;
    case 87: return 10021;
    case 88: return 10029;
    case 89: return 10007;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;
    }
}

// The code page read for one that a document or a font names: itself when the mail charsets have it; a
// code page of the Mac they lack reads as the Mac's own, whose letters and signs it mostly shares;
// 0 for any other.
int knownCodePage(int codePage)
{
    if (codePage == 1252 || !zelto::codePageCharset(codePage).isEmpty()) return codePage;
    if (codePage > 10000 && codePage < 10100) return 10000;
    return 0;
}

// Code pages whose characters may take two bytes (those of Windows and of the Mac), and the bytes
// that begin such a character.
bool isMultiByte(int codePage)
{
    switch (codePage) {
    case 932: case 936: case 949: case 950: case 65001:
    case 10001: case 10002: case 10003: case 10008: return true;
    default: return false;
    }
}

bool isLeadByte(int codePage, int b)
{
    if (codePage == 932 || codePage == 10001) return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc);
    if (codePage == 65001) return b >= 0xc0;
    return b >= 0x81 && b <= 0xfe;
}

struct Font {
    QString name;
    qint64 charset = -1;                // -1: none given
    const char32_t *symbols = nullptr; // a symbol font's characters
};

// The bytes 0x80 to 0xFF of a single-byte code page, read once per conversion.
struct CodePage {
    int number = 1252;
    QByteArray label;
    QString high;
};

// Superscript or subscript.
enum class Vert : char { None, Super, Sub };

// The character formatting in force: each group starts from its parent's and gives it back
// at its end.
struct CharState {
    bool bold = false, italic = false, underline = false, strike = false;
    Vert vert = Vert::None;
    QString face, colour, sizeText; // colour: "#RRGGBB" or empty for the text's own

    bool sameFont(const CharState &o) const { return face == o.face && colour == o.colour && sizeText == o.sizeText; }
};

// What differs between two character states.
struct Changes {
    bool bold = false, italic = false, underline = false, strike = false, vert = false, font = false;
    bool any() const { return bold || italic || underline || strike || vert || font; }
};

Changes changesBetween(const CharState &a, const CharState &b)
{
    Changes c;
    c.bold = a.bold != b.bold;
    c.italic = a.italic != b.italic;
    c.underline = a.underline != b.underline;
    c.strike = a.strike != b.strike;
    c.vert = a.vert != b.vert;
    c.font = !a.sameFont(b);
    return c;
}

// A paragraph's numbering as a \pn group gives it.
struct Numbering {
    bool given = false;
    bool bullet = false;  // \pnlvlblt
    bool cont = false;    // \pnlvlcont: a paragraph of the item before, with no label of its own
    int level = -1;       // \pnlvlN; -1: the paragraph's list level (\pnlvlbody)
    char16_t style = 'd'; // 'd' decimal, 'a' 'A' letters, 'i' 'I' roman numerals
    qint64 start = 1;
    QString before, after; // \pntxtb, \pntxta, as HTML
};

// What a list item's label group (\listtext, \pntext) holds.
enum class Label { None, Blank, Bullet, Text };

// What a group keeps for itself and gives back at its end.
struct GroupState {
    int unicodeSkip = 1; // \ucN: characters that stand for a \uN
    // Text the writer does not show: hidden (\v) or deleted by a tracked change (\deleted).
    bool hidden = false, deleted = false;
    qint64 font = -1;    // the font in use, for its charset
    int codePage = 1252; // of \'xx
    const char32_t *symbols = nullptr; // the font in use draws these for its bytes
    CharState chars;
    // The paragraph's numbering and list, which a group's end gives back as other paragraph
    // properties: items after a group holding a \pard keep their numbers.
    Numbering numbering;
    qint64 listId = -1; // \ls
    int listLevel = 0;  // \ilvl
};

// A field being read: the depth of its group and, for a symbol, its character as HTML with the
// face (when not a symbol font's) and size the instruction gives it.
struct Field {
    size_t depth = 0;
    QString symbol;
    QString face;
    qint64 halfPoints = 0;
};

bool isBlank(QStringView v)
{
    return std::all_of(v.begin(), v.end(), [](QChar c) { return c == u' '; });
}

class Converter {
public:
    explicit Converter(const QString &options);
    QString run(const QString &rtf);

private:
    // A footnote's reader: the document, tables and options of its parent, from the
    // parent's reading position.
    Converter(const Converter &parent, bool footnote);

    // Reader
    void parseColorTable(QStringView group);
    void parseFontTable(QStringView group);
    void parseListTables(QStringView doc);
    Token next();
    void read();
    void handle(const Token &t);
    void word(const Token &t, bool groupStart);
    void symbol(char16_t c);
    void text(QStringView v);
    void hexChar(int b);
    void symbolByte(int b);
    void footnote();
    bool unseen(const Token &t);
    QString finish();
    bool destinationFollows();
    void instructionToken(const Token &t);
    void endInstruction();
    void endField();
    bool characterWord(const Token &t);

    // List items
    void labelToken(const Token &t, bool groupStart);
    void endLabel();
    void numberingToken(const Token &t);
    void listLabel(bool atEnd);
    void endListParagraph();
    void requestListItem();
    QString itemNumber();

    // Text of the current run, written at its end
    void addText(QStringView v) { appendEscaped(run_, v); }
    void flushBytes();
    void flushText();

    // Group state and code pages
    void enterGroup();
    void leaveGroup();
    void selectFont(qint64 font);
    const CodePage &codePage(int number);
    void unicodeChar(char16_t u);

    // Engine
    void textRun(QStringView token);
    void groupEnd(const Changes &changed);
    void setEmphasis(bool CharState::*flag, const QString &close, QStringView open, bool on);
    void setBold(bool on) { setEmphasis(&CharState::bold, kBold, u"<b>", on); }
    void setItalic(bool on) { setEmphasis(&CharState::italic, kItalic, u"<i>", on); }
    void setUnderline(bool on) { setEmphasis(&CharState::underline, kUnder, u"<u>", on); }
    void setStrike(bool on);
    void setVert(Vert v);
    void fontChanged();
    void closing(const QString &close, bool writtenOnly);
    void colourChange(qint64 n);
    void sizeChange(qint64 n);
    void paragraphEnd();
    void lineBreak();
    void flushLeadingBlanks();
    void paragraphReset();
    void alignment(QStringView word);
    void supersub(const QString &close, const QString &open);

    // Tables and text set apart
    void placeText();
    void openCell();
    void endCell();
    void endRow();
    void closeTable();
    void writeFootnotes();
    void dropOneBreak();

    // Code table and pending list
    // Codes beyond kMostCodes in force at once are not taken: no document nests that many, and
    // every text run walks them.
    bool roomForCode() const { return pending_.size() + table_.size() <= kMostCodes; }
    void appendPending(const QString &c, const QString &o)
    {
        if (roomForCode()) pending_.push_back({c, o});
    }
    void prependPending(const QString &c, const QString &o)
    {
        if (roomForCode()) pending_.insert(pending_.begin(), {c, o});
    }
    void removePending(const QString &close);
    bool isPendingClose(const QString &close) const;
    int setPendingOpenCode(const QString &close, const QString &open);
    bool isOpenCode(const QString &close, bool writtenOnly) const;
    void killCodes(const QString &close, St keep);
    void activateCode(const QString &close);
    void queueReopenBefore(const QString &close);
    void commitPendingCodes();
    // Opens a pending code; nothing for any other.
    void openIfPending(Code &c, QString &to, qsizetype &blockEnd);
    QString openPendingCodes(qsizetype &blockEnd);
    QString openPendingCodesUntil(const QString &stop, qsizetype &blockEnd);
    void closeKilledCodes();
    void packCodeTable();
    void suspendCodes();
    QString currentFontTag() const;
    QString buildFontTag() const;
    void resetFontState();

    // Written codes: each one closed where it was opened
    void writeOpen(Code &c, QString &to);
    void orderAsWritten();
    void closeWritten(std::vector<std::uint32_t> ids);
    QString closeAllWritten();

    // Options and document tables; the tables are shared with each footnote's reader, not
    // copied (20,000 footnotes under a table of 20,000 colours took 191 s under the sanitizers).
    QString lineBreak_;
    int defaultSize_ = 0;
    bool fontFaces_ = true;
    bool listTable_ = false;
    bool keepBlanks_ = false;
    QStringList colours_{QString()};
    QHash<qint64, Font> fonts_;
    // The levels that show no number (\levelnfc255), by the list a paragraph names (\ls) and
    // its level (\ilvl).
    QSet<std::pair<qint64, int>> unnumberedLevels_;
    qint64 defaultFont_ = -1;
    int documentCodePage_ = 1252;
    QList<CodePage> codePages_;

    // Reading
    QString doc_;
    qsizetype pos_ = 0, end_ = 0; // the document's body in doc_
    bool inFootnote_ = false;
    bool closesDocument_ = false; // the document began with its brace: the matching one ends it
    int skipDepth_ = 0;
    bool uprPending_ = false;        // the next group is \upr's text for readers without Unicode
    bool hexCr_ = false;             // the last token was the byte CR
    std::vector<Field> fields_;      // innermost last
    bool readingInstruction_ = false;
    QString instruction_;            // the text of a field's instruction
    bool starPending_ = false; // "\*": the next word says whether its group is read
    bool groupStart_ = false;  // the last token opened a group
    int skipNext_ = 0;
    GroupState group_;
    std::vector<GroupState> groups_; // of the enclosing groups
    // Of the groups beyond the kept depth, what decides whether their text shows, each given
    // back at its end: hidden, deleted, the characters that stand for a \uN.
    struct DeepGroup {
        bool hidden, deleted;
        unsigned char unicodeSkip;
    };
    std::vector<DeepGroup> deepGroups_;
    int fallbackLeft_ = 0;           // characters standing for a \uN still to pass over
    char16_t highHalf_ = 0;          // the first half of a \uN pair, written as U+FFFD until its second
    qsizetype highHalfEnd_ = -1;     // run_'s size just after that U+FFFD
    QString run_;                    // text read since the last control word that acts
    QByteArray bytes_;               // \'xx of a code page whose characters take two bytes
    bool leadPending_ = false;       // bytes_ ends inside a character
    int footnoteNumber_ = 0;
    std::vector<QString> footnotes_; // read, written after their paragraph

    // The paragraph's list item: its label as written, or its number from its numbering
    int labelDepth_ = 0;     // reading a label's group
    Label label_ = Label::None;
    QString labelText_;      // Label::Text, as HTML
    int numberingDepth_ = 0; // reading a \pn group
    QString *numberingText_ = nullptr; // the \pntxtb or \pntxta being read
    int numberingTextDepth_ = 0;
    bool listDone_ = false, paraIsItem_ = false;
    bool paraHasText_ = false; // the paragraph showed text
    std::map<std::pair<qint64, int>, qint64> counters_; // last number of each list and level

    // Output
    QString out_;
    bool atParaStart_ = true;
    bool paraPending_ = false;
    QString pendingBreaks_;
    QString leadingBlanks_;  // the blanks a paragraph begins with, held until its first text
    bool alignedEnded_ = false; // an aligned paragraph's block was closed since the last text
    bool inTableRow_ = false;   // \intbl: the paragraph is in a table
    bool rowDefined_ = false;   // from \trowd to \row every paragraph is in the row, \intbl or not
    bool tableOpen_ = false, rowOpen_ = false, cellOpen_ = false;

    // Font state: the font code of the group's face, colour and size
    QString fontCode_, alignCode_;

    std::vector<Code> table_{Code{}}; // index 0 stays empty; 1 is the innermost
    std::vector<Pair> pending_;
    std::vector<Written> written_;    // innermost last
    std::uint32_t nextWritten_ = 1;
};

Converter::Converter(const QString &options)
{
    if (options.contains(u"+CR"_s)) lineBreak_ = u"\r\n"_s;
    const qsizetype f = options.indexOf(u"+F="_s);
    if (f >= 0) {
        int v = 0;
        for (qsizetype i = f + 3; i < options.size() && isDigit(options[i]); ++i)
            if (v < 100000) v = v * 10 + (options[i].unicode() - '0');
        defaultSize_ = v;
    }
    fontFaces_ = !options.contains(u"-FF"_s);
    keepBlanks_ = options.contains(u"+SP"_s);
}

Converter::Converter(const Converter &p, bool footnote)
    : lineBreak_(p.lineBreak_), defaultSize_(p.defaultSize_), fontFaces_(p.fontFaces_), listTable_(p.listTable_),
      keepBlanks_(p.keepBlanks_), colours_(p.colours_), fonts_(p.fonts_),
      unnumberedLevels_(p.unnumberedLevels_), defaultFont_(p.defaultFont_),
      documentCodePage_(p.documentCodePage_), codePages_(p.codePages_), doc_(p.doc_), pos_(p.pos_), end_(p.end_),
      inFootnote_(footnote), group_(p.group_), footnoteNumber_(p.footnoteNumber_)
{
}

QString Converter::run(const QString &rtf)
{
    qsizetype b = 0, e = rtf.size();
    trimLineBreaks(rtf, b, e);
    // The document's own braces. A document's closing one ends it: what follows (a writer's
    // trailer, a NUL) is no part of it.
    if (QStringView(rtf).sliced(b, e - b).startsWith(u"{\\rtf")) {
        ++b;
        if (rtf[e - 1] == u'}') --e;
        closesDocument_ = true;
    } else if (e - b >= 2 && rtf[b] == u'{' && rtf[e - 1] == u'}') {
        ++b;
        --e;
    }
    const QStringView doc = QStringView(rtf).sliced(b, e - b);
    listTable_ = doc.contains(u"\\list\\"_s);
    // The tables are read here; the reader passes over their groups as over any other table.
    if (const qsizetype p = doc.indexOf(u"\\colortbl"_s); p >= 0) parseColorTable(groupAround(doc, p));
    if (const qsizetype p = doc.indexOf(u"\\fonttbl"_s); p >= 0) parseFontTable(groupAround(doc, p));
    parseListTables(doc);

    doc_ = rtf;
    pos_ = b;
    end_ = e;
    out_.reserve(e - b);
    read();
    return finish();
}

// The end of a document or of a footnote: what is still open is closed, breaks at the very
// end are not written.
QString Converter::finish()
{
    flushText();
    flushLeadingBlanks();
    writeFootnotes();
    if (tableOpen_) closeTable();
    out_ += closeAllWritten();
    pendingBreaks_.remove(u"<br>"_s);
    pendingBreaks_.remove(u"\r\n"_s);
    out_ += pendingBreaks_;
    return std::move(out_);
}

// Entries are numbered from 0 and each ends at ";"; a component left out is 0, an entry
// without any is the text's own colour.
void Converter::parseColorTable(QStringView g)
{
    colours_ = {QString()};
    const qsizetype word = g.indexOf(u"\\colortbl"_s);
    if (word < 0) return;
    colours_.clear();
    int rgb[3] = {0, 0, 0};
    bool given = false;
    const auto endEntry = [&] {
        QString colour;
        if (given)
            for (int c : rgb) colour += QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
        colours_.push_back(colour);
        rgb[0] = rgb[1] = rgb[2] = 0;
        given = false;
    };
    int depth = 0;
    for (qsizetype i = word + 9; i < g.size();) {
        const QChar c = g[i];
        if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            if (--depth < 0) break;
        } else if (c == u';' && depth == 0) {
            endEntry();
        } else if (c == u'\\' && i + 1 < g.size() && isLetter(g[i + 1])) {
            Token t;
            i = scanWord(g, i + 1, t);
            const int k = t.text == u"red" ? 0 : t.text == u"green" ? 1 : t.text == u"blue" ? 2 : -1;
            if (k >= 0 && depth == 0) {
                rgb[k] = int(std::clamp<qint64>(t.param, 0, 255));
                given = true;
            }
            continue;
        }
        ++i;
    }
    if (given) endEntry();
    if (colours_.empty()) colours_.push_back(QString());
}

// Each entry gives its number (\fN), its charset and its name up to ";"; groups nested in an
// entry (\panose, \falt) are no part of the name.  Entries are groups or, in old documents,
// follow one another in the table's own group.
void Converter::parseFontTable(QStringView g)
{
    fonts_.clear();
    const QStringView s = g;
    qint64 number = -1;
    Font font;
    int depth = 0, entryDepth = 0;
    const auto commit = [&] {
        if (number >= 0 && !fonts_.contains(number)) {
            font.name = font.name.trimmed();
            font.symbols = symbolFontCharacters(font.name, font.charset == 2);
            fonts_.insert(number, font);
        }
        number = -1;
        font = Font();
    };
    walkTable(s, {[&] { ++depth; },
                  [&] {
                      if (depth == entryDepth && number >= 0) commit();
                      --depth;
                  },
                  [&](const Token &t) {
                      if (t.text == u"f" && t.hasParam && depth <= 2) {
                          commit();
                          number = t.param;
                          entryDepth = depth;
                      } else if (t.text == u"fcharset" && depth == entryDepth) {
                          font.charset = t.param;
                      }
                  },
                  [&](QChar c) {
                      if (c == u';' && depth == entryDepth && number >= 0) commit();
                      else if (depth == entryDepth && number >= 0 && c != u'\r' && c != u'\n') font.name += c;
                  }});
    commit();
}

// A list's levels each say how their number is written (\levelnfc, in order); a list override
// gives a list the number paragraphs name it by (\ls). Of these only the levels that show no
// number are kept: LibreOffice writes a heading of such an outline level with a blank label.
void Converter::parseListTables(QStringView doc)
{
    // Each group of `table` that begins with `entry`, its words at its own depth.
    const auto entries = [doc](QStringView table, QStringView entry,
                               const std::function<void(const Token &, int depth)> &word, const std::function<void()> &end) {
        const qsizetype at = doc.indexOf(table);
        if (at < 0) return;
        int depth = 0, entryDepth = -1;
        walkTable(groupAround(doc, at), {[&] { ++depth; },
                                         [&] {
                                             if (depth == entryDepth) {
                                                 end();
                                                 entryDepth = -1;
                                             }
                                             --depth;
                                         },
                                         [&](const Token &t) {
                                             if (t.text == entry) entryDepth = depth;
                                             else if (entryDepth >= 0) word(t, depth - entryDepth);
                                         },
                                         {}});
    };
    std::map<qint64, std::vector<qint64>> formats; // by \listid
    std::vector<qint64> levels;
    entries(
        u"\\listtable", u"list",
        [&](const Token &t, int depth) {
            if (t.text == u"listlevel" && depth == 1) levels.push_back(0);
            else if ((t.text == u"levelnfc" || t.text == u"levelnfcn") && depth == 1 && t.hasParam && !levels.empty())
                levels.back() = t.param;
            else if (t.text == u"listid" && depth == 0 && t.hasParam) formats[t.param] = levels;
        },
        [&] { levels.clear(); });
    qint64 list = -1, ls = -1;
    entries(
        u"\\listoverridetable", u"listoverride",
        [&](const Token &t, int depth) {
            if (depth == 0 && t.hasParam && t.text == u"listid") list = t.param;
            else if (depth == 0 && t.hasParam && t.text == u"ls") ls = t.param;
        },
        [&] {
            if (const auto f = formats.find(list); f != formats.end())
                for (size_t level = 0; level < f->second.size(); ++level)
                    if (f->second[level] == 255) unnumberedLevels_.insert({ls, int(level)});
            list = ls = -1;
        });
}

Token Converter::next()
{
    const QStringView s = QStringView(doc_).first(end_);
    const qsizetype n = s.size();
    while (pos_ < n && (s[pos_] == u'\r' || s[pos_] == u'\n')) ++pos_;
    Token t;
    if (pos_ >= n) return t;
    const char16_t c = s[pos_].unicode();
    if (c == '{' || c == '}') {
        t.kind = c == '{' ? Tok::Open : Tok::Close;
        ++pos_;
        return t;
    }
    if (c != '\\') {
        qsizetype j = pos_ + 1;
        for (; j < n; ++j) {
            const char16_t d = s[j].unicode();
            if (d == '\\' || d == '{' || d == '}' || d == '\r' || d == '\n') break;
        }
        t.kind = Tok::Text;
        t.text = s.sliced(pos_, j - pos_);
        pos_ = j;
        return t;
    }
    if (pos_ + 1 >= n) {
        pos_ = n;
        return t;
    }
    const QChar d = s[pos_ + 1];
    if (isLetter(d)) {
        pos_ = scanWord(s, pos_ + 1, t);
        // Binary data is no RTF: its bytes are passed over whatever they are.
        if (t.text == u"bin" && t.hasParam && t.param > 0) pos_ = std::min<qsizetype>(n, pos_ + t.param);
        return t;
    }
    if (d == u'\'') {
        t.kind = Tok::Hex;
        // Its two digits, wherever the source's lines end: a line end is no text, not even there.
        qsizetype j = pos_ + 2;
        int digits[2] = {-1, -1};
        for (int &d : digits) {
            while (j < n && (s[j] == u'\r' || s[j] == u'\n')) ++j;
            d = -1;
            // A brace or backslash is the document's own, never a digit.
            if (j >= n || s[j] == u'{' || s[j] == u'}' || s[j] == u'\\') break;
            d = zelto::hexDigitValue(s[j].unicode());
            ++j;
        }
        if (digits[0] >= 0 && digits[1] >= 0) t.byte = digits[0] * 16 + digits[1];
        pos_ = j;
        return t;
    }
    pos_ += 2;
    if (d == u'\r' || d == u'\n') {
        // A backslash before a line end is a paragraph end.
        t.kind = Tok::Word;
        t.text = u"par";
        return t;
    }
    t.kind = Tok::Symbol;
    t.symbol = d.unicode();
    return t;
}

// Reads tokens to the document's end or, for a footnote, to the end of its group (left to
// the parent to read).
void Converter::read()
{
    int depth = 0;
    for (;;) {
        const qsizetype at = pos_;
        const Token t = next();
        if (t.kind == Tok::End) return;
        if (skipDepth_ > 0) {
            if (t.kind == Tok::Open) {
                ++skipDepth_;
                ++depth;
                enterGroup();
            } else if (t.kind == Tok::Close) {
                --skipDepth_;
                --depth;
                leaveGroup();
                if (skipDepth_ == 0 && readingInstruction_) endInstruction();
            } else if (readingInstruction_) {
                instructionToken(t);
            }
            continue;
        }
        if (t.kind == Tok::Close && depth == 0) {
            if (inFootnote_) {
                pos_ = at;
                return;
            }
            // The document's own closing brace: nothing after it is part of it.
            if (closesDocument_) return;
        }
        if (t.kind == Tok::Open) ++depth;
        else if (t.kind == Tok::Close) --depth;
        handle(t);
    }
}

char16_t wordCharacter(QStringView w);
bool isSkippedDestination(QStringView w);

void Converter::handle(const Token &t)
{
    // "\*" marks the word after it, which still begins its group; so does a "*" written
    // without its backslash ("{*\generator", as some writers do), which is text.
    const bool groupStart = std::exchange(
        groupStart_, t.kind == Tok::Open || (groupStart_ && ((t.kind == Tok::Symbol && t.symbol == '*') ||
                                                              (t.kind == Tok::Text && t.text == u"*"))));
    const bool afterCr = std::exchange(hexCr_, false);
    if (labelDepth_ > 0) return labelToken(t, groupStart);
    if (numberingDepth_ > 0) return numberingToken(t);
    // Blanks between a brace and the word of a table ("{ \fonttbl") belong to neither.
    if (groupStart && t.kind == Tok::Text && isBlank(t.text) && destinationFollows()) {
        groupStart_ = true;
        return;
    }
    if (std::exchange(uprPending_, false) && t.kind == Tok::Open) {
        // \upr's first group is its text for readers without Unicode: its \ud group follows.
        enterGroup();
        skipDepth_ = 1;
        return;
    }
    if (starPending_) {
        starPending_ = false;
        // A destination marked "\*" is read only when this reader knows it.
        // A field's result is text whatever its group marks; its instruction is read for the
        // character of a symbol; a shape's text is shown; \ud is the text in Unicode.
        static constexpr QStringView kRead[] = {u"footnote", u"nesttableprops", u"fldrslt", u"pn",
                                                u"fldinst",  u"shpinst",        u"ud"};
        if (t.kind != Tok::Word || std::find(std::begin(kRead), std::end(kRead), t.text) == std::end(kRead)) {
            flushText();
            if (t.kind == Tok::Open) {
                enterGroup();
                skipDepth_ = 2;
            } else if (t.kind == Tok::Close) {
                leaveGroup();
            } else {
                skipDepth_ = 1;
            }
            return;
        }
    }
    if (skipNext_ > 0 && t.kind != Tok::Open && t.kind != Tok::Close) {
        --skipNext_;
        return;
    }
    if (unseen(t)) return;
    switch (t.kind) {
    case Tok::Text: text(t.text); break;
    case Tok::Hex:
        if (fallbackLeft_ > 0) {
            --fallbackLeft_;
        } else if (t.byte == '\r' || t.byte == '\n') {
            // A line end written as bytes breaks the line; CR LF is one break.
            hexCr_ = t.byte == '\r';
            if (t.byte == '\r' || !afterCr) {
                flushText();
                lineBreak();
            }
        } else if (t.byte >= 0) {
            hexChar(t.byte);
        }
        break;
    case Tok::Symbol:
        // "\*" marks a destination only as its group's first word; elsewhere it is nothing.
        if (t.symbol == '*') starPending_ = groupStart;
        else symbol(t.symbol);
        break;
    case Tok::Open:
        // A group that is no text (a bookmark's) is passed over within the stand-ins of a
        // \uN; any other ends them, as a word does.
        if (fallbackLeft_ > 0 && !destinationFollows()) fallbackLeft_ = 0;
        enterGroup();
        break;
    case Tok::Close: {
        fallbackLeft_ = 0;
        flushText();
        if (!fields_.empty() && fields_.back().depth >= groups_.size()) endField();
        // What the group changed, against the state it gives back.
        const bool restores = deepGroups_.empty() && !groups_.empty();
        const Changes changed = restores ? changesBetween(group_.chars, groups_.back().chars) : Changes();
        leaveGroup();
        if (changed.any()) groupEnd(changed);
        break;
    }
    case Tok::Word:
        if (!groupStart || !isSkippedDestination(t.text)) fallbackLeft_ = 0;
        word(t, groupStart);
        break;
    case Tok::End: break;
    }
}

// Text the writer does not show (hidden, or deleted by a tracked change) is passed over:
// its characters, its line and paragraph ends; its stand-ins of a \uN are counted as
// anywhere else. Its formatting and structure words are read as usual.
bool Converter::unseen(const Token &t)
{
    if (!group_.hidden && !group_.deleted) return false;
    switch (t.kind) {
    case Tok::Text:
        fallbackLeft_ -= int(std::min<qsizetype>(fallbackLeft_, t.text.size()));
        return true;
    case Tok::Hex:
        if (fallbackLeft_ > 0) --fallbackLeft_;
        return true;
    case Tok::Symbol:
        if (t.symbol == '*') return false;
        if (fallbackLeft_ > 0) --fallbackLeft_;
        return true;
    case Tok::Word:
        if (t.text == u"u" && t.hasParam) {
            fallbackLeft_ = group_.unicodeSkip;
            return true;
        }
        if (wordCharacter(t.text) || t.text == u"chftn" || t.text == u"par" || t.text == u"line") {
            fallbackLeft_ = 0;
            return true;
        }
        return false;
    default: return false;
    }
}

void Converter::text(QStringView v)
{
    if (fallbackLeft_ > 0) {
        const qsizetype k = std::min<qsizetype>(fallbackLeft_, v.size());
        v = v.sliced(k);
        fallbackLeft_ -= int(k);
    }
    if (v.isEmpty()) return;
    if (group_.symbols) {
        // Each character stands for the byte the document holds, which the font draws as its own.
        for (const QChar ch : v) {
            const int b = ch.unicode() < 0x80 ? int(ch.unicode()) : zelto::unicodeToAnsi(ch.unicode());
            if (b >= 0) symbolByte(b);
            else addText(QStringView(&ch, 1));
        }
        return;
    }
    const int cp = group_.codePage;
    if (cp == 1252) {
        flushBytes();
        addText(v);
        return;
    }
    // Characters beyond ASCII stand for the bytes the document holds: they are read in its
    // code page too.
    qsizetype from = 0;
    for (qsizetype i = 0; i < v.size(); ++i) {
        const char16_t ch = v[i].unicode();
        const int b = ch < 0x80 ? int(ch) : zelto::unicodeToAnsi(ch);
        if (b < 0x80 && !(leadPending_ && b >= 0)) continue;
        if (i > from) {
            flushBytes();
            addText(v.sliced(from, i - from));
        }
        hexChar(b);
        from = i + 1;
    }
    if (from < v.size()) {
        flushBytes();
        addText(v.sliced(from));
    }
}

void Converter::symbol(char16_t c)
{
    switch (c) {
    case '\\':
    case '{':
    case '}':
        if (fallbackLeft_ > 0) --fallbackLeft_;
        else if (leadPending_ || group_.symbols) hexChar(c);
        else {
            flushBytes();
            addText(QStringView(&c, 1));
        }
        break;
    case '~':
    case '-':
    case '_':
        if (fallbackLeft_ > 0) {
            --fallbackLeft_;
            break;
        }
        flushBytes();
        run_ += c == '~' ? u"&nbsp;"_s : c == '-' ? u"&shy;"_s : u"\u2011"_s;
        break;
    default: break; // \: \| and the like show nothing
    }
}

const CodePage &Converter::codePage(int number)
{
    for (const CodePage &c : codePages_)
        if (c.number == number) return c;
    CodePage c;
    c.number = number;
    c.label = zelto::codePageCharset(number);
    if (!c.label.isEmpty() && !isMultiByte(number)) {
        c.high.reserve(128);
        for (int b = 0x80; b <= 0xff; ++b) {
            const char byte = char(b);
            const QString ch = zelto::decodeMailText(QByteArrayView(&byte, 1), c.label);
            c.high += ch.size() == 1 ? ch[0] : QChar(QChar::ReplacementCharacter);
        }
    }
    codePages_.push_back(std::move(c));
    return codePages_.back();
}

void Converter::hexChar(int b)
{
    if (group_.symbols) return symbolByte(b);
    const int cp = group_.codePage;
    if (cp != 1252 && isMultiByte(cp)) {
        if (leadPending_ || b >= 0x80) {
            bytes_ += char(b);
            leadPending_ = !leadPending_ && isLeadByte(cp, b);
            return;
        }
        flushBytes();
    }
    if (cp != 1252 && b >= 0x80) {
        const CodePage &page = codePage(cp);
        if (!page.high.isEmpty()) {
            run_ += page.high[b - 0x80];
            return;
        }
    }
    if (b == 0x99 && cp == 1252 && labelDepth_ == 0) {
        // The trade mark sign, as a superscript TM.
        flushText();
        supersub(kSup, u"<sup>"_s);
        textRun(u"TM");
        closing(kSub, true);
        closing(kSup, true);
        return;
    }
    appendAnsiByte(run_, b);
}

// A byte of a symbol font as the character the font draws for it; nothing where it draws none.
void Converter::symbolByte(int b)
{
    if (b < 0x20) return appendAnsiByte(run_, b);
    if (const char32_t c = group_.symbols[b - 0x20]) appendEscaped(run_, QString::fromUcs4(&c, 1));
}

void Converter::flushBytes()
{
    if (bytes_.isEmpty()) return;
    const CodePage &page = codePage(group_.codePage);
    appendEscaped(run_, page.label.isEmpty() ? zelto::fromAnsi(bytes_) : zelto::decodeMailText(bytes_, page.label));
    bytes_.clear();
    leadPending_ = false;
}

void Converter::flushText()
{
    flushBytes();
    if (run_.isEmpty()) return;
    textRun(run_);
    run_.truncate(0); // keeps its buffer for the next run
    highHalfEnd_ = -1;
}

void Converter::enterGroup()
{
    if (groups_.size() >= 100000) {
        deepGroups_.push_back({group_.hidden, group_.deleted, static_cast<unsigned char>(group_.unicodeSkip)});
        return;
    }
    groups_.push_back(group_);
}

void Converter::leaveGroup()
{
    if (!deepGroups_.empty()) {
        const DeepGroup &d = deepGroups_.back();
        group_.hidden = d.hidden;
        group_.deleted = d.deleted;
        group_.unicodeSkip = d.unicodeSkip;
        deepGroups_.pop_back();
        return;
    }
    if (groups_.empty()) return;
    // Text read so far is characters already; bytes still wait for their code page.
    if (groups_.back().codePage != group_.codePage) flushBytes();
    group_ = std::move(groups_.back());
    groups_.pop_back();
}

void Converter::selectFont(qint64 font)
{
    group_.font = font;
    int cp = documentCodePage_;
    const auto f = fonts_.constFind(font);
    group_.symbols = f != fonts_.cend() ? f->symbols : nullptr;
    if (f != fonts_.cend()) {
        // A font of the ANSI (or symbol) charset reads Windows-1252; one with no charset of
        // its own the document's code page.
        if (f->charset == 0 || f->charset == 2) cp = 1252;
        else if (const int c = charsetCodePage(f->charset)) cp = c;
    }
    if (cp != 1252) {
        const int known = knownCodePage(cp);
        cp = known ? known : 1252;
    }
    if (cp != group_.codePage) flushBytes();
    group_.codePage = cp;
}

// One \uN as its character; a pair of halves is joined into one. A half without its other
// half, or with text between them, is U+FFFD.
void Converter::unicodeChar(char16_t u)
{
    // The characters that stand in for it, for readers without \uN, are not shown.
    fallbackLeft_ = group_.unicodeSkip;
    flushBytes();
    // A first half is U+FFFD until its second half follows it at once.
    const bool afterHigh = highHalfEnd_ >= 0 && highHalfEnd_ == run_.size();
    highHalfEnd_ = -1;
    if (QChar::isHighSurrogate(u)) {
        run_ += QChar(QChar::ReplacementCharacter);
        highHalf_ = u;
        highHalfEnd_ = run_.size();
        return;
    }
    char32_t code = u;
    if (QChar::isLowSurrogate(u)) {
        code = QChar::ReplacementCharacter;
        if (afterHigh) {
            run_.chop(1);
            code = QChar::surrogateToUcs4(highHalf_, u);
        }
    }
    if (code < 0x20 && code != '\t') return;
    // A symbol font's byte, as writers give it in Unicode: the private character 0xF000 + byte.
    if (group_.symbols && code >= 0xF020 && code <= 0xF0FF) return symbolByte(int(code - 0xF000));
    appendEscaped(run_, QString::fromUcs4(&code, 1));
}

void Converter::footnote()
{
    flushText();
    Converter note(*this, true);
    note.read();
    pos_ = note.pos_;
    QString html = note.finish();
    if (!html.isEmpty()) footnotes_.push_back(std::move(html));
}

// Words that stand for one character.
char16_t wordCharacter(QStringView w)
{
    struct Named {
        QStringView name;
        char16_t c;
    };
    static constexpr Named kNamed[] = {
        {u"emdash", 0x2014},    {u"endash", 0x2013},    {u"lquote", 0x2018},  {u"rquote", 0x2019},
        {u"ldblquote", 0x201C}, {u"rdblquote", 0x201D}, {u"bullet", 0x2022},  {u"emspace", 0x2003},
        {u"enspace", 0x2002},   {u"qmspace", 0x2005},   {u"tab", u'\t'},      {u"nestcell", u'\t'},
    };
    for (const Named &n : kNamed)
        if (w == n.name) return n.c;
    return 0;
}

// Groups whose text is no part of the body: pictures, page headers and footers, index and
// contents entries, the document's tables, a shape's properties and its picture for readers
// without shapes (its text is read from \shptxt), the copy of nested tables for readers
// without them.
bool isSkippedDestination(QStringView w)
{
    static constexpr QStringView kSkipped[] = {
        u"pict",      u"header",    u"headerl",  u"headerr",   u"headerf",     u"footer",
        u"footerl",   u"footerr",   u"footerf",  u"ftnsep",    u"ftnsepc",
        u"aftnsep",   u"aftnsepc",  u"ftncn",    u"aftncn",    u"xe",          u"tc",
        u"tcn",       u"nonshppict", u"fonttbl", u"colortbl",  u"stylesheet",  u"info",
        u"sp",        u"shprslt",
        u"listtable", u"listoverridetable", u"revtbl", u"filetbl", u"bkmkstart", u"bkmkend",
        u"themedata", u"colorschememapping", u"datastore", u"latentstyles", u"rsidtbl",
        u"generator", u"userprops", u"pgdsctbl", u"annotation", u"atnid", u"atnauthor",
        u"nonesttables",
    };
    for (QStringView name : kSkipped)
        if (w == name) return true;
    return false;
}

// Whether the next token makes its group a destination: "\*" or a word of a skipped group.
bool Converter::destinationFollows()
{
    const qsizetype at = pos_;
    const Token t = next();
    pos_ = at;
    return (t.kind == Tok::Symbol && t.symbol == '*') || (t.kind == Tok::Word && isSkippedDestination(t.text));
}

// The text of a field's instruction, its formatting words left out.
void Converter::instructionToken(const Token &t)
{
    // Instructions are short; a long one (a picture's path, a formula) is no symbol's.
    if (instruction_.size() > 256) return;
    if (t.kind == Tok::Text)
        instruction_ += t.text;
    else if (t.kind == Tok::Symbol && (t.symbol == '\\' || t.symbol == '{' || t.symbol == '}'))
        instruction_ += QChar(t.symbol);
    else if (t.kind == Tok::Hex && t.byte >= 0)
        instruction_ += QChar(zelto::ansiToUnicode(static_cast<unsigned char>(t.byte)));
}

// SYMBOL code [\f font] [\s points] [\a | \u | \j | \h]: the character the field shows (its
// result is left empty, or holds the same character for readers without fields).
void Converter::endInstruction()
{
    readingInstruction_ = false;
    if (fields_.empty() || fields_.back().depth != groups_.size()) return;
    QStringList words;
    const QString &s = instruction_;
    for (qsizetype i = 0; i < s.size();) {
        if (s[i] == u' ') {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        if (s[i] == u'"') {
            while (j < s.size() && s[j] != u'"') ++j;
            words << s.mid(i + 1, j - i - 1);
            i = j + 1;
            continue;
        }
        while (j < s.size() && s[j] != u' ' && s[j] != u'"') ++j;
        words << s.mid(i, j - i);
        i = j;
    }
    if (words.size() < 2 || words[0].compare(u"SYMBOL", Qt::CaseInsensitive) != 0) return;
    bool ok = false;
    const QString &number = words[1];
    const qint64 code = number.startsWith(u"0x", Qt::CaseInsensitive) ? number.sliced(2).toLongLong(&ok, 16)
                                                                      : number.toLongLong(&ok, 10);
    if (!ok || code <= 0 || code > 0x10FFFF) return;
    QString font;
    char16_t kind = 'a';
    Field &field = fields_.back();
    for (qsizetype i = 2; i < words.size(); ++i) {
        const QString &w = words[i];
        if (w.size() < 2 || w[0] != u'\\') continue;
        const char16_t sw = w[1].toLower().unicode();
        // A switch's value follows it, or is written against it.
        const QString value = w.size() > 2 ? w.sliced(2) : i + 1 < words.size() ? words[i + 1] : QString();
        if (sw == 'f' || sw == 's') {
            if (w.size() == 2) ++i;
            if (sw == 'f') font = value;
            else field.halfPoints = std::clamp<qint64>(qRound64(value.toDouble() * 2), 0, 3276);
        } else if (sw == 'u' || sw == 'j' || sw == 'a') {
            kind = sw;
        }
    }
    // The font's own drawing of its byte, whether written as the byte or as its private
    // character; else the character itself: Unicode (\u, or beyond a byte), Shift-JIS (\j),
    // else the byte in Windows-1252.
    const char32_t *symbols = symbolFontCharacters(font);
    QString ch;
    if (symbols && kind != 'u' && ((code >= 0x20 && code <= 0xFF) || (code >= 0xF020 && code <= 0xF0FF))) {
        if (const char32_t c = symbols[(code & 0xFF) - 0x20]) ch = QString::fromUcs4(&c, 1);
    } else if (kind == 'j' && code > 0xFF && code <= 0xFFFF) {
        const char pair[2] = {char(code >> 8), char(code & 0xFF)};
        ch = zelto::decodeMailText(QByteArrayView(pair, 2), "shift_jis");
    } else if (kind == 'u' || code > 0xFF) {
        const char32_t c = char32_t(code);
        ch = QString::fromUcs4(&c, 1);
    } else if (code >= 0x20) {
        ch = QChar(zelto::ansiToUnicode(static_cast<unsigned char>(code)));
    }
    field.symbol.clear();
    appendEscaped(field.symbol, ch);
    if (!symbols) field.face = font;
}

// A symbol field ends: its character, in the face and size it asks for, in place of its result.
void Converter::endField()
{
    Field field = std::move(fields_.back());
    fields_.pop_back();
    if (field.symbol.isEmpty() || group_.hidden || group_.deleted) return;
    if (fontFaces_ && !field.face.isEmpty()) group_.chars.face = field.face;
    if (field.halfPoints > 0) sizeChange(field.halfPoints);
    fontCode_ = buildFontTag();
    run_ += field.symbol;
    flushText();
}

// Words that are characters: they join the text around them.
bool Converter::characterWord(const Token &t)
{
    const QStringView w = t.text;
    if (w == u"u" && t.hasParam) {
        unicodeChar(char16_t(t.param < 0 ? t.param + 65536 : t.param));
        return true;
    }
    if (const char16_t c = wordCharacter(w)) {
        flushBytes();
        run_ += QChar(c);
        return true;
    }
    if (w == u"uc") {
        if (t.hasParam) group_.unicodeSkip = int(std::clamp<qint64>(t.param, 0, 8));
        return true;
    }
    return false;
}

// A label's group gives its characters only; its formatting words are for readers that lay
// the label out apart.
void Converter::labelToken(const Token &t, bool groupStart)
{
    const bool star = std::exchange(starPending_, false);
    switch (t.kind) {
    case Tok::Open:
        ++labelDepth_;
        enterGroup();
        break;
    case Tok::Close:
        // The stand-ins of a \uN end with their group, as anywhere else: the item's text
        // after the label is no stand-in.
        fallbackLeft_ = 0;
        leaveGroup();
        if (--labelDepth_ == 0) endLabel();
        break;
    case Tok::Text: text(t.text); break;
    case Tok::Hex:
        if (fallbackLeft_ > 0) --fallbackLeft_;
        else if (t.byte >= 0) hexChar(t.byte);
        break;
    case Tok::Symbol:
        if (t.symbol == '*') starPending_ = groupStart;
        else symbol(t.symbol);
        break;
    case Tok::Word:
        // A destination in the label (a field's instruction, a bookmark) is none of its text;
        // a field's result is.
        if (groupStart && labelDepth_ > 1 &&
            ((star && t.text != u"fldrslt") || t.text == u"fldinst" || isSkippedDestination(t.text))) {
            --labelDepth_; // its group ends in the skipped text
            skipDepth_ = 1;
            break;
        }
        // A word ends the stand-ins of a \uN, as in the text.
        if (t.text != u"u") fallbackLeft_ = 0;
        if (!characterWord(t) && t.text == u"f" && t.hasParam) selectFont(t.param);
        break;
    case Tok::End: break;
    }
}

// A label that is a number or letters is shown as written; one mark alone is a bullet; an
// empty one is numbered from the paragraph's numbering.
void Converter::endLabel()
{
    flushBytes();
    // What shows of it: its marks, blanks and tabs left out; an entity is one mark.
    int marks = 0;
    QChar first;
    for (qsizetype i = 0; i < run_.size() && marks < 2; ++i) {
        const QChar c = run_[i];
        if (c == u'\t' || c == u' ') continue;
        if (QStringView(run_).sliced(i).startsWith(u"&nbsp;")) {
            i += 5;
            continue;
        }
        if (marks++ == 0) first = c;
        if (c == u'&')
            while (i < run_.size() && run_[i] != u';') ++i;
        else if (c.isHighSurrogate())
            ++i;
    }
    if (marks == 0) {
        label_ = Label::Blank;
    } else if (marks == 1 && !isDigit(first)) {
        label_ = Label::Bullet;
    } else {
        label_ = Label::Text;
        labelText_ = run_;
    }
    run_.truncate(0);
    highHalfEnd_ = -1;
    listDone_ = false;
}

void Converter::numberingToken(const Token &t)
{
    Numbering &n = group_.numbering;
    switch (t.kind) {
    case Tok::Open:
        ++numberingDepth_;
        enterGroup();
        break;
    case Tok::Close: {
        // What the numbering's groups read is the paragraph's.
        const Numbering read = n;
        leaveGroup();
        n = read;
        if (numberingDepth_ == numberingTextDepth_) numberingText_ = nullptr;
        --numberingDepth_;
        break;
    }
    case Tok::Text:
        if (numberingText_) appendEscaped(*numberingText_, t.text);
        break;
    case Tok::Hex:
        if (numberingText_ && t.byte >= 0) appendAnsiByte(*numberingText_, t.byte);
        break;
    case Tok::Symbol:
    case Tok::End: break;
    case Tok::Word: {
        const QStringView w = t.text;
        if (w == u"pntxtb" || w == u"pntxta") {
            numberingText_ = w == u"pntxtb" ? &n.before : &n.after;
            numberingText_->clear();
            numberingTextDepth_ = numberingDepth_;
        } else if (w == u"pnlvlblt") {
            n.bullet = true;
        } else if (w == u"pnlvlcont") {
            n.cont = true;
        } else if (w == u"pnlvlbody") {
            n.level = -1;
        } else if (w == u"pnlvl" && t.hasParam) {
            n.level = int(std::clamp<qint64>(t.param - 1, 0, 8));
        } else if (w == u"pnstart" && t.hasParam) {
            n.start = std::clamp<qint64>(t.param, 0, 1000000);
        } else if (w == u"pnucltr" || w == u"pnlcltr" || w == u"pnucrm" || w == u"pnlcrm") {
            n.style = w == u"pnucltr" ? 'A' : w == u"pnlcltr" ? 'a' : w == u"pnucrm" ? 'I' : 'i';
        } else if (w == u"pndec" || w == u"pncard" || w == u"pnord" || w == u"pnordt") {
            n.style = 'd';
        } else if (numberingText_ && w == u"u" && t.hasParam) {
            const QChar c(char16_t(t.param < 0 ? t.param + 65536 : t.param));
            appendEscaped(*numberingText_, QString(c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c));
        } else if (numberingText_) {
            if (const char16_t c = wordCharacter(w)) *numberingText_ += QChar(c);
        }
        break;
    }
    }
}

// The paragraph's list item, before its first text (or at its end when it has none): a
// bullet is a list item, a number its text.
void Converter::listLabel(bool atEnd)
{
    if (listDone_ || (label_ == Label::None && !group_.numbering.given)) return;
    // A level of its list that shows no number (a heading of such an outline level): no label,
    // whatever its blank label group or numbering say.
    if ((label_ == Label::None || label_ == Label::Blank) && unnumberedLevels_.contains({group_.listId, group_.listLevel})) {
        listDone_ = true;
        return;
    }
    if (label_ == Label::None && group_.numbering.cont) {
        // Part of its list, which goes on after it.
        listDone_ = paraIsItem_ = true;
        return;
    }
    const bool bullet =
        label_ == Label::Bullet || (label_ != Label::Text && (!group_.numbering.given || group_.numbering.bullet));
    if (bullet && atEnd) return;
    listDone_ = true;
    paraIsItem_ = true;
    if (bullet) {
        requestListItem();
        return;
    }
    // A number written beside its item is counted too: the next item without one follows it.
    const QString number = group_.numbering.given || label_ != Label::Text ? itemNumber() : QString();
    textRun(label_ == Label::Text ? labelText_ : number);
}

// A paragraph ends: the next one has its own label; a list without a list number starts
// again after a paragraph of text that is none of its items (an empty one between items
// leaves the count as it is).
void Converter::endListParagraph()
{
    listLabel(true);
    const bool hadText = std::exchange(paraHasText_, false);
    if (!paraIsItem_ && hadText) {
        auto it = counters_.lower_bound({-1, 0});
        while (it != counters_.end() && it->first.first == -1) it = counters_.erase(it);
    }
    label_ = Label::None;
    listDone_ = paraIsItem_ = false;
}

void Converter::requestListItem()
{
    if (isPendingClose(kItem)) return;
    appendPending(kItem, u"<li>"_s);
    queueReopenBefore(u"</table>"_s);
    killCodes(kAll, St::None);
}

// The next number of the paragraph's list and level, as its numbering writes it, with the
// tab that follows a label.
QString Converter::itemNumber()
{
    const Numbering &n = group_.numbering;
    const std::pair<qint64, int> key{group_.listId, n.level >= 0 ? n.level : group_.listLevel};
    auto it = counters_.find(key);
    const qint64 number = it == counters_.end() ? n.start : it->second + 1;
    counters_[key] = number;
    // Its deeper levels start again.
    for (it = counters_.upper_bound(key); it != counters_.end() && it->first.first == key.first;)
        it = counters_.erase(it);
    QString text;
    if ((n.style == 'i' || n.style == 'I') && number >= 1 && number < 4000) {
        static constexpr std::pair<int, const char *> kRoman[] = {
            {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
            {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},   {4, "iv"},  {1, "i"}};
        qint64 left = number;
        for (const auto &[value, digits] : kRoman)
            for (; left >= value; left -= value) text += QLatin1StringView(digits);
    } else if ((n.style == 'a' || n.style == 'A') && number >= 1 && number <= 780) {
        // a ... z, then aa ... zz: the letter repeated
        text = QString(qsizetype((number - 1) / 26 + 1), QChar(char16_t(u'a' + (number - 1) % 26)));
    } else {
        text = QString::number(number);
    }
    if (n.style == 'I' || n.style == 'A') text = text.toUpper();
    return n.before + text + n.after + u'\t';
}

void Converter::word(const Token &t, bool groupStart)
{
    const QStringView w = t.text;
    const qint64 n = t.param;
    if (characterWord(t)) return;
    if (w == u"chftn") {
        flushBytes();
        run_ += QString::number(inFootnote_ ? footnoteNumber_ : ++footnoteNumber_);
        return;
    }
    flushText();
    // A destination is the first word of its group.
    if ((groupStart && isSkippedDestination(w)) || (w == u"footnote" && inFootnote_)) {
        skipDepth_ = 1;
        return;
    }
    if (w == u"footnote") {
        footnote();
        return;
    }
    // Fields: the instruction is read apart for a symbol's character, which stands for the
    // field's result.
    if (w == u"field") {
        // One field a group: a run of the word opens nothing more.
        if (fields_.empty() || fields_.back().depth != groups_.size())
            fields_.push_back(Field{groups_.size(), {}, {}, 0});
        return;
    }
    if (groupStart && w == u"fldinst") {
        skipDepth_ = 1;
        readingInstruction_ = true;
        instruction_.clear();
        return;
    }
    if (groupStart && w == u"fldrslt" && !fields_.empty() && fields_.back().depth + 1 == groups_.size() &&
        !fields_.back().symbol.isEmpty()) {
        skipDepth_ = 1;
        return;
    }
    if (groupStart && w == u"upr") {
        uprPending_ = true;
        return;
    }
    // Code pages of \'xx
    const auto documentCodePage = [&](int page) {
        if (const int known = knownCodePage(page)) documentCodePage_ = known;
        selectFont(group_.font);
    };
    if (w == u"ansicpg" && t.hasParam && n > 0 && n < 100000) return documentCodePage(int(n));
    if (w == u"ansi") return documentCodePage(1252);
    if (w == u"mac") return documentCodePage(10000);
    if (w == u"pc") return documentCodePage(437);
    if (w == u"pca") return documentCodePage(850);
    if (w == u"deff" && t.hasParam) {
        defaultFont_ = n;
        selectFont(n);
        return;
    }

    const bool off = t.hasParam && n == 0; // \b0, \i0, \ul0, \strike0
    switch (w[0].unicode()) {
    case 'b':
        if (w == u"b") setBold(!off);
        break;
    case 'd':
        if (w == u"deleted") group_.deleted = !off;
        break;
    case 'v':
        if (w == u"v") group_.hidden = !off;
        break;
    case 'c':
        if (w == u"cf" && t.hasParam) {
            colourChange(n);
        } else if (w == u"cell") {
            endCell();
        }
        break;
    case 'f':
        if (w == u"fs" && t.hasParam) {
            sizeChange(n);
        } else if (w == u"f" && t.hasParam) {
            selectFont(n);
            // A symbol font's text is the characters it draws: the face around it shows them,
            // and text typed beside them in a reply is no symbol.
            if (fontFaces_ && !group_.symbols) {
                group_.chars.face = fonts_.value(n).name;
                fontCode_ = buildFontTag();
            }
        }
        break;
    case 'i':
        if (w == u"i") {
            setItalic(!off);
        } else if (w == u"intbl") {
            inTableRow_ = true;
        } else if (w == u"ilvl" && t.hasParam) {
            group_.listLevel = int(std::clamp<qint64>(n, 0, 8));
        }
        break;
    case 'l':
        if (w == u"line") lineBreak();
        else if (w == u"listtext") labelDepth_ = 1; // a list item's number or bullet, for readers without lists
        else if (w == u"ls" && t.hasParam) group_.listId = n;
        break;
    case 'n':
        if (w == u"nosupersub") {
            group_.chars.vert = Vert::None;
            closing(kSub, true);
            closing(kSup, true);
        } else if (w == u"nestrow") {
            lineBreak();
        }
        break;
    case 'p':
        if (w == u"par") {
            paragraphEnd();
        } else if (w == u"pard") {
            paragraphReset();
        } else if (w == u"plain") {
            group_.hidden = group_.deleted = false;
            killCodes(kAll, St::G);
            resetFontState();
            selectFont(defaultFont_);
        } else if (w == u"page") {
            if (!atParaStart_) paragraphEnd();
        } else if (w == u"pnlvlblt") {
            if (!isPendingClose(kItem)) appendPending(kItem, u"<li>"_s);
        } else if (w == u"pntxta" || w == u"pntxtb") {
            skipNext_ = 1;
        } else if (w == u"pntext") {
            labelDepth_ = 1;
        } else if (w == u"pn") {
            group_.numbering = Numbering();
            group_.numbering.given = true;
            numberingDepth_ = 1;
        }
        break;
    case 'q':
        if (w == u"qc") alignment(u"center");
        else if (w == u"qr") alignment(u"right");
        break;
    case 'r':
        if (w == u"row") {
            endRow();
            rowDefined_ = false;
        }
        break;
    case 's':
        if (w == u"strike") {
            setStrike(!off);
        } else if (w == u"super") {
            group_.chars.vert = Vert::Super;
            supersub(kSup, u"<sup>"_s);
        } else if (w == u"sub") {
            group_.chars.vert = Vert::Sub;
            supersub(kSub, u"<sub>"_s);
        } else if (w == u"sect") {
            if (!atParaStart_) paragraphEnd();
        }
        break;
    case 't':
        if (w == u"trowd") rowDefined_ = true;
        break;
    case 'u':
        if (w == u"ul") setUnderline(!off);
        else if (w == u"ulnone") setUnderline(false);
        break;
    default:
        break;
    }
}

void Converter::textRun(QStringView token)
{
    if (token.isEmpty()) return;
    listLabel(false);
    if (atParaStart_) {
        qsizetype k = 0;
        while (k < token.size() && token[k] == u' ') ++k;
        if (k > 0) {
            // They begin their paragraph: written after its line break, with its first text.
            if (keepBlanks_) leadingBlanks_ += token.first(k);
            else
                for (qsizetype i = 0; i < k; ++i) leadingBlanks_ += u"&nbsp;";
            token = token.sliced(k);
            if (token.isEmpty()) return;
        }
    } else if (std::all_of(token.begin(), token.end(), [](QChar c) { return c == u' '; })) {
        out_ += token;
        return;
    }
    placeText();
    closeKilledCodes();
    // An aligned paragraph is a block of its own: the break that ended it is no empty line.
    if (alignedEnded_) dropOneBreak();
    commitPendingCodes();
    qsizetype blockEnd = 0;
    QString opening;
    if (paraPending_) {
        opening = openPendingCodes(blockEnd);
        paraPending_ = false;
    } else {
        opening = openPendingCodesUntil(kTable, blockEnd);
    }
    // Nor is the break before a block.
    if (blockEnd > 0) dropOneBreak();
    packCodeTable();
    orderAsWritten();
    out_ += pendingBreaks_;
    out_ += QStringView(opening).first(blockEnd);
    out_ += leadingBlanks_;
    out_ += QStringView(opening).sliced(blockEnd);
    out_ += token;
    pendingBreaks_.clear();
    leadingBlanks_.clear();
    atParaStart_ = false;
    paraHasText_ = true;
    alignedEnded_ = false;
}

// The enclosing group's formatting is in force again (`group_` is already its state): what the
// group changed is changed back, as its own control words would; the rest stays open.
void Converter::groupEnd(const Changes &changed)
{
    const CharState &now = group_.chars;
    if (changed.bold) setBold(now.bold);
    if (changed.italic) setItalic(now.italic);
    if (changed.underline) setUnderline(now.underline);
    if (changed.strike) setStrike(now.strike);
    if (changed.vert) setVert(now.vert);
    if (changed.font) fontChanged();
}

// Bold, italic or underline on or off.
void Converter::setEmphasis(bool CharState::*flag, const QString &close, QStringView open, bool on)
{
    group_.chars.*flag = on;
    if (!on) closing(close, false);
    else if (!isOpenCode(close, true)) appendPending(close, open.toString());
}

void Converter::setStrike(bool on)
{
    group_.chars.strike = on;
    if (!on) closing(kStrike, false);
    else supersub(kStrike, u"<s>"_s);
}

void Converter::setVert(Vert v)
{
    group_.chars.vert = v;
    closing(kSub, false);
    closing(kSup, false);
    if (v == Vert::Super) supersub(kSup, u"<sup>"_s);
    else if (v == Vert::Sub) supersub(kSub, u"<sub>"_s);
}

// The face, colour or size changed: the font check before the next text applies the new
// font code; one asked for and not yet written takes it too.
void Converter::fontChanged()
{
    fontCode_ = buildFontTag();
    if (fontCode_.isEmpty())
        while (isPendingClose(kFont)) removePending(kFont);
    else
        setPendingOpenCode(kFont, fontCode_);
}

void Converter::closing(const QString &close, bool writtenOnly)
{
    if (isOpenCode(close, writtenOnly)) {
        queueReopenBefore(close);
        killCodes(close, St::None);
    }
    if (isPendingClose(close)) removePending(close);
}

void Converter::colourChange(qint64 n)
{
    QString &colour = group_.chars.colour;
    // Colour 0 and an entry without components are the text's own colour.
    if (n == 0 || (n > 0 && n < qint64(colours_.size()) && colours_[n].isEmpty())) {
        colour.clear();
        fontCode_ = buildFontTag();
        return;
    }
    // One beyond the table keeps the colour.
    if (n >= 1 && n < qint64(colours_.size())) colour = u'#' + colours_[n];
    fontCode_ = buildFontTag();
    if (isPendingClose(kFont)) {
        setPendingOpenCode(kFont, fontCode_);
    } else if (isOpenCode(kFont, false)) {
        appendPending(kFont, fontCode_);
        queueReopenBefore(kFont);
        killCodes(kFont, St::None);
    } else {
        appendPending(kFont, fontCode_);
    }
}

void Converter::sizeChange(qint64 n)
{
    n = std::clamp<qint64>(n / 7, 1, 8);
    QString &size = group_.chars.sizeText;
    size = QString::number(n);
    if (n == defaultSize_) size.clear();
    fontCode_ = buildFontTag();
}

void Converter::paragraphEnd()
{
    endListParagraph();
    flushLeadingBlanks();
    writeFootnotes();
    if (isOpenCode(kItem, false)) {
        killCodes(kItem, St::None);
        removePending(kItem);
    } else {
        pendingBreaks_ += u"<br>";
        pendingBreaks_ += lineBreak_;
    }
    atParaStart_ = true;
    paraPending_ = true;
}

// \line: a new line in the same paragraph.
void Converter::lineBreak()
{
    flushLeadingBlanks();
    pendingBreaks_ += u"<br>";
    pendingBreaks_ += lineBreak_;
    atParaStart_ = true;
}

// A paragraph of blanks only: they follow its line break.
void Converter::flushLeadingBlanks()
{
    if (leadingBlanks_.isEmpty()) return;
    placeText();
    out_ += pendingBreaks_ + leadingBlanks_;
    pendingBreaks_.clear();
    leadingBlanks_.clear();
    alignedEnded_ = false;
}

void Converter::paragraphReset()
{
    group_.numbering = Numbering();
    group_.listId = -1;
    group_.listLevel = 0;
    // A \pard inside a paragraph (in a group of its text) does not cut its block (its item,
    // its alignment) in two: the paragraph is one whatever it says.
    if (atParaStart_) {
        for (size_t i = 1; i < table_.size(); ++i)
            if (table_[i].state == St::PG || table_[i].state == St::G) table_[i].state = St::K;
        if (!listTable_ && isOpenCode(kItem, false)) {
            killCodes(kItem, St::None);
            removePending(kItem);
        }
    }
    paraPending_ = true;
    inTableRow_ = false;
}

void Converter::alignment(QStringView word)
{
    const bool pending = isPendingClose(kTable);
    if (!pending) alignCode_ = u"<table width=100%><tr><td align=\""_s + word.toString() + u"\">"_s;
    if (pending) {
        setPendingOpenCode(kTable, alignCode_);
    } else {
        appendPending(kTable, alignCode_);
        if (isOpenCode(kTable, false)) queueReopenBefore(kTable);
    }
}

void Converter::supersub(const QString &close, const QString &open)
{
    const size_t n = table_.size() - 1;
    if (n >= 1 && table_[n].close == close && !table_[n].open.isEmpty()) return;
    appendPending(close, open);
}

// Text goes into the table cell of its paragraph, or after the table it follows.
void Converter::placeText()
{
    if (inTableRow_ || rowDefined_) openCell();
    else if (tableOpen_) closeTable();
}

// A cell holds its own codes: those open around it close before it and open again inside.
void Converter::openCell()
{
    if (cellOpen_) return;
    suspendCodes();
    if (!tableOpen_) {
        // A table is a block of its own: the break before it is no empty line.
        dropOneBreak();
        out_ += pendingBreaks_;
        pendingBreaks_.clear();
        out_ += u"<table border=1 cellspacing=0 cellpadding=3>";
        tableOpen_ = true;
    }
    if (!rowOpen_) {
        out_ += u"<tr>";
        rowOpen_ = true;
    }
    out_ += u"<td>";
    cellOpen_ = true;
    alignedEnded_ = false;
}

void Converter::endCell()
{
    endListParagraph();
    inTableRow_ = true;
    flushLeadingBlanks();
    openCell();
    suspendCodes();
    // The cell's own empty paragraphs stay in it.
    out_ += pendingBreaks_;
    pendingBreaks_.clear();
    out_ += u"</td>";
    cellOpen_ = false;
    atParaStart_ = true;
    paraPending_ = true;
    alignedEnded_ = false;
}

void Converter::endRow()
{
    leadingBlanks_.clear();
    if (cellOpen_) endCell();
    if (rowOpen_) {
        out_ += u"</tr>";
        rowOpen_ = false;
    }
    atParaStart_ = true;
    paraPending_ = true;
    alignedEnded_ = false;
}

void Converter::closeTable()
{
    suspendCodes();
    if (cellOpen_) {
        // The paragraph left open in the cell ends with the cell.
        dropOneBreak();
        out_ += pendingBreaks_;
        pendingBreaks_.clear();
        out_ += u"</td>";
    }
    if (rowOpen_) out_ += u"</tr>";
    out_ += u"</table>";
    tableOpen_ = rowOpen_ = cellOpen_ = false;
    alignedEnded_ = false;
}

// Footnotes read in a paragraph follow it, each as a paragraph of its own.
void Converter::writeFootnotes()
{
    if (footnotes_.empty()) return;
    placeText();
    suspendCodes();
    out_ += pendingBreaks_;
    pendingBreaks_.clear();
    for (const QString &note : footnotes_) {
        if (!alignedEnded_) {
            out_ += u"<br>";
            out_ += lineBreak_;
        }
        alignedEnded_ = false;
        out_ += note;
    }
    footnotes_.clear();
}

void Converter::dropOneBreak()
{
    const QString br = u"<br>"_s + lineBreak_;
    if (pendingBreaks_.endsWith(br)) pendingBreaks_.chop(br.size());
}

void Converter::removePending(const QString &close)
{
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
        if (it->close == close) {
            pending_.erase(it);
            return;
        }
}

bool Converter::isPendingClose(const QString &close) const
{
    for (const Pair &p : pending_)
        if (p.close == close) return true;
    return false;
}

int Converter::setPendingOpenCode(const QString &close, const QString &open)
{
    int changed = 0;
    for (Pair &p : pending_)
        if (p.close == close) {
            p.open = open;
            ++changed;
        }
    return changed;
}

bool Converter::isOpenCode(const QString &close, bool writtenOnly) const
{
    for (size_t i = 1; i < table_.size(); ++i) {
        const Code &c = table_[i];
        if (c.close == close && (!writtenOnly || c.state == St::A || c.state == St::G)) return true;
    }
    return false;
}

// keep St::None: every matching entry.
void Converter::killCodes(const QString &close, St keep)
{
    const bool all = close == kAll;
    for (size_t i = 1; i < table_.size(); ++i) {
        Code &c = table_[i];
        if ((all || c.close == close) && (keep == St::None || c.state != keep)) c.state = St::K;
    }
}

// A code killed and asked for again stays as it is: still open when written, else to be
// opened; one waiting to open again (after a cell or a footnote) still opens.
void Converter::activateCode(const QString &close)
{
    for (size_t i = 1; i < table_.size(); ++i)
        if (table_[i].close == close && table_[i].state == St::K) table_[i].state = table_[i].written ? St::A : St::P;
}

void Converter::queueReopenBefore(const QString &close)
{
    if (isPendingClose(close)) return;
    size_t stop = table_.size();
    for (size_t i = 1; i < table_.size(); ++i)
        if (table_[i].close == close) {
            stop = i;
            break;
        }
    for (size_t i = 1; i < stop; ++i)
        if (table_[i].state != St::K) prependPending(table_[i].close, table_[i].open);
}

void Converter::commitPendingCodes()
{
    if (pending_.empty()) return;
    if (isPendingClose(kItem)) {
        for (size_t i = pending_.size() - 1; i >= 1; --i)
            if (pending_[i].close == kItem) {
                std::swap(pending_[i], pending_[i - 1]);
                pending_[i - 1].open = u"<li>"_s;
            }
    }
    std::vector<Code> fresh;
    fresh.reserve(pending_.size() + table_.size());
    fresh.push_back(Code{});
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
        const St st = (it->close == kTable || it->close == kItem) ? St::PG : St::P;
        fresh.push_back(Code{it->close, it->open, st});
    }
    for (size_t i = 1; i < table_.size(); ++i) fresh.push_back(std::move(table_[i]));
    table_ = std::move(fresh);
    pending_.clear();
}

void Converter::openIfPending(Code &c, QString &to, qsizetype &blockEnd)
{
    if (c.state == St::P) {
        c.state = St::A;
        writeOpen(c, to);
    } else if (c.state == St::PG) {
        c.state = St::G;
        writeOpen(c, to);
        blockEnd = to.size();
    }
}

QString Converter::openPendingCodes(qsizetype &blockEnd)
{
    QString r;
    for (size_t i = table_.size() - 1; i >= 1; --i) openIfPending(table_[i], r, blockEnd);
    return r;
}

// The pending codes inside the first `stop` code, outermost first so that each one closes
// before the codes around it.
QString Converter::openPendingCodesUntil(const QString &stop, qsizetype &blockEnd)
{
    size_t end = 1;
    while (end < table_.size() && table_[end].close != stop) ++end;
    QString r;
    for (size_t i = end - 1; i >= 1; --i) openIfPending(table_[i], r, blockEnd);
    return r;
}

void Converter::closeKilledCodes()
{
    if (fontCode_ != currentFontTag()) {
        killCodes(kFont, St::None);
        if (!fontCode_.isEmpty() && setPendingOpenCode(kFont, fontCode_) == 0) appendPending(kFont, fontCode_);
    } else if (!isPendingClose(kItem)) {
        activateCode(kFont);
    } else if (!fontCode_.isEmpty() && !isPendingClose(kFont) &&
               std::none_of(table_.begin() + 1, table_.end(),
                            [](const Code &c) { return c.close == kFont && c.state != St::K; })) {
        // A list item opens outside the font: a font killed before it is asked for again inside.
        appendPending(kFont, fontCode_);
    }
    size_t k = 0;
    for (size_t i = table_.size() - 1; i >= 1; --i)
        if (table_[i].state == St::K) {
            k = i;
            break;
        }
    if (k == 0) return;
    std::vector<std::uint32_t> ids;
    for (size_t i = 1; i <= k; ++i)
        if (table_[i].written) ids.push_back(table_[i].written);
    closeWritten(std::move(ids));
    // Every code inside a closed one is closed too and opened again after it.
    for (size_t i = k; i >= 1; --i) {
        Code &c = table_[i];
        if (c.state == St::K) continue;
        if (!isPendingClose(c.close)) appendPending(c.close, c.open);
        c.state = St::K;
    }
}

void Converter::packCodeTable()
{
    size_t kept = 1;
    for (size_t i = 1; i < table_.size(); ++i)
        if (table_[i].state != St::K && table_[i].state != St::None) {
            if (kept != i) table_[kept] = std::move(table_[i]);
            ++kept;
        }
    table_.resize(kept);
}

// Closes every written code; those still in force open again at the next text.
void Converter::suspendCodes()
{
    for (size_t i = 1; i < table_.size(); ++i) {
        Code &c = table_[i];
        if (!c.written) continue;
        if (c.state == St::A) c.state = St::P;
        else if (c.state == St::G) c.state = St::PG;
    }
    out_ += closeAllWritten();
    paraPending_ = true;
}

QString Converter::currentFontTag() const
{
    for (size_t i = table_.size() - 1; i >= 1; --i)
        if (table_[i].close == kFont) return table_[i].open;
    return {};
}

QString Converter::buildFontTag() const
{
    const CharState &c = group_.chars;
    if (c.colour.isEmpty() && c.sizeText.isEmpty() && c.face.isEmpty()) return {};
    QString t = u"<font"_s;
    if (!c.face.isEmpty()) t += u" face=\""_s + escapeHtml(c.face) + u'"';
    if (!c.colour.isEmpty()) t += u" color=\""_s + c.colour + u'"';
    if (!c.sizeText.isEmpty() && c.sizeText.toInt() != defaultSize_) t += u" size="_s + c.sizeText;
    t += u'>';
    return t;
}

void Converter::resetFontState()
{
    fontCode_.clear();
    alignCode_.clear();
    group_.chars = CharState();
}

bool isBlock(const QString &close) { return close == kTable || close == kItem; }

void Converter::writeOpen(Code &c, QString &to)
{
    c.written = 0;
    if (c.open.isEmpty()) return; // nothing opened, nothing to close
    // A block is never inside a bold or a font: those open close before it and open again
    // inside it.
    size_t inline_ = written_.size();
    if (isBlock(c.close))
        while (inline_ > 0 && !isBlock(written_[inline_ - 1].close)) --inline_;
    for (size_t i = written_.size(); i-- > inline_;) to += written_[i].close;
    to += c.open;
    c.written = nextWritten_++;
    written_.insert(written_.begin() + qsizetype(inline_), Written{c.close, c.open, c.written});
    for (size_t i = inline_ + 1; i < written_.size(); ++i) to += written_[i].open;
}

// The code table in the order the codes were written, innermost first, so that a code closes
// with those written inside it and no other.
void Converter::orderAsWritten()
{
    // Each code's place on the written stack, looked up once; most runs find them in order.
    std::vector<std::pair<size_t, size_t>> order; // (place on the stack, entry of the table)
    bool ordered = true;
    for (size_t i = 1; i < table_.size(); ++i) {
        if (!table_[i].written) continue;
        size_t depth = 0;
        for (size_t w = 0; w < written_.size(); ++w)
            if (written_[w].id == table_[i].written) {
                depth = w;
                break;
            }
        if (!order.empty() && depth > order.back().first) ordered = false;
        order.emplace_back(depth, i);
    }
    if (ordered) return;
    std::vector<Code> codes;
    codes.reserve(order.size());
    std::vector<size_t> places;
    for (const auto &[depth, i] : order) places.push_back(i);
    std::stable_sort(order.begin(), order.end(), [](const auto &x, const auto &y) { return x.first > y.first; });
    for (const auto &[depth, i] : order) codes.push_back(std::move(table_[i]));
    for (size_t i = 0; i < places.size(); ++i) table_[places[i]] = std::move(codes[i]);
}

// Closes the written codes `ids` with every code written inside them; those of the inner
// codes that are not among `ids` open again at once.
void Converter::closeWritten(std::vector<std::uint32_t> ids)
{
    const auto closed = [&](std::uint32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    size_t from = written_.size();
    for (size_t i = 0; i < written_.size(); ++i)
        if (closed(written_[i].id)) {
            from = i;
            break;
        }
    if (from == written_.size()) return;
    std::vector<Written> reopen;
    for (size_t i = written_.size(); i-- > from;) {
        const Written &w = written_[i];
        out_ += w.close;
        if (w.close == kItem) out_ += lineBreak_;
        if (w.close == kTable) alignedEnded_ = true;
        if (!closed(w.id)) reopen.push_back(w);
    }
    written_.resize(from);
    for (Code &c : table_)
        if (c.written && closed(c.written)) c.written = 0;
    for (auto it = reopen.rbegin(); it != reopen.rend(); ++it) {
        out_ += it->open;
        written_.push_back(*it);
    }
}

QString Converter::closeAllWritten()
{
    QString r;
    for (auto it = written_.rbegin(); it != written_.rend(); ++it) {
        r += it->close;
        if (it->close == kTable) alignedEnded_ = true;
    }
    written_.clear();
    for (Code &c : table_) c.written = 0;
    return r;
}

} // namespace

QString RtfToHtml(const QString &rtf, const QString &options)
{
    Converter c(options);
    return c.run(rtf);
}

} // namespace Rtf2HTML
