#pragma once
// What the two control libraries share besides the property bag: OLE colours, the twips
// scale, the mouse's buttons and shift keys as events give them, and pictures in labels.
// Header-only, so that neither shared library needs a third one.
#include <QApplication>
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QtGlobal>

#include <algorithm>
#include <iterator>

namespace zelto::controls {

// Positions given in twips are converted at 15 twips to the pixel (96 dots per inch),
// whatever the screen: the controls draw in pixels.
constexpr int kTwipsPerPixel = 15;
constexpr int twipsToPixels(int twips) { return twips / kTwipsPerPixel; }

// An OLE colour: 0x00BBGGRR for an RGB value, or 0x800000nn for the system colour nn.
using OLE_COLOR = quint32;

constexpr OLE_COLOR oleRgb(int r, int g, int b)
{
    return OLE_COLOR(r & 0xFF) | OLE_COLOR(g & 0xFF) << 8 | OLE_COLOR(b & 0xFF) << 16;
}
constexpr bool isSystemColor(OLE_COLOR c) { return (c & 0x80000000u) != 0; }

// System colours follow the application palette, so the controls match the desktop.
inline QColor systemColor(int index)
{
    struct Role { QPalette::ColorGroup group; QPalette::ColorRole role; };
    static constexpr Role roles[] = {
        {QPalette::Active, QPalette::Button},          // 0 scroll bar
        {QPalette::Active, QPalette::Dark},            // 1 desktop
        {QPalette::Active, QPalette::Highlight},       // 2 active caption
        {QPalette::Active, QPalette::Mid},             // 3 inactive caption
        {QPalette::Active, QPalette::Window},          // 4 menu
        {QPalette::Active, QPalette::Base},            // 5 window
        {QPalette::Active, QPalette::Shadow},          // 6 window frame
        {QPalette::Active, QPalette::WindowText},      // 7 menu text
        {QPalette::Active, QPalette::Text},            // 8 window text
        {QPalette::Active, QPalette::HighlightedText}, // 9 caption text
        {QPalette::Active, QPalette::Button},          // 10 active border
        {QPalette::Active, QPalette::Button},          // 11 inactive border
        {QPalette::Active, QPalette::Mid},             // 12 application workspace
        {QPalette::Active, QPalette::Highlight},       // 13 highlight
        {QPalette::Active, QPalette::HighlightedText}, // 14 highlighted text
        {QPalette::Active, QPalette::Button},          // 15 button face
        {QPalette::Active, QPalette::Mid},             // 16 button shadow
        {QPalette::Disabled, QPalette::Text},          // 17 grey text
        {QPalette::Active, QPalette::ButtonText},      // 18 button text
        {QPalette::Disabled, QPalette::WindowText},    // 19 inactive caption text
        {QPalette::Active, QPalette::Light},           // 20 button highlight
        {QPalette::Active, QPalette::Shadow},          // 21 3D dark shadow
        {QPalette::Active, QPalette::Midlight},        // 22 3D light
        {QPalette::Active, QPalette::ToolTipText},     // 23 info text
        {QPalette::Active, QPalette::ToolTipBase},     // 24 info background
        {QPalette::Active, QPalette::Button},          // 25 (unused)
        {QPalette::Active, QPalette::Link},            // 26 hot-tracked item
        {QPalette::Active, QPalette::Highlight},       // 27 active caption gradient
        {QPalette::Active, QPalette::Mid},             // 28 inactive caption gradient
        {QPalette::Active, QPalette::Highlight},       // 29 menu highlight
        {QPalette::Active, QPalette::Window},          // 30 menu bar
    };
    if (index < 0 || index >= int(std::size(roles)))
        return QColor(0, 0, 0); // an unknown index translates to black, as a failed translation gives
    const QColor c = QApplication::palette().color(roles[index].group, roles[index].role);
    return QColor(c.red(), c.green(), c.blue());
}

// The RGB colour an OLE colour stands for now.
inline QColor translateColor(OLE_COLOR c)
{
    if (isSystemColor(c))
        return systemColor(int(c & 0x7FFFFFFFu));
    return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
}

// The colour c translated to RGB with d added to each component, each kept within 0 to 255.
inline QColor offsetColor(OLE_COLOR c, int d)
{
    const QColor t = translateColor(c);
    return QColor(std::clamp(t.red() + d, 0, 255), std::clamp(t.green() + d, 0, 255),
                  std::clamp(t.blue() + d, 0, 255));
}

// One role of the widget's own palette set to a colour.
inline void setPaletteColor(QWidget *w, QPalette::ColorRole role, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(role, c);
    w->setPalette(pal);
}

// Mouse buttons and shift keys as the events give them: 1 left, 2 right, 4 middle;
// 1 Shift, 2 Ctrl, 4 Alt.
inline short vbButtons(Qt::MouseButtons b)
{
    return short((b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0));
}

inline short vbShift(Qt::KeyboardModifiers m)
{
    return short((m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0));
}

// A label that holds a picture sizes itself to it; with none it keeps its size.
inline void showPicture(QLabel *label, const QPixmap &p)
{
    label->setPixmap(p);
    if (!p.isNull())
        label->resize(p.size());
}

} // namespace zelto::controls
