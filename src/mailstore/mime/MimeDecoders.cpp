// The content decoders of the mail reader: base64, quoted-printable, uuencode, encoded
// words, dates, and the writing of a text to a file.
#include "mailstore/mime/vbMime.h"

#include "mailstore/mime/Base64.h"
#include "mailstore/mime/FileBytes.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/text/Hex.h"

#include <QDate>

#include <array>
#include <cstring>

namespace {

using zelto::hexDigitValue;

// One Q-encoded word: "_" is a blank, "=" and two hexadecimal digits a byte (an escaped
// "=5F" stays "_").
QByteArray decodeQWord(QByteArrayView text)
{
    return zelto::decodeHexEscapes(text.toByteArray().replace('_', ' '), '=');
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// ---- dates ----

struct DateParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

int expandYear(int year, int digits)
{
    // Years of one or two digits pivot at 50: "49" gives 2049, "50" gives 1950. Three digits count
    // from 1900, so "104" gives 2004. Four digits stand as written.
    if (digits <= 2)
        return year < 50 ? 2000 + year : 1900 + year;
    if (digits == 3)
        return 1900 + year;
    return year;
}

bool valid(const DateParts &p)
{
    // QDate rejects impossible days such as 2003/02/29. A second of 60 is refused too.
    return QDate(p.year, p.month, p.day).isValid() && p.hour >= 0 && p.hour < 24 && p.minute >= 0 && p.minute < 60
        && p.second >= 0 && p.second < 60;
}

QString formatDate(const DateParts &p)
{
    return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

class Scanner {
public:
    explicit Scanner(QStringView s) : s_(s) {}
    bool atEnd() const { return i_ >= s_.size(); }
    QChar peek() const { return atEnd() ? QChar() : s_[i_]; }
    void skipBlanks()
    {
        while (!atEnd() && isBlank(s_[i_]))
            ++i_;
    }
    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++i_;
        return true;
    }
    // A run of 1 to maxDigits decimal digits.
    bool number(int &value, int &digits, int maxDigits)
    {
        value = 0;
        digits = 0;
        // Only ASCII digits are taken; isDigit() alone would also accept digits of other scripts,
        // whose code minus '0' is not their value.
        while (!atEnd() && s_[i_].isDigit() && s_[i_].unicode() < 128) {
            // A run longer than maxDigits fails the whole number, not just the extra digits.
            if (++digits > maxDigits)
                return false;
            value = value * 10 + (s_[i_].unicode() - '0');
            ++i_;
        }
        return digits > 0;
    }
    QStringView letters()
    {
        const qsizetype start = i_;
        while (!atEnd() && s_[i_].isLetter())
            ++i_;
        return s_.sliced(start, i_ - start);
    }
    // "h:mm" or "h:mm:ss".
    bool time(DateParts &p)
    {
        int digits = 0;
        if (!number(p.hour, digits, 2) || !take(u':') || !number(p.minute, digits, 2))
            return false;
        p.second = 0;
        // Once a second colon is taken, digits must follow: "14:05:" fails, while "14:05" gives 0
        // seconds.
        if (take(u':') && !number(p.second, digits, 2))
            return false;
        return true;
    }

private:
    QStringView s_;
    qsizetype i_ = 0;
};

// "15/03/2004 14:05:09", "2004-03-15 14:05", "15.03.04": day before month unless the
// year comes first.
bool numericDate(QStringView text, DateParts &p)
{
    Scanner sc(text);
    int a = 0, b = 0, c = 0, da = 0, db = 0, dc = 0;
    // Whether the first field has four digits decides the order: year first, else day first.
    if (!sc.number(a, da, 4))
        return false;
    const QChar sep = sc.peek();
    if (sep != u'/' && sep != u'-' && sep != u'.')
        return false;
    sc.take(sep);
    // Both separators must be the same character, so "15/03-2004" fails here.
    if (!sc.number(b, db, 2) || !sc.take(sep) || !sc.number(c, dc, 4))
        return false;
    if (da == 4) {
        p.year = a;
        p.month = b;
        p.day = c;
        // With the year first, a last field over two digits is refused, e.g. "2004-03-150".
        if (dc > 2)
            return false;
    } else {
        if (da > 2)
            return false;
        p.day = a;
        p.month = b;
        // "15.03.04" gives day 15, month 3 and year expandYear(4, 2) = 2004.
        p.year = expandYear(c, dc);
    }
    // The time is optional. It is reset so values from an earlier failed attempt on the same
    // DateParts don't stay.
    p.hour = p.minute = p.second = 0;
    sc.skipBlanks();
    if (!sc.atEnd()) {
        if (!sc.time(p))
            return false;
        sc.skipBlanks();
        // Anything after the time, such as a zone, makes the text not numeric.
        if (!sc.atEnd())
            return false;
    }
    return valid(p);
}

int monthNumber(QStringView name)
{
    static const char *const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    // Only the first three letters are compared, case-blind, so "September" gives 9 and "Ma" gives
    // 0.
    if (name.size() < 3)
        return 0;
    const QString lower = name.left(3).toString().toLower();
    for (int i = 0; i < 12; ++i) {
        if (lower == QLatin1StringView(names[i]))
            return i + 1;
    }
    return 0;
}

// "Tue, 9 Mar 2004 14:05:09 +0100 (CET)": the sender's own clock time, the zone dropped.
bool internetDate(QStringView text, DateParts &p)
{
    Scanner sc(text);
    sc.skipBlanks();
    if (sc.peek().isLetter()) {
        // The weekday's letters are skipped without being checked.
        sc.letters();
        sc.skipBlanks();
        sc.take(u',');
        sc.skipBlanks();
    }
    int digits = 0;
    if (!sc.number(p.day, digits, 2))
        return false;
    sc.skipBlanks();
    // The dashes are optional, so "9-Mar-2004" and "9 Mar 2004" both parse.
    sc.take(u'-');
    sc.skipBlanks();
    p.month = monthNumber(sc.letters());
    if (p.month == 0)
        return false;
    sc.skipBlanks();
    sc.take(u'-');
    sc.skipBlanks();
    int year = 0;
    if (!sc.number(year, digits, 4))
        return false;
    p.year = expandYear(year, digits);
    sc.skipBlanks();
    p.hour = p.minute = p.second = 0;
    // Nothing after the time is checked, so a zone or comment is dropped: "14:05:09 +0100 (CET)"
    // keeps 14:05:09.
    if (!sc.atEnd() && !sc.time(p))
        return false;
    return valid(p);
}

} // namespace

QByteArray vbMime::Decode(QByteArrayView base64Text)
{
    return base64::Decode(base64Text);
}

void vbMime::DecodeToFile(QByteArrayView base64Text, const QString &fileName)
{
    base64::DecodeToFile(base64Text, fileName);
}

void vbMime::DecodeFile(const QString &inputFile, const QString &outputFile)
{
    base64::DecodeFile(inputFile, outputFile);
}

void vbMime::SaveStr2File(const QString &text, QString &fileName)
{
    SaveStr2File(zelto::textFileBytes(text), fileName);
}

void vbMime::SaveStr2File(const QByteArray &bytes, QString &fileName, const std::function<bool(const QString &)> &allowed)
{
    for (;;) {
        // The loop repeats only after the user has given a new name for a refused one.
        const int number = mime_files::writeWholeFileNumber(fileName, bytes);
        if (number == 0)
            return;
        if (number == zelto::vberr::BadFileNameOrNumber) {
            // Only a refused name (52) asks the user. The answer is checked against `allowed`, and
            // an empty or disallowed answer ends without writing.
            fileName = zelto::dialogs::inputBox(QStringLiteral("Le nom '") + fileName
                                                    + QStringLiteral("' \r\nparait invalide : Merci de le corriger :"),
                                                QStringLiteral("Nom Invalide..."), fileName);
            if (!fileName.isEmpty() && allowed && !allowed(fileName))
                fileName.clear();
            if (fileName.isEmpty())
                return;
            continue;
        }
        // The number in its signed form, as Str() writes it: a blank before a positive one.
        const QString signedNumber = number >= 0 ? QStringLiteral(" %1").arg(number) : QString::number(number);
        zelto::dialogs::msgBox(QStringLiteral("Erreur : ") + signedNumber + QStringLiteral("\r\n")
                                   + zelto::vbErrorDescription(number),
                               zelto::dialogs::vbExclamation | zelto::dialogs::vbOKOnly, QStringLiteral("Erreur"));
        // Any other error is shown once and not retried.
        return;
    }
}

void vbMime::StringToByteArray(const QString &text, QByteArray &bytes)
{
    bytes = zelto::toAnsi(text);
}

QString vbMime::ByteArrayToString(const QByteArray &bytes)
{
    return zelto::fromAnsi(bytes);
}

QString vbMime::StringArrayToString(const QStringList &lines)
{
    QByteArray bytes;
    // The lines are joined with no separator between them.
    for (const QString &line : lines)
        bytes += zelto::toAnsi(line);
    return zelto::fromAnsi(bytes);
}

QByteArray vbMime::DecodeQP(QByteArrayView text)
{
    const char *p = text.data();
    const qsizetype n = text.size();
    // The output never exceeds the input, since each escape turns three bytes into one, so n bytes
    // are enough.
    QByteArray out(n, Qt::Uninitialized);
    char *o = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (c != '=') {
            // NUL bytes are dropped from the output.
            if (c != '\0')
                *o++ = c;
            continue;
        }
        // Both hex digits must lie within the text. "=3D" gives '=', and i skips them.
        if (i + 2 < n && hexDigitValue(p[i + 1]) >= 0 && hexDigitValue(p[i + 2]) >= 0) {
            *o++ = char(hexDigitValue(p[i + 1]) * 16 + hexDigitValue(p[i + 2]));
            i += 2;
            continue;
        }
        // A soft line break: "=", perhaps blanks a transport added, then the line's end.
        qsizetype j = i + 1;
        while (j < n && (p[j] == ' ' || p[j] == '\t'))
            ++j;
        if (j >= n) {
            // An "=" followed only by blanks up to the end ends the decoding, dropping those
            // blanks.
            i = n;
        } else if (p[j] == '\r' && j + 1 < n && p[j + 1] == '\n') {
            // i lands on the LF, and the loop's ++i steps past it, so CR LF vanishes with the "=".
            i = j + 1;
        } else if (p[j] == '\n') {
            i = j;
        } else {
            *o++ = '=';
        }
    }
    out.truncate(o - out.data());
    return out;
}

QByteArray vbMime::DecodeUUE(QByteArrayView text)
{
    const char *d = text.data();
    const qsizetype n = text.size();
    qsizetype pos = 0;

    // Start behind the "begin mode name" line when there is one.
    for (qsizetype at = 0; at < n;) {
        if (n - at >= 6 && std::memcmp(d + at, "begin ", 6) == 0) {
            const void *lf = std::memchr(d + at, '\n', size_t(n - at));
            // A "begin" line with no line feed leaves nothing to decode.
            pos = lf ? static_cast<const char *>(lf) - d + 1 : n;
            break;
        }
        const void *lf = std::memchr(d + at, '\n', size_t(n - at));
        if (!lf)
            break;
        at = static_cast<const char *>(lf) - d + 1;
    }

    // (c - 32) & 63 makes '`' worth 0, the same as a blank.
    auto value = [](char c) { return (static_cast<unsigned char>(c) - 32) & 63; };
    QByteArray out;
    out.reserve((n - pos) * 3 / 4);
    while (pos < n) {
        const void *lf = std::memchr(d + pos, '\n', size_t(n - pos));
        qsizetype end = lf ? static_cast<const char *>(lf) - d : n;
        const qsizetype next = lf ? end + 1 : n;
        if (end > pos && d[end - 1] == '\r')
            --end;
        const QByteArrayView line(d + pos, end - pos);
        pos = next;
        if (line.isEmpty())
            continue;
        // A line "end", blanks around it allowed, stops the decoding. Lines after it are ignored.
        if (line.trimmed() == "end")
            break;
        // The first character gives the line's byte count: 'M' (77) means 45 bytes.
        const int count = value(line[0]);
        // Characters missing at the line's end (blanks a transport stripped) count as 0.
        auto at = [&](qsizetype k) { return k < line.size() ? value(line[k]) : 0; };
        int produced = 0;
        // Each group of four characters gives three bytes. Bytes past the count are dropped: a
        // count of 4 takes three bytes from the first group and one from the second.
        for (qsizetype g = 1; produced < count; g += 4) {
            const int a = at(g), b = at(g + 1), c = at(g + 2), e = at(g + 3);
            const char bytes[3] = {char(a << 2 | b >> 4), char((b & 15) << 4 | c >> 2), char((c & 3) << 6 | e)};
            for (int k = 0; k < 3 && produced < count; ++k, ++produced)
                out.append(bytes[k]);
        }
    }
    return out;
}

QString vbMime::DecodeIso(const QString &text)
{
    // Text with no "=?" is returned as it is.
    if (!text.contains(QLatin1StringView("=?")))
        return text;
    QString out;
    out.reserve(text.size());
    // Adjacent words of one charset are decoded together: mailers cut a UTF-8 character
    // between two words.
    QByteArray pendingCharset, pending;
    auto flush = [&] {
        if (!pending.isEmpty())
            out += zelto::decodeMailText(pending, pendingCharset);
        pending.clear();
        pendingCharset.clear();
    };
    qsizetype i = 0;
    bool afterWord = false;
    while (i < text.size()) {
        const qsizetype start = text.indexOf(QLatin1StringView("=?"), i);
        if (start < 0) {
            flush();
            out += QStringView(text).sliced(i);
            break;
        }
        // =?charset?Q|B?text?=
        const qsizetype q1 = text.indexOf(u'?', start + 2);
        // The charset must not be empty, and one mode character and a "?" must follow it.
        bool ok = q1 > start + 2 && q1 + 2 < text.size() && text[q1 + 2] == u'?';
        qsizetype close = -1;
        QChar mode;
        if (ok) {
            mode = text[q1 + 1].toUpper();
            close = text.indexOf(QLatin1StringView("?="), q1 + 3);
            ok = (mode == u'Q' || mode == u'B') && close >= 0;
        }
        if (ok) {
            // A charset holding a blank is refused, so a stray "=? " in plain text stays literal.
            for (qsizetype k = start + 2; k < q1 && ok; ++k)
                ok = !isBlank(text[k]);
        }
        const QStringView between = QStringView(text).sliced(i, start - i);
        if (!ok) {
            flush();
            out += between;
            out += QLatin1StringView("=?");
            // Only the "=?" is consumed on failure, so a real encoded word later in the same text
            // is still found.
            i = start + 2;
            afterWord = false;
            continue;
        }
        // Blanks between two encoded words are not part of the text.
        bool onlyBlanks = true;
        for (QChar c : between)
            onlyBlanks = onlyBlanks && isBlank(c);
        // The charset is lower-cased so that "UTF-8" and "utf-8" words are joined.
        const QByteArray charset = zelto::toAnsi(QStringView(text).sliced(start + 2, q1 - start - 2)).toLower();
        // Blanks between two encoded words are always dropped. Bytes are flushed only when the
        // charset changes or plain text came between, so two same-charset words are decoded as one
        // byte run.
        if (!(afterWord && onlyBlanks) || charset != pendingCharset) {
            flush();
            if (!(afterWord && onlyBlanks))
                out += between;
        }
        const QByteArray payload = zelto::toAnsi(QStringView(text).sliced(q1 + 3, close - q1 - 3));
        pending += mode == u'Q' ? decodeQWord(payload) : base64::Decode(payload);
        pendingCharset = charset;
        i = close + 2;
        afterWord = true;
    }
    flush();
    return out;
}

QString vbMime::DecodeDate(QString &date)
{
    // The caller's string is trimmed in place.
    date = date.trimmed();
    DateParts p;
    // The numeric form is tried before the internet form.
    if (numericDate(date, p) || internetDate(date, p))
        return formatDate(p);

    // Not a date we know: shorten it the way the mail client always did, so the text
    // shows what was received.
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QString s = date;
    for (int m = 0; m < 12; ++m)
        s.replace(QLatin1Char(' ') + QLatin1StringView(months[m]) + QLatin1Char(' '),
                  QStringLiteral("/%1/").arg(m + 1, 2, 10, QLatin1Char('0')));
    qsizetype firstDigit = 0;
    // Leading text before the first ASCII digit is dropped, such as a field name or a weekday.
    while (firstDigit < s.size() && !(s[firstDigit].isDigit() && s[firstDigit].unicode() < 128))
        ++firstDigit;
    if (firstDigit < s.size())
        s.remove(0, firstDigit);
    const qsizetype blank = s.indexOf(u' ');
    if (blank >= 0)
        s = s.left(blank + 1) + s.mid(blank, 9);
    if (numericDate(s.simplified(), p))
        return formatDate(p);
    // If that still does not parse, the shortened text is returned with " 00:00:00-" appended, not
    // in the "yyyy/mm/dd" form.
    return s + QStringLiteral(" 00:00:00-");
}
