#pragma once
// The one limit on decoded pictures. A picture file declares its size in a few header
// bytes, so a file of a few hundred bytes can ask for gigabytes: every picture the suite
// decodes (attachments, DICOM images, pictures of HTML mail) is checked against this budget
// from its declared size before anything is decoded.
#include <QImage>
#include <QSize>
#include <QString>

namespace zelto::pictures {

// Bytes the decoded pixels of one picture may take (Qt's readers count 4 per pixel).
inline constexpr qint64 BudgetBytes = 256LL * 1024 * 1024;

// Whether a picture of width × height, bytesPerPixel each once decoded, fits the budget.
// Sizes that are not positive do not fit.
bool Fits(qint64 width, qint64 height, qint64 bytesPerPixel = 4);

// What the preview shows in place of a picture over the budget.
QString TooLargeText(qint64 width, qint64 height);

enum class Outcome { Read, TooLarge, Unreadable };

// Reads a picture file through Qt's readers; its declared size is checked first.
Outcome Read(const QString &path, QImage &image, QSize *declared = nullptr);

// The declared size of a picture file Qt can read; invalid when it cannot tell.
QSize DeclaredSize(const QString &path);

// Qt's own readers (QImage, QPixmap, documents' pictures) refuse pictures over the budget.
// Called once by the application object.
void InstallAllocationLimit();

} // namespace zelto::pictures
