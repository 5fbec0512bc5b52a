/*
 * Drawing routines that write straight into a 32-bit QImage, plus a masked picture copy for the
 * tab strip. Every solid area goes through fill, which clips the rectangle to the image first, and
 * single points go through DrawPixel, which skips anything off the image; lines, frames and
 * gradients are built from those two. Captions are measured and drawn with the same wrapping and
 * mnemonic flags, so a rectangle from MeasureCaption fits the text DrawCaption lays into it.
 * PaintTransparentPicture turns the pixmap into an image and hands it to PaintTransparentDC, which
 * clips each pixel against both source and destination.
 */
#include "controls/tabstrip/TabDrawing.h"

#include "platform/text/Cp1252.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mXPWells {
namespace {

// Captions go out through the ANSI code page: what it cannot encode shows as "?".
QString ansi(const QString &text)
{
    return zelto::fromAnsi(zelto::toAnsi(text));
}

// Clamps the half-open rectangle to the image and writes whole QRgb words per scan line, so img
// must be a 32-bit-per-pixel image such as the strip's RGB32 one.
void fill(QImage &img, Rect r, const QColor &c)
{
    r.Left = std::max(r.Left, 0);
    r.Top = std::max(r.Top, 0);
    r.Right = std::min(r.Right, img.width());
    r.Bottom = std::min(r.Bottom, img.height());
    // After clamping, a rectangle wholly outside the image or with no area (Left 5, Right 5) draws
    // nothing.
    if (r.Left >= r.Right || r.Top >= r.Bottom)
        return;
    const QRgb v = c.rgb();
    for (int y = r.Top; y < r.Bottom; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        std::fill(line + r.Left, line + r.Right, v);
    }
}

// start + (end - start) * done / steps, rounded half to even as the integer conversion does.
int grade(int start, int end, int done, int steps)
{
    // Example: grade(100, 200, 1, 4) is 100 + 100 * 1 / 4 = 125. steps must not be 0; DrawGradient
    // stops before calling it then.
    return int(std::lrint(start + double(end - start) * double(done) / steps));
}

} // namespace

// The bands' count decides how far they reach, not r.Top: r.Top (or r.Left) is overwritten each
// pass, giving steps / s + 1 bands of s pixels. Example: steps 22 gives s 1 and 23 one-pixel bands
// upward from r.Bottom; steps 510 gives s 2 and 256 bands of two pixels.
void DrawGradient(QImage &img, const QColor &A, const QColor &B, Rect r, int steps, int direction)
{
    QColor current = B;
    int s = steps / 255;
    if (s == 0)
        s = 1;
    for (int i = steps; i >= 0; i -= s) {
        if (direction == 0) {
            r.Top = r.Bottom - s;
            fill(img, r, current);
            r.Bottom = r.Top;
        } else {
            r.Left = r.Right - s;
            fill(img, r, current);
            r.Right = r.Left;
        }
        // With no steps there is nothing to grade towards: one band of B.
        if (steps == 0)
            break;
        // The colour computed here is for the next band, so the first two bands are both B and the
        // last one drawn uses done = steps - s, never reaching A.
        current = QColor(grade(B.red(), A.red(), steps - i, steps), grade(B.green(), A.green(), steps - i, steps),
                         grade(B.blue(), A.blue(), steps - i, steps));
    }
}

void DrawRect(QImage &img, const Rect &r, const QColor &c, bool fillIt)
{
    if (fillIt) {
        fill(img, r, c);
        return;
    }
    // Without this test an inverted rectangle would still get frame lines, since each edge fill is
    // one pixel thick on its own.
    if (r.Left >= r.Right || r.Top >= r.Bottom)
        return;
    // The edges sit just inside the half-open rectangle: the bottom line at Bottom - 1 and the
    // right line at Right - 1.
    fill(img, {r.Left, r.Top, r.Right, r.Top + 1}, c);
    fill(img, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, c);
    fill(img, {r.Left, r.Top, r.Left + 1, r.Bottom}, c);
    fill(img, {r.Right - 1, r.Top, r.Right, r.Bottom}, c);
}

void DrawPixel(QImage &img, int x, int y, const QColor &c)
{
    if (x >= 0 && y >= 0 && x < img.width() && y < img.height())
        img.setPixel(x, y, c.rgb());
}

// Integer line stepping over all directions; the loop stops when (x, y) reaches the end, so the
// end point is never painted and a line from a point to itself paints nothing. Example: (0,0) to
// (3,1) paints (0,0), (1,0) and (2,1).
void DrawLine(QImage &img, int x1, int y1, int x2, int y2, const QColor &c)
{
    const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    int x = x1, y = y1;
    while (x != x2 || y != y2) {
        DrawPixel(img, x, y, c);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

Rect MeasureCaption(const QString &text, const Rect &r, const QFont &font)
{
    if (text.isEmpty())
        return {r.Left, r.Top, r.Left, r.Top};
    const QFontMetrics fm(font);
    // The tall 1 << 20 box leaves height unlimited, so only r's width breaks lines; an inverted r
    // gives width 0.
    const QRect b = fm.boundingRect(QRect(r.Left, r.Top, std::max(0, r.Right - r.Left), 1 << 20),
                                    Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic,
                                    ansi(text));
    // The result takes the text's size but r's top-left corner, whatever offset boundingRect
    // reported.
    return {r.Left, r.Top, r.Left + b.width(), r.Top + b.height()};
}

void DrawCaption(QImage &img, const QString &text, const Rect &r, const QColor &c, const QFont &font)
{
    // Painting on a null image is skipped, as a QPainter cannot open on one.
    if (text.isEmpty() || img.isNull())
        return;
    QPainter p(&img);
    p.setFont(font);
    p.setPen(c);
    // The flags match MeasureCaption's apart from horizontal centring, so text drawn into a
    // measured rectangle wraps the same way.
    p.drawText(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic, ansi(text));
}

Rect InflateRectBy(Rect r, int dx, int dy)
{
    return {r.Left - dx, r.Top - dy, r.Right + dx, r.Bottom + dy};
}

Rect OffsetRectBy(Rect r, int dx, int dy)
{
    return {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

} // namespace mXPWells

void cImageManipulation::PaintTransparentDC(QImage &dest, int xDest, int yDest, int Width, int Height,
                                            const QImage &src, int xSrc, int ySrc, const QColor &clrMask) const
{
    // The source is converted so each scan line can be read as QRgb; dest is written the same way
    // and must already be 32-bit.
    const QImage s = src.convertToFormat(QImage::Format_ARGB32);
    // Only red, green and blue are compared, so the mask matches whatever alpha the source pixel
    // has.
    const QRgb mask = clrMask.rgb() & 0xFFFFFF;
    for (int y = 0; y < Height; ++y) {
        const int sy = ySrc + y, dy = yDest + y;
        if (sy < 0 || sy >= s.height() || dy < 0 || dy >= dest.height())
            continue;
        const auto *from = reinterpret_cast<const QRgb *>(s.constScanLine(sy));
        auto *to = reinterpret_cast<QRgb *>(dest.scanLine(dy));
        for (int x = 0; x < Width; ++x) {
            const int sx = xSrc + x, dx = xDest + x;
            if (sx < 0 || sx >= s.width() || dx < 0 || dx >= dest.width())
                continue;
            const QRgb p = from[sx];
            const int a = qAlpha(p);
            if ((p & 0xFFFFFF) == mask || a == 0)
                continue;
            if (a == 255) {
                to[dx] = p | 0xFF000000;
                continue;
            }
            // A picture with its own transparency blends where it is partly opaque.
            const QRgb d = to[dx];
            // Rounded blend of over and under by alpha. Example: over 255, under 0, a 128 gives
            // (32640 + 127) / 255 = 128. The result is written as an opaque qRgb.
            auto mix = [a](int over, int under) { return (over * a + under * (255 - a) + 127) / 255; };
            to[dx] = qRgb(mix(qRed(p), qRed(d)), mix(qGreen(p), qGreen(d)), mix(qBlue(p), qBlue(d)));
        }
    }
}

void cImageManipulation::PaintTransparentPicture(QImage &dest, const QPixmap &picSource, int xDest, int yDest,
                                                 int Width, int Height, int xSrc, int ySrc,
                                                 const QColor &clrMask) const
{
    if (picSource.isNull())
        return;
    PaintTransparentDC(dest, xDest, yDest, Width, Height, picSource.toImage(), xSrc, ySrc, clrMask);
}
