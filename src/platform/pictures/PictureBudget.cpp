#include "platform/pictures/PictureBudget.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QImageReader>
#include <atomic>
#include <limits>

namespace zelto::pictures {

namespace {

std::atomic<qint64> inUse{0};

// Takes `bytes` from the budget; false, and nothing taken, when they do not fit.
bool reserve(qint64 bytes)
{
    qint64 now = inUse.load();
    do {
        if (bytes > BudgetBytes - now)
            return false;
    } while (!inUse.compare_exchange_weak(now, now + bytes));
    return true;
}

void giveBack(qint64 bytes)
{
    inUse -= bytes;
}

// The pixels of one decoded picture, given back to the budget with its last copy.
struct Counted {
    QImage pixels;
    qint64 bytes;
};

void release(void *info)
{
    auto *counted = static_cast<Counted *>(info);
    giveBack(counted->bytes);
    delete counted;
}

// `decoded` as an image whose last copy gives its bytes back (already taken).
QImage counted(QImage decoded, qint64 bytes)
{
    auto *holder = new Counted{std::move(decoded), bytes};
    const QImage &p = holder->pixels;
    QImage image(p.constBits(), p.width(), p.height(), p.bytesPerLine(), p.format(), release, holder);
    image.setColorTable(p.colorTable());
    image.setDotsPerMeterX(p.dotsPerMeterX());
    image.setDotsPerMeterY(p.dotsPerMeterY());
    return image;
}

qint64 pixelBytes(QSize size)
{
    return qint64(size.width()) * size.height() * 4;
}

// What a decode holds at its peak besides its result. Qt's JPEG reader decodes straight
// at an eighth, a quarter or a half of the size; the others decode whole, then scale.
qint64 decodeBytes(const QByteArray &format, QSize declared, QSize target)
{
    if (target == declared)
        return 0;
    if (format == "jpeg") {
        int d = 8;
        while (d > 1 && (declared.width() / d < target.width() || declared.height() / d < target.height()))
            d /= 2;
        return pixelBytes(QSize((declared.width() + d - 1) / d, (declared.height() + d - 1) / d));
    }
    return pixelBytes(declared);
}

} // namespace

bool Fits(qint64 width, qint64 height, qint64 bytesPerPixel)
{
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return false;
    // Each factor is below 2^32 for any declared size, so the check itself cannot overflow.
    if (width > std::numeric_limits<quint32>::max() || height > std::numeric_limits<quint32>::max())
        return false;
    return width * height <= BudgetBytes / bytesPerPixel;
}

QString TooLargeText(qint64 width, qint64 height)
{
    return QStringLiteral("Cette image est trop grande pour être affichée (%1 × %2 pixels). "
                          "Vous pouvez l'enregistrer pour l'ouvrir avec un autre programme.")
        .arg(width)
        .arg(height);
}

QString OverBudgetText()
{
    return QStringLiteral("Image non affichée : les images déjà affichées occupent toute la mémoire "
                          "réservée aux images. Vous pouvez l'enregistrer pour l'ouvrir avec un autre programme.");
}

QByteArray FormatOf(const QByteArray &head)
{
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (head.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return "gif";
    // "BM", then the size of the header of the bitmap at byte 14: one of the versions Qt reads.
    if (head.startsWith("BM") && head.size() >= 18) {
        const uint info = uchar(head[14]) | uint(uchar(head[15])) << 8 | uint(uchar(head[16])) << 16 |
                          uint(uchar(head[17])) << 24;
        if (info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124)
            return "bmp";
    }
    return {};
}

QByteArray FileFormat(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? FormatOf(f.read(32)) : QByteArray();
}

Outcome Decode(QIODevice *device, QImage &image, QSize fitInto, QSize *declared)
{
    image = QImage();
    if (declared)
        *declared = QSize();
    const QByteArray format = FormatOf(device->peek(32));
    if (format.isEmpty())
        return Outcome::Unreadable;
    // That format's reader alone: with detection on, a reader that refuses the bytes would
    // hand them to whichever plugin recognises them.
    QImageReader reader(device, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (declared)
        *declared = size;
    if (!size.isValid() || size.isEmpty())
        return Outcome::Unreadable;
    if (!Fits(size.width(), size.height()))
        return Outcome::TooLarge;
    QSize target = size;
    if (fitInto.isValid() && (size.width() > fitInto.width() || size.height() > fitInto.height()))
        target = size.scaled(fitInto, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));

    const qint64 kept = pixelBytes(target);
    const qint64 peak = decodeBytes(format, size, target);
    if (!reserve(kept + peak))
        return Outcome::OverBudget;
    if (target != size)
        reader.setScaledSize(target);
    QImage decoded;
    const bool ok = reader.read(&decoded) && !decoded.isNull();
    giveBack(peak);
    if (!ok) {
        giveBack(kept);
        return Outcome::Unreadable;
    }
    // In the format the screen paints, so that a pixmap made of it shares its pixels.
    decoded.convertTo(decoded.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // What the image holds is what stays taken.
    const qint64 held = decoded.sizeInBytes();
    inUse += held - kept;
    image = counted(std::move(decoded), held);
    return Outcome::Read;
}

Outcome Decode(const QByteArray &bytes, QImage &image, QSize fitInto, QSize *declared)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return Decode(&buffer, image, fitInto, declared);
}

Outcome Read(const QString &path, QImage &image, QSize *declared, QSize fitInto)
{
    image = QImage();
    if (declared)
        *declared = QSize();
    if (!QFileInfo(path).isFile())
        return Outcome::Unreadable;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Outcome::Unreadable;
    return Decode(&f, image, fitInto, declared);
}

Outcome ReadForPreview(const QString &path, QImage &image, QSize *declared)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize most = screen ? screen->availableSize() * screen->devicePixelRatio() : QSize(1920, 1080);
    return Read(path, image, declared, most);
}

QSize DeclaredSize(const QByteArray &bytes)
{
    const QByteArray format = FormatOf(bytes.left(32));
    if (format.isEmpty())
        return {};
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    return reader.size();
}

QSize DeclaredSize(const QString &path)
{
    const QByteArray format = FileFormat(path);
    if (format.isEmpty())
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&f, format);
    reader.setAutoDetectImageFormat(false);
    return reader.size();
}

qint64 BytesInUse()
{
    return inUse.load();
}

void InstallAllocationLimit()
{
    QImageReader::setAllocationLimit(int(BudgetBytes / (1024 * 1024)));
}

} // namespace zelto::pictures
