#include "mailstore/smtp/MimeWriter.h"

#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"

#include <QRandomGenerator>
#include <QTimeZone>
#include <QUrl>

#include <optional>

namespace MimeWriter {
namespace {

const QByteArray kCrLf("\r\n");

// Header values never carry line breaks: a CR or LF would start a header of its own.
QString oneLine(const QString &s)
{
    QString r = s;
    r.replace(u'\r', u' ').replace(u'\n', u' ');
    return r;
}

bool plainAscii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
    return true;
}

QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i) raw[i] = char(QRandomGenerator::global()->bounded(256));
    return raw.toHex();
}

QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) out += b64.mid(i, 76) + kCrLf;
    return out;
}

QByteArray addressList(const QList<Address> &list)
{
    QByteArray out;
    for (const Address &a : list) {
        if (!out.isEmpty()) out += ",\r\n ";
        out += FormatAddress(a);
    }
    return out;
}

// The text as encoded words of at most longestWord characters, folded between words, in the
// narrowest charset that holds it.
QByteArray encodedWords(const QString &line, int longestWord)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray charset = zelto::encodeMailText(line).charset;
    const QByteArray open = "=?" + charset + "?Q?", close("?=");
    QByteArray out, word;
    // Character by character, so that no word ends inside a character's bytes.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const qsizetype len = line[i].isHighSurrogate() && i + 1 < line.size() ? 2 : 1;
        const QStringView ch = QStringView(line).sliced(i, len);
        i += len - 1;
        const QByteArray bytes = charset == "UTF-8" ? ch.toUtf8() : zelto::toAnsi(ch);
        QByteArray piece;
        for (const char b : bytes) {
            const unsigned char c = static_cast<unsigned char>(b);
            if (c == ' ') piece += '_';
            else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '!' || c == '*' ||
                     c == '+' || c == '-' || c == '/')
                piece += char(c);
            else piece += QByteArray("=") + hex[c >> 4] + hex[c & 15];
        }
        // An encoded word stays within 75 characters; longer texts are folded into several.
        if (!word.isEmpty() && open.size() + word.size() + piece.size() + close.size() > longestWord) {
            if (!out.isEmpty()) out += "\r\n ";
            out += open + word + close;
            word.clear();
        }
        word += piece;
    }
    if (!out.isEmpty()) out += "\r\n ";
    out += open + word + close;
    return out;
}

// Header lines fold before blanks at this width; a line may hold 998 characters.
constexpr qsizetype FoldWidth = 76;
constexpr qsizetype LongestLine = 998;
// Room left on a folded value's first line for the field name ("Subject: ", "X-Mailer: ").
constexpr qsizetype FieldNameRoom = 10;
// A sender's or recipient's name, quoted or as one encoded word, leaves room on its line
// for the field's name and the address (at most 256 characters with its brackets).
constexpr int LongestName = 700;

// Plain ASCII folded before blanks, so that readers, which drop the line breaks, read the
// same text: each line after the first starts with the blanks before a word and holds at
// least that word.  Nothing when a word cannot fit a line of longestLine characters, or
// when the text holds "=?", which readers would take for an encoded word (Python's email
// even inside a quoted name).
std::optional<QByteArray> foldedAscii(const QByteArray &text, qsizetype longestLine)
{
    if (text.contains("=?")) return std::nullopt;
    QByteArray out;
    out.reserve(text.size() + text.size() / 32);
    qsizetype lineLength = FieldNameRoom;
    for (qsizetype i = 0; i < text.size();) {
        // The next piece: the blanks and the word after them.
        qsizetype j = i;
        while (j < text.size() && text[j] == ' ') ++j;
        while (j < text.size() && text[j] != ' ') ++j;
        const qsizetype length = j - i;
        // Never a line of blanks alone: the blanks that end the text stay on the last line.
        if (text[i] == ' ' && text[j - 1] != ' ' && lineLength + length > FoldWidth) {
            out += kCrLf;
            lineLength = 0;
        }
        out.append(text.constData() + i, length);
        lineLength += length;
        if (lineLength > longestLine) return std::nullopt;
        i = j;
    }
    return out;
}

} // namespace

QByteArray QuotedPrintable(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 8);
    qsizetype lineLen = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += kCrLf;
            lineLen = 0;
            ++i;
            continue;
        }
        const bool atLineEnd = i + 1 >= bytes.size() || bytes[i + 1] == '\r';
        QByteArray piece;
        if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd)) {
            piece = QByteArray(1, char(c));
        } else {
            piece = QByteArray("=") + hex[c >> 4] + hex[c & 15];
        }
        if (lineLen + piece.size() > 75) {
            out += "=\r\n";
            lineLen = 0;
        }
        out += piece;
        lineLen += piece.size();
    }
    return out;
}

QByteArray EncodeHeaderWord(const QString &text, int longestWord)
{
    const QString line = oneLine(text);
    return plainAscii(line) ? line.toLatin1() : encodedWords(line, longestWord);
}

QByteArray UnstructuredText(const QString &text)
{
    const QString line = oneLine(text);
    if (plainAscii(line))
        if (std::optional<QByteArray> folded = foldedAscii(line.toLatin1(), LongestLine)) return *folded;
    return encodedWords(line, 75);
}
QByteArray FileNameParameters(const QString &fileName)
{
    const QString name = oneLine(fileName);
    if (plainAscii(name) && !name.contains(u'"') && !name.contains(u'\\'))
        return "; filename=\"" + name.toLatin1() + "\"";
    // RFC 2231: UTF-8 percent escapes, cut into numbered sections that keep lines short and
    // never split an escape.
    const QByteArray bytes = name.toUtf8();
    static const char hex[] = "0123456789ABCDEF";
    QList<QByteArray> sections{"utf-8''"};
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const bool bare = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                          c == '-' || c == '_' || c == '!' || c == '~';
        // A character's bytes stay in one section.
        const bool lead = (c & 0xC0) != 0x80;
        if (lead && sections.last().size() > 50) sections.append(QByteArray());
        if (bare) sections.last() += char(c);
        else sections.last() += QByteArray("%") + hex[c >> 4] + hex[c & 15];
    }
    if (sections.size() == 1) return ";\r\n filename*=" + sections.first();
    QByteArray out;
    for (qsizetype k = 0; k < sections.size(); ++k)
        out += ";\r\n filename*" + QByteArray::number(k) + "*=" + sections[k];
    return out;
}

QString AsciiDomain(const QString &address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    const QString domain = address.mid(at + 1);
    if (plainAscii(domain))
        return address;
    const QByteArray ace = QUrl::toAce(domain);
    return ace.isEmpty() ? QString() : address.left(at + 1) + QString::fromLatin1(ace);
}

bool AsciiLocalPart(const QString &address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    return plainAscii(at < 0 ? address : address.left(at));
}

QByteArray FormatAddress(const Address &a)
{
    const QString given = oneLine(a.address).trimmed();
    const QString ascii = AsciiDomain(given);
    const QByteArray addr = "<" + (ascii.isEmpty() ? given : ascii).toUtf8() + ">";
    const QString name = oneLine(a.name).trimmed();
    if (name.isEmpty() || name == a.address.trimmed()) return addr;
    if (plainAscii(name)) {
        QString quoted = name;
        quoted.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
        if (std::optional<QByteArray> folded = foldedAscii(quoted.toLatin1(), LongestName))
            return "\"" + *folded + "\" " + addr;
    }
    // One word as long as a line allows: readers differ on the blank between two words of a
    // name (Python's email puts one), so only a longer name is cut into several.
    return encodedWords(name, LongestName) + " " + addr;
}

QByteArray Rfc2822Date(const QDateTime &when)
{
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = when.date();
    const QTime t = when.time();
    const int offset = when.offsetFromUtc() / 60;
    const int absOffset = offset < 0 ? -offset : offset;
    return QString::asprintf("%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", days[d.dayOfWeek() - 1], d.day(),
                             months[d.month() - 1], d.year(), t.hour(), t.minute(), t.second(),
                             offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60)
        .toLatin1();
}

QByteArray NewMessageId(const QString &host)
{
    return "<" + randomHex(12) + "@" + oneLine(host).toLatin1() + ">";
}

QByteArray Build(const Message &m)
{
    QByteArray h;
    const QDateTime when = m.date.isValid() ? m.date : QDateTime::currentDateTime();
    h += "Date: " + Rfc2822Date(when) + kCrLf;
    h += "From: " + FormatAddress(m.from) + kCrLf;
    if (!m.to.isEmpty()) h += "To: " + addressList(m.to) + kCrLf;
    if (!m.cc.isEmpty()) h += "Cc: " + addressList(m.cc) + kCrLf;
    h += "Subject: " + UnstructuredText(m.subject) + kCrLf;
    h += "Message-ID: " + (m.messageId.isEmpty() ? NewMessageId(m.messageIdHost) : m.messageId) + kCrLf;
    const int priority = (m.priority == 1 || m.priority == 5) ? m.priority : 3;
    h += "X-Priority: " + QByteArray::number(priority) + kCrLf;
    if (!m.mailer.isEmpty()) h += "X-Mailer: " + UnstructuredText(m.mailer) + kCrLf;
    h += "MIME-Version: 1.0" + kCrLf;

    // Body text with CR LF line ends, in the narrowest charset that holds all of it.
    QString text = m.body;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n').replace(u'\n', QLatin1String("\r\n"));
    const zelto::LabelledBytes body = zelto::encodeMailText(text);
    QByteArray bodyPart;
    bodyPart += QByteArray("Content-Type: ") + (m.isHtml ? "text/html" : "text/plain") + "; charset=\"" + body.charset +
                "\"" + kCrLf;
    bodyPart += "Content-Transfer-Encoding: quoted-printable" + kCrLf + kCrLf;
    bodyPart += QuotedPrintable(body.bytes) + kCrLf;

    if (m.attachments.isEmpty()) return h + bodyPart;

    const QByteArray boundary = "----=_Part_" + randomHex(16);
    h += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"" + kCrLf + kCrLf;
    h += "This is a multi-part message in MIME format." + kCrLf + kCrLf;
    h += "--" + boundary + kCrLf + bodyPart;
    for (const Attachment &a : m.attachments) {
        const QByteArray name = EncodeHeaderWord(a.fileName);
        h += "--" + boundary + kCrLf;
        h += "Content-Type: application/octet-stream; name=\"" + name + "\"" + kCrLf;
        h += "Content-Transfer-Encoding: base64" + kCrLf;
        h += "Content-Disposition: attachment" + FileNameParameters(a.fileName) + kCrLf + kCrLf;
        h += base64Lines(a.data);
    }
    h += "--" + boundary + "--" + kCrLf;
    return h;
}

} // namespace MimeWriter
