/*
 * An owner-drawn tab strip: tabs are kept in a 1-based list of cTabs whose first m_NumberOfTabs
 * entries are shown, and everything is drawn into the persistent RGB32 image m_Image, which
 * paintEvent copies to the screen. Each property setter stores its value, emits PropertyChanged
 * and, for most, redraws through DrawTab. DrawTabTop also records each tab's rectangle and the
 * body rectangle, and the mouse handlers hit-test against those, so hits always use the geometry
 * of the last draw. Mouse moves keep a hot tab and a captured flag that turn into MouseIn and
 * MouseOut, and Alt plus the letter after '&' in a caption selects that tab through grabbed
 * shortcuts.
 */
#include "controls/tabstrip/ZeltoTab.h"

#include "controls/tabstrip/TabDrawing.h"
#include "platform/error/VbError.h"

#include <algorithm>
#include <QChildEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>

#include <cmath>

using zelto::controls::offsetColor;
using zelto::controls::oleRgb;
using zelto::controls::setPaletteColor;
using zelto::controls::translateColor;
using zelto::controls::vbButtons;
using zelto::controls::vbShift;

namespace {

constexpr int kSubscriptOutOfRange = 9;

// std::lrint in the default rounding mode rounds halves to even: 2.5 gives 2 and 3.5 gives 4.
int roundToInt(double v)
{
    return int(std::lrint(v));
}

const QColor kFocusLine1(232, 144, 40);
const QColor kFocusLine2(255, 208, 56);
const QColor kFocusLine3(255, 200, 56);

} // namespace

ZeltoTab::ZeltoTab(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Starts at the widget's current size; resizeEvent replaces it whenever the size changes.
    m_Image = QImage(size(), QImage::Format_RGB32);
    m_Image.fill(Qt::black);
    // So every new strip starts with one tab, "Tab1", before any saved settings are read.
    UserControl_InitProperties();
}

ZeltoTab::~ZeltoTab() = default;

// ---------------------------------------------------------------- lifecycle

void ZeltoTab::UserControl_InitProperties()
{
    // AddTab already draws, before the height and colours below are set; the next DrawTab uses
    // them.
    AddTab(60, QString(), QPixmap());
    m_TabHeight = 22;
    if (QWidget *p = parentWidget()) {
        const QColor c = p->palette().color(p->backgroundRole());
        m_BackColor = oleRgb(c.red(), c.green(), c.blue());
    } else {
        m_BackColor = 0x8000000F; // button face
    }
    // The palette is set directly rather than through the setters, so no PropertyChanged is raised
    // and nothing is redrawn here.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, translateColor(m_BackColor));
    m_ForeColor = 0x80000012; // button text
    pal.setColor(QPalette::WindowText, translateColor(m_ForeColor));
    setPalette(pal);
    m_ForeColorActive = oleRgb(56, 80, 152);
    m_ForeColorHot = oleRgb(0, 0, 255);
    m_FrameColor = oleRgb(152, 160, 160);
    m_MaskColor = oleRgb(255, 0, 255);
    // The font is the container's, inherited.
}

void ZeltoTab::UserControl_ReadProperties(const PropertyBag &PropBag)
{
    using PB = PropertyBag;
    // Each value goes through its setter, raising PropertyChanged and redrawing; a value that does
    // not convert leaves the property as it was. The defaults apply only to absent keys and can
    // differ from InitProperties, e.g. TabHeight 25 against 22.
    if (auto v = PB::toLong(PropBag.ReadProperty(QStringLiteral("Alignment"), m_Alignment)))
        setAlignment(*v);
    if (auto v = PB::toLong(PropBag.ReadProperty(QStringLiteral("TabHeight"), 25)))
        setTabHeight(*v);
    if (auto v = PB::toColor(PropBag.ReadProperty(QStringLiteral("BackColor"), oleRgb(240, 240, 224))))
        setBackColor(*v);
    if (auto v = PB::toColor(PropBag.ReadProperty(QStringLiteral("ForeColor"), 0x80000012u)))
        setForeColor(*v);
    if (auto v = PB::toLong(PropBag.ReadProperty(QStringLiteral("TabOffset"), 0)))
        setTabOffset(*v);
    if (auto v = PB::toBoolean(PropBag.ReadProperty(QStringLiteral("Is3D"), false)))
        setIs3D(*v);
    if (auto v = PB::toColor(PropBag.ReadProperty(QStringLiteral("ForeColorActive"), oleRgb(56, 80, 152))))
        setForeColorActive(*v);
    if (auto v = PB::toColor(PropBag.ReadProperty(QStringLiteral("ForeColorHot"), oleRgb(0, 0, 255))))
        setForeColorHot(*v);
    if (auto v = PB::toColor(PropBag.ReadProperty(QStringLiteral("FrameColor"), oleRgb(152, 160, 160))))
        setFrameColor(*v);
    if (auto v = PB::toColor(PropBag.ReadProperty(QStringLiteral("MaskColor"), oleRgb(255, 0, 255))))
        setMaskColor(*v);
    // Read before the tabs, so it may point past the list for now; DrawTabTop keeps such a
    // selection without raising any tab.
    if (auto v = PB::toLong(PropBag.ReadProperty(QStringLiteral("SelectedTab"), 1)))
        setSelectedTab(*v);
    if (auto v = PB::toFont(PropBag.ReadProperty(QStringLiteral("Font"), font())))
        setFont(*v);
    // A count that is not a number of tabs keeps the current one.
    if (auto v = PB::toLong(PropBag.ReadProperty(QStringLiteral("NumberOfTabs"), 0)); v && *v >= 0)
        m_NumberOfTabs = *v;
    // Replaces every tab, including the one InitProperties added, with blank entries. Example: a
    // bag without NumberOfTabs keeps the count 1, and tab 1 stays blank unless TabWidth1, TabText1
    // or TabPicture1 is present.
    m_TabList.assign(size_t(m_NumberOfTabs), cTabs());
    for (int i = 1; i <= m_NumberOfTabs; ++i) {
        cTabs &t = tab(i);
        const QString n = QString::number(i);
        if (auto v = PB::toLong(PropBag.ReadProperty(QStringLiteral("TabWidth") + n)))
            t.TabWidth = *v;
        if (auto v = PB::toText(PropBag.ReadProperty(QStringLiteral("TabText") + n)))
            t.TabCaption = *v;
        if (auto v = PB::toPicture(PropBag.ReadProperty(QStringLiteral("TabPicture") + n)))
            t.TabPicture = *v;
    }
    // The captions were written straight into the list, not through setTabCaption, so the access
    // keys are rebuilt here.
    SetTabAccessKeys();
    // A loaded control is resized (and so redrawn) by its host after reading; a widget
    // that already has its size gets no such resize, so draw the tabs just read.
    DrawTab();
}

// Writes the same keys ReadProperties reads, with the tab number appended to the per-tab keys;
// list entries past m_NumberOfTabs are not saved.
void ZeltoTab::UserControl_WriteProperties(PropertyBag &PropBag) const
{
    PropBag.WriteProperty(QStringLiteral("Alignment"), m_Alignment);
    PropBag.WriteProperty(QStringLiteral("TabHeight"), m_TabHeight);
    PropBag.WriteProperty(QStringLiteral("BackColor"), m_BackColor);
    PropBag.WriteProperty(QStringLiteral("ForeColor"), m_ForeColor);
    PropBag.WriteProperty(QStringLiteral("TabOffset"), m_TabOffset);
    PropBag.WriteProperty(QStringLiteral("Is3D"), m_Is3D);
    PropBag.WriteProperty(QStringLiteral("ForeColorActive"), m_ForeColorActive);
    PropBag.WriteProperty(QStringLiteral("ForeColorHot"), m_ForeColorHot);
    PropBag.WriteProperty(QStringLiteral("FrameColor"), m_FrameColor);
    PropBag.WriteProperty(QStringLiteral("MaskColor"), m_MaskColor);
    PropBag.WriteProperty(QStringLiteral("SelectedTab"), m_SelectedTab);
    PropBag.WriteProperty(QStringLiteral("Font"), font());
    PropBag.WriteProperty(QStringLiteral("NumberOfTabs"), m_NumberOfTabs);
    for (int i = 1; i <= m_NumberOfTabs; ++i) {
        const cTabs &t = tab(i);
        const QString n = QString::number(i);
        PropBag.WriteProperty(QStringLiteral("TabWidth") + n, t.TabWidth);
        PropBag.WriteProperty(QStringLiteral("TabText") + n, t.TabCaption);
        PropBag.WriteProperty(QStringLiteral("TabPicture") + n, t.TabPicture, QPixmap());
    }
}

// ---------------------------------------------------------------- properties

void ZeltoTab::setTabHeight(int v)
{
    m_TabHeight = v;
    emit PropertyChanged(QStringLiteral("TabHeight"));
    DrawTab();
}

void ZeltoTab::setBackColor(OLE_COLOR v)
{
    m_BackColor = v;
    setPaletteColor(this, QPalette::Window, translateColor(v));
    emit PropertyChanged(QStringLiteral("BackColor"));
    DrawTab();
}

void ZeltoTab::setForeColor(OLE_COLOR v)
{
    m_ForeColor = v;
    setPaletteColor(this, QPalette::WindowText, translateColor(v));
    emit PropertyChanged(QStringLiteral("ForeColor"));
    DrawTab();
}

void ZeltoTab::setForeColorActive(OLE_COLOR v)
{
    m_ForeColorActive = v;
    emit PropertyChanged(QStringLiteral("ForeColorActive"));
    DrawTab();
}

void ZeltoTab::setTabOffset(int v)
{
    m_TabOffset = v;
    emit PropertyChanged(QStringLiteral("TabOffset"));
    DrawTab();
}

void ZeltoTab::setIs3D(bool v)
{
    m_Is3D = v;
    emit PropertyChanged(QStringLiteral("Is3D"));
    DrawTab();
}

void ZeltoTab::setFrameColor(OLE_COLOR v)
{
    m_FrameColor = v;
    emit PropertyChanged(QStringLiteral("FrameColor"));
    DrawTab();
}

// Checks against the list's size, not the tab count: after DeleteTab the list keeps the removed
// entry, so its index still passes.
void ZeltoTab::checkIndex(int Index) const
{
    if (Index < 1 || Index > int(m_TabList.size()))
        throw zelto::VbError(kSubscriptOutOfRange, zelto::vbErrorDescription(kSubscriptOutOfRange), QStringLiteral("ZeltoTab"));
}

cTabs &ZeltoTab::tab(int Index)
{
    // Unchecked; callers keep Index within 1 and the list size.
    return m_TabList[size_t(Index - 1)];
}

const cTabs &ZeltoTab::tab(int Index) const
{
    return m_TabList[size_t(Index - 1)];
}

int ZeltoTab::TabWidth(int Index) const
{
    checkIndex(Index);
    return tab(Index).TabWidth;
}

void ZeltoTab::setTabWidth(int Index, int v)
{
    checkIndex(Index);
    tab(Index).TabWidth = v;
    DrawTab();
    emit PropertyChanged(QStringLiteral("TabWidth"));
}

QString ZeltoTab::TabCaption(int Index) const
{
    checkIndex(Index);
    return tab(Index).TabCaption;
}

void ZeltoTab::setTabCaption(int Index, const QString &v)
{
    checkIndex(Index);
    tab(Index).TabCaption = v;
    // Keys are rebuilt before the redraw, so a new "&x" works at once.
    SetTabAccessKeys();
    DrawTab();
    emit PropertyChanged(QStringLiteral("TabCaption"));
}

QPixmap ZeltoTab::TabPicture(int Index) const
{
    checkIndex(Index);
    return tab(Index).TabPicture;
}

void ZeltoTab::setTabPicture(int Index, const QPixmap &v)
{
    checkIndex(Index);
    tab(Index).TabPicture = v;
    DrawTab();
    emit PropertyChanged(QStringLiteral("TabPicture"));
}

void ZeltoTab::setFont(const QFont &v)
{
    QWidget::setFont(v);
    emit PropertyChanged(QStringLiteral("Font"));
    DrawTab();
}

void ZeltoTab::setMaskColor(OLE_COLOR v)
{
    m_MaskColor = v;
    emit PropertyChanged(QStringLiteral("MaskColor"));
    DrawTab();
}

void ZeltoTab::setAlignment(int v)
{
    m_Alignment = v;
    emit PropertyChanged(QStringLiteral("Alignment"));
    DrawTab();
}

void ZeltoTab::setForeColorHot(OLE_COLOR v)
{
    // No redraw: the new colour shows at the next DrawTab, such as the next hover change.
    m_ForeColorHot = v;
    emit PropertyChanged(QStringLiteral("ForeColorHot"));
}

void ZeltoTab::setSelectedTab(int v)
{
    m_SelectedTab = v;
    // TabPressed carries the previously selected tab, not v. Example: selecting 3 after 1 emits
    // TabPressed(1). v is not range-checked.
    emit TabPressed(m_PreviousTab);
    m_PreviousTab = short(v);
    emit PropertyChanged(QStringLiteral("SelectedTab"));
    DrawTab();
}

ZeltoTab::Rect ZeltoTab::TabRect(int Index) const
{
    // Rectangles come from the last draw, the selected one already enlarged; an index without one
    // gives an empty Rect.
    if (Index < 1 || Index > int(m_TabRects.size()))
        return {};
    return m_TabRects[size_t(Index - 1)];
}

// ---------------------------------------------------------------- methods

void ZeltoTab::FitTabWidths(int least)
{
    for (int i = 1; i <= m_NumberOfTabs; ++i) {
        float picX = 0, picY = 0;
        GetPictureSize(tab(i).TabPicture, picX, picY);
        const mXPWells::Rect line = mXPWells::MeasureCaption(tab(i).TabCaption, {0, 0, 1 << 20, m_TabHeight}, font());
        // The caption is measured on one unbroken line, then picture width and 14 pixels are
        // added. Example: caption 40, picture 16, least 60 gives max(60, 70) = 70. Each call
        // redraws and emits.
        setTabWidth(i, std::max(least, line.Right - line.Left + int(picX) + 14));
    }
}

int ZeltoTab::AddTab(int iTabWidth, const QString &sTabText, const QPixmap &pTabPicture)
{
    QString text = sTabText;
    // The caption is copied, so the name generated for an empty one does not reach the caller.
    return AddTab(iTabWidth, text, pTabPicture);
}

int ZeltoTab::AddTab(int iTabWidth, QString &sTabText, const QPixmap &pTabPicture)
{
    ++m_NumberOfTabs;
    // Resizing to the new count drops entries kept past it after DeleteTab and reuses the slot at
    // the count, whose fields are then overwritten.
    m_TabList.resize(size_t(m_NumberOfTabs));
    cTabs &t = tab(m_NumberOfTabs);
    t.TabWidth = iTabWidth;
    if (!sTabText.isEmpty()) {
        t.TabCaption = sTabText;
        SetTabAccessKeys();
    } else {
        t.TabCaption = QStringLiteral("Tab") + QString::number(m_NumberOfTabs);
        // A generated "TabN" has no '&', so the access keys need no rebuild for it; the name is
        // handed back through the reference.
        sTabText = t.TabCaption;
    }
    t.TabPicture = pTabPicture;
    emit PropertyChanged(QStringLiteral("NumberOfTabs"));
    const int result = m_NumberOfTabs;
    DrawTab();
    return result;
}

void ZeltoTab::DeleteTab()
{
    // Only the count goes down: the last tab's entry stays in the list, and a strip never has
    // fewer than one tab. PropertyChanged is raised even when nothing was removed.
    if (m_NumberOfTabs > 1)
        --m_NumberOfTabs;
    emit PropertyChanged(QStringLiteral("NumberOfTabs"));
    DrawTab();
}

void ZeltoTab::GetPictureSize(const QPixmap &pPicture, float &picX, float &picY) const
{
    // A picture's size is in pixels already.
    picX = pPicture.isNull() ? 0.0f : float(pPicture.width());
    picY = pPicture.isNull() ? 0.0f : float(pPicture.height());
}

QChar ZeltoTab::AccessKeyOf(const QString &caption)
{
    // Examples: "&File" gives 'f'; "Fish && &Chips" skips the literal pair and gives 'c'; "A&&B"
    // and a trailing "&" give none. Only the first "&&" is skipped this way.
    const int n = int(caption.size());
    const int p = int(caption.indexOf(QLatin1Char('&')));
    if (p < 0 || p == n - 1)
        return {};
    if (caption[p + 1] != QLatin1Char('&'))
        return caption[p + 1].toLower();
    // "&&" is a literal ampersand: the key, if any, follows the next single one.
    const int q = int(caption.indexOf(QLatin1Char('&'), p + 2));
    if (q < 0 || q == n - 1 || caption[q + 1] == QLatin1Char('&'))
        return {};
    return caption[q + 1].toLower();
}

void ZeltoTab::SetTabAccessKeys()
{
    // One letter per tab that has a key, duplicates included; GetTabAccessKey finds tabs by
    // letter.
    m_AccessKeyString.clear();
    for (int i = 1; i <= m_NumberOfTabs; ++i) {
        const QChar k = AccessKeyOf(tab(i).TabCaption);
        if (!k.isNull())
            m_AccessKeyString += k;
    }
    // The access keys: Alt and the letter, heard anywhere in the control's window.
    for (int id : std::as_const(m_ShortcutIds))
        releaseShortcut(id);
    // Old shortcuts are released first so a key taken out of every caption stops firing.
    m_ShortcutIds.clear();
    QString done;
    for (QChar k : std::as_const(m_AccessKeyString)) {
        if (done.contains(k))
            continue;
        done += k;
        // Each distinct letter is grabbed once; Qt's letter keys use the uppercase character
        // codes, hence toUpper.
        const QKeyCombination key(Qt::AltModifier, Qt::Key(k.toUpper().unicode()));
        m_ShortcutIds << grabShortcut(QKeySequence(key), Qt::WindowShortcut);
    }
}

int ZeltoTab::GetTabAccessKey(int iKey) const
{
    // With duplicate letters the lowest-numbered tab wins; 0 means no tab has the key.
    for (int i = 1; i <= m_NumberOfTabs; ++i) {
        const QChar k = AccessKeyOf(tab(i).TabCaption);
        if (!k.isNull() && k.unicode() == iKey)
            return i;
    }
    return 0;
}

// ---------------------------------------------------------------- drawing

void ZeltoTab::DrawTab()
{
    // Top and left alignment share the top layout; any other value draws nothing and the image
    // keeps its last content.
    if (m_Alignment == tTop || m_Alignment == tLeft)
        DrawTabTop();
}

void ZeltoTab::DrawTabTop()
{
    using namespace mXPWells;
    cImageManipulation images;
    QImage &img = m_Image;
    const int TH = m_TabHeight;
    const int n = m_NumberOfTabs;
    const int w = width(), h = height();
    const QColor frame = translateColor(m_FrameColor);
    const QColor back = translateColor(m_BackColor);
    // A size change whose resize event is still pending: the whole image is painted anew.
    if (img.size() != size())
        img = QImage(size(), QImage::Format_RGB32);

    // Body frame.
    img.fill(back);
    // Edges are exclusive, so the frame lies at rows TH and h - 1 and columns 0 and w - 1.
    DrawRect(img, {0, TH, w, h}, frame, false);

    // Layout and outlines.
    float x = float(m_TabOffset) + 2;
    // Tabs run left to right from TabOffset + 2 with a 2-pixel gap. Example: offset 0, widths 60
    // and 60 give tab 1 from 2 to 62 and tab 2 from 64 to 124. Fractional positions are rounded
    // with roundToInt.
    for (int i = 1; i <= n; ++i) {
        cTabs &t = tab(i);
        const Rect r{roundToInt(x), 2, roundToInt(x + float(t.TabWidth)), TH};
        t.TabLeft = roundToInt(x);
        t.TabTop = 2;
        t.TabHeight = TH;
        // Resizing at each tab leaves exactly n rectangles after the loop, dropping those of
        // deleted tabs.
        m_TabRects.resize(size_t(i));
        m_TabRects[size_t(i - 1)] = r;
        DrawLine(img, r.Left, r.Top + 2, r.Left, r.Bottom, frame);
        DrawLine(img, r.Left + 1, r.Top - 1, r.Right - 1, r.Top - 1, frame);
        DrawLine(img, r.Right, r.Top + 2, r.Right, r.Bottom, frame);
        DrawPixel(img, r.Left + 1, r.Top, frame);
        DrawPixel(img, r.Right - 1, r.Top, frame);
        x = x + 2 + float(t.TabWidth);
    }

    // Tabs other than the selected one.
    const QColor gradA = m_Is3D ? offsetColor(m_BackColor, 15) : offsetColor(m_BackColor, 5);
    const QColor gradB = m_Is3D ? offsetColor(m_BackColor, -35) : offsetColor(m_BackColor, -15);
    for (int i = 1; i <= n; ++i) {
        if (i == m_SelectedTab)
            continue;
        const Rect r = m_TabRects[size_t(i - 1)];
        DrawGradient(img, gradA, gradB, {r.Left + 1, r.Top + 4, r.Right, r.Bottom}, TH, 0);
        DrawLine(img, r.Left + 2, r.Top, r.Right - 1, r.Top, frame);
        DrawPixel(img, r.Left + 1, r.Top + 1, frame);
        DrawPixel(img, r.Right - 1, r.Top + 1, frame);
    }

    // Three coloured lines along the top of a tab, used for the focused selected tab and for the
    // hot tab.
    auto markLines = [&](const Rect &r) {
        DrawLine(img, r.Left + 2, r.Top, r.Right - 1, r.Top, kFocusLine1);
        DrawLine(img, r.Left + 2, r.Top + 1, r.Right - 1, r.Top + 1, kFocusLine2);
        DrawLine(img, r.Left + 1, r.Top + 2, r.Right, r.Top + 2, kFocusLine3);
    };

    // The selected tab, raised into the body.  A selection beyond the list (its tab was
    // removed, or a saved strip is being read) is kept, and no tab is raised for it.
    if (n > 0) {
        // 0 means no selection yet and becomes tab 1, without PropertyChanged.
        if (m_SelectedTab == 0)
            m_SelectedTab = 1;
        const bool raised = m_SelectedTab >= 1 && m_SelectedTab <= n;
        if (raised) {
            Rect &sel = m_TabRects[size_t(m_SelectedTab - 1)];
            // The enlarged rectangle is stored back, so hit tests and TabRect use it. Example: TH
            // 22, tab (2, 2, 62, 22) becomes (0, 0, 64, 24), reaching two rows into the body over
            // its top frame line.
            sel = InflateRectBy(sel, 2, 2);
            const Rect R = sel;
            DrawRect(img, R, back, true);
            DrawLine(img, R.Left, R.Top + 2, R.Left, R.Bottom - 1, frame);
            DrawLine(img, R.Right, R.Top + 2, R.Right, R.Bottom - 1, frame);
            DrawLine(img, R.Left + 2, R.Top, R.Right - 1, R.Top, frame);
            DrawPixel(img, 0, TH + 1, frame);
            DrawPixel(img, R.Left + 1, R.Top + 1, frame);
            DrawPixel(img, R.Right - 1, R.Top + 1, frame);
            if (m_HasFocus)
                markLines(R);
        }
        // A hot tab that is also selected gets no extra lines, and a hot index past the list is
        // ignored.
        if (m_HotTab != 0 && m_HotTab != m_SelectedTab && m_HotTab <= n)
            markLines(m_TabRects[size_t(m_HotTab - 1)]);
    }

    // Recomputed on each draw; mouseMoved tests it to tell the body from the tabs.
    m_BodyRect = {0, TH, w, h};

    if (m_Is3D) {
        const Rect r{1, TH - 2, w - 1, h - 1};
        // The bands start just above the bottom frame line and stop before the top one. Example: h
        // 200, TH 22 gives steps 175, s 1, and 176 one-pixel bands on rows 198 up to 23, over
        // columns 1 to w - 2.
        DrawGradient(img, offsetColor(m_BackColor, 15), offsetColor(m_BackColor, -35), r, (r.Bottom - r.Top) - 4, 0);
    }

    // Captions and pictures.
    const QFont f = font();
    for (int i = 1; i <= n; ++i) {
        const cTabs &t = tab(i);
        const Rect r = m_TabRects[size_t(i - 1)];
        Rect c = MeasureCaption(t.TabCaption, r, f);
        float picX = 0, picY = 0;
        GetPictureSize(t.TabPicture, picX, picY);
        const int captionHeight = c.Bottom - c.Top;
        // Centres the caption in the tab height. Example: TH 22, caption 13 high gives round(4.5)
        // = 4, half to even.
        const int dy = roundToInt((TH - captionHeight) / 2.0);
        // The caption starts 8 pixels right of the picture's width; its top ends at r.Top plus the
        // centring offset.
        c = OffsetRectBy(c, roundToInt(picX + 8), dy);
        // The picture sits 4 pixels inside the tab's left edge at y = dy, its MaskColor pixels
        // left transparent.
        images.PaintTransparentPicture(img, t.TabPicture, r.Left + 4, dy, roundToInt(picX), roundToInt(picY), 0, 0,
                                       translateColor(m_MaskColor));
        // Selected colour wins over hot, and hot over the plain fore colour.
        const OLE_COLOR color = i == m_SelectedTab ? m_ForeColorActive
                                : i == m_HotTab    ? m_ForeColorHot
                                                   : m_ForeColor;
        DrawCaption(img, t.TabCaption, c, translateColor(color), f);
    }

    // Only schedules a repaint; paintEvent copies the finished image.
    update();
}

void ZeltoTab::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, m_Image);
}

void ZeltoTab::resizeEvent(QResizeEvent *)
{
    // The persistent image follows the control's size and keeps what it showed.
    QImage img(size(), QImage::Format_RGB32);
    // A zero size gives a null image, which cannot be filled or painted on.
    if (!img.isNull()) {
        img.fill(translateColor(m_BackColor));
        QPainter p(&img);
        // The old content stays at the top left, so areas a redraw does not reach keep their
        // pixels.
        p.drawImage(0, 0, m_Image);
    }
    m_Image = img;
    DrawTab();
}

void ZeltoTab::changeEvent(QEvent *e)
{
    // The font is inherited from the container until the host sets one: captions follow it.
    if (e->type() == QEvent::FontChange)
        DrawTab();
    QWidget::changeEvent(e);
}

// ---------------------------------------------------------------- mouse, keys, focus

bool ZeltoTab::ownsPoint(const QPoint &p) const
{
    // Widgets placed inside the strip have their own mouse.
    return rect().contains(p) && childAt(p) == nullptr;
}

void ZeltoTab::mousePressEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    // Ignored presses over a child or outside the strip go on to the parent.
    if (!ownsPoint(p)) {
        e->ignore();
        return;
    }
    // Set for tab presses too, so the matching release still raises MouseUp.
    m_PressedHere = true;
    const float X = float(e->position().x()), Y = float(e->position().y());
    const int px = roundToInt(X), py = roundToInt(Y);
    // Bounded by both lists, since the rectangles may be fewer than the tabs when the last draw
    // laid out fewer tabs.
    const int n = std::min(m_NumberOfTabs, int(m_TabRects.size()));
    for (int i = 1; i <= n; ++i) {
        if (m_TabRects[size_t(i - 1)].contains(px, py)) {
            // A press on a tab selects it, even an already selected one, and raises no MouseDown;
            // the first matching rectangle wins.
            setSelectedTab(i);
            return;
        }
    }
    emit MouseDown(vbButtons(e->button()), vbShift(e->modifiers()), X, Y);
}

void ZeltoTab::mouseDoubleClickEvent(QMouseEvent *e)
{
    // The second press of a double click is not a press of its own.
    e->accept();
}

void ZeltoTab::mouseReleaseEvent(QMouseEvent *e)
{
    // A release after a press here belongs to the strip even when it happens outside.
    const bool ours = m_PressedHere || ownsPoint(e->position().toPoint());
    m_PressedHere = false;
    if (!ours) {
        e->ignore();
        return;
    }
    emit MouseUp(vbButtons(e->button()), vbShift(e->modifiers()), float(e->position().x()),
                 float(e->position().y()));
}

void ZeltoTab::trackMouse(bool overControl)
{
    m_Captured = overControl;
}

void ZeltoTab::mouseMoveEvent(QMouseEvent *e)
{
    const bool over = ownsPoint(e->position().toPoint());
    // While captured, a move outside is still handled, so one MouseOut is raised.
    if (!over && !m_Captured) {
        // A move over a widget inside the strip that it passed on: not the strip's.
        e->ignore();
        return;
    }
    mouseMoved(vbButtons(e->buttons()), vbShift(e->modifiers()), float(e->position().x()),
               float(e->position().y()), over);
}

void ZeltoTab::leaveEvent(QEvent *)
{
    // The cursor left the control without a move inside it: that is the first move elsewhere.
    if (!m_Captured)
        return;
    const QPointF p = mapFromGlobal(QCursor::pos());
    mouseMoved(vbButtons(QGuiApplication::mouseButtons()), vbShift(QGuiApplication::keyboardModifiers()),
               float(p.x()), float(p.y()), false);
}

void ZeltoTab::mouseMoved(short Button, short Shift, float X, float Y, bool overControl)
{
    // Captured stays true only while moves are over the strip; the first move off it clears the
    // flag after MouseOut.
    trackMouse(overControl);
    if (!overControl) {
        emit MouseOut(Button, Shift, X, Y);
        m_HotTab = 0;
        DrawTab();
        return;
    }
    // Raised on every move over the strip, not only on entering it.
    emit MouseIn(Button, Shift, X, Y);
    const int px = roundToInt(X), py = roundToInt(Y);
    if (m_BodyRect.contains(px, py)) {
        m_HotTab = 0;
        // The first move into the body clears the hot tab and redraws once; later body moves
        // redraw only when a tab turns hot.
        if (!m_BodyHot) {
            DrawTab();
            m_BodyHot = true;
            return;
        }
    }
    bool redraw = false;
    const int n = std::min(m_NumberOfTabs, int(m_TabRects.size()));
    // The enlarged selected tab overlaps the body's first rows, so a point there can hit both; the
    // last matching tab becomes hot.
    for (int i = 1; i <= n; ++i) {
        if (m_TabRects[size_t(i - 1)].contains(px, py) && i != m_HotTab) {
            m_BodyHot = false;
            m_HotTab = i;
            redraw = true;
        }
    }
    if (redraw)
        DrawTab();
}

void ZeltoTab::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        // Arrows step by one and stop at 1 and the tab count; at either end the same tab is
        // selected again, so TabPressed and PropertyChanged still fire.
        setSelectedTab(m_SelectedTab > 1 ? m_SelectedTab - 1 : m_SelectedTab);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        setSelectedTab(m_SelectedTab < m_NumberOfTabs ? m_SelectedTab + 1 : m_SelectedTab);
        break;
    default:
        QWidget::keyPressEvent(e);
    }
}

void ZeltoTab::focusInEvent(QFocusEvent *)
{
    // The selected tab's focus lines depend on this flag.
    m_HasFocus = true;
    DrawTab();
}

void ZeltoTab::focusOutEvent(QFocusEvent *)
{
    m_HasFocus = false;
    DrawTab();
}

bool ZeltoTab::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::Shortcut: {
        auto *se = static_cast<QShortcutEvent *>(e);
        // Shortcuts grabbed by other widgets go to the base class.
        if (!m_ShortcutIds.contains(se->shortcutId()))
            break;
        // The key is the uppercase letter; it is lowercased to match AccessKeyOf.
        const int key = GetTabAccessKey(QChar(int(se->key()[0].key())).toLower().unicode());
        // A key left over from a removed tab selects nothing.
        if (key != 0)
            setSelectedTab(key);
        return true;
    }
    case QEvent::ChildAdded:
        // Entering a widget inside the strip is leaving the strip.
        static_cast<QChildEvent *>(e)->child()->installEventFilter(this);
        break;
    case QEvent::ChildRemoved:
        static_cast<QChildEvent *>(e)->child()->removeEventFilter(this);
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

bool ZeltoTab::eventFilter(QObject *watched, QEvent *e)
{
    // Entering a direct child while captured counts as a move off the strip: one MouseOut, and the
    // hot tab clears.
    if (e->type() == QEvent::Enter && m_Captured && watched->parent() == this) {
        const QPointF p = mapFromGlobal(QCursor::pos());
        mouseMoved(vbButtons(QGuiApplication::mouseButtons()), vbShift(QGuiApplication::keyboardModifiers()),
                   float(p.x()), float(p.y()), false);
    }
    return QWidget::eventFilter(watched, e);
}
