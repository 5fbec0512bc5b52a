#include "practice/export/DocumentText.h"

#include "common/rtf/Rtf2HTML.h"
#include "mailstore/mime/vbMime.h"
#include "platform/text/Cp1252.h"

#include <QTextDocument>
#include <QXmlStreamReader>
#include <QtEndian>

#include <zlib.h>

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
    QTextDocument doc;
    doc.setHtml(Rtf2HTML::RtfToHtml(rtf));
    QString text = doc.toPlainText();
    text.replace(QChar(QChar::LineSeparator), QChar(10));
    text.replace(QChar(QChar::Nbsp), QChar(' '));
    return text.split(QChar(10)).join(CrLf);
}

QString xmlText(const QByteArray &bytes)
{
    QXmlStreamReader xml(bytes);
    QString text;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::Characters && !xml.isWhitespace())
            text += xml.text();
    }
    if (xml.hasError())
        badFormat();
    return text;
}

QString wordXmlText(const QByteArray &document)
{
    QXmlStreamReader xml(document);
    QString text;
    bool firstParagraph = true;
    bool inText = false;
    while (!xml.atEnd()) {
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
    if (xml.hasError())
        badFormat();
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

QString wordText(const QByteArray &bytes)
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
    const qint64 textLength = readLe<qint32>(*word, 0x4C); // ccpText: the main document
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
QString messageText(const QByteArray &bytes)
{
    if (bytes.trimmed().isEmpty())
        badFormat();
    MailRecord r;
    // Reading an attachment says nothing of the message on show.
    const bool zeltoCrypt = IsZeltoCryptMessage;
    vbMime::ParseMail(bytes, r);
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
                text += QString::fromUtf8(caption) + vbMime::DecodeIso(line.sliced(colon + 1).trimmed().toString()) + CrLf;
                break;
            }
        }
    }
    QString body = r.Message;
    if (body.trimmed().isEmpty() && !r.HTMLMessage.isEmpty()) {
        QTextDocument page;
        page.setHtml(r.HTMLMessage);
        body = page.toPlainText();
        body.replace(QChar(QChar::LineSeparator), QChar(10)).replace(QChar(QChar::Nbsp), QChar(' '));
        body = body.split(QChar(10)).join(CrLf);
    }
    return text + CrLf + body;
}

} // namespace

std::optional<QByteArray> ZipMember(const QByteArray &zip, const QString &name, qint64 limit)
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
        const int method = readLe<quint16>(zip, at + 10);
        const qint64 packed = readLe<quint32>(zip, at + 20);
        const qint64 size = readLe<quint32>(zip, at + 24);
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
        if (size > limit || readLe<quint32>(zip, local) != 0x04034b50)
            badFormat();
        const qint64 data = local + 30 + readLe<quint16>(zip, local + 26) + readLe<quint16>(zip, local + 28);
        if (data + packed > zip.size())
            badFormat();
        if (method == 0)
            return zip.mid(data, size);
        if (size == 0)
            return QByteArray("");
        if (method != 8)
            badFormat();
        QByteArray out(size, Qt::Uninitialized);
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            badFormat();
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zip.constData() + data));
        z.avail_in = uInt(packed);
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(size);
        const int rc = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        if (rc != Z_STREAM_END || qint64(z.total_out) != size)
            badFormat();
        return out;
    }
    return std::nullopt;
}

QString TextOf(const QByteArray &bytes, Kind kind)
{
    switch (kind) {
    case Kind::Rtf:
        return rtfText(bytes);
    case Kind::Plain:
        return zelto::fromAnsi(bytes);
    case Kind::Word:
        return wordText(bytes);
    case Kind::OfficeOpenXml: {
        const auto document = ZipMember(bytes, QStringLiteral("word/document.xml"));
        if (!document)
            badFormat();
        return wordXmlText(*document);
    }
    case Kind::Xml:
        return xmlText(bytes);
    case Kind::Message:
        return messageText(bytes);
    }
    return {};
}

} // namespace DocumentText
