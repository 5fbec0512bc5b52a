#include "common/windows/DicomView.h"

#include <QCoreApplication>
#include <QFile>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <memory>
#include <mutex>

namespace Dicom {

QImage Render(const QString &path)
{
    // Compressed pixel data (JPEG, JPEG-LS, RLE) is decoded by the registered codecs.
    static std::once_flag once;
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
    const QByteArray file = QFile::encodeName(path);
    DicomImage dicom(file.constData(), CIF_MayDetachPixelData, 0, 1);
    if (dicom.getStatus() != EIS_Normal || dicom.getWidth() == 0 || dicom.getHeight() == 0) return {};
    const int width = int(dicom.getWidth()), height = int(dicom.getHeight());
    if (dicom.isMonochrome()) {
        if (dicom.getWindowCount() > 0) dicom.setWindow(0);
        else dicom.setMinMaxWindow();
        const auto *pixels = static_cast<const uchar *>(dicom.getOutputData(8, 0, 0));
        if (!pixels) return {};
        QImage image(width, height, QImage::Format_Grayscale8);
        for (int y = 0; y < height; ++y) memcpy(image.scanLine(y), pixels + qsizetype(y) * width, size_t(width));
        return image;
    }
    const auto *pixels = static_cast<const uchar *>(dicom.getOutputData(8, 0, 0));
    if (!pixels) return {};
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) memcpy(image.scanLine(y), pixels + qsizetype(y) * width * 3, size_t(width) * 3);
    return image;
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
    image_ = Dicom::Render(path);
    if (image_.isNull()) {
        setPixmap(QPixmap());
        setText(QStringLiteral("Image DICOM illisible : ") + path);
        return false;
    }
    setText(QString());
    rescale();
    return true;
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
    setPixmap(QPixmap::fromImage(image_.size().boundedTo(size()) == image_.size()
                                     ? image_
                                     : image_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}
