#pragma once
// The drawing routines of the tab strip, on the control's persistent image.  They keep
// the rules the strip's geometry depends on: rectangles exclude their right and
// bottom edges, a line leaves out its end point, and everything is clipped to the image.
#include "controls/ControlSupport.h"
#include "controls/tabstrip/ZeltoTab.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace mXPWells {

using Rect = ZeltoTab::Rect;

// Bands of `steps / 255` pixels (at least 1) laid from the bottom (direction 0) or the
// right edge outwards, from colour B towards colour A; A itself is never reached.
void DrawGradient(QImage &img, const QColor &A, const QColor &B, Rect r, int steps, int direction);
// A solid fill, or a one-pixel frame just inside the rectangle.
void DrawRect(QImage &img, const Rect &r, const QColor &c, bool fill);
// One pixel wide; the end point is not painted.
void DrawLine(QImage &img, int x1, int y1, int x2, int y2, const QColor &c);
void DrawPixel(QImage &img, int x, int y, const QColor &c);
// The caption's bounding rectangle, word-broken within r's width, from r's left and top.
Rect MeasureCaption(const QString &text, const Rect &r, const QFont &font);
// Centred lines, word-broken, "&x" drawn as an underlined x.
void DrawCaption(QImage &img, const QString &text, const Rect &r, const QColor &c, const QFont &font);
Rect InflateRectBy(Rect r, int dx, int dy);
Rect OffsetRectBy(Rect r, int dx, int dy);

} // namespace mXPWells

// Pictures drawn with one colour left transparent.
class cImageManipulation {
public:
    // Copies a Width x Height block of src at (xSrc, ySrc) to (xDest, yDest), leaving the
    // destination where the source pixel has the colour clrMask (or is transparent).
    void PaintTransparentDC(QImage &dest, int xDest, int yDest, int Width, int Height, const QImage &src,
                            int xSrc, int ySrc, const QColor &clrMask) const;
    // Nothing for no picture.
    void PaintTransparentPicture(QImage &dest, const QPixmap &picSource, int xDest, int yDest, int Width,
                                 int Height, int xSrc, int ySrc, const QColor &clrMask) const;
};
