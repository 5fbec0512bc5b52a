/*
 * Draws the program's pictures in code rather than loading them: toolbar buttons, tray, folder,
 * sort-order, caption-button, title, printer and secured-mail images. Each is painted with
 * antialiasing onto a new image of fixed size that starts transparent; the splash is fully painted
 * instead. Two private helpers draw the envelope and the block arrow that most pictures are built
 * from. A grey mapping gives the toolbar buttons their grey variant. Text is drawn only when a
 * QGuiApplication runs.
 */
#include "common/smallwindows/Pictures.h"

#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace Pictures {
namespace {

// An envelope inside the rectangle: body, flap lines.
void drawEnvelope(QPainter &p, const QRectF &r, const QColor &body, const QColor &line, qreal pen)
{
    // Round caps and joins keep the flap's point and the body's corners smooth with thick pens.
    p.setPen(QPen(line, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(body);
    p.drawRect(r);
    // The flap is an open V from the top corners down to the middle at 55% of the height; for (10,
    // 28, 62, 42) its point falls at (41, 51.1).
    QPainterPath flap;
    flap.moveTo(r.topLeft());
    flap.lineTo(r.center().x(), r.top() + r.height() * 0.55);
    flap.lineTo(r.topRight());
    // The flap stays unfilled, and the painter keeps NoBrush and this pen afterwards, so callers
    // set their own brush before drawing more.
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

// A seven-point block arrow with its point at tip; s flips it, and down puts the head's base above
// the tip. With tip (48, 46), size 16 and down, the barbs are at x 32 and 64 on y 30, and a shaft
// 12.8 wide rises to y 14.
void drawArrow(QPainter &p, const QPointF &tip, qreal size, bool down, const QColor &c)
{
    const qreal s = down ? 1 : -1;
    QPolygonF a;
    a << tip << QPointF(tip.x() - size, tip.y() - s * size) << QPointF(tip.x() - size / 2.5, tip.y() - s * size)
      << QPointF(tip.x() - size / 2.5, tip.y() - s * size * 2) << QPointF(tip.x() + size / 2.5, tip.y() - s * size * 2)
      << QPointF(tip.x() + size / 2.5, tip.y() - s * size) << QPointF(tip.x() + size, tip.y() - s * size);
    p.setPen(QPen(c.darker(140), 2));
    p.setBrush(c);
    p.drawPolygon(a);
}

QColor toGrey(const QColor &c)
{
    // qGray gives a weighted brightness, so the grey keeps the colour's lightness; alpha is not
    // carried over.
    const int g = qGray(c.rgb());
    return QColor(g, g, g);
}

} // namespace

QString ToolbarFileName(int n, bool grey)
{
    // 3 with true gives "3 96 NB.png"; 3 with false gives "3 96.png".
    return grey ? QStringLiteral("%1 96 NB.png").arg(n) : QStringLiteral("%1 96.png").arg(n);
}

QImage ToolbarPicture(int n, bool grey)
{
    QImage img(96, 96, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Every colour passes through col, so the grey variant is the same drawing in greys.
    auto col = [grey](const QColor &c) { return grey ? toGrey(c) : c; };
    const QColor paper = col(QColor(255, 250, 235));
    const QColor ink = col(QColor(40, 60, 140));
    switch (n) {
    case 1: { // a new message: envelope and pencil
        drawEnvelope(p, QRectF(10, 28, 62, 42), paper, ink, 3);
        // save and restore bracket the pencil's translation to (70, 30) and its 45° rotation, so
        // the shapes are given around that origin and later drawing is unaffected.
        p.save();
        p.translate(70, 30);
        p.rotate(45);
        p.setPen(QPen(col(QColor(90, 60, 20)), 2));
        p.setBrush(col(QColor(250, 190, 40)));
        p.drawRect(QRectF(-6, -34, 12, 44));
        p.setBrush(col(QColor(240, 200, 160)));
        QPolygonF tip;
        tip << QPointF(-6, 10) << QPointF(6, 10) << QPointF(0, 22);
        p.drawPolygon(tip);
        p.restore();
        break;
    }
    case 2: // receiving: envelope and downward arrow
        drawEnvelope(p, QRectF(12, 44, 72, 44), paper, ink, 3);
        // The point at y 46 reaches just into the envelope's top at y 44.
        drawArrow(p, QPointF(48, 46), 16, true, col(QColor(40, 170, 60)));
        break;
    case 3: // posting the outbox: envelope and upward arrow
        drawEnvelope(p, QRectF(12, 44, 72, 44), paper, ink, 3);
        // Pointing up from y 4, the barbs sit on y 20 and the shaft ends at y 36, clear of the
        // envelope at y 44.
        drawArrow(p, QPointF(48, 4), 16, false, col(QColor(220, 110, 30)));
        break;
    // Any n other than 1 to 3 gives this picture.
    default: { // contacts: two heads and shoulders
        const QColor front = col(QColor(60, 110, 200));
        const QColor back = col(QColor(150, 170, 220));
        p.setPen(Qt::NoPen);
        // The back figure is drawn first, so the front one covers it where they overlap.
        p.setBrush(back);
        p.drawEllipse(QPointF(62, 30), 14, 14);
        // Angles are in sixteenths of a degree: 0 to 180° is the upper half of the ellipse, the
        // shoulders.
        p.drawPie(QRectF(38, 46, 48, 56), 0, 180 * 16);
        p.setBrush(front);
        p.drawEllipse(QPointF(38, 38), 16, 16);
        p.drawPie(QRectF(10, 56, 56, 64), 0, 180 * 16);
        break;
    }
    }
    return img;
}

QPixmap TrayPicture(int index)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Index 0 draws a ruled sheet behind a yellow envelope; any other index draws a plain
    // envelope.
    if (index == 0) {
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(Qt::white);
        // Half-pixel coordinates put 1 px lines on pixel centres, so they stay sharp under
        // antialiasing.
        p.drawRect(QRectF(4.5, 0.5, 10, 12));
        p.setPen(QColor(150, 150, 150));
        // Rules at y 3, 5, 7 and 9.
        for (int y = 3; y < 10; y += 2)
            p.drawLine(6, y, 13, y);
        drawEnvelope(p, QRectF(0.5, 7.5, 11, 7), QColor(255, 230, 120), QColor(160, 90, 0), 1);
    } else {
        drawEnvelope(p, QRectF(0.5, 3.5, 15, 9), QColor(255, 250, 235), QColor(40, 60, 140), 1);
    }
    return pm;
}

QImage SplashLogo()
{
    // RGB32 has no alpha, and the gradient paints every pixel, so no fill comes first.
    QImage img(300, 200, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 200);
    g.setColorAt(0, QColor(20, 40, 150));
    g.setColorAt(1, QColor(0, 0, 70));
    p.fillRect(img.rect(), g);
    drawEnvelope(p, QRectF(24, 34, 92, 60), QColor(255, 250, 235), QColor(255, 192, 128), 3);
    // Drawing text needs a QGuiApplication for its fonts; under a plain core application the logo
    // shows only the envelope.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(30);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(128, 40, 170, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ZeltoMail"));
    }
    return img;
}

QPixmap FolderPicture(int image)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor folder(240, 200, 90), edge(150, 110, 20);
    // The folder outline with its tab at top left; only cases 1 and 2 draw it.
    auto drawFolder = [&]() {
        p.setPen(edge);
        p.setBrush(folder);
        QPainterPath path;
        path.moveTo(0.5, 3.5);
        path.lineTo(6, 3.5);
        path.lineTo(7.5, 5);
        path.lineTo(15.5, 5);
        path.lineTo(15.5, 14.5);
        path.lineTo(0.5, 14.5);
        path.closeSubpath();
        p.drawPath(path);
    };
    // Case 1 is an envelope in a folder, 2 a sheet in a folder, 3 a tray with an upward arrow, and
    // 4 an envelope inside a circular arrow; any other value draws the default picture.
    switch (image) {
    case 1:
        drawFolder();
        drawEnvelope(p, QRectF(4.5, 7.5, 9, 6), Qt::white, QColor(40, 60, 140), 1);
        break;
    case 2:
        drawFolder();
        p.setPen(QColor(90, 90, 90));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 6.5, 8, 7));
        p.drawLine(6, 9, 11, 9);
        p.drawLine(6, 11, 11, 11);
        break;
    case 3:
        p.setPen(QColor(80, 80, 80));
        p.setBrush(QColor(200, 200, 210));
        p.drawRect(QRectF(1.5, 9.5, 13, 5));
        // Tip at y 1 with size 4: the barbs fall on y 5 and the shaft ends at y 9, where the tray
        // begins.
        drawArrow(p, QPointF(8, 1), 4, false, QColor(40, 170, 60));
        break;
    case 4:
        drawEnvelope(p, QRectF(2.5, 4.5, 11, 7), Qt::white, QColor(40, 60, 140), 1);
        p.setPen(QPen(QColor(40, 170, 60), 1.2));
        p.setBrush(Qt::NoBrush);
        // Starts at 30° and spans 300°, leaving a 60° gap on the right around 0°.
        p.drawArc(QRectF(0.5, 0.5, 15, 15), 30 * 16, 300 * 16);
        break;
    default:
        p.setPen(QColor(60, 100, 60));
        p.setBrush(QColor(120, 190, 120));
        p.drawRect(QRectF(3.5, 4.5, 9, 11));
        p.drawLine(2, 3, 14, 3);
        p.drawLine(6, 7, 6, 13);
        p.drawLine(10, 7, 10, 13);
        break;
    }
    return pm;
}

QPixmap SortArrow(int order)
{
    QPixmap pm(9, 9);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 90, 90));
    QPolygonF t;
    // Order 0 gives a triangle pointing down, with its base at y 2 and point at y 7; any other
    // order points up.
    if (order == 0)
        t << QPointF(0.5, 2) << QPointF(8.5, 2) << QPointF(4.5, 7);
    else
        t << QPointF(0.5, 7) << QPointF(8.5, 7) << QPointF(4.5, 2);
    p.drawPolygon(t);
    return pm;
}

QPixmap CaptionPicture(const QString &kind)
{
    QPixmap pm(28, 28);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    // Any unknown kind draws three bars.
    if (kind == QLatin1String("close")) {
        p.drawLine(QPointF(9, 9), QPointF(19, 19));
        p.drawLine(QPointF(19, 9), QPointF(9, 19));
    } else if (kind == QLatin1String("maximize")) {
        p.drawRect(QRectF(8, 8, 12, 12));
    } else if (kind == QLatin1String("restore")) {
        p.drawRect(QRectF(7, 11, 10, 10));
        p.drawLine(QPointF(11, 7), QPointF(21, 7));
        p.drawLine(QPointF(21, 7), QPointF(21, 17));
    } else if (kind == QLatin1String("minimize")) {
        p.drawLine(QPointF(8, 19), QPointF(20, 19));
    } else {
        for (int y : {9, 14, 19})
            p.drawLine(QPointF(8, y), QPointF(20, y));
    }
    return pm;
}

QPixmap TitleImage()
{
    QPixmap pm(130, 23);
    pm.fill(Qt::transparent);
    // Without a GUI application the picture stays transparent, with no text.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return pm;
    QPainter p(&pm);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(18);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(255, 192, 128));
    p.drawText(pm.rect(), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ZeltoMail"));
    return pm;
}

QPixmap TitleIcon()
{
    QPixmap pm(37, 37);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    drawEnvelope(p, QRectF(3, 8, 31, 21), QColor(255, 250, 235), QColor(255, 192, 128), 2);
    return pm;
}

QPixmap PrinterPicture()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor line(70, 70, 80);
    // The sheet going in at the back, the body, then the printed sheet coming out.
    p.setPen(QPen(line, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 3, 14, 10));
    p.setBrush(QColor(190, 195, 210));
    p.drawRoundedRect(QRectF(3, 11, 26, 12), 2, 2);
    p.setBrush(QColor(90, 200, 90));
    // The green lamp is filled without an outline, and the pen is set again for the outgoing
    // sheet.
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(23, 14, 3, 3));
    p.setPen(QPen(line, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 19, 16, 10));
    for (int y : {22, 25})
        p.drawLine(QPointF(11, y), QPointF(21, y));
    return pm;
}

QPixmap SecureMailPicture()
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    drawEnvelope(p, QRectF(2, 8, 36, 25), QColor(255, 250, 235), QColor(40, 90, 160), 2);
    // The padlock over the envelope's corner: a secured message.
    p.setPen(QPen(QColor(120, 90, 20), 3));
    p.setBrush(Qt::NoBrush);
    // The shackle is the upper half of a 12 x 14 ellipse centred on y 27, where the body's top
    // begins, so its ends meet the body drawn next.
    p.drawArc(QRectF(28, 20, 12, 14), 0, 180 * 16);
    p.setPen(QPen(QColor(120, 90, 20), 1.5));
    p.setBrush(QColor(230, 180, 40));
    p.drawRoundedRect(QRectF(25, 27, 18, 15), 2, 2);
    p.setBrush(QColor(80, 60, 10));
    p.drawEllipse(QRectF(32.5, 31.5, 3, 3));
    return pm;
}

} // namespace Pictures
