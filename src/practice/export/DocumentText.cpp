#include "practice/export/DocumentText.h"

#include "mailstore/mime/vbMime.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/PageRoad.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/text/ShownLine.h"

#include <QTextDocument>
#include <QXmlStreamReader>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace DocumentText {

namespace {

const QString CrLf = QStringLiteral("\r\n");

[[noreturn]] void badFormat()
{
    throw zelto::VbError(zelto::vberr::InvalidFileFormat, zelto::vbErrorDescription(zelto::vberr::InvalidFileFormat), QStringLiteral("DocumentText"));
}

template <typename T> T readLe(const QByteArray &b, qint64 at)
{
    if (at < 0 || at + qint64(sizeof(T)) > b.size())
        badFormat();
    return qFromLittleEndian<T>(b.constData() + at);
}

QString rtfText(const QByteArray &bytes)
{
    const QString rtf = zelto::fromAnsi(bytes);
    if (!rtf.trimmed().startsWith(QLatin1String("{\\rtf")))
        badFormat();
    return zelto::PageText(zelto::RtfPage(rtf)).split(QChar(10)).join(CrLf);
}

// The text extractors stop once `limit` characters are read; `cut` says that the text went
// on. A document given by its beginning only ends early, which is no fault then.
struct Bound {
    qsizetype limit = std::numeric_limits<qsizetype>::max();
    bool partial = false; // the bytes are a beginning
    bool cut = false;
};

void endXml(const QXmlStreamReader &xml, Bound &bound, const QString &text)
{
    if (text.size() >= bound.limit) {
        bound.cut = true;
        return;
    }
    if (xml.hasError()) {
        if (bound.partial && xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            bound.cut = true;
        else
            badFormat();
    }
}

QString xmlText(const QByteArray &bytes, Bound &bound)
{
    QXmlStreamReader xml(bytes);
    QString text;
    while (!xml.atEnd() && text.size() < bound.limit) {
        if (xml.readNext() == QXmlStreamReader::Characters && !xml.isWhitespace())
            text += xml.text();
    }
    endXml(xml, bound, text);
    return text;
}

QString wordXmlText(const QByteArray &document, Bound &bound)
{
    QXmlStreamReader xml(document);
    QString text;
    bool firstParagraph = true;
    bool inText = false;
    while (!xml.atEnd() && text.size() < bound.limit) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = xml.name();
            if (name == QLatin1String("p")) {
                if (!firstParagraph)
                    text += CrLf;
                firstParagraph = false;
            } else if (name == QLatin1String("t")) {
                inText = true;
            } else if (name == QLatin1String("tab")) {
                text += QLatin1Char('\t');
            } else if (name == QLatin1String("br") || name == QLatin1String("cr")) {
                text += CrLf;
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (xml.name() == QLatin1String("t"))
                inText = false;
            break;
        case QXmlStreamReader::Characters:
            if (inText)
                text += xml.text();
            break;
        default:
            break;
        }
    }
    endXml(xml, bound, text);
    return text;
}

// The compound file of a Word 97-2003 document: its streams by name.
class CompoundFile {
public:
    explicit CompoundFile(const QByteArray &data) : d_(data)
    {
        static const char magic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
        if (d_.size() < 512 || !d_.startsWith(QByteArray(magic, 8)))
            badFormat();
        const int shift = readLe<quint16>(d_, 30);
        const int miniShift = readLe<quint16>(d_, 32);
        if (shift < 7 || shift > 16 || miniShift < 2 || miniShift > shift)
            badFormat();
        sector_ = 1 << shift;
        miniSector_ = 1 << miniShift;
        miniCutoff_ = readLe<quint32>(d_, 56);
        // The FAT sectors: 109 in the header, the others in the DIFAT chain.
        const quint32 fatCount = readLe<quint32>(d_, 44);
        std::vector<quint32> fatSectors;
        for (int i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(readLe<quint32>(d_, 76 + 4 * i));
        quint32 difat = readLe<quint32>(d_, 68);
        for (int guard = 0; fatSectors.size() < fatCount && difat < 0xFFFFFFFA && guard < 1 << 16; ++guard) {
            const qint64 at = offsetOf(difat);
            const int per = sector_ / 4 - 1;
            for (int i = 0; i < per && fatSectors.size() < fatCount; ++i)
                fatSectors.push_back(readLe<quint32>(d_, at + 4 * i));
            difat = readLe<quint32>(d_, at + 4 * per);
        }
        for (quint32 s : fatSectors) {
            const qint64 at = offsetOf(s);
            for (int i = 0; i < sector_ / 4; ++i)
                fat_.push_back(readLe<quint32>(d_, at + 4 * i));
        }
        directory_ = chain(readLe<quint32>(d_, 48), fat_, false);
        const auto root = entry(0);
        if (!root)
            badFormat();
        miniStream_ = chain(root->start, fat_, false).left(root->size);
        const QByteArray miniFat = chain(readLe<quint32>(d_, 60), fat_, false);
        for (qsizetype i = 0; i + 4 <= miniFat.size(); i += 4)
            miniFat_.push_back(readLe<quint32>(miniFat, i));
    }

    std::optional<QByteArray> stream(const QString &name) const
    {
        for (int i = 0; i < directory_.size() / 128; ++i) {
            const auto e = entry(i);
            if (!e || e->type != 2 || e->name != name)
                continue;
            if (e->size < miniCutoff_)
                return chain(e->start, miniFat_, true).left(e->size);
            return chain(e->start, fat_, false).left(e->size);
        }
        return std::nullopt;
    }

private:
    struct Entry {
        QString name;
        int type;
        quint32 start;
        qint64 size;
    };

    qint64 offsetOf(quint32 sector) const { return qint64(sector + 1) * sector_; }

    std::optional<Entry> entry(int index) const
    {
        const qint64 at = qint64(index) * 128;
        if (at + 128 > directory_.size())
            return std::nullopt;
        const int nameBytes = readLe<quint16>(directory_, at + 64);
        QString name;
        for (int i = 0; i + 2 < nameBytes && i < 64; i += 2)
            name += QChar(readLe<quint16>(directory_, at + i));
        return Entry{name, directory_[at + 66], readLe<quint32>(directory_, at + 116),
                     qint64(readLe<quint32>(directory_, at + 120))};
    }

    QByteArray chain(quint32 start, const std::vector<quint32> &table, bool mini) const
    {
        QByteArray out;
        const int size = mini ? miniSector_ : sector_;
        std::vector<bool> seen(table.size(), false);
        for (quint32 s = start; s < 0xFFFFFFFA; s = table[s]) {
            if (s >= table.size() || seen[s])
                badFormat();
            seen[s] = true;
            if (mini) {
                const qint64 at = qint64(s) * size;
                if (at + size > miniStream_.size())
                    badFormat();
                out += miniStream_.mid(at, size);
            } else {
                const qint64 at = offsetOf(s);
                if (at + size > d_.size())
                    badFormat();
                out += d_.mid(at, size);
            }
        }
        return out;
    }

    const QByteArray &d_;
    int sector_ = 512;
    int miniSector_ = 64;
    quint32 miniCutoff_ = 4096;
    std::vector<quint32> fat_;
    std::vector<quint32> miniFat_;
    QByteArray directory_;
    QByteArray miniStream_;
};

QString wordText(const QByteArray &bytes, Bound &bound)
{
    // Many ".doc" files are RTF.
    if (zelto::fromAnsi(bytes.left(16)).trimmed().startsWith(QLatin1String("{\\rtf")))
        return rtfText(bytes);
    const CompoundFile file(bytes);
    const auto word = file.stream(QStringLiteral("WordDocument"));
    if (!word)
        badFormat();
    const quint16 flags = readLe<quint16>(*word, 0x0A);
    const auto table = file.stream((flags & 0x0200) ? QStringLiteral("1Table") : QStringLiteral("0Table"));
    if (!table)
        badFormat();
    qint64 textLength = readLe<qint32>(*word, 0x4C); // ccpText: the main document
    if (textLength > bound.limit) {
        textLength = bound.limit;
        bound.cut = true;
    }
    const qint64 fcClx = readLe<quint32>(*word, 0x01A2);
    const qint64 lcbClx = readLe<quint32>(*word, 0x01A6);
    qint64 at = fcClx;
    const qint64 end = fcClx + lcbClx;
    while (at < end && at < table->size() && table->at(at) == 0x01) // the pieces' formatting: not needed
        at += 3 + readLe<quint16>(*table, at + 1);
    if (at >= end || at >= table->size() || table->at(at) != 0x02)
        badFormat();
    const qint64 lcb = readLe<quint32>(*table, at + 1);
    const qint64 plc = at + 5;
    const qint64 pieces = (lcb - 4) / 12;
    if (pieces <= 0 || plc + lcb > table->size())
        badFormat();
    QString text;
    for (qint64 i = 0; i < pieces && text.size() < textLength; ++i) {
        const qint64 cpStart = readLe<qint32>(*table, plc + 4 * i);
        const qint64 cpEnd = readLe<qint32>(*table, plc + 4 * (i + 1));
        const quint32 fc = readLe<quint32>(*table, plc + 4 * (pieces + 1) + 8 * i + 2);
        const qint64 count = std::min(cpEnd - cpStart, textLength - text.size());
        if (count < 0)
            badFormat();
        if (fc & 0x40000000) {
            const qint64 from = (fc & ~0x40000000u) / 2;
            if (from + count > word->size())
                badFormat();
            text += zelto::fromAnsi(QByteArrayView(word->constData() + from, count));
        } else {
            if (qint64(fc) + 2 * count > word->size())
                badFormat();
            for (qint64 k = 0; k < count; ++k)
                text += QChar(readLe<quint16>(*word, fc + 2 * k));
        }
    }
    // Paragraph and page ends become line ends; field codes (between 0x13 and 0x14 or
    // 0x15) and object marks are left out; cell marks become tabs.
    QString out;
    std::vector<bool> inCode;
    for (QChar c : text) {
        switch (c.unicode()) {
        case 0x13:
            inCode.push_back(true);
            break;
        case 0x14:
            if (!inCode.empty())
                inCode.back() = false;
            break;
        case 0x15:
            if (!inCode.empty())
                inCode.pop_back();
            break;
        default:
            if (!inCode.empty() && inCode.back())
                break;
            if (c == QChar(0x0D) || c == QChar(0x0C) || c == QChar(0x0B))
                out += CrLf;
            else if (c == QChar(0x07))
                out += QLatin1Char('\t');
            else if (c.unicode() >= 0x20 || c == QChar(0x09))
                out += c;
            break;
        }
    }
    return out;
}

// A message's header lines that a reader looks for, then its text (the plain body, else
// the text of its page).
// The page of a message holds several times its text: this much of it gives a full preview.
constexpr qsizetype PreviewPageChars = 4 << 20;
// A header field in a preview: its beginning, on one paragraph of the preview.
constexpr qsizetype PreviewFieldChars = 4000;

// The message with each header field cut after `most` bytes, its body as it is: a preview
// shows a field's beginning, and a field of megabytes would be read whole first.
QByteArray shortFields(const QByteArray &message, qsizetype most)
{
    qsizetype end = message.indexOf("\n\r\n");
    if (const qsizetype lf = message.indexOf("\n\n"); lf >= 0 && (end < 0 || lf < end))
        end = lf;
    end = end < 0 ? message.size() : end + 1;
    if (end <= most)
        return message;
    QByteArray out;
    out.reserve(std::min(end, 256 * most) + message.size() - end);
    qsizetype field = 0; // bytes of the field so far
    for (qsizetype at = 0; at < end;) {
        qsizetype next = message.indexOf('\n', at);
        next = next < 0 || next >= end ? end : next + 1;
        const bool continued = at > 0 && (message[at] == ' ' || message[at] == '\t');
        field = continued ? field : 0;
        if (field < most) {
            const qsizetype take = std::min(next - at, most - field);
            out.append(message.constData() + at, take);
            if (take < next - at)
                out.append("\r\n");
        }
        field += next - at;
        at = next;
    }
    return out.append(message.constData() + end, message.size() - end);
}

QString messageText(const QByteArray &bytes, Bound &bound)
{
    if (bytes.trimmed().isEmpty())
        badFormat();
    const bool bounded = bound.limit < std::numeric_limits<qsizetype>::max();
    MailRecord r;
    // Reading an attachment says nothing of the message on show.
    const bool zeltoCrypt = IsZeltoCryptMessage;
    vbMime::ParseMail(bounded ? shortFields(bytes, 16 * PreviewFieldChars) : bytes, r);
    IsZeltoCryptMessage = zeltoCrypt;
    if (r.Header.trimmed().isEmpty())
        badFormat();
    static const std::pair<const char *, const char *> shown[] = {
        {"from", "De : "}, {"to", "\u00C0 : "}, {"cc", "Cc : "}, {"date", "Date : "}, {"subject", "Objet : "}};
    QString text;
    for (const auto &[field, caption] : shown) {
        for (QStringView line : QStringView(r.Header).split(CrLf)) {
            const qsizetype colon = line.indexOf(u':');
            if (colon > 0 && line.first(colon).trimmed().compare(QLatin1String(field), Qt::CaseInsensitive) == 0) {
                // A preview shows a field's beginning: a subject of megabytes would hide the text.
                QStringView value = line.sliced(colon + 1).trimmed();
                if (bounded)
                    value = value.first(std::min(value.size(), 16 * PreviewFieldChars));
                const QString decoded = vbMime::DecodeIso(value.toString());
                text += QString::fromUtf8(caption) + (bounded ? zelto::shownLine(decoded, PreviewFieldChars) : decoded) + CrLf;
                break;
            }
        }
    }
    QString body = r.Message;
    if (body.trimmed().isEmpty() && !r.HTMLMessage.isEmpty()) {
        // Its page names nothing that is opened; a preview reads its beginning only.
        const qsizetype read = bounded ? PreviewPageChars : -1;
        body = zelto::PageText(r.HTMLMessage, read).split(QChar(10)).join(CrLf);
        if (bounded && r.HTMLMessage.size() > read)
            bound.cut = true;
    }
    return text + CrLf + body;
}

} // namespace

namespace {

struct ZipEntry {
    int method = 0;
    qint64 packed = 0;
    qint64 size = 0; // as the archive declares it
    qint64 data = 0; // where its packed bytes start
};

std::optional<ZipEntry> findMember(const QByteArray &zip, const QString &name)
{
    // The end of the central directory: its signature within the last 64 KiB + 22 bytes.
    qint64 eocd = -1;
    for (qint64 i = zip.size() - 22; i >= 0 && i >= zip.size() - 22 - 65535; --i) {
        if (readLe<quint32>(zip, i) == 0x06054b50) {
            eocd = i;
            break;
        }
    }
    if (eocd < 0)
        badFormat();
    const int entries = readLe<quint16>(zip, eocd + 10);
    qint64 at = readLe<quint32>(zip, eocd + 16);
    for (int e = 0; e < entries; ++e) {
        if (readLe<quint32>(zip, at) != 0x02014b50)
            badFormat();
        ZipEntry entry;
        entry.method = readLe<quint16>(zip, at + 10);
        entry.packed = readLe<quint32>(zip, at + 20);
        entry.size = readLe<quint32>(zip, at + 24);
        const int nameLength = readLe<quint16>(zip, at + 28);
        const int extra = readLe<quint16>(zip, at + 30);
        const int comment = readLe<quint16>(zip, at + 32);
        const qint64 local = readLe<quint32>(zip, at + 42);
        if (at + 46 + nameLength > zip.size())
            badFormat();
        const QString entryName = QString::fromUtf8(zip.constData() + at + 46, nameLength);
        at += 46 + nameLength + extra + comment;
        if (entryName != name)
            continue;
        if (readLe<quint32>(zip, local) != 0x04034b50)
            badFormat();
        entry.data = local + 30 + readLe<quint16>(zip, local + 26) + readLe<quint16>(zip, local + 28);
        if (entry.data + entry.packed > zip.size() || (entry.method != 0 && entry.method != 8))
            badFormat();
        return entry;
    }
    return std::nullopt;
}

// At most `most` bytes of the member, inflated as a stream: what the archive declares does
// not decide how much is written. `whole` tells whether the member ended within them.
QByteArray inflateMember(const QByteArray &zip, const ZipEntry &entry, qint64 most, bool &whole)
{
    if (entry.method == 0) {
        const qint64 size = std::min(entry.packed, entry.size);
        whole = size <= most;
        return zip.mid(entry.data, std::min(size, most));
    }
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        badFormat();
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zip.constData() + entry.data));
    z.avail_in = uInt(entry.packed);
    QByteArray out;
    whole = false;
    bool damaged = false;
    constexpr qint64 Chunk = 1 << 20;
    while (out.size() < most) {
        const qint64 before = out.size();
        const qint64 room = std::min(Chunk, most - before);
        out.resize(before + room);
        z.next_out = reinterpret_cast<Bytef *>(out.data() + before);
        z.avail_out = uInt(room);
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.resize(before + room - z.avail_out);
        if (rc == Z_STREAM_END) {
            whole = true;
            break;
        }
        if (rc != Z_OK) { // Z_BUF_ERROR: the packed bytes end before the stream does
            damaged = true;
            break;
        }
    }
    inflateEnd(&z);
    if (damaged)
        badFormat();
    return out;
}

} // namespace

std::optional<QByteArray> ZipMember(const QByteArray &zip, const QString &name, qint64 limit)
{
    const auto entry = findMember(zip, name);
    if (!entry)
        return std::nullopt;
    // Checked before anything is inflated: a few kilobytes may declare gigabytes.
    constexpr qint64 SmallMember = 1 << 20;
    if (entry->size > limit || (entry->size > SmallMember && entry->size > entry->packed * MaxInflateRatio))
        badFormat();
    bool whole = false;
    // One byte more than declared: a member that runs past its declared size is damaged.
    QByteArray out = inflateMember(zip, *entry, entry->size + 1, whole);
    if (!whole || out.size() != entry->size)
        badFormat();
    return out;
}

std::optional<QByteArray> ZipMemberBeginning(const QByteArray &zip, const QString &name, qint64 bytes, bool *whole)
{
    const auto entry = findMember(zip, name);
    if (!entry)
        return std::nullopt;
    bool ended = false;
    QByteArray out = inflateMember(zip, *entry, bytes, ended);
    if (whole)
        *whole = ended;
    return out;
}

namespace {

// The XML of a document holds several times its text: this much of it gives a full preview.
constexpr qint64 PreviewXmlBytes = 16 << 20;

// A text file's bytes as the mail gave them: the label of its part is not kept, so UTF-8
// when they are valid UTF-8, else Windows-1252 (the laboratories' and old mailers' code page).
QString plainText(QByteArrayView bytes)
{
    return zelto::decodeMailText(bytes, {});
}

// A text's beginning, cut anywhere, without the UTF-8 character the cut split.
QByteArrayView wholeCharacters(QByteArrayView cut)
{
    const qsizetype size = cut.size();
    for (qsizetype k = size - 1; k >= 0 && k >= size - 4; --k) {
        const uchar c = uchar(cut[k]);
        if (c < 0x80)
            break;
        if (c >= 0xC0) {
            const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            return k + length > size ? cut.first(k) : cut;
        }
    }
    return cut;
}

QString textOf(const QByteArray &bytes, Kind kind, Bound &bound)
{
    switch (kind) {
    case Kind::Rtf:
        return rtfText(bytes);
    case Kind::Plain:
        return plainText(bytes);
    case Kind::Word:
        return wordText(bytes, bound);
    case Kind::OfficeOpenXml: {
        const QString member = QStringLiteral("word/document.xml");
        std::optional<QByteArray> document;
        if (bound.limit < std::numeric_limits<qsizetype>::max()) {
            bool whole = false;
            document = ZipMemberBeginning(bytes, member, PreviewXmlBytes, &whole);
            bound.partial = !whole;
            if (document && bound.partial) {
                // The reader gives a run's text only at the next tag: one is begun after the
                // last whole character.
                document->truncate(wholeCharacters(*document).size());
                document->append('<');
            }
        } else {
            document = ZipMember(bytes, member);
        }
        if (!document)
            badFormat();
        return wordXmlText(*document, bound);
    }
    case Kind::Xml:
        return xmlText(bytes, bound);
    case Kind::Message:
        return messageText(bytes, bound);
    }
    return {};
}

} // namespace

namespace {

// At most the first `limit` decoded bytes of a part (its header lines, an empty line, its
// body), read from a beginning of its body that holds them: a large part is not decoded
// whole. Quoted-printable takes at most three characters a byte.
QByteArray partBeginning(const QByteArray &part, qint64 limit)
{
    qsizetype body = part.indexOf("\r\n\r\n");
    body = body < 0 ? part.indexOf("\n\n") : body + 2;
    if (body < 0)
        return vbMime::DecodeAttachment(part).left(limit);
    qsizetype end = body + 3 * limit + 1024;
    if (end >= part.size())
        return vbMime::DecodeAttachment(part).left(limit);
    end = part.indexOf('\n', end);
    return vbMime::DecodeAttachment(QByteArrayView(part).first(end < 0 ? part.size() : end + 1)).left(limit);
}

} // namespace

std::optional<HprimText::Enclosed> EnclosedMessage(const QByteArray &bytes)
{
    if (bytes.trimmed().isEmpty())
        return std::nullopt;
    MailRecord r;
    // Reading an enclosed message says nothing of the message on show.
    const bool zeltoCrypt = IsZeltoCryptMessage;
    vbMime::ParseMail(bytes, r);
    IsZeltoCryptMessage = zeltoCrypt;
    if (r.Header.trimmed().isEmpty())
        return std::nullopt;
    HprimText::Enclosed message;
    message.text = r.Message;
    if (message.text.trimmed().isEmpty() && !r.HTMLMessage.isEmpty())
        message.text = zelto::PageText(r.HTMLMessage).split(QChar(10)).join(CrLf);
    // Encrypted for its reader: the markers the display knows such a message by.
    message.textEncrypted = r.Subject.contains(QLatin1String("[ApiCrypt")) ||
                            r.Subject.contains(QLatin1String("[ZeltoCrypt")) ||
                            (message.text.contains(QLatin1String("$APICRYPT")) &&
                             message.text.contains(QLatin1String("BINASCII")));
    QList<QByteArray> parts;
    for (const MailAttachment &a : std::as_const(r.Attachments)) {
        message.names << a.Name;
        parts << a.Lines;
    }
    message.read = [parts](qsizetype i, qint64 limit) {
        return limit < 0 ? vbMime::DecodeAttachment(parts.at(i)) : partBeginning(parts.at(i), limit);
    };
    return message;
}

const QString PreviewCutNote = QStringLiteral(
    "[Aperçu tronqué : seul le début du document est affiché. « Sauver sous... » enregistre le fichier entier.]");

QString TextOf(const QByteArray &bytes, Kind kind)
{
    Bound whole;
    return textOf(bytes, kind, whole);
}

QString PreviewOf(const QByteArray &bytes, Kind kind)
{
    Bound bound;
    bound.limit = PreviewChars;
    QString text;
    if (kind == Kind::Plain) {
        text = plainText(bytes.size() > PreviewChars ? wholeCharacters(QByteArrayView(bytes).first(PreviewChars))
                                                     : QByteArrayView(bytes));
        bound.cut = bytes.size() > PreviewChars;
    } else {
        text = textOf(bytes, kind, bound);
    }
    // Its long lines are the view's to lay out (the page road).
    if (text.size() > PreviewChars) {
        text.truncate(zelto::PageBeginning(text, false, PreviewChars).size());
        bound.cut = true;
    }
    if (bound.cut)
        text += CrLf + CrLf + PreviewCutNote;
    return text;
}

} // namespace DocumentText
