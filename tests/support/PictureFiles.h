#pragma once
// Picture files for the tests of the picture roads: large PNGs written row by row (an
// 8000 × 8000 picture of one colour is a few hundred kilobytes without ever being held
// whole), SVGs that name a local picture, and a watch that tells whether a file was opened.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <zlib.h>

namespace zelto::testing {

// One chunk of a PNG file: length, type, data and CRC.
inline QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray out;
    const auto be32 = [&out](quint32 v) {
        for (int s = 24; s >= 0; s -= 8)
            out.append(char((v >> s) & 0xFF));
    };
    be32(quint32(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    be32(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
    return out;
}

// The signature and header of an RGB PNG of width × height, without its pixels: what a
// file of a few dozen bytes can declare.
inline QByteArray pngHeader(quint32 width, quint32 height)
{
    QByteArray header;
    for (quint32 v : {width, height})
        for (int s = 24; s >= 0; s -= 8)
            header.append(char((v >> s) & 0xFF));
    header.append("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
}

// A PNG of width × height in one colour, its rows deflated one by one.
inline QByteArray largePng(int width, int height, QColor colour)
{
    QByteArray row(1 + 3 * width, '\0');
    for (int x = 0; x < width; ++x) {
        row[1 + 3 * x] = char(colour.red());
        row[2 + 3 * x] = char(colour.green());
        row[3 + 3 * x] = char(colour.blue());
    }
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray compressed;
    QByteArray buffer(1 << 16, '\0');
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = last ? nullptr : reinterpret_cast<Bytef *>(row.data());
        z.avail_in = last ? 0 : uInt(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(buffer.constData(), buffer.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return pngHeader(quint32(width), quint32(height)) + pngChunk("IDAT", compressed) + pngChunk("IEND", {});
}

// A small picture of one colour in a named format ("PNG", "JPEG", "GIF", "BMP").
inline QByteArray smallPicture(QColor colour, const char *format, QSize size = QSize(40, 30))
{
    if (QByteArray(format) == "GIF") {
        // Qt writes no GIF: one pixel of the first colour of its table.
        return QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) +
               QByteArray(1, char(colour.red())) + char(colour.green()) + char(colour.blue()) + QByteArray(3, '\0') +
               QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 16);
    }
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

// An SVG that draws the picture at `path` over its whole surface, named by its path and by
// its file: URL.
inline QByteArray svgNaming(const QString &path)
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                     "width=\"200\" height=\"150\">";
    for (const QByteArray &href : {path.toUtf8(), "file://" + path.toUtf8()})
        svg += "<image x=\"0\" y=\"0\" width=\"200\" height=\"150\" xlink:href=\"" + href + "\"/>";
    return svg + "</svg>";
}

// Pixels of `colour` in a picture (a few units either way, for smoothing).
inline qint64 countPixels(const QImage &picture, QColor colour)
{
    qint64 n = 0;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor c = rgb.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) <= 8 && qAbs(c.green() - colour.green()) <= 8 &&
                qAbs(c.blue() - colour.blue()) <= 8)
                ++n;
        }
    return n;
}

// Whether a file is opened by anyone (this process or another) while the watch lives: the
// kernel queues each open as it happens, so reading the queue afterwards misses none.
class OpenWatch {
public:
    explicit OpenWatch(const QString &path)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0)
            watch_ = inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool watching() const { return fd_ >= 0 && watch_ >= 0; }
    bool opened()
    {
        drain();
        return seen_;
    }
    // How many times it was opened.
    int opens()
    {
        drain();
        return opens_;
    }

private:
    void drain()
    {
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = ::read(fd_, events, sizeof events)) > 0;) {
            seen_ = true;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                if (event->mask & IN_OPEN)
                    ++opens_;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
    }
    int fd_;
    int watch_ = -1;
    bool seen_ = false;
    int opens_ = 0;
};

} // namespace zelto::testing
