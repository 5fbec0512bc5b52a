/*
 * Builds a zip archive in memory in one pass: each member adds a local header, its name and its
 * data to out, and a central-directory entry to central. After the last member comes the end
 * record, which counts the members and says where central starts. put() writes each field
 * little-endian at a byte offset. inflatingDocument() pads an XML text with repeated text and
 * packs it as a single deflated member.
 */
#pragma once
// Zip archives for tests (Office documents are zip archives of XML members).
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtEndian>
#include <zlib.h>

namespace zelto::testing {

// Grows b with zero bytes when the field would run past its end; e.g. a quint32 at 28 in 30 bytes
// grows b to 32.
template <typename T> inline void put(QByteArray &b, qsizetype at, T v)
{
    if (b.size() < at + qsizetype(sizeof(T)))
        b.resize(at + sizeof(T), '\0');
    qToLittleEndian<T>(v, b.data() + at);
}

// A zip archive of the members, deflated or stored.
inline QByteArray zip(const QList<QPair<QString, QByteArray>> &members, bool deflate)
{
    QByteArray out, central;
    for (const auto &[name, data] : members) {
        QByteArray packed = data;
        if (deflate) {
            z_stream z{};
            // Negative window bits give raw deflate with no zlib header or trailer, which is what
            // zip method 8 holds.
            deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            // deflateBound is the worst-case size, so one Z_FINISH call can finish the stream.
            packed.resize(deflateBound(&z, uLong(data.size())));
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
            z.avail_in = uInt(data.size());
            z.next_out = reinterpret_cast<Bytef *>(packed.data());
            z.avail_out = uInt(packed.size());
            ::deflate(&z, Z_FINISH);
            packed.resize(qsizetype(z.total_out));
            deflateEnd(&z);
        }
        const QByteArray n = name.toUtf8();
        QByteArray local(30, '\0');
        // Local header fields: signature, method at 8 (8 deflate, 0 stored), sizes at 18 and 22,
        // name length at 26.
        put<quint32>(local, 0, 0x04034b50);
        put<quint16>(local, 8, deflate ? 8 : 0);
        put<quint32>(local, 18, quint32(packed.size()));
        put<quint32>(local, 22, quint32(data.size()));
        put<quint16>(local, 26, quint16(n.size()));
        QByteArray entry(46, '\0');
        put<quint32>(entry, 0, 0x02014b50);
        put<quint16>(entry, 10, deflate ? 8 : 0);
        put<quint32>(entry, 20, quint32(packed.size()));
        put<quint32>(entry, 24, quint32(data.size()));
        put<quint16>(entry, 28, quint16(n.size()));
        // The local header's offset is out's size before this member is added: 0 for the first,
        // then 30 + name + packed bytes for the next.
        put<quint32>(entry, 42, quint32(out.size()));
        central += entry + n;
        out += local + n + packed;
    }
    QByteArray end(22, '\0');
    put<quint32>(end, 0, 0x06054b50);
    put<quint16>(end, 8, quint16(members.size()));
    put<quint16>(end, 10, quint16(members.size()));
    put<quint32>(end, 12, quint32(central.size()));
    // The central directory starts where the members end, so its offset is out's final size.
    put<quint32>(end, 16, quint32(out.size()));
    return out + central + end;
}

// An Office document of a few kilobytes whose one member holds `text` repeated up to
// `bytes` inside `open` ... `close`: it inflates a thousand times and more.
inline QByteArray inflatingDocument(const QString &member, const QByteArray &open, const QByteArray &text,
                                    const QByteArray &close, qsizetype bytes)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + open;
    xml.reserve(bytes + close.size() + 64);
    // The loop stops at the first size at or past bytes, so the text can overshoot by less than
    // one copy of text.
    while (xml.size() < bytes)
        xml += text;
    return zip({{member, xml + close}}, true);
}

} // namespace zelto::testing
