/*
 * Splits a caption into items and scrolls them left by shifting one x offset on a timer. Painting,
 * ItemRect and ItemAt all derive each item's position from that offset plus the widths and gaps of
 * the items before it, so what is drawn and what is clicked agree. The timer runs only while the
 * widget is shown.
 */
#include "common/windows/NewsTicker.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kGap = 40; // pixels between items
}

NewsTicker::NewsTicker(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    timer_.setInterval(30);
    // Every 30 ms the strip moves left by the speed. Once its right end has passed the left edge,
    // it re-enters at the right edge. With a total width of 500 and speed 1, the offset reaches
    // -501 and is reset to width().
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (speed_ <= 0 || items_.isEmpty()) return;
        offset_ -= speed_;
        if (offset_ + totalWidth() < 0) offset_ = width();
        update();
    });
}

void NewsTicker::setCaption(const QString &caption)
{
    caption_ = caption;
    items_.clear();
    // Only the first "=" splits an item, so a link may contain more of them. A part with no "="
    // gets an empty link, and empty parts, as in "a;;b", are dropped.
    for (const QString &part : caption.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        items_.append(eq < 0 ? Item{part, {}} : Item{part.left(eq), part.mid(eq + 1)});
    }
    // A new caption starts at the left edge, not scrolling in from the right.
    offset_ = 0;
    update();
}

int NewsTicker::itemWidth(int i) const { return fontMetrics().horizontalAdvance(items_[i].text); }

int NewsTicker::totalWidth() const
{
    int w = 0;
    for (int i = 0; i < items_.size(); ++i) w += itemWidth(i) + kGap;
    return w;
}

QRect NewsTicker::ItemRect(int n) const
{
    // Item n starts after the n-1 items before it. With widths 50 and 30, a 40-pixel gap and an
    // offset of 10, item 2 starts at x = 10 + 50 + 40 = 100.
    if (n < 1 || n > items_.size()) return {};
    int x = offset_;
    for (int i = 0; i < n - 1; ++i) x += itemWidth(i) + kGap;
    return QRect(x, 0, itemWidth(n - 1), height());
}

int NewsTicker::ItemAt(const QPoint &pos) const
{
    // Gaps belong to no item, so a point in one gives 0.
    for (int n = 1; n <= items_.size(); ++n)
        if (ItemRect(n).contains(pos)) return n;
    return 0;
}

void NewsTicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    for (int n = 1; n <= items_.size(); ++n) {
        const QRect r = ItemRect(n);
        // Items lying wholly outside the widget are not drawn.
        if (r.right() < 0 || r.left() > width()) continue;
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, items_[n - 1].text);
    }
}

void NewsTicker::mouseReleaseEvent(QMouseEvent *event)
{
    const int n = ItemAt(event->position().toPoint());
    if (n > 0) emit Click(n, items_[n - 1].text, items_[n - 1].link);
}

void NewsTicker::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    timer_.start();
}

void NewsTicker::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}
