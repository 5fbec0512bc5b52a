/*
 * Shows a picture larger than the control through a scrolling viewport. picOne, a hidden label,
 * holds the picture at the picture's size; picTwo keeps an image of its inner area and paints it.
 * LayOutPicture compares those two sizes, shows a bar where the picture overhangs and resets both
 * bars to zero. Each change of a bar's value has RepaintViewport copy the block at the bars'
 * offsets into the viewport's image. The viewport's mouse events come out as the control's mouse
 * signals.
 */
#include "controls/scrollpicture/ZeltoScrollPictBox.h"

#include "platform/error/VbError.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

using zelto::controls::translateColor;
using zelto::controls::vbButtons;
using zelto::controls::vbShift;

namespace {

constexpr int kInvalidPropertyValue = 380;
constexpr zelto::controls::OLE_COLOR kSavedBackColor = 0x8000000F;

} // namespace

// ---------------------------------------------------------------- the viewport

ScrollPictureViewport::ScrollPictureViewport(QWidget *parent) : QFrame(parent), m_Back(Qt::white)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    fitImage();
}

// A zero inner size gives a null image, which restart and paintBlock skip. Growing from 100 by 80
// to 120 by 80 keeps the old pixels and fills the new 20-pixel strip with the background;
// shrinking crops.
void ScrollPictureViewport::fitImage()
{
    const QSize s = contentsRect().size().expandedTo(QSize(0, 0));
    if (m_Image.size() == s)
        return;
    // The image grows with the box and keeps what it held.
    QImage img(s, QImage::Format_RGB32);
    if (!img.isNull()) {
        img.fill(m_Back);
        QPainter p(&img);
        p.drawImage(0, 0, m_Image);
    }
    m_Image = img;
}

// Draws the whole picture from its top-left corner over a fresh background, so any scrolled view
// is lost until the control repaints its block.
void ScrollPictureViewport::restart()
{
    fitImage();
    if (m_Image.isNull())
        return;
    m_Image.fill(m_Back);
    if (!m_Picture.isNull()) {
        QPainter p(&m_Image);
        p.drawPixmap(0, 0, m_Picture);
    }
    update();
}

void ScrollPictureViewport::setPicture(const QPixmap &p)
{
    m_Picture = p;
    restart();
}

void ScrollPictureViewport::setBackColor(const QColor &c)
{
    m_Back = c;
    restart();
}

void ScrollPictureViewport::paintBlock(const QPixmap &src, int xSrc, int ySrc, int width, int height)
{
    fitImage();
    if (m_Image.isNull() || src.isNull())
        return;
    // A 200 by 100 block at (50, 30) of a 220 by 400 picture is cut to 170 by 100 and drawn at the
    // image's origin; the rest of the image keeps what it held.
    const QRect block = QRect(xSrc, ySrc, width, height).intersected(src.rect());
    if (block.isEmpty())
        return;
    QPainter p(&m_Image);
    p.drawPixmap(block.topLeft() - QPoint(xSrc, ySrc), src, block);
    update();
}

void ScrollPictureViewport::paintEvent(QPaintEvent *e)
{
    QFrame::paintEvent(e);
    fitImage();
    QPainter p(this);
    const QRect c = contentsRect();
    p.setClipRect(c);
    // WA_OpaquePaintEvent means Qt does not clear the widget first, so the inner area is filled
    // here, whether the image is null or not.
    p.fillRect(c, m_Back);
    p.drawImage(c.topLeft(), m_Image);
}

void ScrollPictureViewport::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    fitImage();
}

void ScrollPictureViewport::changeEvent(QEvent *e)
{
    QFrame::changeEvent(e);
    // A new border changes the inner size.
    fitImage();
}

void ScrollPictureViewport::mousePressEvent(QMouseEvent *e)
{
    emit pressed(e);
}

void ScrollPictureViewport::mouseMoveEvent(QMouseEvent *e)
{
    emit moved(e);
}

void ScrollPictureViewport::mouseReleaseEvent(QMouseEvent *e)
{
    emit released(e);
}

void ScrollPictureViewport::mouseDoubleClickEvent(QMouseEvent *e)
{
    emit doubleClicked(e);
}

// ---------------------------------------------------------------- the control

ZeltoScrollPictBox::ZeltoScrollPictBox(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(kMinimumSize, kMinimumSize);

    picOne = new QLabel(this);
    picOne->setObjectName(QStringLiteral("picOne"));
    // Never shown: it holds the picture, and showPicture sizes it to the picture, which is the
    // size LayOutPicture measures.
    picOne->hide();
    QPalette pal = picOne->palette();
    pal.setColor(QPalette::Window, translateColor(0x80000005));
    pal.setColor(QPalette::WindowText, translateColor(0x80000008));
    picOne->setPalette(pal);

    picTwo = new ScrollPictureViewport(this);
    picTwo->setObjectName(QStringLiteral("picTwo"));
    picTwo->move(0, 0);
    picTwo->setBackColor(translateColor(m_BackColor));
    // This throws unless m_BorderStyle starts at 0 or 1.
    applyBorderStyle(m_BorderStyle);

    hsbScroll = new QScrollBar(Qt::Horizontal, this);
    hsbScroll->setObjectName(QStringLiteral("hsbScroll"));
    hsbScroll->setRange(0, 32767);
    hsbScroll->setGeometry(0, height() - kScrollBarSize, width(), kScrollBarSize);
    hsbScroll->hide();
    vsbScroll = new QScrollBar(Qt::Vertical, this);
    vsbScroll->setObjectName(QStringLiteral("vsbScroll"));
    vsbScroll->setRange(0, 32767);
    vsbScroll->setGeometry(width() - kScrollBarSize, 0, kScrollBarSize, height());
    vsbScroll->hide();

    // Change and Scroll alike: a drag of the thumb repaints as it goes.
    connect(hsbScroll, &QScrollBar::valueChanged, this, [this] { RepaintViewport(); });
    connect(vsbScroll, &QScrollBar::valueChanged, this, [this] { RepaintViewport(); });

    // Positions count from the inner area's corner and ignore the scroll offset: with the
    // two-pixel sunken border, a press at (10, 10) on picTwo reports (8, 8).
    connect(picTwo, &ScrollPictureViewport::pressed, this, [this](QMouseEvent *e) {
        m_AfterDoubleClick = false;
        emit MouseDown(vbButtons(e->button()), vbShift(e->modifiers()), float(e->position().x() - picTwo->contentsRect().x()),
                       float(e->position().y() - picTwo->contentsRect().y()));
    });
    connect(picTwo, &ScrollPictureViewport::moved, this, [this](QMouseEvent *e) {
        emit MouseMove(vbButtons(e->buttons()), vbShift(e->modifiers()), float(e->position().x() - picTwo->contentsRect().x()),
                       float(e->position().y() - picTwo->contentsRect().y()));
    });
    connect(picTwo, &ScrollPictureViewport::released, this, [this](QMouseEvent *e) {
        emit MouseUp(vbButtons(e->button()), vbShift(e->modifiers()), float(e->position().x() - picTwo->contentsRect().x()),
                     float(e->position().y() - picTwo->contentsRect().y()));
        // A click is a left press and release on the viewport; the release that ends a
        // double click is not one.
        const bool click = e->button() == Qt::LeftButton && !m_AfterDoubleClick &&
                           picTwo->rect().contains(e->position().toPoint());
        m_AfterDoubleClick = false;
        if (click)
            emit Click();
    });
    connect(picTwo, &ScrollPictureViewport::doubleClicked, this, [this](QMouseEvent *e) {
        if (e->button() != Qt::LeftButton)
            return;
        // Qt sends a double click in place of the second press, and this viewport does not pass it
        // on as a press, so a double click gives MouseDown, MouseUp, Click, DblClick, then a last
        // MouseUp without Click.
        m_AfterDoubleClick = true;
        emit DblClick();
    });
}

void ZeltoScrollPictBox::sethDC(qint32 New_hDC)
{
    m_hDC = New_hDC;
    emit PropertyChanged(QStringLiteral("hDC"));
}

QPixmap ZeltoScrollPictBox::Picture() const
{
    return picOne->pixmap();
}

void ZeltoScrollPictBox::setPicture(const QPixmap &New_Picture)
{
    setPicOnePicture(New_Picture);
    emit PropertyChanged(QStringLiteral("Picture"));
}

void ZeltoScrollPictBox::setPicOnePicture(const QPixmap &p)
{
    zelto::controls::showPicture(picOne, p);
    LayOutPicture();
}

void ZeltoScrollPictBox::setBackColor(OLE_COLOR New_BackColor)
{
    m_BackColor = New_BackColor;
    picTwo->setBackColor(translateColor(New_BackColor));
    // picTwo's setBackColor redraws from the picture's origin; this puts back the block at the
    // bars' offsets. When no bar shows, the picture fits and there is nothing to put back.
    RepaintViewport();
    emit PropertyChanged(QStringLiteral("BackColor"));
}

void ZeltoScrollPictBox::applyBorderStyle(short v)
{
    if (v != 0 && v != 1)
        throw zelto::VbError(kInvalidPropertyValue, zelto::vbErrorDescription(kInvalidPropertyValue),
                             QStringLiteral("ZeltoScrollPictBox"));
    m_BorderStyle = v;
    // Fixed single is the sunken two-pixel border.
    picTwo->setFrameStyle(v == 0 ? int(QFrame::NoFrame) : int(QFrame::WinPanel | QFrame::Sunken));
}

void ZeltoScrollPictBox::setBorderStyle(short New_BorderStyle)
{
    applyBorderStyle(New_BorderStyle);
    emit PropertyChanged(QStringLiteral("BorderStyle"));
}

void ZeltoScrollPictBox::resizeEvent(QResizeEvent *)
{
    // The viewport always leaves the room of both bars, shown or not.
    picTwo->resize(width() - vsbScroll->width(), height() - hsbScroll->height());
    // For a 300 by 200 control with 16-pixel bars, picTwo is 284 by 184, the bars run along its
    // right and bottom edges at those lengths, and the 16 by 16 corner stays empty.
    vsbScroll->setGeometry(picTwo->width(), vsbScroll->y(), vsbScroll->width(), picTwo->height());
    hsbScroll->setGeometry(hsbScroll->x(), picTwo->height(), picTwo->width(), hsbScroll->height());
    LayOutPicture();
}

void ZeltoScrollPictBox::LayOutPicture()
{
    const QPixmap pic = picOne->pixmap();
    const bool none = pic.isNull();
    const int w = picOne->width(), h = picOne->height();
    const int vw = picTwo->contentsRect().width(), vh = picTwo->contentsRect().height();
    if (vw >= w || none)
        hsbScroll->hide();
    if (vh >= h || none)
        vsbScroll->hide();
    if (none) {
        picTwo->setPicture(QPixmap());
        return;
    }
    // picTwo draws from the origin and setRange puts both values at zero, so the image and the
    // bars agree. A 500 by 150 picture in a 280 by 180 inner area shows only the horizontal bar,
    // with maximum 220.
    picTwo->setPicture(pic);
    if (w > vw)
        hsbScroll->show();
    if (h > vh)
        vsbScroll->show();
    setRange(hsbScroll, w, vw);
    setRange(vsbScroll, h, vh);
}

void ZeltoScrollPictBox::setRange(QScrollBar *bar, int size, int viewSize)
{
    bar->setValue(0);
    if (viewSize >= size)
        return;
    // The whole picture stays reachable, however large.
    const int max = size - viewSize;
    bar->setMaximum(max);
    // Below 25, a division by 25 would give a zero step, so both steps are 1. A maximum of 220
    // gives steps of 22 a page and 8 a line.
    if (max > 24) {
        bar->setPageStep(max / 10);
        bar->setSingleStep(max / 25);
    } else {
        bar->setPageStep(1);
        bar->setSingleStep(1);
    }
}

void ZeltoScrollPictBox::RepaintViewport()
{
    if (hsbScroll->isHidden() && vsbScroll->isHidden())
        return;
    const QRect c = picTwo->contentsRect();
    // Values 40 and 0 with a 280 by 180 inner area copy the picture's 280 by 180 block at (40, 0)
    // to the viewport's corner.
    picTwo->paintBlock(picOne->pixmap(), hsbScroll->value(), vsbScroll->value(), c.width(), c.height());
}

void ZeltoScrollPictBox::UserControl_ReadProperties(const PropertyBag &PropBag)
{
    using PB = PropertyBag;
    // Handlers see the bag before the control reads its own keys. A missing key gives the default
    // passed here, and a value that cannot be converted leaves that setting unchanged. None of
    // these steps emits PropertyChanged.
    emit ReadProperties(PropBag);
    if (auto v = PB::toPicture(PropBag.ReadProperty(QStringLiteral("Picture"))))
        setPicOnePicture(*v);
    if (auto v = PB::toLong(PropBag.ReadProperty(QStringLiteral("hDC"), 0)))
        m_hDC = *v;
    // 0x8000000F is system colour 15, which follows the palette's Button role.
    if (auto v = PB::toColor(PropBag.ReadProperty(QStringLiteral("BackColor"), kSavedBackColor))) {
        m_BackColor = *v;
        picTwo->setBackColor(translateColor(*v));
    }
    // Values other than 0 and 1 are passed over here instead of being thrown by applyBorderStyle.
    if (auto v = PB::toInteger(PropBag.ReadProperty(QStringLiteral("BorderStyle"), 1)); v && (*v == 0 || *v == 1))
        applyBorderStyle(*v);
}

void ZeltoScrollPictBox::UserControl_WriteProperties(PropertyBag &PropBag)
{
    emit WriteProperties(PropBag);
    // A value equal to the reader's default is taken out of the bag, so reading it back gives the
    // same setting. Two null pixmaps count as equal, so having no picture writes nothing.
    PropBag.WriteProperty(QStringLiteral("hDC"), m_hDC, 0);
    PropBag.WriteProperty(QStringLiteral("Picture"), picOne->pixmap(), QPixmap());
    PropBag.WriteProperty(QStringLiteral("BackColor"), m_BackColor, kSavedBackColor);
    PropBag.WriteProperty(QStringLiteral("BorderStyle"), m_BorderStyle, short(1));
}
