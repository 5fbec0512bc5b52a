#include "platform/rtf/Rtf2HTML.h"

#include "platform/text/Cp1252.h"
#include "platform/text/Hex.h"

#include <QStringView>
#include <algorithm>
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

// States of an entry of the code table.
enum class St { None, P, PG, A, G, K };

struct Code {
    QString close;
    QString open;
    St state = St::None;
};

struct Pair {
    QString close;
    QString open;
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

QString escapeHtml(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += u"&amp;"; break;
        case '<': out += u"&lt;"; break;
        case '>': out += u"&gt;"; break;
        case '"': out += u"&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The escape \'xx, as HTML.  A result that begins with "<rtf>:" is RTF to be read again.
QString decodeHexChar(QStringView two)
{
    if (two.size() != 2) return {};
    const int hi = zelto::hexDigitValue(two[0].unicode()), lo = zelto::hexDigitValue(two[1].unicode());
    if (hi < 0 || lo < 0) return {};
    const int b = hi * 16 + lo;
    switch (b) {
    case 0x00: return u"&nbsp;"_s;
    case 0x99: return u"<rtf>:\\super TM\\nosupersub"_s;
    case 0x85: return u"..."_s;
    case 0x9e: return u"ž"_s;
    case 0x9a: return u"š"_s;
    case '&': return u"&amp;"_s;
    case '<': return u"&lt;"_s;
    case '>': return u"&gt;"_s;
    // Put back as their RTF escapes so that the reader takes them as text.
    case '\\': return u"\\\\"_s;
    case '{': return u"\\{"_s;
    case '}': return u"\\}"_s;
    default: break;
    }
    if (b >= 0xa0) return u'&' + QString::fromLatin1(kLatin1Names[b - 0xa0]) + u';';
    if (b < 0x20 && b != '\t') return {};
    return QString(QChar(zelto::ansiToUnicode(static_cast<unsigned char>(b))));
}

bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// The value of a numeric rest ("20", "-1"); false when the rest is not a number.
bool numericRest(QStringView rest, qint64 &value)
{
    if (rest.isEmpty()) return false;
    qsizetype i = 0;
    bool negative = false;
    if (rest[0] == u'-' || rest[0] == u'+') {
        negative = rest[0] == u'-';
        i = 1;
    }
    if (i >= rest.size()) return false;
    qint64 v = 0;
    for (; i < rest.size(); ++i) {
        if (!isDigit(rest[i])) return false;
        if (v < 100000000000LL) v = v * 10 + (rest[i].unicode() - '0');
    }
    value = negative ? -v : v;
    return true;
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

// Bare LF or CR line ends become CR LF, the only line end the reader knows.
QString normaliseLineEnds(const QString &s)
{
    bool bare = false;
    for (qsizetype i = 0; i < s.size() && !bare; ++i) {
        if (s[i] == u'\r') {
            if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
            else bare = true;
        } else if (s[i] == u'\n') {
            bare = true;
        }
    }
    if (!bare) return s;
    QString out;
    out.reserve(s.size() + s.size() / 16);
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'\r') {
            out += u"\r\n";
            if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
        } else if (s[i] == u'\n') {
            out += u"\r\n";
        } else {
            out += s[i];
        }
    }
    return out;
}

// Cuts the innermost brace group around `pos` out of `doc` and returns it.
QString extractGroup(QString &doc, qsizetype pos)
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
    QString group = doc.mid(start, end - start);
    doc.remove(start, end - start);
    doc.replace(u"\r\n\r\n"_s, u"\r\n"_s);
    return group;
}

// One colour component: the character after the word and up to two more digits.
QString colourComponent(const QString &g, qsizetype after)
{
    QString digits;
    if (after < g.size()) {
        digits += g[after];
        if (after + 1 < g.size() && isDigit(g[after + 1])) {
            digits += g[after + 1];
            if (after + 2 < g.size() && isDigit(g[after + 2])) digits += g[after + 2];
        }
    }
    qint64 v = 0;
    for (QChar c : digits) {
        if (!isDigit(c)) break;
        v = v * 10 + (c.unicode() - '0');
    }
    QString hex = QString::number(v, 16).toUpper();
    if (hex.size() == 1) hex.prepend(u'0');
    return hex;
}

class Converter {
public:
    QString run(const QString &rtf, const QString &options);

private:
    // Reader
    void parseColorTable(const QString &group);
    void parseFontTable(const QString &group);
    bool nextLine();
    QStringView nextToken();
    void putBack(const QString &text);

    // Engine
    void processWord(QStringView token);
    void textRun(QStringView token);
    void unicodeChar(char16_t u);
    void skipFallback();
    // \ucN holds for its group.
    void enterGroup() { groupSkips_.push_back(unicodeSkip_); }
    void leaveGroup()
    {
        if (groupSkips_.empty()) return;
        unicodeSkip_ = groupSkips_.back();
        groupSkips_.pop_back();
    }
    void closing(const QString &close, bool writtenOnly);
    void colourChange(qint64 n);
    void sizeChange(qint64 n);
    void paragraphEnd();
    // A paragraph of blanks only: they follow its line break.
    void flushLeadingBlanks()
    {
        if (leadingBlanks_.isEmpty()) return;
        out_ += pendingBreaks_ + leadingBlanks_;
        pendingBreaks_.clear();
        leadingBlanks_.clear();
    }
    void paragraphReset();
    void alignment(QStringView word);
    void supersub(const QString &close, const QString &open);

    // Code table and pending list
    void appendPending(const QString &c, const QString &o) { pending_.push_back({c, o}); }
    void prependPending(const QString &c, const QString &o) { pending_.insert(pending_.begin(), {c, o}); }
    void dropPendingUntil(const QString &close);
    void removePending(const QString &close);
    bool isPendingClose(const QString &close) const;
    int setPendingOpenCode(const QString &close, const QString &open);
    bool isOpenCode(const QString &close, bool writtenOnly) const;
    void killCodes(const QString &close, St keep);
    void activateCode(const QString &close);
    void queueReopenBefore(const QString &close);
    void commitPendingCodes();
    // The opening of a pending code, which is then open; nothing for any other.
    static QString openIfPending(Code &c);
    QString openPendingCodes();
    QString openPendingCodesUntil(const QString &stop);
    QString closeKilledCodes();
    void packCodeTable();
    QString closeAllCodes() const;
    QString currentFontTag() const;
    QString buildFontTag() const;
    void resetFontState();

    // Output and options
    QString out_;
    QString lineBreak_;
    int defaultSize_ = 0;
    bool fontFaces_ = true;
    bool listTable_ = false;
    bool keepBlanks_ = false;
    std::vector<QString> colours_{QString()};
    std::vector<QString> fonts_;

    // Reading position
    QString doc_;
    qsizetype docPos_ = 0, docEnd_ = 0;
    QString line_;
    qsizetype linePos_ = 0;

    int skipNext_ = 0;
    int unicodeSkip_ = 1;     // \ucN: characters that stand for a \uN
    std::vector<int> groupSkips_; // unicodeSkip_ of the enclosing groups
    int fallbackLeft_ = 0;    // of those characters, the ones still to pass over
    char16_t highHalf_ = 0;   // the first half of a \uN pair
    bool atParaStart_ = true;
    bool paraPending_ = false;
    QString pendingBreaks_, beforeText_, openingCodes_;
    QString leadingBlanks_; // the blanks a paragraph begins with, held until its first text

    // Font state
    QString fontCode_, alignCode_, face_, colour_, sizeText_;
    qint64 sizeNumber_ = 0;

    std::vector<Code> table_{Code{}}; // index 0 stays empty; 1 is the innermost
    std::vector<Pair> pending_;
};

QString Converter::run(const QString &rtf, const QString &options)
{
    atParaStart_ = true;
    paraPending_ = false;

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

    QString doc = normaliseLineEnds(rtf);
    qsizetype b = 0, e = doc.size();
    trimLineBreaks(doc, b, e);
    doc = doc.mid(b, e - b);
    if (doc.startsWith(u'{') && doc.endsWith(u'}') && doc.size() >= 2) doc = doc.mid(1, doc.size() - 2);

    listTable_ = doc.contains(u"\\list\\"_s);

    qsizetype p = doc.indexOf(u"\\colortbl"_s);
    if (p >= 0) parseColorTable(extractGroup(doc, p));
    p = doc.indexOf(u"\\fonttbl"_s);
    if (p >= 0) parseFontTable(extractGroup(doc, p));
    for (const QString &word : {u"\\stylesheet"_s, u"\\info"_s, u"\\listtable"_s, u"\\listoverridetable"_s}) {
        p = doc.indexOf(word);
        if (p >= 0) extractGroup(doc, p);
    }

    // Text written in the document is text in the fragment: its markup characters are escaped
    // here, before the reader puts entities of its own into the lines.
    if (doc.contains(u'&') || doc.contains(u'<') || doc.contains(u'>')) {
        QString escaped;
        escaped.reserve(doc.size() + doc.size() / 8);
        for (QChar c : std::as_const(doc)) {
            if (c == u'&') escaped += u"&amp;";
            else if (c == u'<') escaped += u"&lt;";
            else if (c == u'>') escaped += u"&gt;";
            else escaped += c;
        }
        doc = std::move(escaped);
    }

    doc_ = std::move(doc);
    docPos_ = 0;
    docEnd_ = doc_.size();
    out_.reserve(doc_.size());

    int skipDepth = 0;
    while (nextLine()) {
        // Line ends are no text: the characters standing in for a \uN go on on the next line.
        skipFallback();
        while (linePos_ < line_.size()) {
            const QStringView token = nextToken();
            if (skipDepth > 0) {
                if (token == u"{") ++skipDepth;
                else if (token == u"}" && --skipDepth == 0) leaveGroup();
                continue;
            }
            if (token == u"{") enterGroup();
            else if (token == u"}") leaveGroup();
            const QStringView word = token.trimmed();
            if (word == u"\\pict" || word == u"\\*") {
                skipDepth = 1;
                continue;
            }
            if (word == u"\\pntext") skipDepth = 1;
            processWord(token);
        }
    }

    flushLeadingBlanks();
    const QString close = closeAllCodes();
    pendingBreaks_.remove(u"<br>"_s);
    pendingBreaks_.remove(u"\r\n"_s);
    return out_ + beforeText_ + pendingBreaks_ + close;
}

void Converter::parseColorTable(const QString &g)
{
    colours_.assign(1, QString());
    const qsizetype word = g.indexOf(u"\\colortbl"_s);
    if (word < 0) return;
    const qsizetype first = g.indexOf(u';', word);
    if (first < 0) return;
    const qsizetype end = g.indexOf(u";}"_s, first + 1);
    if (end < 0) return;
    qsizetype from = first;
    for (;;) {
        const qsizetype red = g.indexOf(u"\\red"_s, from);
        if (red < 0 || red >= end) break;
        const qsizetype green = g.indexOf(u"\\green"_s, red);
        const qsizetype blue = green < 0 ? -1 : g.indexOf(u"\\blue"_s, green);
        QString colour = colourComponent(g, red + 4);
        colour += green < 0 ? u"00"_s : colourComponent(g, green + 6);
        colour += blue < 0 ? u"00"_s : colourComponent(g, blue + 5);
        colours_.push_back(colour);
        if (blue < 0) break;
        from = blue;
    }
}

void Converter::parseFontTable(const QString &g)
{
    fonts_.clear();
    const qsizetype word = g.indexOf(u"\\fonttbl"_s);
    if (word < 0) return;
    const qsizetype end = g.indexOf(u";}}"_s, word);
    qsizetype at = g.indexOf(u"\\f0"_s, word);
    if (end < 0 || at < 0) return;
    for (int n = 0; at >= 0 && at < end; ++n) {
        // The name follows the first space outside nested groups (or a nested group's end).
        qsizetype i = at + 1;
        int depth = 0;
        for (; i < g.size() && i <= end; ++i) {
            const QChar c = g[i];
            if (c == u'{') {
                ++depth;
            } else if (c == u'}') {
                if (depth > 0 && --depth == 0) break;
            } else if (c == u' ' && depth == 0) {
                break;
            }
        }
        const qsizetype nameStart = i + 1;
        qsizetype semi = g.indexOf(u';', nameStart);
        if (semi < 0) semi = g.size();
        fonts_.push_back(nameStart < g.size() ? g.mid(nameStart, semi - nameStart) : QString());
        at = g.indexOf(u"\\f"_s + QString::number(n + 1), nameStart < g.size() ? nameStart : g.size());
    }
}

bool Converter::nextLine()
{
    if (docPos_ >= docEnd_) return false;
    qsizetype crlf = doc_.indexOf(u"\r\n"_s, docPos_);
    if (crlf < 0 || crlf + 2 > docEnd_) crlf = -1;
    // The line keeps its CR LF until it is trimmed, so spaces before it stay.
    qsizetype lb = docPos_, le = crlf < 0 ? docEnd_ : crlf + 2;
    trimLineBreaks(doc_, lb, le);
    line_ = doc_.mid(lb, le - lb);
    linePos_ = 0;
    if (crlf < 0) {
        docPos_ = docEnd_;
    } else {
        docPos_ = crlf + 2;
        trimLineBreaks(doc_, docPos_, docEnd_);
    }
    return true;
}

QStringView Converter::nextToken()
{
    const qsizetype end = line_.size();
    const qsizetype pos = linePos_;
    const QChar c = line_[pos];
    const QStringView all(line_);
    if (c == u'{' || c == u'}') {
        linePos_ = pos + 1;
        return all.mid(pos, 1);
    }
    if (c == u'\\' && pos + 1 < end) {
        const QChar n = line_[pos + 1];
        if (n == u'\'') {
            const qsizetype len = std::min<qsizetype>(4, end - pos);
            linePos_ = pos + len;
            return all.mid(pos, len);
        }
        if (n == u'\\' || n == u'{' || n == u'}') {
            linePos_ = pos + 2;
            return all.mid(pos, 2);
        }
    }
    const bool control = c == u'\\';
    // \uN ends after its number: the fallback character after it is text.
    if (control && pos + 2 < end && line_[pos + 1] == u'u'
        && (isDigit(line_[pos + 2]) || (line_[pos + 2] == u'-' && pos + 3 < end && isDigit(line_[pos + 3])))) {
        qsizetype j = pos + 3;
        while (j < end && isDigit(line_[j])) ++j;
        linePos_ = j < end && line_[j] == u' ' ? j + 1 : j;
        return all.mid(pos, j - pos);
    }
    qsizetype tokEnd = -1;
    for (qsizetype j = pos + 1; j < end - 1; ++j) {
        const QChar ch = line_[j];
        if (ch == u'\\' || ch == u'{' || ch == u'}' || (control && ch == u' ')) {
            tokEnd = j;
            break;
        }
    }
    if (tokEnd < 0) {
        tokEnd = end;
        if (tokEnd - pos > 1 && (line_[tokEnd - 1] == u'{' || line_[tokEnd - 1] == u'}')) --tokEnd;
    }
    linePos_ = tokEnd;
    if (linePos_ < end && line_[linePos_] == u' ') ++linePos_;
    return all.mid(pos, tokEnd - pos);
}

void Converter::putBack(const QString &text)
{
    if (text.isEmpty()) return;
    if (linePos_ >= text.size()) {
        // Overwrite what was already read instead of moving the rest of the line.
        linePos_ -= text.size();
        for (qsizetype i = 0; i < text.size(); ++i) line_[linePos_ + i] = text[i];
    } else {
        line_ = text + line_.mid(linePos_);
        linePos_ = 0;
    }
}

void Converter::processWord(QStringView token)
{
    if (skipNext_ > 0) {
        --skipNext_;
        return;
    }
    if (token.isEmpty()) return;

    const QChar c0 = token[0];
    const bool escapedText =
        token.size() >= 2 && c0 == u'\\' && (token[1] == u'\\' || token[1] == u'{' || token[1] == u'}');
    if (!((c0 == u'\\' || c0 == u'{' || c0 == u'}') && !escapedText)) {
        textRun(token);
        return;
    }

    const QStringView w = token.trimmed();
    if (w == u"}") {
        killCodes(kAll, St::G);
        dropPendingUntil(kItem);
        resetFontState();
        return;
    }
    if (w.size() < 2 || w[0] != u'\\') return;
    qint64 n = 0;
    switch (w[1].unicode()) {
    case '\'': {
        const QString r = decodeHexChar(w.mid(2));
        if (r.startsWith(u"<rtf>:"_s)) putBack(r.mid(6) + u' ');
        else putBack(r);
        break;
    }
    case 'b':
        if (w == u"\\b") {
            if (!isOpenCode(kBold, true)) appendPending(kBold, u"<b>"_s);
        } else if (w == u"\\bullet") {
            appendPending(kItem, u"<li>"_s);
        } else if (w == u"\\b0") {
            closing(kBold, false);
        }
        break;
    case 'c':
        if (w == u"\\cf0") {
            colour_.clear();
            fontCode_ = buildFontTag();
        } else if (w.startsWith(u"\\cf") && numericRest(w.mid(3), n)) {
            colourChange(n);
        }
        break;
    case 'f':
        if (w.startsWith(u"\\fs") && numericRest(w.mid(3), n)) {
            sizeChange(n);
        } else if (fontFaces_ && numericRest(w.mid(2), n)) {
            face_ = (n >= 0 && n < qint64(fonts_.size())) ? fonts_[size_t(n)] : QString();
            fontCode_ = buildFontTag();
        }
        break;
    case 'i':
        if (w == u"\\i") {
            if (!isOpenCode(kItalic, true)) appendPending(kItalic, u"<i>"_s);
        } else if (w == u"\\i0") {
            closing(kItalic, false);
        }
        break;
    case 'n':
        if (w == u"\\nosupersub") {
            closing(kSub, true);
            closing(kSup, true);
        }
        break;
    case 'p':
        if (w == u"\\par") {
            paragraphEnd();
        } else if (w == u"\\pard") {
            paragraphReset();
        } else if (w == u"\\plain") {
            killCodes(kAll, St::G);
            resetFontState();
        } else if (w == u"\\pnlvlblt") {
            if (!isPendingClose(kItem)) appendPending(kItem, u"<li>"_s);
        } else if (w == u"\\pntxta" || w == u"\\pntxtb") {
            skipNext_ = 1;
        } else if (w == u"\\pntext") {
            if (!isPendingClose(kItem)) {
                appendPending(kItem, u"<li>"_s);
                queueReopenBefore(u"</table>"_s);
                killCodes(kAll, St::None);
            }
        }
        break;
    case 'q':
        if (w == u"\\qc") alignment(u"center");
        else if (w == u"\\qr") alignment(u"right");
        break;
    case 's':
        if (w == u"\\strike") supersub(kStrike, u"<s>"_s);
        else if (w == u"\\strike0") closing(kStrike, false);
        else if (w == u"\\super") supersub(kSup, u"<sup>"_s);
        else if (w == u"\\sub") supersub(kSub, u"<sub>"_s);
        break;
    case 't':
        if (w == u"\\tab") putBack(u"\t"_s);
        break;
    case 'u':
        if (w == u"\\ul") {
            if (!isOpenCode(kUnder, true)) appendPending(kUnder, u"<u>"_s);
        } else if (w == u"\\ulnone") {
            closing(kUnder, false);
        } else if (w.startsWith(u"\\uc") && numericRest(w.mid(3), n)) {
            unicodeSkip_ = int(std::clamp<qint64>(n, 0, 8));
        } else if (numericRest(w.mid(2), n)) {
            unicodeChar(char16_t(n < 0 ? n + 65536 : n));
        }
        break;
    default:
        break;
    }
}

// One \uN as its character; a pair of halves is joined into one.
void Converter::unicodeChar(char16_t u)
{
    // The characters that stand in for it, for readers without \uN, are not shown.
    fallbackLeft_ = unicodeSkip_;
    skipFallback();
    if (QChar::isHighSurrogate(u)) {
        highHalf_ = u;
        return;
    }
    char32_t code = u;
    if (QChar::isLowSurrogate(u)) {
        if (!highHalf_) return;
        code = QChar::surrogateToUcs4(highHalf_, u);
    }
    highHalf_ = 0;
    if (code < 0x20 && code != '\t') return;
    switch (code) {
    case '&': putBack(u"&amp;"_s); break;
    case '<': putBack(u"&lt;"_s); break;
    case '>': putBack(u"&gt;"_s); break;
    case '\\': putBack(u"\\\\"_s); break;
    case '{': putBack(u"\\{"_s); break;
    case '}': putBack(u"\\}"_s); break;
    default: putBack(QString::fromUcs4(&code, 1));
    }
}

void Converter::skipFallback()
{
    for (; fallbackLeft_ > 0 && linePos_ < line_.size(); --fallbackLeft_) {
        const QChar c = line_[linePos_];
        const QStringView rest = QStringView(line_).sliced(linePos_);
        if (c == u'\\' && linePos_ + 3 < line_.size() && line_[linePos_ + 1] == u'\'') linePos_ += 4;
        // Markup characters of the text were escaped before reading: one character each.
        else if (rest.startsWith(u"&amp;")) linePos_ += 5;
        else if (rest.startsWith(u"&lt;") || rest.startsWith(u"&gt;")) linePos_ += 4;
        else if (c != u'\\' && c != u'{' && c != u'}') ++linePos_;
        else {
            fallbackLeft_ = 0; // a control word or a group ends them
            break;
        }
    }
}

void Converter::textRun(QStringView token)
{
    if (token.size() == 2 && token[0] == u'\\') token = token.mid(1);
    bool blank = true;
    for (QChar c : token)
        if (c != u' ') {
            blank = false;
            break;
        }
    if (blank) {
        if (atParaStart_) {
            // They begin their paragraph: written after its line break, with its first text.
            if (keepBlanks_) leadingBlanks_ += token;
            else
                for (qsizetype i = 0; i < token.size(); ++i) leadingBlanks_ += u"&nbsp;";
        } else {
            out_ += token;
        }
        return;
    }
    beforeText_ += closeKilledCodes();
    commitPendingCodes();
    if (paraPending_) {
        openingCodes_ = openPendingCodes();
        paraPending_ = false;
    } else {
        openingCodes_ = openPendingCodesUntil(kTable);
    }
    packCodeTable();
    out_ += beforeText_;
    out_ += pendingBreaks_;
    out_ += leadingBlanks_;
    out_ += openingCodes_;
    out_ += token;
    beforeText_.clear();
    pendingBreaks_.clear();
    leadingBlanks_.clear();
    openingCodes_.clear();
    atParaStart_ = false;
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
    if (n >= 1 && n < qint64(colours_.size())) colour_ = u'#' + colours_[size_t(n)];
    if (colour_ == u"#") return;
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
    sizeNumber_ = n;
    sizeText_ = QString::number(n);
    if (n == defaultSize_) sizeText_.clear();
    fontCode_ = buildFontTag();
}

void Converter::paragraphEnd()
{
    flushLeadingBlanks();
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

void Converter::paragraphReset()
{
    for (size_t i = 1; i < table_.size(); ++i)
        if (table_[i].state == St::PG || table_[i].state == St::G) table_[i].state = St::K;
    if (!listTable_ && isOpenCode(kItem, false)) {
        killCodes(kItem, St::None);
        removePending(kItem);
    }
    paraPending_ = true;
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

void Converter::dropPendingUntil(const QString &close)
{
    if (close.isEmpty() || !isPendingClose(close)) {
        pending_.clear();
        return;
    }
    size_t i = 0;
    while (i < pending_.size() && pending_[i].close != close) ++i;
    pending_.erase(pending_.begin(), pending_.begin() + qsizetype(i));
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

void Converter::activateCode(const QString &close)
{
    for (size_t i = 1; i < table_.size(); ++i)
        if (table_[i].close == close) table_[i].state = St::A;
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

QString Converter::openIfPending(Code &c)
{
    if (c.state == St::P) {
        c.state = St::A;
        return c.open;
    }
    if (c.state == St::PG) {
        c.state = St::G;
        return c.open;
    }
    return {};
}

QString Converter::openPendingCodes()
{
    QString r;
    for (size_t i = table_.size() - 1; i >= 1; --i)
        r += openIfPending(table_[i]);
    return r;
}

QString Converter::openPendingCodesUntil(const QString &stop)
{
    QString r;
    for (size_t i = 1; i < table_.size(); ++i) {
        if (table_[i].close == stop) break;
        r += openIfPending(table_[i]);
    }
    return r;
}

QString Converter::closeKilledCodes()
{
    if (fontCode_ != currentFontTag()) {
        killCodes(kFont, St::None);
        if (!fontCode_.isEmpty() && setPendingOpenCode(kFont, fontCode_) == 0) appendPending(kFont, fontCode_);
    } else if (!isPendingClose(kItem)) {
        activateCode(kFont);
    }
    size_t k = 0;
    for (size_t i = table_.size() - 1; i >= 1; --i)
        if (table_[i].state == St::K) {
            k = i;
            break;
        }
    if (k == 0) return {};
    QString r;
    for (size_t i = 1; i <= k; ++i) {
        r += table_[i].close;
        if (table_[i].close == kItem) r += lineBreak_;
    }
    for (size_t i = k; i >= 1; --i) {
        Code &c = table_[i];
        if (c.state == St::K) continue;
        if (!isPendingClose(c.close)) appendPending(c.close, c.open);
        c.state = St::K;
    }
    return r;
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

QString Converter::closeAllCodes() const
{
    QString r;
    for (size_t i = 1; i < table_.size(); ++i) r += table_[i].close;
    return r;
}

QString Converter::currentFontTag() const
{
    for (size_t i = table_.size() - 1; i >= 1; --i)
        if (table_[i].close == kFont) return table_[i].open;
    return {};
}

QString Converter::buildFontTag() const
{
    if (colour_.isEmpty() && sizeText_.isEmpty() && face_.isEmpty()) return {};
    QString t = u"<font"_s;
    if (!face_.isEmpty()) t += u" face=\""_s + escapeHtml(face_) + u'"';
    if (!colour_.isEmpty()) t += u" color=\""_s + colour_ + u'"';
    if (!sizeText_.isEmpty() && sizeText_.toInt() != defaultSize_) t += u" size="_s + sizeText_;
    t += u'>';
    return t;
}

void Converter::resetFontState()
{
    fontCode_.clear();
    alignCode_.clear();
    face_.clear();
    colour_.clear();
    sizeText_.clear();
    sizeNumber_ = 0;
}

} // namespace

QString RtfToHtml(const QString &rtf, const QString &options)
{
    Converter c;
    return c.run(rtf, options);
}

} // namespace Rtf2HTML
