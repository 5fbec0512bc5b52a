#include <charconv>
#include "platform/text/Charsets.h"

#include "platform/text/Cp1252.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace zelto {
namespace {

// Labels whose browser meaning differs from the charset of the same name elsewhere (ICU
// reads "iso-8859-1" as true Latin-1 and "us-ascii" as seven bits), or that ICU does not
// know.  Every other label goes to ICU as written.
struct Alias {
    const char *label;
    const char *name;
};
constexpr Alias kAliases[] = {
    // windows-1252
    {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"}, {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"}, {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"}, {"latin1", "windows-1252"}, {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
    // utf-8
    {"unicode-1-1-utf-8", "utf-8"}, {"unicode11utf8", "utf-8"}, {"unicode20utf8", "utf-8"},
    {"utf-8", "utf-8"}, {"utf8", "utf-8"}, {"x-unicode20utf8", "utf-8"},
    // Latin-5 and Thai are read through their Windows supersets
    {"csisolatin5", "windows-1254"}, {"iso-8859-9", "windows-1254"}, {"iso-ir-148", "windows-1254"},
    {"iso8859-9", "windows-1254"}, {"iso88599", "windows-1254"}, {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"}, {"l5", "windows-1254"}, {"latin5", "windows-1254"},
    {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"}, {"tis-620", "windows-874"},
    // Chinese: GB 2312 and GBK are read as their superset GB 18030
    {"chinese", "gb18030"}, {"csgb2312", "gb18030"}, {"csiso58gb231280", "gb18030"}, {"gb2312", "gb18030"},
    {"gb_2312", "gb18030"}, {"gb_2312-80", "gb18030"}, {"gbk", "gb18030"}, {"iso-ir-58", "gb18030"},
    {"x-gbk", "gb18030"},
    {"big5", "big5-hkscs"}, {"cn-big5", "big5-hkscs"}, {"csbig5", "big5-hkscs"}, {"x-x-big5", "big5-hkscs"},
    // Korean and Japanese: the Windows forms that mailers really write
    {"cseuckr", "windows-949"}, {"csksc56011987", "windows-949"}, {"euc-kr", "windows-949"},
    {"iso-ir-149", "windows-949"}, {"korean", "windows-949"}, {"ks_c_5601-1987", "windows-949"},
    {"ks_c_5601-1989", "windows-949"}, {"ksc5601", "windows-949"}, {"ksc_5601", "windows-949"},
    {"windows-949", "windows-949"},
    {"csshiftjis", "windows-31j"}, {"ms932", "windows-31j"}, {"ms_kanji", "windows-31j"},
    {"shift-jis", "windows-31j"}, {"shift_jis", "windows-31j"}, {"sjis", "windows-31j"},
    {"windows-31j", "windows-31j"}, {"x-sjis", "windows-31j"},
    {"iso-8859-8-i", "iso-8859-8"}, {"csiso88598i", "iso-8859-8"}, {"logical", "iso-8859-8"},
    {"csmacintosh", "macintosh"}, {"mac", "macintosh"}, {"x-mac-roman", "macintosh"},
    {"unicode", "utf-16le"}, {"ucs-2", "utf-16le"}, {"utf-16", "utf-16le"}, {"csunicode", "utf-16le"},
    {"iso-10646-ucs-2", "utf-16le"}, {"unicodefeff", "utf-16le"},
    {"unicodefffe", "utf-16be"},
};

QByteArray normalisedLabel(QByteArrayView label)
{
    QByteArray l = label.trimmed().toByteArray().toLower();
    // An RFC 2231 language suffix ("utf-8*fr") is no part of the name.
    if (const qsizetype star = l.indexOf('*'); star >= 0)
        l.truncate(star);
    if (l.size() >= 2 && l.front() == '"' && l.back() == '"')
        l = l.sliced(1, l.size() - 2).trimmed();
    return l;
}

enum class Kind { None, Ansi, Utf8, Other };

struct Resolved {
    Kind kind = Kind::None;
    QByteArray name;
    // An ASCII or Latin-1 label, which robots write over UTF-8: bytes that are valid UTF-8
    // read so.
    bool utf8First = false;
};

Resolved resolve(QByteArrayView label)
{
    const QByteArray l = normalisedLabel(label);
    if (l.isEmpty() || l.size() > 64)
        return {};
    QByteArray name = l;
    for (const Alias &a : kAliases) {
        if (l == a.label) {
            name = a.name;
            break;
        }
    }
    if (name == "windows-1252")
        return {Kind::Ansi, name, !l.contains("1252")};
    if (name == "utf-8")
        return {Kind::Utf8, name};
    // Names with anything but letters, digits and punctuation of labels never reach ICU.
    const bool plain = std::all_of(name.cbegin(), name.cend(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
    });
    if (!plain)
        return {};
    if (!QStringDecoder(name.constData()).isValid())
        return {};
    return {Kind::Other, name};
}

// Text labelled UTF-8: a leading U+FEFF is a character of the text, not a mark of its
// encoding, which the label already gives (as Python's email and RFC 3629 read it), so a
// text that begins with one reads back as written.
QString utf8(QByteArrayView bytes)
{
    QStringDecoder d(QStringConverter::Utf8,
                     QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return d(bytes);
}

QString unlabelled(QByteArrayView bytes)
{
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : fromAnsi(bytes);
}

// A UTF-16 or UTF-32 decoder hands a lone surrogate half through: it is no character, and
// nothing could write it again, so it reads as U+FFFD like any other broken sequence.
QString withoutLoneSurrogates(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (!QChar::isSurrogate(u))
            continue;
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        else
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

QString decodeResolved(const Resolved &r, QByteArrayView bytes)
{
    switch (r.kind) {
    case Kind::Ansi:
        return r.utf8First ? unlabelled(bytes) : fromAnsi(bytes);
    case Kind::Utf8:
        return utf8(bytes);
    case Kind::Other: {
        // Stateless: a sequence cut at the end shows as U+FFFD instead of vanishing.
        QStringDecoder d(r.name.constData(), QStringConverter::Flag::Stateless);
        return withoutLoneSurrogates(d(bytes));
    }
    case Kind::None:
        break;
    }
    return unlabelled(bytes);
}

// The charset an HTML page names in its first bytes: <meta charset=...> or
// <meta http-equiv="Content-Type" content="...; charset=...">.
QByteArray metaCharset(QByteArrayView page)
{
    const QByteArray head = page.first(std::min<qsizetype>(page.size(), 4096)).toByteArray().toLower();
    for (qsizetype at = head.indexOf("<meta"); at >= 0; at = head.indexOf("<meta", at + 5)) {
        const qsizetype end = head.indexOf('>', at);
        const QByteArrayView tag = QByteArrayView(head).sliced(at, (end < 0 ? head.size() : end) - at);
        const qsizetype cs = tag.indexOf("charset");
        if (cs < 0)
            continue;
        qsizetype i = cs + 7;
        while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t'))
            ++i;
        if (i >= tag.size() || tag[i] != '=')
            continue;
        ++i;
        while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '"' || tag[i] == '\''))
            ++i;
        qsizetype j = i;
        while (j < tag.size() && tag[j] != '"' && tag[j] != '\'' && tag[j] != ';' && tag[j] != ' ' && tag[j] != '/'
               && tag[j] != '\t')
            ++j;
        if (j > i)
            return tag.sliced(i, j - i).toByteArray();
    }
    return {};
}

// Windows-1252 characters whose nearest form is not found by decomposition.
struct Nearest {
    char32_t ch;
    const char *text;
};
constexpr Nearest kNearest[] = {
    {0x2264, "<="}, {0x2265, ">="}, {0x2260, "<>"}, {0x2248, "~"}, {0x2212, "-"}, {0x2010, "-"},
    {0x2011, "-"}, {0x2012, "-"}, {0x2015, "-"}, {0x2043, "-"}, {0x2044, "/"}, {0x2215, "/"},
    {0x2190, "<-"}, {0x2192, "->"}, {0x2194, "<->"}, {0x21D0, "<="}, {0x21D2, "=>"}, {0x2022, "\x95"},
    {0x2027, "\xB7"}, {0x2219, "\xB7"}, {0x22C5, "\xB7"}, {0x2032, "'"}, {0x2033, "\""}, {0x201B, "'"},
    {0x201F, "\""}, {0x2039, "\x8B"}, {0x203A, "\x9B"}, {0x00AD, "\xAD"}, {0x0141, "L"}, {0x0142, "l"},
    {0x0110, "D"}, {0x0111, "d"}, {0x0126, "H"}, {0x0127, "h"}, {0x0131, "i"}, {0x0166, "T"},
    {0x0167, "t"}, {0x0138, "k"}, {0x014A, "N"}, {0x014B, "n"}, {0x0192, "\x83"}, {0x03BC, "\xB5"},
    {0x00D0, "\xD0"}, {0x0391, "A"}, {0x0392, "B"}, {0x0395, "E"}, {0x2126, "Ohm"}, {0x03A9, "Ohm"},
    {0x03B1, "alpha"}, {0x03B2, "beta"}, {0x03B3, "gamma"}, {0x03B4, "delta"}, {0x0394, "delta"},
    {0x2030, "\x89"}, {0x2103, "\xB0" "C"}, {0x2109, "\xB0" "F"}, {0x221E, "inf"}, {0x221A, "V"},
    {0x00A0, "\xA0"}, {0x2028, " "}, {0x2029, " "}, {0x2713, "v"}, {0x2714, "v"}, {0x2717, "x"},
    {0x2718, "x"}, {0x25CF, "\x95"}, {0x25E6, "o"}, {0x2023, ">"}, {0x2043, "-"},
};

void appendNearest(QString &out, char32_t ch)
{
    for (const Nearest &n : kNearest) {
        if (n.ch == ch) {
            out += fromAnsi(n.text);
            return;
        }
    }
    // Decomposition: accents dropped, ligatures and compatibility forms spelled out.
    const QString one = QString::fromUcs4(&ch, 1);
    const QString parts = one.normalized(QString::NormalizationForm_KD);
    QString kept;
    if (parts != one) {
        for (const QChar c : parts) {
            if (c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_Enclosing)
                continue;
            if (unicodeToAnsi(c.unicode()) < 0) {
                kept.clear();
                break;
            }
            kept += c;
        }
    }
    // Nothing near in the code page: a visible mark, one per character.
    out += kept.isEmpty() ? QStringLiteral("?") : kept;
}

} // namespace

QString decodeMailText(QByteArrayView bytes, QByteArrayView label)
{
    return decodeResolved(resolve(label), bytes);
}

QString decodeMailHtml(QByteArrayView bytes, QByteArrayView label)
{
    Resolved r = resolve(label);
    if (r.kind == Kind::None) {
        r = resolve(metaCharset(bytes));
        // A page cannot claim to be UTF-16 in its own ASCII bytes.
        if (r.name.startsWith("utf-16"))
            r = {};
    }
    return decodeResolved(r, bytes);
}

bool isKnownCharset(QByteArrayView label)
{
    return resolve(label).kind != Kind::None;
}

QByteArray codePageCharset(int codePage)
{
    struct Page {
        int number;
        const char *label;
    };
    static constexpr Page kPages[] = {
        {437, "ibm437"},       {850, "ibm850"},          {852, "ibm852"},         {866, "ibm866"},
        {874, "windows-874"},  {932, "shift_jis"},       {936, "gbk"},            {949, "windows-949"},
        {950, "big5"},         {10000, "macintosh"},     {10006, "x-mac-greek"},  {10007, "x-mac-cyrillic"},
        // The Mac's Far East code pages are these charsets with a few signs of its own.
        {10001, "shift_jis"},  {10002, "big5"},          {10003, "euc-kr"},       {10008, "gb2312"},
        {10029, "x-mac-centraleurope"}, {10081, "x-mac-turkish"}, {65001, "utf-8"},
    };
    QByteArray label;
    if (codePage >= 1250 && codePage <= 1258) {
        label = "windows-" + QByteArray::number(codePage);
    } else {
        for (const Page &p : kPages)
            if (p.number == codePage)
                label = p.label;
    }
    return !label.isEmpty() && isKnownCharset(label) ? label : QByteArray();
}

QByteArray textFileBytes(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80 && unicodeToAnsi(c.unicode()) < 0)
            return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    return toAnsi(text);
}

LabelledBytes encodeMailText(QStringView text)
{
    bool ascii = true, latin1 = true, ansi = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            continue;
        ascii = false;
        if (u >= 0xA0 && u <= 0xFF)
            continue;
        latin1 = false;
        // The five undefined bytes of the code page are C1 controls, not text to label so.
        if (u < 0xA0 || unicodeToAnsi(u) < 0) {
            ansi = false;
            break;
        }
    }
    if (ascii)
        return {"us-ascii", text.toLatin1()};
    if (latin1) {
        // Latin-1 bytes that happen to form UTF-8 ("Ã©" is C3 A9) would read back as that
        // UTF-8 under the rule for robots' mislabelled mail: such a text goes out in UTF-8.
        QByteArray bytes = text.toLatin1();
        if (!bytes.isValidUtf8())
            return {"ISO-8859-1", std::move(bytes)};
        return {"UTF-8", text.toUtf8()};
    }
    if (ansi)
        return {"windows-1252", toAnsi(text)};
    return {"UTF-8", text.toUtf8()};
}

QByteArray toAnsiHtml(QStringView html)
{
    QByteArray out;
    out.reserve(html.size());
    for (qsizetype i = 0; i < html.size(); ++i) {
        const char16_t u = html[i].unicode();
        if (const int b = unicodeToAnsi(u); b >= 0) {
            out += char(b);
            continue;
        }
        char32_t ch = u;
        if (QChar::isHighSurrogate(u) && i + 1 < html.size() && QChar::isLowSurrogate(html[i + 1].unicode()))
            ch = QChar::surrogateToUcs4(u, html[++i].unicode());
        else if (QChar::isSurrogate(u))
            ch = 0xFFFD; // a lone half is no character
        // Written in place: a page of megabytes may hold a reference on every line.
        char reference[16] = {'&', '#'};
        char *end = std::to_chars(reference + 2, reference + sizeof reference - 1, uint(ch)).ptr;
        *end++ = ';';
        out.append(reference, end - reference);
    }
    return out;
}

QString nearestAnsi(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (unicodeToAnsi(u) >= 0) {
            out += QChar(u);
            continue;
        }
        char32_t ch = u;
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            ch = QChar::surrogateToUcs4(u, text[++i].unicode());
        appendNearest(out, ch);
    }
    return out;
}

} // namespace zelto
