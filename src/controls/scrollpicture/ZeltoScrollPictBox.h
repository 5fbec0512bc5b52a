#pragma once
// ZeltoScrollPictBox: a picture at its natural size in a viewport, with a horizontal and
// a vertical scroll bar that appear only when the picture is wider or taller than the
// viewport.  Its events are the signals of the same names.
#include "controls/ControlSupport.h"
#include "controls/PropertyBag.h"

#include <QFrame>
#include <QImage>
#include <QPixmap>

class QLabel;
class QScrollBar;

// The viewport picture box: shows its picture at the top left over its background colour,
// keeps what is painted into it between paints, and passes its mouse on.
class ScrollPictureViewport : public QFrame {
    Q_OBJECT
public:
    explicit ScrollPictureViewport(QWidget *parent = nullptr);

    QPixmap picture() const { return m_Picture; }
    // Both start the image again: the background colour with the picture at the top left.
    void setPicture(const QPixmap &p);
    void setBackColor(const QColor &c);
    QColor backColor() const { return m_Back; }
    // Copies the width x height block of src that starts at (xSrc, ySrc) to (0, 0),
    // unscaled; what lies outside src leaves the image as it was.
    void paintBlock(const QPixmap &src, int xSrc, int ySrc, int width, int height);
    // What the viewport shows inside its border.
    const QImage &image() const { return m_Image; }

signals:
    void pressed(QMouseEvent *e);
    void moved(QMouseEvent *e);
    void released(QMouseEvent *e);
    void doubleClicked(QMouseEvent *e);

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    void fitImage();
    void restart();

    QPixmap m_Picture;
    QColor m_Back;
    QImage m_Image;
};

class ZeltoScrollPictBox : public QWidget {
    Q_OBJECT
public:
    using OLE_COLOR = zelto::controls::OLE_COLOR;
    using PropertyBag = zelto::controls::PropertyBag;

    // Thickness of both scroll bars (255 twips).
    static constexpr int kScrollBarSize = 17;
    // The control is never smaller than 1500 twips either way.
    static constexpr int kMinimumSize = zelto::controls::twipsToPixels(1500);

    explicit ZeltoScrollPictBox(QWidget *parent = nullptr);

    // There is no device context here: the stored value starts at 0 and is only kept and saved.
    qint32 hDC() const { return m_hDC; }
    void sethDC(qint32 New_hDC);
    QPixmap Picture() const;
    void setPicture(const QPixmap &New_Picture);
    OLE_COLOR BackColor() const { return m_BackColor; }
    void setBackColor(OLE_COLOR New_BackColor);
    // 0 none, 1 fixed single; any other value throws zelto::VbError 380 (invalid property value).
    short BorderStyle() const { return m_BorderStyle; }
    void setBorderStyle(short New_BorderStyle);

    // The host framework's calls for saved settings.
    void UserControl_ReadProperties(const PropertyBag &PropBag);
    void UserControl_WriteProperties(PropertyBag &PropBag);

    QLabel *picOne = nullptr;
    ScrollPictureViewport *picTwo = nullptr;
    QScrollBar *hsbScroll = nullptr;
    QScrollBar *vsbScroll = nullptr;

signals:
    void Click();
    void DblClick();
    void MouseDown(short Button, short Shift, float X, float Y);
    void MouseMove(short Button, short Shift, float X, float Y);
    void MouseUp(short Button, short Shift, float X, float Y);
    // Raised before the control reads or writes its own keys, so the host can use the same bag.
    void ReadProperties(const zelto::controls::PropertyBag &PropBag);
    void WriteProperties(zelto::controls::PropertyBag &PropBag);
    // Tells the host that a saved property changed.
    void PropertyChanged(const QString &PropertyName);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void setPicOnePicture(const QPixmap &p);
    void LayOutPicture();
    void setRange(QScrollBar *bar, int size, int viewSize);
    void RepaintViewport();
    void applyBorderStyle(short v);

    qint32 m_hDC = 0;
    OLE_COLOR m_BackColor = 0x00FFFFFF;
    short m_BorderStyle = 1;
    bool m_AfterDoubleClick = false;
};
