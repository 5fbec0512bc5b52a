#include "platform/pictures/PictureBudget.h"

#include <QImageReader>
#include <limits>

namespace zelto::pictures {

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

QSize DeclaredSize(const QString &path)
{
    QImageReader reader(path);
    return reader.canRead() ? reader.size() : QSize();
}

Outcome Read(const QString &path, QImage &image, QSize *declared)
{
    image = QImage();
    QImageReader reader(path);
    if (!reader.canRead())
        return Outcome::Unreadable;
    const QSize size = reader.size();
    if (declared)
        *declared = size;
    if (size.isValid() && !Fits(size.width(), size.height()))
        return Outcome::TooLarge;
    // A reader that cannot tell the size is still held by the allocation limit.
    if (!reader.read(&image))
        return Outcome::Unreadable;
    return Outcome::Read;
}

void InstallAllocationLimit()
{
    QImageReader::setAllocationLimit(int(BudgetBytes / (1024 * 1024)));
}

} // namespace zelto::pictures
