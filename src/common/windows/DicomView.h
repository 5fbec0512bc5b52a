#pragma once
// DICOM images (.DCM, .V2) rendered with DCMTK into a QImage, and the widget that shows one.
#include <QImage>
#include <QLabel>
#include <QString>

namespace Dicom {

// The first frame of the file with its own window (or the pixel range when it has none);
// a null image when the file is not a DICOM image DCMTK can read, or when its declared
// size is over the picture budget (then `tooLarge`, when given, receives that size).
QImage Render(const QString &path, QSize *tooLarge = nullptr);

// The size the file's header declares (nothing of the pixel data is read) and its samples
// per pixel; invalid when the header has none.
QSize DeclaredSize(const QString &path, int *samples = nullptr);

} // namespace Dicom

class DicomView : public QLabel {
    Q_OBJECT
public:
    explicit DicomView(QWidget *parent = nullptr);

    // Reads and shows the file; false when it cannot be rendered (a message is shown instead).
    bool LoadFile(const QString &path);
    // Shows a text in the image's place (a picture that is not shown, and why).
    void ShowText(const QString &text);
    const QImage &image() const { return image_; }
    // On (the default): the image is shrunk to fit the widget; off: it is shown at its own size.
    bool FitToWindow() const { return fit_; }
    void setFitToWindow(bool on);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rescale();
    QImage image_;
    bool fit_ = true;
};
