/*
 * Renders the first frame of a DICOM file into a QImage with DCMTK, and shows it in a label.
 * Render registers the compressed-data codecs once, then reads only the header for the declared
 * size and samples per pixel. It checks that size against the picture budget at 6 bytes a sample
 * before any decoding, and turns an allocation failure into a null image. DicomView::LoadFile
 * keeps the result in image_, and rescale redraws it on resize or when fitting changes. A failed
 * load shows a message instead.
 */
#include "common/windows/DicomView.h"

#include "platform/pictures/PictureBudget.h"

#include <QCoreApplication>
#include <QFile>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

namespace Dicom {

namespace {

// What decoding the first frame would take: DCMTK keeps up to 4 bytes a sample inside,
// then the 8-bit output and our copy of it.
constexpr qint64 BytesPerSample = 6;

QImage renderFirstFrame(const QByteArray &file)
{
    // Reads from frame 0 and keeps 1 frame, so multi-frame files are only partly decoded.
    DicomImage dicom(file.constData(), CIF_MayDetachPixelData, 0, 1);
    if (dicom.getStatus() != EIS_Normal || dicom.getWidth() == 0 || dicom.getHeight() == 0) return {};
    const int width = int(dicom.getWidth()), height = int(dicom.getHeight());
    const bool mono = dicom.isMonochrome();
    if (mono) {
        // For monochrome data, the first window stored in the file is used, or the pixel range
        // when the file has none.
        if (dicom.getWindowCount() > 0) dicom.setWindow(0);
        else dicom.setMinMaxWindow();
    }
    const auto *pixels = static_cast<const uchar *>(dicom.getOutputData(8, 0, 0));
    if (!pixels) return {};
    // The 8-bit output has 1 byte per pixel for grey and 3 for colour. Rows are copied one by one
    // because QImage pads each scanline to 4 bytes: a 3-pixel grey row is 3 bytes in DCMTK's
    // output but 4 in the image.
    const int bytesPerLine = mono ? width : width * 3;
    QImage image(width, height, mono ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (image.isNull()) return {};
    for (int y = 0; y < height; ++y)
        memcpy(image.scanLine(y), pixels + qsizetype(y) * bytesPerLine, size_t(bytesPerLine));
    return image;
}

} // namespace

QSize DeclaredSize(const QString &path, int *samples)
{
    // The header only: no element longer than this is read.
    constexpr Uint32 MaxReadLength = 4096;
    DcmFileFormat format;
    const QByteArray file = QFile::encodeName(path);
    if (format.loadFile(file.constData(), EXS_Unknown, EGL_noChange, MaxReadLength, ERM_autoDetect).bad())
        return {};
    DcmDataset *data = format.getDataset();
    Uint16 rows = 0, columns = 0, perPixel = 1;
    if (!data || data->findAndGetUint16(DCM_Rows, rows).bad() || data->findAndGetUint16(DCM_Columns, columns).bad())
        return {};
    data->findAndGetUint16(DCM_SamplesPerPixel, perPixel);
    // A missing or zero samples-per-pixel value counts as 1.
    if (samples) *samples = std::max<int>(1, perPixel);
    return QSize(columns, rows);
}

QImage Render(const QString &path, QSize *tooLarge)
{
    // Compressed pixel data (JPEG, JPEG-LS, RLE) is decoded by the registered codecs.
    static std::once_flag once;
    // call_once registers the codecs once even if several threads render at the same time. The
    // cleanup runs when the application object is torn down.
    std::call_once(once, [] {
        DJDecoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        DcmRLEDecoderRegistration::registerCodecs();
        qAddPostRoutine([] {
            DJDecoderRegistration::cleanup();
            DJLSDecoderRegistration::cleanup();
            DcmRLEDecoderRegistration::cleanup();
        });
    });
    int samples = 1;
    const QSize declared = DeclaredSize(path, &samples);
    if (!declared.isValid()) return {};
    // For example, a 512 by 512 RGB image is checked at 18 bytes a pixel (6 times 3 samples).
    if (!zelto::pictures::Fits(declared.width(), declared.height(), BytesPerSample * samples)) {
        if (tooLarge) *tooLarge = declared;
        return {};
    }
    try {
        return renderFirstFrame(QFile::encodeName(path));
    } catch (const std::bad_alloc &) {
        // Memory the machine does not have is an unreadable image, never the end of the program.
        return {};
    }
}

} // namespace Dicom

DicomView::DicomView(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("background: black; color: white;"));
    setMinimumSize(1, 1);
}

bool DicomView::LoadFile(const QString &path)
{
    QSize tooLarge;
    image_ = Dicom::Render(path, &tooLarge);
    if (image_.isNull()) {
        setPixmap(QPixmap());
        // tooLarge is valid only when the budget check refused the file; any other failure shows
        // the generic message with the path.
        ShowText(tooLarge.isValid() ? zelto::pictures::TooLargeText(tooLarge.width(), tooLarge.height())
                                    : QStringLiteral("Image DICOM illisible : ") + path);
        return false;
    }
    setText(QString());
    rescale();
    return true;
}

void DicomView::ShowText(const QString &text)
{
    image_ = QImage();
    setPixmap(QPixmap());
    setWordWrap(true);
    setText(text);
}

void DicomView::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    rescale();
}

void DicomView::setFitToWindow(bool on)
{
    fit_ = on;
    rescale();
}

void DicomView::rescale()
{
    if (image_.isNull()) return;
    if (!fit_) {
        setPixmap(QPixmap::fromImage(image_));
        return;
    }
    // boundedTo equals the image size only when the image already fits, so only larger images are
    // scaled down; smaller ones keep their own size.
    setPixmap(QPixmap::fromImage(image_.size().boundedTo(size()) == image_.size()
                                     ? image_
                                     : image_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}
