#pragma once
// Every picture the suite decodes from outside data (pictures of mail pages, attachments in
// the preview and the viewer) goes through Decode:
//  - only PNG, JPEG, GIF and BMP, told by the file's signature and read by that named
//    format alone: a plugin that recognises something else (an SVG that draws local files)
//    is never asked;
//  - a picture file declares its size in a few header bytes, so a file of a few hundred
//    bytes can ask for gigabytes: the declared size is checked before anything is decoded;
//  - one budget for all the decoded pixels alive at once, shared by every view of the shown
//    message: a picture counts while any copy of it lives and gives its bytes back when the
//    last one goes (another message shown), so six large pictures cannot take six budgets;
//  - a picture painted small is decoded at that size.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

namespace zelto::pictures {

// Bytes the decoded pixels of all pictures alive may take (4 per pixel).
inline constexpr qint64 BudgetBytes = 256LL * 1024 * 1024;

// Whether a picture of width × height, bytesPerPixel each once decoded, fits the budget
// on its own. Sizes that are not positive do not fit.
bool Fits(qint64 width, qint64 height, qint64 bytesPerPixel = 4);

// What is shown in place of a picture over the budget on its own.
QString TooLargeText(qint64 width, qint64 height);
// What is shown in place of a picture when the pictures already shown hold the budget.
QString OverBudgetText();

enum class Outcome { Read, TooLarge, OverBudget, Unreadable };

// The format the signature at the head of picture bytes names: "png", "jpeg", "gif" or
// "bmp"; empty for anything else.
QByteArray FormatOf(const QByteArray &head);
// The same for a regular file's first bytes.
QByteArray FileFormat(const QString &path);

// Decodes a picture of one of the four formats. With `fitInto` valid, a larger picture is
// decoded scaled down into it, proportions kept. The result counts against the budget for
// as long as any copy of it lives; it is in the format the screen paints.
Outcome Decode(QIODevice *device, QImage &image, QSize fitInto = {}, QSize *declared = nullptr);
Outcome Decode(const QByteArray &bytes, QImage &image, QSize fitInto = {}, QSize *declared = nullptr);
// A picture file at its own size, or fitted into `fitInto` when given and smaller.
Outcome Read(const QString &path, QImage &image, QSize *declared = nullptr, QSize fitInto = {});

// A picture file for a preview: at its own size up to the screen's (what is larger cannot be
// seen whole, and would take the budget the message's other pictures share).
Outcome ReadForPreview(const QString &path, QImage &image, QSize *declared = nullptr);

// The declared size of picture bytes or a file of the four formats; invalid otherwise.
QSize DeclaredSize(const QByteArray &bytes);
QSize DeclaredSize(const QString &path);

// Bytes of decoded pixels alive now.
qint64 BytesInUse();

// Qt's own readers (QImage, QPixmap, documents' pictures) refuse pictures over the budget.
// Called once by the application object.
void InstallAllocationLimit();

} // namespace zelto::pictures
