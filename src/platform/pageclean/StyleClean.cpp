#include "platform/pageclean/StyleClean.h"

#include "platform/pageclean/Colour.h"
#include "platform/pageclean/PageClean.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <vector>

namespace zelto::pageclean {

namespace {

enum class Kind { Plain, Box, Indent, Size, FontSize, Spacing, LineHeight, Levels, Families, Font, Background, Colours };

// The properties Qt's reader applies, and how their numbers are bounded.
bool propertyKind(QStringView name, Kind &kind)
{
    struct Entry {
        const char16_t *name;
        Kind kind;
    };
    static const Entry entries[] = {
        {u"background", Kind::Background},   {u"background-color", Kind::Background},
        {u"background-image", Kind::Background},
        {u"border", Kind::Box},              {u"border-bottom", Kind::Box},        {u"border-bottom-style", Kind::Plain},
        {u"border-bottom-width", Kind::Box}, {u"border-collapse", Kind::Plain},    {u"border-color", Kind::Colours},
        {u"border-left", Kind::Box},         {u"border-left-style", Kind::Plain},  {u"border-left-width", Kind::Box},
        {u"border-right", Kind::Box},        {u"border-right-style", Kind::Plain}, {u"border-right-width", Kind::Box},
        {u"border-style", Kind::Plain},      {u"border-top", Kind::Box},           {u"border-top-style", Kind::Plain},
        {u"border-top-width", Kind::Box},    {u"border-width", Kind::Box},         {u"color", Kind::Colours},
        {u"float", Kind::Plain},             {u"font", Kind::Font},                {u"font-family", Kind::Families},
        {u"font-size", Kind::FontSize},      {u"font-style", Kind::Plain},         {u"font-variant", Kind::Plain},
        {u"font-weight", Kind::Plain},       {u"height", Kind::Size},              {u"letter-spacing", Kind::Spacing},
        {u"line-height", Kind::LineHeight},  {u"list-style", Kind::Plain},         {u"list-style-type", Kind::Plain},
        {u"margin", Kind::Box},              {u"margin-bottom", Kind::Box},        {u"margin-left", Kind::Box},
        {u"margin-right", Kind::Box},        {u"margin-top", Kind::Box},           {u"padding", Kind::Box},
        {u"padding-bottom", Kind::Box},      {u"padding-left", Kind::Box},         {u"padding-right", Kind::Box},
        {u"padding-top", Kind::Box},         {u"page-break-after", Kind::Plain},   {u"page-break-before", Kind::Plain},
        {u"text-align", Kind::Plain},        {u"text-decoration", Kind::Plain},    {u"text-indent", Kind::Indent},
        {u"text-transform", Kind::Plain},    {u"vertical-align", Kind::Plain},     {u"white-space", Kind::Plain},
        {u"width", Kind::Size},              {u"word-spacing", Kind::Spacing},     {u"-qt-block-indent", Kind::Levels},
        {u"-qt-list-indent", Kind::Levels},  {u"-qt-list-number-prefix", Kind::Plain},
        {u"-qt-list-number-suffix", Kind::Plain}, {u"-qt-paragraph-type", Kind::Plain},
    };
    for (const Entry &e : entries) {
        if (name == QStringView(e.name)) {
            kind = e.kind;
            return true;
        }
    }
    return false;
}

// CSS pixels in one unit; 0 for a unit that is no length.
double pixelsPer(QStringView unit)
{
    const QString u = unit.toString().toLower();
    if (u == u"px") return 1;
    if (u == u"pt") return 4.0 / 3;
    if (u == u"pc") return 16;
    if (u == u"in") return 96;
    if (u == u"cm") return 96 / 2.54;
    if (u == u"mm") return 96 / 25.4;
    if (u == u"q") return 96 / 101.6;
    if (u == u"em" || u == u"rem") return 16;
    if (u == u"ex" || u == u"ch") return 8;
    if (u == u"vw" || u == u"vmax") return 19.2;
    if (u == u"vh" || u == u"vmin") return 10.8;
    return 0;
}

struct Bounds {
    double maxPx = 0;       // a length, either sign when `negative`
    double maxPercent = 0;  // a percentage
    double maxNumber = 0;   // a number without unit: pixels unless `numberFactor` says otherwise
    bool negative = false;
};

Bounds boundsOf(Kind kind)
{
    switch (kind) {
    case Kind::Box: return {MaxBoxPx, 100, MaxBoxPx, true};
    case Kind::Indent: return {MaxIndentPx, 100, MaxIndentPx, true};
    case Kind::Size: return {MaxSizePx, 100, MaxSizePx, false};
    case Kind::FontSize: return {MaxFontPx, MaxFontPx / 16 * 100, MaxFontPx, false};
    case Kind::Spacing: return {MaxSpacingPx, 100, MaxSpacingPx, true};
    case Kind::LineHeight: return {MaxLineHeightPx, MaxLineHeightPx / 16 * 100, MaxLineHeightPx / 16, false};
    case Kind::Levels: return {MaxIndentLevels, 0, MaxIndentLevels, false};
    default: return {};
    }
}

QString number(double v)
{
    if (std::abs(v) < 1e-6)
        v = 0;
    return QString::number(v, 'g', 6);
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'#';
}

// Every number of a value, with its unit, within `b`; the arguments of a function (a colour's
// rgb()) are no lengths.
QString clampNumbers(QStringView value, const Bounds &b)
{
    QString out;
    out.reserve(value.size());
    qsizetype i = 0;
    const qsizetype n = value.size();
    int brackets = 0;
    while (i < n) {
        const QChar c = value[i];
        if (c == u'(')
            ++brackets;
        else if (c == u')' && brackets > 0)
            --brackets;
        const bool starts = brackets == 0 && (c.isDigit() || ((c == u'.' || c == u'-' || c == u'+') && i + 1 < n &&
                                              (value[i + 1].isDigit() || (value[i + 1] == u'.' && i + 2 < n && value[i + 2].isDigit())))) &&
                            (i == 0 || !isNameChar(value[i - 1]));
        if (!starts) {
            out += c;
            ++i;
            continue;
        }
        qsizetype k = i;
        if (value[k] == u'-' || value[k] == u'+')
            ++k;
        while (k < n && (value[k].isDigit() || value[k] == u'.'))
            ++k;
        if (k < n && (value[k] == u'e' || value[k] == u'E') && k + 1 < n && value[k + 1].isDigit()) {
            ++k;
            while (k < n && value[k].isDigit())
                ++k;
        }
        bool ok = false;
        double v = value.sliced(i, k - i).toDouble(&ok);
        qsizetype u = k;
        while (u < n && value[u].isLetter())
            ++u;
        const bool percent = u == k && u < n && value[u] == u'%';
        if (percent)
            ++u;
        const QStringView unit = value.sliced(k, u - k);
        if (!ok || !std::isfinite(v))
            v = 0;
        double max = b.maxNumber;
        if (percent)
            max = b.maxPercent;
        else if (!unit.isEmpty()) {
            const double px = pixelsPer(unit);
            max = px > 0 ? b.maxPx / px : std::numeric_limits<double>::max();
        }
        v = std::clamp(v, b.negative ? -max : 0.0, max);
        out += number(v);
        out += unit;
        i = u;
    }
    return out;
}

// A font size in pixels written in points (1px is 0.75pt): Qt draws a font sized in pixels in
// the pixels of the device it lays out for, so a view's zoom (a resolution) would leave such
// text as it is while everything around it grows.
QString inPoints(const QString &size)
{
    const QStringView s = QStringView(size).trimmed();
    const qsizetype blank = s.indexOf(u' ');
    const QStringView length = blank < 0 ? s : s.left(blank);
    if (!length.endsWith(u"px", Qt::CaseInsensitive))
        return size;
    bool ok = false;
    const double px = length.chopped(2).toDouble(&ok);
    if (!ok)
        return size;
    QString points = number(px * 0.75) + QLatin1String("pt");
    if (blank >= 0)
        points += s.sliced(blank);
    return points;
}

// Whether a face of this machine draws Latin text as letters. A symbol face named for text
// (icons, dingbats, Greek for Latin letters) draws its symbols, or takes each letter from
// another face and each blank from its own, a run Qt shapes apart at each: the view's font
// shows that text.
bool textFace(const QString &family)
{
    const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
    return systems.contains(QFontDatabase::Latin) && !systems.contains(QFontDatabase::Symbol);
}

// The text faces of this machine, looked up once.
const QSet<QString> &machineFamilies()
{
    static const QSet<QString> families = [] {
        QSet<QString> f;
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            for (const QString &family : QFontDatabase::families())
                if (textFace(family))
                    f.insert(family.toCaseFolded());
        return f;
    }();
    return families;
}

// The name of one of the faces mail names most, as written.
QString commonFaceName(const QString &folded)
{
    static const QHash<QString, QString> faces = [] {
        QHash<QString, QString> f;
        for (const char *name : {"Arial", "Arial Black", "Arial Narrow", "Helvetica", "Helvetica Neue", "Verdana", "Tahoma",
                                 "Calibri", "Cambria", "Candara", "Aptos", "Segoe UI", "Trebuchet MS", "Georgia", "Times",
                                 "Times New Roman", "Courier", "Courier New", "Consolas", "Lucida Console", "Lucida Sans Unicode",
                                 "Lucida Grande", "Garamond", "Book Antiqua", "Palatino Linotype", "Century Gothic",
                                 "Comic Sans MS", "Impact", "Franklin Gothic Medium", "Gill Sans MT", "MS Sans Serif",
                                 "MS Serif", "Microsoft Sans Serif", "Symbol", "Wingdings", "Monaco", "Menlo", "Roboto",
                                 "Open Sans"})
            f.insert(QString::fromLatin1(name).toCaseFolded(), QString::fromLatin1(name));
        return f;
    }();
    return faces.value(folded);
}

// The faces mail names most, which fontconfig gives a face of the same kind for (a fixed-pitch
// one for Courier New): each costs one search, once, however many pages name it. One it gives
// a symbol face for (Impact a face of dingbats, Symbol one of Greek letters) is left out.
QString commonFace(const QString &folded)
{
    static QMutex mutex;
    static QHash<QString, bool> shown;
    const QString name = commonFaceName(folded);
    if (name.isEmpty() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return name;
    const QMutexLocker lock(&mutex);
    auto it = shown.constFind(folded);
    if (it == shown.cend())
        it = shown.insert(folded, textFace(QFontInfo(QFont(name)).family()));
    return *it ? name : QString();
}

bool oneOf(const QString &name, std::initializer_list<const char16_t *> names)
{
    for (const char16_t *n : names)
        if (name == QStringView(n))
            return true;
    return false;
}

// The value's parts separated by `sep` outside quotes and brackets.
QList<QStringView> splitTop(QStringView value, QChar sep)
{
    QList<QStringView> parts;
    int depth = 0;
    QChar quote;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(' || c == u'[') {
            ++depth;
        } else if ((c == u')' || c == u']') && depth > 0) {
            --depth;
        } else if (c == sep && depth == 0) {
            parts << value.sliced(start, i - start);
            start = i + 1;
        }
    }
    parts << value.sliced(start);
    return parts;
}

// A colour read from `written` as a style sheet gives it to Qt: as written where Qt's reader of
// style sheets reads that form as CSS does (a name, #rgb, #rrggbb, rgb() of three whole
// numbers with commas), else in the form it reads.
QString sheetColour(QStringView written, const QColor &colour)
{
    static const QRegularExpression plain(QStringLiteral(
        "^(?:[A-Za-z]+|#[0-9A-Fa-f]{3}|#[0-9A-Fa-f]{6}|rgb\\(\\s*\\d{1,3}\\s*,\\s*\\d{1,3}\\s*,\\s*\\d{1,3}\\s*\\))$"));
    written = written.trimmed();
    if (colour.alpha() != 255 || !plain.match(written.toString()).hasMatch())
        return QtColour(colour);
    if (written.startsWith(u"rgb")) // Qt reads no channel past 255
        for (QStringView n : written.sliced(4).chopped(1).split(u','))
            if (n.trimmed().toInt() > 255)
                return QtColour(colour);
    return written.toString();
}

// The colour a background value paints as Qt reads it; empty when it names none. Its picture
// is left out: the views draw pictures in the page's flow only, and Qt paints a background
// picture in place of the colour (one the views refuse as its grey placeholder, tiled), so no
// picture is drawn behind text and the colour stays, as where remote pictures are blocked. A
// gradient, which Qt's reader does not draw, paints its first colour.
QString backgroundColour(QStringView value)
{
    // What lets all behind it show is not written: Qt would paint it over the background an
    // inline element around gives its text.
    const CssColour c = ReadBackground(value);
    if (!c.isColour() || c.colour.alpha() == 0)
        return {};
    return value.contains(u"gradient", Qt::CaseInsensitive) ? QtColour(c.colour) : sheetColour(value, c.colour);
}

// Each colour of a value (a border's, its sides') as Qt reads it: Qt paints a colour it cannot
// read black. Empty when one is not a colour CSS reads.
QString qtColours(QStringView value)
{
    QStringList out;
    for (QStringView token : splitTop(value.trimmed(), u' ')) {
        token = token.trimmed();
        if (token.isEmpty())
            continue;
        const CssColour c = ReadCssColour(token);
        if (!c.isColour())
            return {};
        out << sheetColour(token, c.colour);
    }
    return out.join(u' ');
}

// A border's shorthand with its colour as Qt reads it; the colour left out where CSS reads none
// (a custom property's), as a browser would draw the text's.
QString borderColours(const QString &value)
{
    QStringList out;
    for (QStringView token : splitTop(value, u' ')) {
        token = token.trimmed();
        if (token.startsWith(u'#') || token.contains(u'(')) {
            if (const CssColour c = ReadCssColour(token); c.isColour())
                out << sheetColour(token, c.colour);
        } else if (!token.isEmpty()) {
            out << token.toString();
        }
    }
    return out.join(u' ');
}

QString cleanFont(QStringView value)
{
    // style, variant and weight words, then the size ("12px" or "12px/1.4"), then the families.
    QString style, variant, weight, size, lineHeight;
    const QList<QStringView> words = splitTop(value.trimmed(), u' ');
    qsizetype at = 0;
    qsizetype consumed = 0;
    for (; at < words.size(); ++at) {
        const QStringView w = words[at];
        consumed += w.size() + 1;
        if (w.isEmpty())
            continue;
        const QString lw = w.toString().toLower();
        if (lw == u"italic" || lw == u"oblique") {
            style = lw;
        } else if (lw == u"small-caps") {
            variant = lw;
        } else if (lw == u"bold" || lw == u"bolder" || lw == u"lighter" ||
                   (lw.size() == 3 && lw[0].isDigit() && lw.endsWith(u"00"))) {
            weight = lw;
        } else if (lw == u"normal") {
        } else if (w[0].isDigit() || w[0] == u'.' ||
                   oneOf(lw, {u"xx-small", u"x-small", u"small", u"medium", u"large", u"x-large", u"xx-large",
                              u"smaller", u"larger"})) {
            const qsizetype slash = w.indexOf(u'/');
            size = inPoints(clampNumbers(slash < 0 ? w : w.left(slash), boundsOf(Kind::FontSize)));
            if (slash >= 0)
                lineHeight = clampNumbers(w.mid(slash + 1), boundsOf(Kind::LineHeight));
            ++at;
            break;
        } else {
            return {}; // a system font word or no font at all
        }
    }
    if (size.isEmpty())
        return {};
    QStringList rest;
    for (; at < words.size(); ++at)
        rest << words[at].toString();
    QString joined = rest.join(QLatin1Char(' ')).trimmed();
    if (joined.startsWith(u'/')) {
        // "12px / 1.4 Arial"
        joined = joined.mid(1).trimmed();
        const qsizetype space = joined.indexOf(u' ');
        lineHeight = clampNumbers(joined.left(space < 0 ? joined.size() : space), boundsOf(Kind::LineHeight));
        joined = space < 0 ? QString() : joined.mid(space + 1);
    }
    QStringList out;
    if (!style.isEmpty())
        out << QStringLiteral("font-style: ") + style;
    if (!variant.isEmpty())
        out << QStringLiteral("font-variant: ") + variant;
    if (!weight.isEmpty())
        out << QStringLiteral("font-weight: ") + weight;
    out << QStringLiteral("font-size: ") + size;
    if (!lineHeight.isEmpty())
        out << QStringLiteral("line-height: ") + lineHeight;
    const QString families = CleanFamilies(joined);
    if (!families.isEmpty())
        out << QStringLiteral("font-family: ") + families;
    return out.join(QStringLiteral("; "));
}

} // namespace

QString CleanLength(QStringView value, double maxPx)
{
    value = value.trimmed();
    qsizetype k = 0;
    while (k < value.size() && (value[k].isDigit() || value[k] == u'.'))
        ++k;
    bool ok = false;
    double v = value.left(k).toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return {};
    const QStringView rest = value.mid(k).trimmed();
    if (rest.startsWith(u'%'))
        return number(std::clamp(v, 0.0, 100.0)) + QLatin1Char('%');
    return number(std::clamp(std::round(v), 0.0, maxPx));
}

QString CleanCount(QStringView value, int low, int high)
{
    value = value.trimmed();
    qsizetype k = 0;
    while (k < value.size() && value[k].isDigit())
        ++k;
    if (k == 0)
        return {};
    bool ok = false;
    const qlonglong v = value.left(std::min<qsizetype>(k, 9)).toLongLong(&ok);
    if (!ok)
        return {};
    return QString::number(std::clamp<qlonglong>(k > 9 ? high : v, low, high));
}

QString CleanFamilies(QStringView families, bool quoted)
{
    QStringList kept;
    for (QStringView part : splitTop(families, u',')) {
        part = part.trimmed();
        if (part.size() >= 2 && (part.front() == u'"' || part.front() == u'\'') && part.back() == part.front())
            part = part.sliced(1, part.size() - 2).trimmed();
        if (part.isEmpty() || part.contains(u'"') || part.contains(u'\'') || part.contains(u'\\') || part.contains(u'<'))
            continue;
        const QString name = part.toString().simplified();
        const QString folded = name.toCaseFolded();
        QString chosen;
        if (oneOf(folded, {u"serif", u"sans-serif", u"monospace"}))
            chosen = folded;
        else if (machineFamilies().contains(folded))
            chosen = name;
        else
            chosen = commonFace(folded);
        if (chosen.isEmpty())
            continue;
        const QString written = quoted && chosen.contains(u' ') ? QLatin1Char('\'') + chosen + QLatin1Char('\'') : chosen;
        if (!kept.contains(written))
            kept << written;
        if (kept.size() == 4)
            break;
    }
    return kept.join(QStringLiteral(", "));
}

QString CleanDeclarations(QStringView declarations)
{
    QStringList out;
    for (QStringView d : splitTop(declarations, u';')) {
        const qsizetype colon = d.indexOf(u':');
        if (colon <= 0)
            continue;
        const QString name = d.left(colon).trimmed().toString().toLower();
        QStringView value = d.mid(colon + 1).trimmed();
        Kind kind;
        if (value.isEmpty() || !propertyKind(name, kind))
            continue;
        // Nothing that would end the attribute or sheet it is written in.
        if (value.contains(u'<') || value.contains(u'{') || value.contains(u'}') || value.contains(u'\\'))
            continue;
        QString written;
        switch (kind) {
        case Kind::Plain:
            written = value.toString();
            break;
        case Kind::Families:
            written = CleanFamilies(value);
            break;
        case Kind::Font:
            if (const QString longhands = cleanFont(value); !longhands.isEmpty())
                out << longhands;
            continue;
        case Kind::FontSize:
            written = inPoints(clampNumbers(value, boundsOf(kind)));
            break;
        case Kind::Background:
        case Kind::Colours: {
            // Read without its importance, which is written again after the colour.
            QStringView colour = value;
            QString important;
            if (const qsizetype mark = colour.lastIndexOf(u'!');
                mark >= 0 && colour.sliced(mark + 1).trimmed().compare(u"important", Qt::CaseInsensitive) == 0) {
                colour = colour.left(mark).trimmed();
                important = QStringLiteral(" !important");
            }
            written = kind == Kind::Colours ? qtColours(colour) : backgroundColour(colour);
            if (!written.isEmpty())
                out << (kind == Kind::Colours ? name : QStringLiteral("background-color")) + QStringLiteral(": ") + written +
                           important;
            continue;
        }
        default:
            written = clampNumbers(value, boundsOf(kind));
            if (name.startsWith(u"border"))
                written = borderColours(written);
            break;
        }
        if (!written.isEmpty())
            out << name + QStringLiteral(": ") + written;
    }
    return out.join(QStringLiteral("; "));
}

namespace {

// The blocks of a sheet read a character at a time, quotes passed.
struct Blocks {
    int depth = 0;
    QChar quote;

    // Reads `c`; whether it closes the outermost block.
    bool closes(QChar c)
    {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}' && depth > 0) {
            return --depth == 0;
        }
        return false;
    }
};

// Where the block opened at `open` ('{') closes, or the end; quotes and nested blocks passed.
qsizetype blockEnd(QStringView s, qsizetype open)
{
    Blocks blocks;
    for (qsizetype i = open; i < s.size(); ++i)
        if (blocks.closes(s[i]))
            return i;
    return s.size();
}

// The first of `stops` at or after `from` outside quotes, or the end.
qsizetype nextOf(QStringView s, qsizetype from, QStringView stops)
{
    QChar quote;
    for (qsizetype i = from; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (stops.contains(c)) {
            return i;
        }
    }
    return s.size();
}

// What a comment of a sheet is read as: nothing in a selector, a blank elsewhere (rulesOf).
constexpr QChar CommentMark(0xFFFF);

// A sheet read with each comment as one CommentMark (none inside a string), and HTML's comment
// marks, which CSS passes over, left out; given in pieces, the sheet is never held twice.
class CommentsRead {
public:
    explicit CommentsRead(qsizetype size) { out_.reserve(size); }

    // The sheet's next piece; `last` for its end.
    void feed(QStringView piece, bool last)
    {
        carry_ += piece;
        const QStringView s = carry_;
        // What a mark of three characters more may need is kept for the next piece.
        const qsizetype end = last ? s.size() : s.size() - 3;
        qsizetype i = 0;
        while (i < end) {
            const QChar c = s[i];
            if (comment_) {
                if (c == u'*' && i + 1 < s.size() && s[i + 1] == u'/') {
                    comment_ = false;
                    ++i;
                }
                ++i;
            } else if (!quote_.isNull()) {
                if (c == quote_)
                    quote_ = QChar();
                out_ += c == CommentMark ? QChar(QChar::ReplacementCharacter) : c;
                ++i;
            } else if (c == u'/' && i + 1 < s.size() && s[i + 1] == u'*') {
                comment_ = true;
                out_ += CommentMark;
                i += 2;
            } else if (s.sliced(i).startsWith(u"<!--")) {
                i += 4;
            } else if (s.sliced(i).startsWith(u"-->")) {
                i += 3;
            } else {
                if (c == u'"' || c == u'\'')
                    quote_ = c;
                out_ += c == CommentMark ? QChar(QChar::ReplacementCharacter) : c;
                ++i;
            }
        }
        carry_ = s.sliced(std::min(i, s.size())).toString();
    }

    QString take() { return std::move(out_); }
    // What is read so far, which the reader may take from the front.
    QString &text() { return out_; }

private:
    QString out_, carry_;
    QChar quote_;
    bool comment_ = false;
};

QString withoutComments(QStringView sheet)
{
    CommentsRead read(sheet.size());
    constexpr qsizetype Piece = 64 * 1024;
    for (qsizetype at = 0; at < sheet.size() && !CleaningStopped(); at += Piece)
        read.feed(sheet.sliced(at, std::min(Piece, sheet.size() - at)), at + Piece >= sheet.size());
    if (sheet.isEmpty())
        read.feed({}, true);
    return CleaningStopped() ? QString() : read.take();
}

// A character no selector holds: one that stands for a comment between two names (CSS reads
// two names there, which no selector is) makes the rule void.
constexpr QChar VoidMark(0x0001);

bool isIdentChar(QChar c);

// A selector's text with its comments read: left out, or VoidMark between two names.
QString selectorsRead(QStringView prelude)
{
    QString out;
    out.reserve(prelude.size());
    for (qsizetype i = 0; i < prelude.size(); ++i) {
        if (prelude[i] != CommentMark) {
            out += prelude[i];
            continue;
        }
        qsizetype next = i;
        while (next < prelude.size() && prelude[next] == CommentMark)
            ++next;
        if (!out.isEmpty() && next < prelude.size() && isIdentChar(out.back()) && isIdentChar(prelude[next]))
            out += VoidMark;
        i = next - 1;
    }
    return out;
}

// Declarations or media queries with their comments read as blanks.
QString blanksRead(QStringView text)
{
    QString out = text.toString();
    out.replace(CommentMark, QLatin1Char(' '));
    return out;
}

// The compound selectors of a selector ("td .x > p" has three), the last one first; none when
// it is no selector Qt reads.
QList<QStringView> compounds(QStringView selector)
{
    QList<QStringView> parts;
    for (QStringView part : splitTop(selector.trimmed(), u' '))
        for (QStringView piece : splitTop(part, u'>'))
            for (QStringView p2 : splitTop(piece, u'+'))
                for (QStringView p3 : splitTop(p2, u'~'))
                    if (!p3.trimmed().isEmpty())
                        parts.prepend(p3.trimmed());
    return parts;
}

bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_';
}

// The element name, ids, classes and attribute tests a compound selector names ("td.x#y[z]").
struct Compound {
    QString name;
    QStringList ids, classes;
    qint64 attributes = 0;
};

Compound compoundOf(QStringView s)
{
    Compound c;
    qsizetype i = 0;
    while (i < s.size() && isIdentChar(s[i]))
        ++i;
    c.name = s.left(i).toString().toLower();
    while (i < s.size()) {
        const QChar kind = s[i++];
        if (kind == u'[' || kind == u'(') {
            // An attribute's test, or a pseudo-class's argument, passed whole.
            if (kind == u'[')
                ++c.attributes;
            i = nextOf(s, i, kind == u'[' ? u"]" : u")") + 1;
            continue;
        }
        qsizetype end = i;
        while (end < s.size() && isIdentChar(s[end]))
            ++end;
        if (kind == u'#')
            c.ids << s.sliced(i, end - i).toString();
        else if (kind == u'.')
            c.classes << s.sliced(i, end - i).toString();
        i = std::max(end, i);
    }
    return c;
}

} // namespace

// A selector matched through more ancestors than this is dropped.
constexpr int MaxCompounds = 4;

void PageElements::add(QStringView name, QStringView classes, QStringView id, int depth, qint64 before,
                       qint64 attributeChars)
{
    const qint64 classSteps = classes.size() / BytesAStep;
    const qint64 attributeSteps = std::max<qint64>(attributeChars, classes.size()) / BytesAStep;
    const auto tally = [=](Tally &t) {
        ++t.count;
        t.depths += depth;
        t.siblings += before;
        t.mostBefore = std::max(t.mostBefore, before);
        t.classSteps += classSteps;
        t.attributeSteps += attributeSteps;
    };
    tally(all_);
    tally(names_[name.toString()]);
    for (QStringView c : classes.split(u' ', Qt::SkipEmptyParts))
        tally(classes_[c.toString()]);
    if (!id.isEmpty())
        tally(ids_[id.toString()]);
}

PageElements::Tally PageElements::triedTally(QStringView lastPart, bool byClass) const
{
    // Qt tries the selector on the elements of its id, else of its name, else on every one.
    const Compound last = compoundOf(lastPart);
    if (!last.ids.isEmpty())
        return ids_.value(last.ids.first());
    if (byClass && !last.classes.isEmpty()) {
        Tally fewest = classes_.value(last.classes.first());
        for (const QString &c : last.classes)
            if (const Tally t = classes_.value(c); t.count < fewest.count)
                fewest = t;
        return fewest;
    }
    if (!last.name.isEmpty())
        return names_.value(last.name);
    return all_;
}

qint64 PageElements::ofClass(const QString &name) const
{
    return classes_.value(name).count;
}

qint64 PageElements::mayMatch(QStringView selector) const
{
    const QList<QStringView> parts = compounds(selector);
    if (parts.isEmpty())
        return 0;
    const Compound last = compoundOf(parts.first());
    qint64 most = triedTally(parts.first()).count;
    for (const QString &c : last.classes)
        most = std::min(most, classes_.value(c).count);
    return most;
}

namespace {

constexpr qint64 MostSteps = qint64(1) << 50;

// The steps of comparing what a compound names past its element's name on `met` elements,
// whose class and other attributes take `classSteps` and `attributeSteps` to read (summed): a
// step for each class or attribute past the first on each, and the reading of the attribute
// each compares. Qt reads the class attribute again for each class; the cascade once, into
// the element's words (`byClass`).
qint64 compareSteps(const Compound &c, qint64 met, qint64 classSteps, qint64 attributeSteps, bool byClass)
{
    const double classes = double(c.classes.size());
    const double tests = classes + double(c.ids.size()) + double(c.attributes);
    const double steps = double(met) * std::max(0.0, tests - 1) +
                         (byClass ? std::min(classes, 1.0) : classes) * double(classSteps) +
                         double(c.attributes) * double(attributeSteps);
    return qint64(std::min(steps, double(MostSteps)));
}

} // namespace

qint64 PageElements::price(QStringView selector, bool byClass) const
{
    const QList<QStringView> parts = compounds(selector);
    if (parts.isEmpty())
        return 0;
    const Tally tried = triedTally(parts.first(), byClass);
    const Compound last = compoundOf(parts.first());
    const qint64 triedSteps = tried.count + compareSteps(last, tried.count, tried.classSteps, tried.attributeSteps, byClass);
    if (parts.size() == 1)
        return std::max<qint64>(triedSteps, 1);
    // Then walks up from each element the last part matches: at most those of its rarest name.
    Tally walked = tried;
    for (const QString &c : last.classes) {
        const Tally &t = classes_.value(c);
        walked.depths = std::min(walked.depths, t.depths);
        walked.siblings = std::min(walked.siblings, t.siblings);
    }
    // A sibling combinator walks the siblings before each element, each step a search among
    // them; a further one does so again from each sibling met.
    int combinators = 0;
    for (qsizetype i = 0; i < selector.size(); ++i)
        if ((selector[i] == u'+' || selector[i] == u'~') && (i + 1 == selector.size() || selector[i + 1] != u'='))
            ++combinators;
    qint64 siblingSteps = combinators > 0 ? walked.siblings : 0;
    for (int k = 1; k < combinators && siblingSteps < MostSteps; ++k)
        siblingSteps = std::min(MostSteps, siblingSteps * std::max<qint64>(tried.mostBefore, 1));
    // Each element met on the way is tried against a part before: its classes and attributes
    // compared, as on an average element of the page.
    const qint64 met = std::min(MostSteps, walked.depths + siblingSteps);
    const double share = all_.count > 0 ? double(met) / double(all_.count) : 0;
    qint64 along = 0;
    for (qsizetype i = 1; i < parts.size(); ++i)
        along = std::max(along, compareSteps(compoundOf(parts[i]), met, qint64(share * double(all_.classSteps)),
                                             qint64(share * double(all_.attributeSteps)), byClass));
    return std::max<qint64>(std::min(MostSteps, triedSteps + met + along), 1);
}

namespace {

// The screen mail is read on, as media queries ask about it: a desktop window.
constexpr double ScreenWidth = 1280;
constexpr double ScreenHeight = 800;

Holds both(Holds a, Holds b)
{
    if (a == Holds::No || b == Holds::No)
        return Holds::No;
    return a == Holds::Yes && b == Holds::Yes ? Holds::Yes : Holds::Unknown;
}

Holds either(Holds a, Holds b)
{
    if (a == Holds::Yes || b == Holds::Yes)
        return Holds::Yes;
    return a == Holds::No && b == Holds::No ? Holds::No : Holds::Unknown;
}

Holds negated(Holds a)
{
    return a == Holds::Unknown ? a : a == Holds::Yes ? Holds::No : Holds::Yes;
}

Holds holdsIf(bool b)
{
    return b ? Holds::Yes : Holds::No;
}

// A media query list read as words, brackets and signs.
class MediaReader {
public:
    explicit MediaReader(QStringView text)
    {
        qsizetype i = 0;
        int depth = 0;
        while (i < text.size()) {
            const QChar c = text[i];
            if (c.isSpace()) {
                ++i;
            } else if (c == u'(' || c == u')' || c == u',' || c == u':' || c == u'/' || c == u'=') {
                if (c == u'(')
                    deepest_ = std::max(deepest_, ++depth);
                else if (c == u')')
                    depth = std::max(0, depth - 1);
                words_ << QString(c);
                ++i;
            } else if (c == u'<' || c == u'>') {
                const bool equal = i + 1 < text.size() && text[i + 1] == u'=';
                words_ << text.sliced(i, equal ? 2 : 1).toString();
                i += equal ? 2 : 1;
            } else {
                qsizetype k = i;
                while (k < text.size() && !text[k].isSpace() && !QStringView(u"(),:/=<>").contains(text[k]))
                    ++k;
                words_ << text.sliced(i, k - i).toString().toLower();
                i = k;
            }
        }
    }

    // The list: it holds when one of its queries does; a query that cannot be read holds
    // for no screen, as browsers read it.
    Holds list()
    {
        // Each bracket is read a step deeper.
        if (deepest_ > MaxBrackets)
            return Holds::Unknown;
        Holds any = Holds::No;
        while (at_ < words_.size()) {
            const qsizetype start = at_;
            Holds q = query();
            if (at_ < words_.size() && words_[at_] != u",")
                q = Holds::No;
            while (at_ < words_.size() && words_[at_] != u",")
                ++at_;
            any = either(any, q);
            ++at_;
            if (at_ == start)
                break;
        }
        return any;
    }

private:
    QString peek(qsizetype ahead = 0) const { return words_.value(at_ + ahead); }
    QString next() { return words_.value(at_++); }

    Holds query()
    {
        if (peek() == u"(" || (peek() == u"not" && peek(1) == u"("))
            return condition();
        bool negate = false;
        if (peek() == u"not") {
            negate = true;
            ++at_;
        } else if (peek() == u"only") {
            ++at_;
        }
        const QString type = next();
        Holds h = holdsIf(type == u"all" || type == u"screen");
        if (type.isEmpty() || type == u"(" || type == u"and" || type == u"or")
            return Holds::No;
        if (peek() == u"and") {
            ++at_;
            h = both(h, conjunction());
        }
        return negate ? negated(h) : h;
    }

    Holds conjunction()
    {
        Holds h = inBrackets();
        while (peek() == u"and") {
            ++at_;
            h = both(h, inBrackets());
        }
        return h;
    }

    Holds condition()
    {
        if (peek() == u"not") {
            ++at_;
            return negated(inBrackets());
        }
        Holds h = inBrackets();
        const QString joint = peek();
        while (peek() == joint && (joint == u"and" || joint == u"or")) {
            ++at_;
            const Holds more = inBrackets();
            h = joint == u"and" ? both(h, more) : either(h, more);
        }
        return h;
    }

    Holds inBrackets()
    {
        if (next() != u"(")
            return Holds::No;
        Holds h;
        if (peek() == u"(" || peek() == u"not")
            h = condition();
        else
            h = feature();
        if (next() != u")")
            return Holds::No;
        return h;
    }

    // Up to the bracket that closes the feature: its words.
    QStringList featureWords()
    {
        QStringList w;
        int depth = 0;
        while (at_ < words_.size() && (depth > 0 || peek() != u")")) {
            if (peek() == u"(")
                ++depth;
            else if (peek() == u")")
                --depth;
            w << next();
        }
        return w;
    }

    Holds feature()
    {
        QStringList w = featureWords();
        if (w.isEmpty())
            return Holds::No;
        // A range: "width >= 600px", "400px < width <= 700px".
        const auto isSign = [](const QString &s) { return s == u"<" || s == u"<=" || s == u">" || s == u">=" || s == u"="; };
        if (std::any_of(w.cbegin(), w.cend(), isSign)) {
            QStringList parts;
            QString value;
            for (const QString &x : w) {
                if (isSign(x)) {
                    parts << value << x;
                    value.clear();
                } else {
                    value += x;
                }
            }
            parts << value;
            if (parts.size() == 3)
                return isName(parts[0]) ? compare(parts[0], parts[1], parts[2]) : compare(parts[2], mirrored(parts[1]), parts[0]);
            if (parts.size() == 5)
                return both(compare(parts[2], mirrored(parts[1]), parts[0]), compare(parts[2], parts[3], parts[4]));
            return Holds::No;
        }
        const QString name = w[0];
        if (w.size() == 1)
            return boolean(name);
        if (w[1] != u":")
            return Holds::No;
        const QString value = w.mid(2).join(QString());
        if (name.startsWith(u"min-"))
            return compare(name.mid(4), u">="_qs, value);
        if (name.startsWith(u"max-"))
            return compare(name.mid(4), u"<="_qs, value);
        if (name.startsWith(u"-webkit-min-"))
            return compare(u"-webkit-"_qs + name.mid(12), u">="_qs, value);
        if (name.startsWith(u"-webkit-max-"))
            return compare(u"-webkit-"_qs + name.mid(12), u"<="_qs, value);
        if (name.startsWith(u"min--moz-"))
            return compare(name.mid(9), u">="_qs, value);
        if (name.startsWith(u"max--moz-"))
            return compare(name.mid(9), u"<="_qs, value);
        return compare(name, u"="_qs, value);
    }

    static QString mirrored(const QString &sign)
    {
        if (sign == u"<")
            return u">"_qs;
        if (sign == u"<=")
            return u">="_qs;
        if (sign == u">")
            return u"<"_qs;
        if (sign == u">=")
            return u"<="_qs;
        return sign;
    }

    static bool isName(const QString &s) { return !s.isEmpty() && (s[0].isLetter() || s[0] == u'-') && !s[0].isDigit(); }

    // The screen's value of a feature of numbers, in its unit; false for any other feature.
    static bool number(const QString &name, double &v, const QString &value, double &given)
    {
        if (name == u"width" || name == u"device-width" || name == u"height" || name == u"device-height") {
            v = name.endsWith(u"width") ? ScreenWidth : ScreenHeight;
            return PixelsOf(value, given);
        }
        if (name == u"aspect-ratio" || name == u"device-aspect-ratio") {
            v = ScreenWidth / ScreenHeight;
            const qsizetype slash = value.indexOf(u'/');
            bool ok1 = false, ok2 = true;
            const double a = value.left(slash < 0 ? value.size() : slash).toDouble(&ok1);
            const double b = slash < 0 ? 1 : value.mid(slash + 1).toDouble(&ok2);
            given = ok1 && ok2 && b != 0 ? a / b : 0;
            return ok1 && ok2 && b != 0;
        }
        if (name == u"-webkit-device-pixel-ratio" || name == u"device-pixel-ratio") {
            v = 1;
            bool ok = false;
            given = value.toDouble(&ok);
            return ok;
        }
        if (name == u"resolution") {
            v = 96; // dots per inch
            static const std::pair<const char16_t *, double> units[] = {{u"dppx", 96}, {u"dpcm", 2.54}, {u"dpi", 1}, {u"x", 96}};
            for (const auto &[unit, per] : units) {
                if (value.endsWith(QStringView(unit))) {
                    bool ok = false;
                    given = value.chopped(int(std::char_traits<char16_t>::length(unit))).toDouble(&ok) * per;
                    return ok;
                }
            }
            return false;
        }
        if (name == u"color" || name == u"monochrome" || name == u"color-index" || name == u"grid") {
            v = name == u"color" ? 8 : 0;
            bool ok = false;
            given = value.toDouble(&ok);
            return ok;
        }
        return false;
    }

    static Holds compare(const QString &name, const QString &sign, const QString &value)
    {
        double v = 0, given = 0;
        if (number(name, v, value, given)) {
            constexpr double e = 1e-9;
            if (sign == u"=")
                return holdsIf(std::abs(v - given) < e);
            if (sign == u"<")
                return holdsIf(v < given - e);
            if (sign == u"<=")
                return holdsIf(v <= given + e);
            if (sign == u">")
                return holdsIf(v > given + e);
            if (sign == u">=")
                return holdsIf(v >= given - e);
            return Holds::No;
        }
        if (sign != u"=")
            return Holds::Unknown;
        // Features of words: the screen's value of each.
        static const QHash<QString, QStringList> words = {
            {u"orientation"_qs, {u"landscape"_qs}},
            {u"hover"_qs, {u"hover"_qs}},
            {u"any-hover"_qs, {u"hover"_qs}},
            {u"pointer"_qs, {u"fine"_qs}},
            {u"any-pointer"_qs, {u"fine"_qs}},
            {u"prefers-color-scheme"_qs, {u"light"_qs}},
            {u"prefers-reduced-motion"_qs, {u"no-preference"_qs}},
            {u"prefers-contrast"_qs, {u"no-preference"_qs}},
            {u"prefers-reduced-transparency"_qs, {u"no-preference"_qs}},
            {u"forced-colors"_qs, {u"none"_qs}},
            {u"inverted-colors"_qs, {u"none"_qs}},
            {u"scripting"_qs, {u"none"_qs}},
            {u"display-mode"_qs, {u"browser"_qs}},
            {u"color-gamut"_qs, {u"srgb"_qs}},
            {u"dynamic-range"_qs, {u"standard"_qs}},
            {u"update"_qs, {u"fast"_qs}},
            {u"overflow-block"_qs, {u"scroll"_qs}},
            {u"overflow-inline"_qs, {u"scroll"_qs}},
        };
        const auto known = words.constFind(name);
        if (known == words.cend())
            return Holds::Unknown;
        return holdsIf(known->contains(value));
    }

    static Holds boolean(const QString &name)
    {
        static const QSet<QString> yes = {u"width"_qs, u"height"_qs, u"device-width"_qs, u"device-height"_qs,
                                          u"aspect-ratio"_qs, u"orientation"_qs, u"hover"_qs, u"any-hover"_qs,
                                          u"pointer"_qs, u"any-pointer"_qs, u"color"_qs, u"resolution"_qs,
                                          u"update"_qs, u"prefers-color-scheme"_qs};
        static const QSet<QString> no = {u"monochrome"_qs, u"grid"_qs, u"color-index"_qs, u"forced-colors"_qs,
                                         u"inverted-colors"_qs, u"prefers-reduced-motion"_qs, u"prefers-contrast"_qs,
                                         u"scripting"_qs};
        if (yes.contains(name))
            return Holds::Yes;
        if (no.contains(name))
            return Holds::No;
        return Holds::Unknown;
    }

    QStringList words_;
    qsizetype at_ = 0;
    int deepest_ = 0; // the brackets' deepest nesting
};

} // namespace

Holds MediaHolds(QStringView queries)
{
    if (queries.trimmed().isEmpty())
        return Holds::Yes;
    return MediaReader(queries).list();
}

namespace {

struct Rule {
    QStringList selectors;
    QString declarations;
};

// The rules Qt applies, cleaned, in order.
QList<Rule> rulesOf(const std::vector<SheetRule> &sheetRules)
{
    QList<Rule> rules;
    for (const SheetRule &r : sheetRules) {
        const QStringView prelude = r.selectors;
        if (prelude.contains(u'<') || prelude.contains(u'\\') || prelude.contains(VoidMark))
            continue;
        Rule rule;
        rule.declarations = CleanDeclarations(r.declarations);
        if (rule.declarations.isEmpty())
            continue;
        for (QStringView s : splitTop(prelude, u',')) {
            const qsizetype parts = compounds(s).size();
            if (parts > 0 && parts <= MaxCompounds)
                rule.selectors << s.trimmed().toString().simplified();
        }
        if (!rule.selectors.isEmpty())
            rules << rule;
    }
    return rules;
}

// A sheet's rules, under what holds around it, in one pass: the blocks of rules open (under
// media queries and conditions) are kept on a stack, so that blocks nested to any depth, or
// never closed, cost the sheet's length.
void eachRuleOf(QStringView sheet, Holds around, const RuleVisitor &visit)
{
    // What holds in each block of rules open, the innermost last.
    std::vector<Holds> open;
    qsizetype i = 0;
    while (i < sheet.size() && !CleaningStopped()) {
        while (i < sheet.size() && (sheet[i].isSpace() || sheet[i] == CommentMark))
            ++i;
        if (i >= sheet.size())
            break;
        const Holds holds = open.empty() ? around : open.back();
        // Within a block of rules, its end ends the prelude read so far: that is no rule.
        const bool at = sheet[i] == u'@';
        const qsizetype stop = nextOf(sheet, i, open.empty() ? (at ? u"{;" : u"{") : (at ? u"{;}" : u"{}"));
        if (stop >= sheet.size())
            break;
        if (sheet[stop] == u'}') {
            open.pop_back();
            i = stop + 1;
            continue;
        }
        if (sheet[stop] == u';') { // @import, @charset
            i = stop + 1;
            continue;
        }
        const QStringView prelude = sheet.sliced(i, stop - i).trimmed();
        if (at) {
            qsizetype n = 1;
            while (n < prelude.size() && (prelude[n].isLetter() || prelude[n] == u'-'))
                ++n;
            const QString name = prelude.sliced(1, n - 1).toString().toLower();
            // Blocks of rules: under media queries, and under conditions weighed here as
            // unknown, as are the queries of blocks nested past their bound; the other at-rules
            // (faces, pages, key frames) hold none.
            const bool media = name == u"media";
            if (media || name == u"supports" || name == u"container" || name == u"layer" || name == u"document" ||
                name == u"-moz-document") {
                const bool read = media && open.size() < size_t(MaxBlockDepth);
                open.push_back(both(holds, read ? MediaHolds(blanksRead(prelude.sliced(n))) : Holds::Unknown));
                i = stop + 1;
            } else {
                i = blockEnd(sheet, stop) + 1;
            }
            continue;
        }
        const qsizetype end = blockEnd(sheet, stop);
        if (holds != Holds::No) {
            const QStringView body = sheet.sliced(stop + 1, std::max<qsizetype>(0, end - stop - 1));
            if (prelude.contains(CommentMark) || body.contains(CommentMark))
                visit(selectorsRead(prelude), blanksRead(body), holds);
            else
                visit(prelude, body, holds);
        }
        i = end + 1;
    }
}

} // namespace

void ForEachRule(QStringView sheet, const RuleVisitor &visit)
{
    const QString text = withoutComments(sheet);
    eachRuleOf(text, Holds::Yes, visit);
}

void ForEachRuleOfUtf8(QByteArrayView utf8, const RuleVisitor &visit)
{
    CommentsRead read(0);
    QStringDecoder decode(QStringDecoder::Utf8);
    // Read piece by piece, its blocks given to the rules' reader as soon as they close, so that
    // no more than a block and a piece is held.
    qsizetype scanned = 0, closed = 0;
    Blocks blocks;
    constexpr qsizetype Piece = 64 * 1024;
    for (qsizetype at = 0; at < utf8.size() || at == 0; at += Piece) {
        if (CleaningStopped())
            return;
        const bool last = at + Piece >= utf8.size();
        const QString piece = decode(utf8.sliced(at, std::min(Piece, utf8.size() - at)));
        read.feed(piece, last);
        QString &text = read.text();
        for (; scanned < text.size(); ++scanned)
            if (blocks.closes(text[scanned]))
                closed = scanned + 1;
        if (last)
            closed = text.size();
        if (closed > 0) {
            eachRuleOf(QStringView(text).first(closed), Holds::Yes, visit);
            text.remove(0, closed);
            scanned -= closed;
            closed = 0;
        }
        if (last)
            return;
    }
}

QString CleanSheets(const std::vector<SheetRule> &sheetRules, const PageElements &elements, qint64 budget, qint64 floats)
{
    const QList<Rule> rules = rulesOf(sheetRules);
    // Each selector's price, in the order of the sheets.
    struct Priced {
        qint64 price;
        qsizetype rule, selector;
    };
    std::vector<Priced> priced;
    qint64 total = 0;
    for (qsizetype r = 0; r < rules.size(); ++r)
        for (qsizetype s = 0; s < rules[r].selectors.size(); ++s) {
            const qint64 price = elements.price(rules[r].selectors[s]);
            priced.push_back({price, r, s});
            total += price;
        }
    // Past the budget the costliest go, and of equal ones the earlier.
    std::vector<std::vector<bool>> dropped(size_t(rules.size()));
    for (qsizetype r = 0; r < rules.size(); ++r)
        dropped[size_t(r)].resize(size_t(rules[r].selectors.size()), false);
    if (total > budget) {
        std::sort(priced.begin(), priced.end(), [](const Priced &a, const Priced &b) {
            return a.price != b.price ? a.price > b.price : std::tie(a.rule, a.selector) < std::tie(b.rule, b.selector);
        });
        for (const Priced &p : priced) {
            if (total <= budget)
                break;
            dropped[size_t(p.rule)][size_t(p.selector)] = true;
            total -= p.price;
        }
    }
    QString out;
    for (qsizetype r = 0; r < rules.size(); ++r) {
        QStringList kept;
        for (qsizetype s = 0; s < rules[r].selectors.size(); ++s)
            if (!dropped[size_t(r)][size_t(s)])
                kept << rules[r].selectors[s];
        if (kept.isEmpty())
            continue;
        QString declarations = rules[r].declarations;
        if (const QString place = DeclarationValue(declarations, u"float");
            !place.isEmpty() && place.compare(u"none", Qt::CaseInsensitive) != 0) {
            qint64 floating = 0;
            for (const QString &s : kept)
                floating += elements.mayMatch(s);
            if (floating <= floats)
                floats -= floating;
            else
                declarations = WithoutProperty(declarations, u"float");
        }
        if (!declarations.isEmpty())
            out += kept.join(QStringLiteral(", ")) + QStringLiteral(" { ") + declarations + QStringLiteral(" }\n");
    }
    return out;
}

QString WithoutProperty(QStringView declarations, QStringView property)
{
    QStringList kept;
    for (QStringView d : splitTop(declarations, u';')) {
        const qsizetype colon = d.indexOf(u':');
        if (!d.trimmed().isEmpty() && !(colon > 0 && d.left(colon).trimmed().compare(property, Qt::CaseInsensitive) == 0))
            kept << d.trimmed().toString();
    }
    return kept.join(QStringLiteral("; "));
}

QList<QStringView> SplitOutside(QStringView value, QChar sep)
{
    return splitTop(value, sep);
}

QList<std::pair<QString, QStringView>> DeclarationsOf(QStringView declarations)
{
    QList<std::pair<QString, QStringView>> out;
    for (QStringView d : splitTop(declarations, u';')) {
        const qsizetype colon = d.indexOf(u':');
        if (colon > 0)
            out.append({d.left(colon).trimmed().toString().toLower(), d.sliced(colon + 1).trimmed()});
    }
    return out;
}

QString DeclarationValue(QStringView declarations, QStringView property)
{
    QString value;
    for (QStringView d : splitTop(declarations, u';')) {
        const qsizetype colon = d.indexOf(u':');
        if (colon > 0 && d.left(colon).trimmed().compare(property, Qt::CaseInsensitive) == 0)
            value = d.mid(colon + 1).trimmed().toString();
    }
    return value;
}

bool PixelsOf(QStringView length, double &px)
{
    length = length.trimmed();
    if (const qsizetype mark = length.indexOf(u'!'); mark >= 0)
        length = length.left(mark).trimmed();
    qsizetype k = 0;
    if (k < length.size() && (length[k] == u'-' || length[k] == u'+'))
        ++k;
    while (k < length.size() && (length[k].isDigit() || length[k] == u'.'))
        ++k;
    bool ok = false;
    const double v = length.left(k).toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    const QStringView unit = length.sliced(k);
    const double per = unit.isEmpty() ? (v == 0 ? 1 : 0) : pixelsPer(unit);
    if (per == 0)
        return false;
    px = v * per;
    return true;
}

std::array<double, 4> SidesOf(QStringView declarations, QStringView box, std::array<double, 4> sides)
{
    static const char16_t *const names[4] = {u"-top", u"-right", u"-bottom", u"-left"};
    for (QStringView d : splitTop(declarations, u';')) {
        const qsizetype colon = d.indexOf(u':');
        if (colon <= 0)
            continue;
        const QStringView name = d.left(colon).trimmed();
        const QStringView value = d.sliced(colon + 1).trimmed();
        if (!name.startsWith(box, Qt::CaseInsensitive))
            continue;
        const QStringView side = name.sliced(box.size());
        if (side.isEmpty()) {
            // One to four values: top, right, bottom, left, the missing ones as their opposites.
            std::array<double, 4> given{};
            int n = 0;
            for (QStringView v : splitTop(value, u' ')) {
                if (v.trimmed().isEmpty() || v.startsWith(u'!'))
                    continue;
                if (n == 4 || !PixelsOf(v, given[size_t(n)]))
                    return sides; // not lengths (auto, calc): a reader ignores the declaration
                ++n;
            }
            if (n == 0)
                continue;
            const int from[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
            for (int i = 0; i < 4; ++i)
                sides[size_t(i)] = given[size_t(from[n - 1][i])];
            continue;
        }
        for (int i = 0; i < 4; ++i)
            if (side.compare(QStringView(names[i]), Qt::CaseInsensitive) == 0)
                PixelsOf(value, sides[size_t(i)]);
    }
    return sides;
}

Border LeftBorderOf(QStringView declarations)
{
    static const QSet<QString> styles = {u"none"_qs,  u"hidden"_qs, u"dotted"_qs, u"dashed"_qs, u"solid"_qs, u"double"_qs,
                                         u"groove"_qs, u"ridge"_qs, u"inset"_qs,  u"outset"_qs};
    double width = 3; // medium
    QString style = u"none"_qs, colour;
    const auto widthOf = [](QStringView v, double &px) {
        const QString w = v.toString().toLower();
        if (w == u"thin")
            px = 1;
        else if (w == u"medium")
            px = 3;
        else if (w == u"thick")
            px = 5;
        else
            return PixelsOf(v, px);
        return true;
    };
    // The value of a list for the left side: the fourth of four, the second of two or three.
    const auto leftOf = [](QStringView value) {
        QList<QStringView> parts;
        for (QStringView v : splitTop(value.trimmed(), u' '))
            if (!v.trimmed().isEmpty() && !v.startsWith(u'!'))
                parts << v.trimmed();
        if (parts.isEmpty())
            return QStringView();
        return parts.size() == 4 ? parts[3] : parts.size() >= 2 ? parts[1] : parts[0];
    };
    for (QStringView d : splitTop(declarations, u';')) {
        const qsizetype colon = d.indexOf(u':');
        if (colon <= 0)
            continue;
        const QString name = d.left(colon).trimmed().toString().toLower();
        const QStringView value = d.sliced(colon + 1).trimmed();
        if (name == u"border" || name == u"border-left") {
            // Width, style and colour in any order; what is left out is reset.
            width = 3;
            style = u"none"_qs;
            colour.clear();
            for (QStringView v : splitTop(value, u' ')) {
                v = v.trimmed();
                if (v.isEmpty() || v.startsWith(u'!'))
                    continue;
                double px = 0;
                if (styles.contains(v.toString().toLower()))
                    style = v.toString().toLower();
                else if (widthOf(v, px))
                    width = px;
                else
                    colour = v.toString();
            }
        } else if (name == u"border-width" || name == u"border-left-width") {
            double px = 0;
            if (widthOf(name == u"border-width" ? leftOf(value) : value, px))
                width = px;
        } else if (name == u"border-style" || name == u"border-left-style") {
            const QString v = (name == u"border-style" ? leftOf(value) : value).toString().toLower();
            if (styles.contains(v))
                style = v;
        } else if (name == u"border-color" || name == u"border-left-color") {
            colour = (name == u"border-color" ? leftOf(value) : value).toString();
        }
    }
    if (style == u"none" || style == u"hidden" || width <= 0)
        return {};
    const CssColour read = ReadCssColour(colour);
    return {std::clamp(std::round(width), 1.0, MaxBoxPx), style, read.isColour() ? sheetColour(colour, read.colour) : QString()};
}

bool HiddenByStyle(QStringView style, bool block)
{
    // The first word of a value, "!important" left out.
    const auto first = [](const QString &value) {
        const QStringView v = QStringView(value).trimmed();
        return v.left(v.indexOf(u'!')).trimmed().split(u' ').value(0).toString().toLower();
    };
    const QString display = first(DeclarationValue(style, u"display"));
    if (display == u"none")
        return true;
    if (!display.isEmpty())
        block = display != u"inline" && !display.startsWith(u"table") && display != u"contents";
    // What overflows a box of no height is clipped at its padding's edge: a padding below it,
    // or a least height, still shows a line.
    const auto none = [&first, style](QStringView property) {
        const QString v = first(DeclarationValue(style, property));
        double px = 1;
        return v.isEmpty() || oneOf(v, {u"auto", u"initial", u"unset", u"revert", u"revert-layer"}) || (PixelsOf(v, px) && px == 0);
    };
    double height = 1;
    return block && PixelsOf(DeclarationValue(style, u"max-height"), height) && height == 0 &&
           first(DeclarationValue(style, u"overflow")) == u"hidden" && none(u"padding-bottom") && none(u"min-height");
}

} // namespace zelto::pageclean
