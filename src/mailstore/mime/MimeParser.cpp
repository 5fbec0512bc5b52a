// The MIME parser of the mail reader: one raw message into one MailRecord.  It works on
// the message's bytes in place, walking the MIME tree by its delimiter lines, and copies
// only what the record keeps.
#include "mailstore/mime/vbMime.h"

#include "mailstore/mime/Base64.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/text/Hex.h"
#include "platform/textcontrol/TextControl.h"

#include <QHash>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStringDecoder>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>

thread_local bool IsZeltoCryptMessage = false;
bool NewMailIconShown = false;

namespace {

// Deeper nesting than any real mail: the rest is read as text.
constexpr int MaxDepth = 40;

qsizetype find(const char *d, qsizetype from, qsizetype end, const char *needle, qsizetype len)
{
    if (end - from < len)
        return -1;
    const void *hit = ::memmem(d + from, size_t(end - from), needle, size_t(len));
    return hit ? static_cast<const char *>(hit) - d : -1;
}

// "Name:" at the start of a line: printable characters up to the colon.
bool isFieldLine(const char *p, qsizetype len)
{
    qsizetype i = 0;
    while (i < len && p[i] > 32 && p[i] < 127 && p[i] != ':')
        ++i;
    return i > 0 && i < len && p[i] == ':';
}

struct Split {
    qsizetype headerEnd; // the header is [begin, headerEnd)
    qsizetype bodyStart; // the body is [bodyStart, end)
};

// The header ends at the first empty line.  Without one, the leading field lines are the
// header and the rest is the body, so a message cut short still gives what it holds.
Split splitEntity(const char *d, qsizetype b, qsizetype e)
{
    if (e - b >= 2 && d[b] == '\r' && d[b + 1] == '\n')
        return {b, b + 2};
    const qsizetype blank = find(d, b, e, "\r\n\r\n", 4);
    if (blank >= 0)
        return {blank, blank + 4};
    qsizetype pos = b;
    qsizetype headerEnd = b;
    while (pos < e) {
        const qsizetype crlf = find(d, pos, e, "\r\n", 2);
        const qsizetype lineEnd = crlf >= 0 ? crlf : e;
        const bool continuation = headerEnd > b && (d[pos] == ' ' || d[pos] == '\t');
        if (!continuation && !isFieldLine(d + pos, lineEnd - pos))
            break;
        headerEnd = lineEnd;
        pos = crlf >= 0 ? crlf + 2 : e;
    }
    return {headerEnd, headerEnd == b ? b : pos};
}

// Where a message's header begins: after a mailbox file's envelope line at its very top
// ("From a@b.c  Thu Dec  2 10:55:56 2004"), which is no field and ends nothing. "From :" is the
// sender's field, written with a blank before its colon.
qsizetype headerStart(QByteArrayView message)
{
    if (!message.startsWith("From "))
        return 0;
    qsizetype i = 5;
    while (i < message.size() && (message[i] == ' ' || message[i] == '\t'))
        ++i;
    if (i < message.size() && message[i] == ':')
        return 0;
    const qsizetype crlf = message.indexOf("\r\n");
    return crlf < 0 ? message.size() : crlf + 2;
}

// Folded lines joined: a line break followed by a tab, a vertical tab, a blank or the
// byte 255 becomes one blank.
QByteArray unfold(const char *d, qsizetype b, qsizetype e)
{
    QByteArray out;
    out.reserve(e - b);
    qsizetype from = b;
    for (qsizetype i = b; i < e; ++i) {
        if (d[i] == '\r' && i + 2 < e && d[i + 1] == '\n'
            && (d[i + 2] == '\t' || d[i + 2] == '\v' || d[i + 2] == ' ' || d[i + 2] == '\xFF')) {
            out.append(d + from, i - from).append(' ');
            i += 2;
            from = i + 1;
        }
    }
    return out.append(d + from, e - from);
}

QByteArrayView trimmedView(QByteArrayView v)
{
    return v.trimmed();
}

struct Param {
    QByteArray key; // lower case
    QByteArray value;
};

// "type/subtype; key=value; key="quoted value"" into its main value and parameters.
QByteArray parseStructured(QByteArrayView v, QList<Param> &params)
{
    const qsizetype n = v.size();
    qsizetype i = 0;
    while (i < n && v[i] != ';')
        ++i;
    const QByteArray main = trimmedView(v.first(i)).toByteArray().toLower();
    while (i < n) {
        ++i; // the ';'
        const qsizetype keyStart = i;
        while (i < n && v[i] != '=' && v[i] != ';')
            ++i;
        if (i >= n || v[i] == ';')
            continue;
        const QByteArray key = trimmedView(v.sliced(keyStart, i - keyStart)).toByteArray().toLower();
        ++i; // the '='
        while (i < n && (v[i] == ' ' || v[i] == '\t'))
            ++i;
        QByteArray value;
        if (i < n && v[i] == '"') {
            ++i;
            while (i < n && v[i] != '"') {
                if (v[i] == '\\' && i + 1 < n)
                    ++i;
                value.append(v[i++]);
            }
            while (i < n && v[i] != ';')
                ++i;
        } else {
            const qsizetype valueStart = i;
            while (i < n && v[i] != ';')
                ++i;
            value = trimmedView(v.sliced(valueStart, i - valueStart)).toByteArray();
        }
        if (!key.isEmpty())
            params.append({key, value});
    }
    return main;
}

// Header bytes outside encoded words: many mailers write them in UTF-8; what is not valid
// UTF-8 is read through the Windows code page.
QString headerText(QByteArrayView bytes)
{
    bool ascii = true;
    for (const char c : bytes)
        ascii = ascii && uchar(c) < 0x80;
    if (ascii)
        return QString::fromLatin1(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return zelto::fromAnsi(bytes.toByteArray());
}

// True when a line feed stands without its carriage return or a carriage return without
// its line feed: CR LF, LF and CR alone all end lines, in any mix (a server adds CR LF
// before the final dot even to a message whose lines end in CR).
bool needsCrLf(QByteArrayView raw)
{
    const auto *p = reinterpret_cast<const uchar *>(raw.data());
    const qsizetype n = raw.size();
    if (n == 0)
        return false;
    // Every carriage return begins a pair and every line feed ends one. One pass over the
    // bytes, counted in blocks whose byte-wide sums cannot overflow so that it runs on whole
    // vectors: every received message goes through it, and through it again per attachment.
    qsizetype crs = p[n - 1] == '\r', lfs = p[0] == '\n', pairs = 0;
    for (qsizetype block = 0; block < n - 1; block += 255) {
        const qsizetype end = std::min(n - 1, block + 255);
        uchar cr = 0, lf = 0, pair = 0;
        for (qsizetype k = block; k < end; ++k) {
            const uchar isCr = p[k] == '\r';
            const uchar isLf = p[k + 1] == '\n';
            cr += isCr;
            lf += isLf;
            pair += isCr & isLf;
        }
        crs += cr;
        lfs += lf;
        pairs += pair;
    }
    return crs != pairs || lfs != pairs;
}

// The message with every line ending in CR LF.
QByteArray withCrLf(QByteArrayView raw)
{
    QByteArray out;
    out.reserve(raw.size() + raw.size() / 32 + 2);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r' || c == '\n') {
            out.append("\r\n", 2);
            if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else {
            out.append(c);
        }
    }
    return out;
}

// A parameter's text: the plain form as received (encoded words still to decode), or
// the form of RFC 2231 (name*=charset'lang'text, name*0=..., name*1*=...) decoded.
QString paramText(const QList<Param> &params, QByteArrayView base, bool &decoded)
{
    decoded = false;
    for (const Param &p : params) {
        if (p.key == base)
            return headerText(p.value);
    }
    struct Section {
        int index;
        bool extended;
        QByteArray value;
    };
    QList<Section> sections;
    for (const Param &p : params) {
        if (!p.key.startsWith(base) || p.key.size() <= base.size() || p.key[base.size()] != '*')
            continue;
        QByteArrayView rest = QByteArrayView(p.key).sliced(base.size() + 1);
        bool extended = rest.endsWith('*');
        if (extended)
            rest.chop(1);
        int index = 0;
        if (rest.isEmpty()) {
            extended = true; // name*=
        } else {
            bool ok = false;
            index = rest.toInt(&ok);
            if (!ok)
                continue;
        }
        sections.append({index, extended, p.value});
    }
    if (sections.isEmpty())
        return {};
    std::stable_sort(sections.begin(), sections.end(), [](const Section &a, const Section &b) { return a.index < b.index; });
    QByteArray charset;
    QByteArray bytes;
    for (qsizetype k = 0; k < sections.size(); ++k) {
        QByteArrayView v = sections[k].value;
        if (sections[k].extended) {
            if (k == 0) {
                const qsizetype q1 = v.indexOf('\'');
                const qsizetype q2 = q1 >= 0 ? v.sliced(q1 + 1).indexOf('\'') : -1;
                if (q2 >= 0) {
                    charset = v.first(q1).toByteArray();
                    v = v.sliced(q1 + 1 + q2 + 1);
                }
            }
            bytes += zelto::decodeHexEscapes(v, '%');
        } else {
            bytes += v.toByteArray();
        }
    }
    decoded = true;
    return zelto::decodeMailText(bytes, charset);
}

struct ContentInfo {
    QByteArray type;     // lower case "type/subtype"; empty when the part gives none
    QByteArray boundary;
    QByteArray encoding; // lower case, blanks removed
    QByteArray charset;  // as labelled; empty when not given
    QByteArray contentId; // between its angle brackets
    QString name;        // decoded, blanks removed; empty when the part has none
    bool attached = false; // Content-Disposition: attachment

    bool isMultipart() const { return type.startsWith("multipart/") && !boundary.isEmpty(); }
    // A whole message enclosed in this one (forwarded as an attachment, a digest's entry,
    // the original inside a bounce).
    bool isMessage() const { return type == "message/rfc822" || type == "message/global"; }
    bool isHtml() const { return type == "text/html"; }
    bool isRtf() const { return type == "text/rtf"; }
    // No type reads as text, and so does a container without its boundary.
    bool isText() const { return type.isEmpty() || type.startsWith("text/") || type.startsWith("multipart/"); }
    // A text the views show as a body: plain (or of no type), a page, an RTF document.
    bool isShown() const { return type.isEmpty() || type == "text/plain" || isHtml() || isRtf(); }
};

QString attachmentName(QString text, bool decoded)
{
    if (!decoded)
        text = vbMime::DecodeIso(text);
    text.remove(u' ');
    text.remove(u'\t');
    return text;
}

// "type/subtype" with a token on each side; anything else is no media type (RFC 2045 5.2).
bool isMediaType(QByteArrayView type)
{
    const qsizetype slash = type.indexOf('/');
    if (slash <= 0 || slash + 1 >= type.size())
        return false;
    for (qsizetype i = 0; i < type.size(); ++i) {
        const uchar c = uchar(type[i]);
        if (i == slash)
            continue;
        if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"/[]?=", c))
            return false;
    }
    return true;
}

// The name a part gives itself: the standard parameters first, the disposition's "filename"
// before the type's "name" whatever their order (RFC 2183), then those some mailers write
// instead (a Content-Type "filename", a Content-Disposition "name", "file"...).
QString partName(const QList<Param> &typeParams, const QList<Param> &dispositionParams)
{
    bool decoded = false;
    QString name = paramText(dispositionParams, "filename", decoded);
    if (name.trimmed().isEmpty())
        name = paramText(typeParams, "name", decoded);
    for (const QList<Param> *params : {&dispositionParams, &typeParams}) {
        for (qsizetype i = 0; i < params->size() && name.trimmed().isEmpty(); ++i) {
            QByteArrayView key = params->at(i).key;
            if (const qsizetype star = key.indexOf('*'); star >= 0)
                key = key.first(star);
            if (key == "file" || (key.endsWith("name") && key != "name") || (key == "name" && params == &dispositionParams))
                name = paramText(*params, key, decoded);
        }
    }
    return name.trimmed().isEmpty() ? QString() : attachmentName(name, decoded);
}

// Reads Content-Type, Content-Transfer-Encoding, Content-Disposition and Content-ID from
// an unfolded header.  A line that is no field continues the one before it, as a fold would.
ContentInfo contentInfo(const QByteArray &header)
{
    ContentInfo info;
    QByteArray fieldName;
    QByteArray fieldValue;
    QList<Param> typeParams;
    QList<Param> dispositionParams;
    bool haveType = false;
    bool haveDisposition = false;
    auto finish = [&] {
        if (fieldName == "content-type" && !haveType) {
            haveType = true;
            info.type = parseStructured(fieldValue, typeParams);
            // An invalid type is plain text, its parameters kept.
            if (!isMediaType(info.type))
                info.type = "text/plain";
        } else if (fieldName == "content-transfer-encoding" && info.encoding.isEmpty()) {
            info.encoding = fieldValue.toLower();
            info.encoding.replace(" ", "").replace("\t", "");
        } else if (fieldName == "content-disposition" && !haveDisposition) {
            haveDisposition = true;
            info.attached = parseStructured(fieldValue, dispositionParams) == "attachment";
        } else if (fieldName == "content-id" && info.contentId.isEmpty()) {
            // Between its angle brackets, a comment after them left out.
            info.contentId = fieldValue.trimmed();
            if (const qsizetype close = info.contentId.indexOf('>'); info.contentId.startsWith('<') && close > 0)
                info.contentId = info.contentId.sliced(1, close - 1).trimmed();
        }
        fieldName.clear();
        fieldValue.clear();
    };
    const char *d = header.constData();
    const qsizetype n = header.size();
    qsizetype pos = 0;
    while (pos <= n) {
        qsizetype crlf = find(d, pos, n, "\r\n", 2);
        const qsizetype lineEnd = crlf >= 0 ? crlf : n;
        const QByteArrayView line(d + pos, lineEnd - pos);
        if (isFieldLine(line.data(), line.size())) {
            finish();
            const qsizetype colon = line.indexOf(':');
            fieldName = line.first(colon).toByteArray().toLower();
            fieldValue = line.sliced(colon + 1).trimmed().toByteArray();
        } else if (!fieldName.isEmpty() && !line.trimmed().isEmpty()) {
            fieldValue += ' ';
            fieldValue += line.trimmed();
        }
        if (crlf < 0)
            break;
        pos = crlf + 2;
    }
    finish();
    for (const Param &p : typeParams) {
        if (p.key == "boundary" && info.boundary.isEmpty())
            info.boundary = p.value;
        else if (p.key == "charset" && info.charset.isEmpty())
            info.charset = p.value;
    }
    info.name = partName(typeParams, dispositionParams);
    return info;
}

// A part's bytes under its transfer encoding.  Without one (7bit, 8bit, binary, none) the
// bytes are the part's own: a file keeps every byte 0, and only a text shown as text drops
// them.
QByteArray decodeBody(const QByteArray &encoding, QByteArrayView body, bool shownAsText = false)
{
    if (encoding.contains("base64"))
        return base64::Decode(body);
    if (encoding.contains("x-uue"))
        return vbMime::DecodeUUE(body);
    if (encoding.contains("quoted-printable"))
        return vbMime::DecodeQP(body);
    QByteArray out = body.toByteArray();
    if (shownAsText && out.contains('\0'))
        out.replace(QByteArrayView("\0", 1), QByteArrayView());
    return out;
}

// The file name of an enclosed message: its subject, else "message", ending ".eml" (the
// name is made a plain file name where attachments are stored, as every name is).
QString enclosedMessageName(QByteArrayView message)
{
    QByteArray crlf;
    if (needsCrLf(message)) {
        crlf = withCrLf(message);
        message = crlf;
    }
    const qsizetype start = headerStart(message);
    const Split s = splitEntity(message.data(), start, message.size());
    const QByteArray header = unfold(message.data(), start, s.headerEnd);
    QString subject;
    for (const QByteArray &line : header.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.first(colon).trimmed().compare("subject", Qt::CaseInsensitive) == 0) {
            subject = vbMime::DecodeIso(headerText(line.sliced(colon + 1).trimmed())).simplified();
            break;
        }
    }
    // A leading dot would hide the file; trailing dots and blanks would hide its kind.
    while (subject.startsWith(u'.'))
        subject.remove(0, 1);
    while (subject.endsWith(u'.') || subject.endsWith(u' '))
        subject.chop(1);
    return (subject.isEmpty() ? QStringLiteral("message") : subject) + QStringLiteral(".eml");
}

// The name a part without one is given, from its type: "piece-jointe.pdf", "image.png",
// "rapport-de-remise.txt"...; the extension is the type's own as the desktop knows it.
struct TypeName {
    QString stem;
    QStringList extensions; // the preferred one first; never empty
};

TypeName typeName(QByteArrayView type)
{
    if (type.endsWith("delivery-status"))
        return {QStringLiteral("rapport-de-remise"), {QStringLiteral("txt")}};
    if (type == "text/calendar" || type == "application/ics")
        return {QStringLiteral("invitation"), {QStringLiteral("ics")}};
    const QString stem = type.startsWith("image/") ? QStringLiteral("image") : QStringLiteral("piece-jointe");
    const QMimeType known = QMimeDatabase().mimeTypeForName(QString::fromLatin1(type));
    QStringList extensions = known.suffixes();
    if (const qsizetype preferred = extensions.indexOf(known.preferredSuffix()); preferred > 0)
        extensions.move(preferred, 0);
    // Of the rest, text reads as text; any other kind is only saved.
    if (extensions.isEmpty())
        extensions << (type.startsWith("text/") || type.startsWith("message/") ? QStringLiteral("txt") : QStringLiteral("bin"));
    return {stem, extensions};
}

// The file name a Content-ID carries ("image001.png@01DA..."), when it names a file of the
// part's own kind: the page's reference to it then finds it by that name.
QString contentIdName(const ContentInfo &info, const QStringList &extensions)
{
    const qsizetype at = info.contentId.indexOf('@');
    const QByteArray local = at < 0 ? info.contentId : info.contentId.first(at);
    const qsizetype dot = local.lastIndexOf('.');
    if (dot <= 0 || local.size() > 128)
        return {};
    for (const char c : local) {
        if (!std::isalnum(uchar(c)) && !std::strchr("._-", c))
            return {};
    }
    if (!extensions.contains(QString::fromLatin1(local.sliced(dot + 1)), Qt::CaseInsensitive))
        return {};
    return QString::fromLatin1(local);
}

bool isBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// A page with nothing to read: no text outside its tags and no picture.
bool showsNothing(QStringView html)
{
    bool inTag = false;
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html[i];
        if (inTag) {
            inTag = c != u'>';
        } else if (c == u'<') {
            const QStringView tag = html.sliced(i + 1, std::min<qsizetype>(html.size() - i - 1, 6));
            if (tag.startsWith(u"img", Qt::CaseInsensitive) || tag.startsWith(u"object", Qt::CaseInsensitive))
                return false;
            inTag = true;
        } else if (c == u'&') {
            if (!html.sliced(i).startsWith(u"&nbsp;", Qt::CaseInsensitive))
                return false;
            i += 5;
        } else if (!c.isSpace()) {
            return false;
        }
    }
    return true;
}

// A plain text among the pieces of a page, its blanks and lines kept.
QString plainAsHtml(const QString &text)
{
    return QStringLiteral("<div style=\"white-space: pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</div>");
}

struct Entity {
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype bodyStart = 0;
    ContentInfo info;
};

// One stretch of the body, in the order of the message: a text, a page, or both forms of
// one alternative.
struct Piece {
    std::optional<QString> plain;
    std::optional<QString> html;
};
using Pieces = QList<Piece>;

void appendBody(QString &target, const QString &piece)
{
    if (target.isEmpty())
        target = piece;
    else if (!piece.isEmpty())
        target += QStringLiteral("\r\n") + piece;
}

// The pieces as one text: the plain forms.
QString plainOf(const Pieces &pieces)
{
    QString text;
    for (const Piece &p : pieces) {
        if (p.plain)
            appendBody(text, *p.plain);
    }
    return text;
}

// The pieces as one page, a text among pages shown as text; empty when none is a page.
QString htmlOf(const Pieces &pieces)
{
    if (std::none_of(pieces.begin(), pieces.end(), [](const Piece &p) { return p.html.has_value(); }))
        return {};
    QString html;
    for (const Piece &p : pieces)
        appendBody(html, p.html ? *p.html : plainAsHtml(p.plain.value_or(QString())));
    return html;
}

class Walker {
public:
    Walker(QByteArrayView raw, MailRecord &record) : d_(raw.data()), record_(record) {}

    Entity entity(qsizetype b, qsizetype e, QByteArray *unfoldedHeader = nullptr) const
    {
        const Split s = splitEntity(d_, b, e);
        QByteArray header = unfold(d_, b, s.headerEnd);
        Entity ent{b, e, s.bodyStart, contentInfo(header)};
        if (unfoldedHeader)
            *unfoldedHeader = std::move(header);
        return ent;
    }

    void top(const Entity &ent)
    {
        Pieces pieces;
        walk(ent, 0, pieces);
        QString text = plainOf(pieces);
        QString html = htmlOf(pieces);
        // A message whose only text came as a file shows that file, and lists it too.
        if (isBlank(text) && showsNothing(html) && standIn_) {
            Piece shown = bodyPiece(*standIn_);
            if (shown.html)
                html = std::move(*shown.html);
            else
                text = std::move(*shown.plain);
        }
        // An empty page never hides a text.
        if (!isBlank(text) && showsNothing(html))
            html.clear();
        record_.Message = text;
        record_.HTMLMessage = html;
    }

private:
    // The body read where it stands when it carries no transfer encoding (an enclosed
    // message's usual form; a text's, unless it holds NUL characters, which text drops),
    // else decoded.
    QByteArray decodedBody(const Entity &ent, bool text = false) const
    {
        const QByteArrayView body(d_ + ent.bodyStart, ent.end - ent.bodyStart);
        const QByteArray &encoding = ent.info.encoding;
        if (encoding.contains("base64") || encoding.contains("x-uue") || encoding.contains("quoted-printable")
            || (text && body.contains('\0')))
            return decodeBody(encoding, body, text);
        return QByteArray::fromRawData(body.data(), body.size());
    }

    // A text part in the charset it declares, each part in its own.
    QString decodeText(const Entity &ent) const
    {
        const QByteArray bytes = decodedBody(ent, true);
        return ent.info.isHtml() ? zelto::decodeMailHtml(bytes, ent.info.charset)
                                 : zelto::decodeMailText(bytes, ent.info.charset);
    }

    // A text part as the body shows it: a page, an RTF document read by the RTF reader into
    // the page the views show (as the composer's own RTF is), else a text.
    Piece bodyPiece(const Entity &ent) const
    {
        // What is no RTF document reads as the text it is.
        if (ent.info.isRtf()) {
            const QByteArray rtf = decodedBody(ent, true);
            if (trimmedView(rtf).startsWith("{\\rtf"))
                return {std::nullopt, zelto::RtfPage(zelto::fromAnsi(rtf))};
        }
        if (ent.info.isHtml())
            return {std::nullopt, decodeText(ent)};
        return {decodeText(ent), std::nullopt};
    }

    bool nameTaken(const QString &name) const
    {
        return std::any_of(record_.Attachments.cbegin(), record_.Attachments.cend(),
                           [&](const MailAttachment &a) { return a.Name.compare(name, Qt::CaseInsensitive) == 0; });
    }

    void attach(const Entity &ent)
    {
        QString name = ent.info.name;
        if (ent.info.isMessage()) {
            // Named from its own subject unless the sender named it; ".eml" either way, so
            // that it previews and opens as a message.
            if (name.isEmpty())
                name = enclosedMessageName(decodedBody(ent));
            else if (!name.endsWith(QLatin1String(".eml"), Qt::CaseInsensitive))
                name += QStringLiteral(".eml");
        } else if (name.isEmpty()) {
            // Nothing received is dropped for want of a name.
            const TypeName type = typeName(ent.info.type.isEmpty() ? "text/plain" : ent.info.type);
            name = contentIdName(ent.info, type.extensions);
            if (name.isEmpty()) {
                const QString &extension = type.extensions.first();
                name = type.stem + u'.' + extension;
                for (int n = 2; nameTaken(name); ++n)
                    name = type.stem + u'-' + QString::number(n) + u'.' + extension;
            }
        }
        // The page of the message names its pictures by Content-ID, whatever their names.
        record_.Attachments.append({name, QByteArray(d_ + ent.begin, ent.end - ent.begin),
                                    zelto::decodeMailText(ent.info.contentId, {})});
        // The first text that came as a file stands in for a body the message lacks.
        if (!standIn_ && !ent.info.isMessage() && ent.info.isText() && !ent.info.type.startsWith("multipart/"))
            standIn_ = ent;
    }

    void walk(const Entity &ent, int depth, Pieces &out)
    {
        if (!ent.info.isMultipart()) {
            leaf(ent, false, out);
            return;
        }
        // A container too deep, or whose delimiters never come, is read as text.
        QList<std::pair<qsizetype, qsizetype>> parts;
        if (depth >= MaxDepth || !splitParts(ent, parts, nullptr, depth)) {
            leaf(ent, true, out);
            return;
        }
        if (ent.info.type == "multipart/alternative") {
            alternatives(parts, depth, out);
            return;
        }
        // A digest's entries are messages unless they say otherwise.
        const bool digest = ent.info.type == "multipart/digest";
        for (const auto &[b, e] : parts) {
            Entity child = entity(b, e);
            if (digest && child.info.type.isEmpty())
                child.info.type = "message/rfc822";
            walk(child, depth + 1, out);
        }
    }

    // One body of each kind: the last page and the last text among the alternatives that
    // hold something, so that an empty one (after a cut delimiter) never wins.
    void alternatives(const QList<std::pair<qsizetype, qsizetype>> &parts, int depth, Pieces &out)
    {
        std::optional<QString> plain, html;
        for (const auto &[b, e] : parts) {
            const Entity alternative = entity(b, e);
            // One the views cannot show (an invitation's calendar) is listed, to be saved or
            // opened by the program of its kind, and never taken for the text.
            if (alternative.info.type.startsWith("text/") && !alternative.info.isShown()) {
                attach(alternative);
                continue;
            }
            Pieces pieces;
            walk(alternative, depth + 1, pieces);
            if (std::any_of(pieces.cbegin(), pieces.cend(), [](const Piece &p) { return p.html.has_value(); })) {
                if (const QString page = htmlOf(pieces); !showsNothing(page) || !html)
                    html = page;
            } else if (const QString text = plainOf(pieces); !pieces.isEmpty() && (!isBlank(text) || !plain)) {
                plain = text;
            }
        }
        if (plain || html)
            out.append({plain, html});
    }

    // A part that is not a container: a body when it is text given neither a name nor
    // the attachment disposition, else an attachment.
    void leaf(const Entity &ent, bool asText, Pieces &out)
    {
        const ContentInfo &info = ent.info;
        if (!info.name.isEmpty() || info.attached || (info.isMessage() && !asText)) {
            attach(ent);
        } else if (asText) {
            out.append({decodeText(ent), std::nullopt});
        } else if (info.isText()) {
            out.append(bodyPiece(ent));
        } else {
            attach(ent);
        }
    }

    // The parts of a multipart body, between its delimiter lines: "--" boundary at the
    // start of a line, or the closing "--" after it, then the line's end or a blank, after
    // which any text may stand (RFC 2046 compares only the line's beginning; mailers write
    // "--boundary  part 2"). Any other character right after it makes a longer boundary,
    // a nested part's, which stays apart.  False when the body holds no delimiter line.
    // A closing line that never comes lets the last part run to the end.
    // A line that is this boundary's and also that of a part's own multipart whose boundary
    // begins with this one ("--b--" is a delimiter of "b--") is the part's: the innermost
    // open boundary takes it first, up to its closing line. `closedAt`: where the line
    // after the closing one starts, or -1 when the closing line never comes.
    bool splitParts(const Entity &ent, QList<std::pair<qsizetype, qsizetype>> &parts, qsizetype *closedAt = nullptr,
                    int depth = 0) const
    {
        if (closedAt)
            *closedAt = -1;
        const char *d = d_;
        const qsizetype e = ent.end;
        const QByteArray &boundary = ent.info.boundary;
        const QByteArray pattern = "\r\n--" + boundary;
        // 0: not a delimiter line, 1: delimiter, 2: closing delimiter.
        auto kindAt = [&](qsizetype dash) {
            const qsizetype after = dash + 2 + boundary.size();
            if (after > e)
                return 0;
            const bool closing = after + 2 <= e && d[after] == '-' && d[after + 1] == '-';
            const qsizetype k = closing ? after + 2 : after;
            if (k < e && d[k] != '\r' && d[k] != '\n' && d[k] != ' ' && d[k] != '\t')
                return 0;
            return closing ? 2 : 1;
        };
        auto next = [&](qsizetype from) -> qsizetype {
            while (from < e) {
                const qsizetype at = find(d, from, e, pattern.constData(), pattern.size());
                if (at < 0)
                    return -1;
                if (kindAt(at + 2) != 0)
                    return at;
                from = at + 1;
            }
            return -1;
        };
        const qsizetype b = ent.bodyStart;
        qsizetype dash = -1;
        if (e - b >= 2 + boundary.size() && std::memcmp(d + b, "--", 2) == 0
            && std::memcmp(d + b + 2, boundary.constData(), size_t(boundary.size())) == 0 && kindAt(b) != 0) {
            dash = b;
        } else {
            const qsizetype cr = next(std::max(b - 2, ent.begin));
            if (cr < 0)
                return false;
            dash = cr + 2;
        }
        const auto lineEnd = [&](qsizetype at) {
            const void *lf = std::memchr(d + at, '\n', size_t(e - at));
            return lf ? static_cast<const char *>(lf) - d + 1 : e;
        };
        for (;;) {
            if (kindAt(dash) == 2) {
                if (closedAt)
                    *closedAt = lineEnd(dash);
                return true;
            }
            const qsizetype partStart = lineEnd(dash);
            qsizetype cr = next(std::max(partStart - 2, dash + 1));
            // Only a line with more than the boundary may be a nested one's.
            if (cr >= 0 && lineEnd(cr + 2) - (cr + 4 + boundary.size()) > 2) {
                if (const std::optional<qsizetype> innerEnd = nestedEnd(partStart, e, boundary, depth))
                    cr = *innerEnd < 0 ? -1 : next(std::max(*innerEnd - 2, partStart));
            }
            if (cr < 0) {
                parts.append({partStart, e});
                return true;
            }
            parts.append({partStart, std::max(cr, partStart)});
            dash = cr + 2;
        }
    }

    // Of a part at [b, e) whose own multipart's boundary begins with `outer`: where the line
    // after its closing line starts, or -1 when it never closes. Nothing for any other part.
    // Each part is read once whatever the depth it is asked from.
    std::optional<qsizetype> nestedEnd(qsizetype b, qsizetype e, const QByteArray &outer, int depth) const
    {
        if (depth + 1 >= MaxDepth)
            return std::nullopt;
        const auto key = std::make_pair(b, e);
        if (const auto it = nestedEnds_.constFind(key); it != nestedEnds_.cend())
            return *it;
        std::optional<qsizetype> end;
        const Entity part = entity(b, e);
        const QByteArray &inner = part.info.boundary;
        QList<std::pair<qsizetype, qsizetype>> parts;
        qsizetype closedAt = -1;
        if (part.info.isMultipart() && inner.size() > outer.size() && inner.startsWith(outer)
            && splitParts(part, parts, &closedAt, depth + 1))
            end = closedAt;
        nestedEnds_.insert(key, end);
        return end;
    }

    const char *d_;
    MailRecord &record_;
    std::optional<Entity> standIn_;
    mutable QHash<std::pair<qsizetype, qsizetype>, std::optional<qsizetype>> nestedEnds_;
};

// The address of a sender field: between its angle brackets (the first "<" outside a
// quoted name) when it has them, else the whole decoded field. Double quotes are dropped,
// but those of a quoted local part ("a b"@c.fr), which belong to the address: without
// them a reply would go to its first word.
QString addressOf(const QString &value)
{
    qsizetype lt = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size() && lt < 0; ++i) {
        if (value[i] == u'"')
            quoted = !quoted;
        else if (quoted && value[i] == u'\\')
            ++i;
        else if (!quoted && value[i] == u'<')
            lt = i;
    }
    const qsizetype gt = lt >= 0 ? value.indexOf(u'>', lt + 1) : -1;
    QString address = gt > lt ? value.mid(lt + 1, gt - lt - 1) : vbMime::DecodeIso(value);
    static const QRegularExpression quotedLocalPart(QStringLiteral(R"(^\s*"[^"]*"@[^"\s]+\s*$)"));
    if (!quotedLocalPart.match(address).hasMatch())
        address.remove(u'"');
    return address;
}

// The leading number of a text, as Val reads it, rounded to the nearest integer.
int leadingNumber(const QString &text)
{
    const QByteArray s = text.toLatin1();
    qsizetype i = 0;
    while (i < s.size() && (s[i] == '+' || s[i] == '-' || s[i] == '.' || (s[i] >= '0' && s[i] <= '9')))
        ++i;
    bool ok = false;
    const double value = s.left(i).toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) > 32767)
        return 0;
    return int(std::nearbyint(value));
}

void readFields(const QByteArray &header, MailRecord &r)
{
    // Line by line, so that one field's raw bytes do not decide how another reads.
    QStringList lines;
    for (qsizetype pos = 0;;) {
        const qsizetype crlf = header.indexOf("\r\n", pos);
        lines.append(headerText(QByteArrayView(header).sliced(pos, (crlf < 0 ? header.size() : crlf) - pos)));
        if (crlf < 0)
            break;
        pos = crlf + 2;
    }
    r.Header = lines.join(QStringLiteral("\r\n"));
    for (QStringView line : std::as_const(lines)) {
        const qsizetype colon = line.indexOf(u':');
        const QString name = colon >= 0 ? line.first(colon).trimmed().toString().toLower() : QString();
        const QString value = colon >= 0 ? line.sliced(colon + 1).trimmed().toString() : QString();
        if (name == u"x-priority") {
            r.Priority = qint16(leadingNumber(value));
        } else if (name == u"from") {
            r.From = addressOf(value);
        } else if (name == u"reply-to") {
            const QString reply = addressOf(value);
            if (reply.contains(QLatin1StringView(ApicryptMailDomain)))
                r.From = reply;
        } else if (name == u"to") {
            r.To = vbMime::DecodeIso(value);
        } else if (name == u"subject") {
            r.Subject = vbMime::DecodeIso(value);
            r.Subject.replace(u'"', u'_').replace(u'#', u'_');
            IsZeltoCryptMessage = r.Subject.contains(QLatin1StringView("ZeltoCrypt]"));
        } else if (name == u"date") {
            QString date = vbMime::DecodeIso(value);
            r.Date = vbMime::DecodeDate(date);
        }
    }
    if (r.Priority != 1 && r.Priority != 5)
        r.Priority = 3;
}

} // namespace

namespace {

// OpenSSL's digest runs several times faster than QCryptographicHash's here, and every
// received message goes through it.
QByteArray sha256Hex(QByteArrayView bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(bytes.data()), size_t(bytes.size()), digest);
    return QByteArray::fromRawData(reinterpret_cast<const char *>(digest), sizeof digest).toHex();
}

} // namespace

void vbMime::ParseMail(QByteArrayView raw, MailRecord &record)
{
    record = MailRecord{};
    record.Size = qint32(std::min<qsizetype>(raw.size(), 0x7FFFFFFF));
    record.Box = QStringLiteral("@");
    // Bare line feeds (some servers and mailers) and bare carriage returns read as CR LF.
    QByteArray crlf;
    if (needsCrLf(raw)) {
        crlf = withCrLf(raw);
        raw = crlf;
    }
    record.Digest = sha256Hex(raw);
    Walker walker(raw, record);
    QByteArray header;
    const Entity top = walker.entity(headerStart(raw), raw.size(), &header);
    readFields(header, record);
    walker.top(top);
}

bool vbMime::ShowsNothing(QStringView html)
{
    return showsNothing(html);
}

QByteArray vbMime::DecodeAttachment(QByteArrayView lines)
{
    QByteArray crlf;
    if (needsCrLf(lines)) {
        crlf = withCrLf(lines);
        lines = crlf;
    }
    const Split s = splitEntity(lines.data(), 0, lines.size());
    const ContentInfo info = contentInfo(unfold(lines.data(), 0, s.headerEnd));
    return decodeBody(info.encoding, lines.sliced(s.bodyStart));
}
