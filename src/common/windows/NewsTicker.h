#pragma once
// A line of news items scrolling from right to left.  The caption holds the items,
// separated by ";", each an item text optionally followed by "=" and a link; a click on an
// item raises Click with its number (from 1), its text and its link.
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

class NewsTicker : public QWidget {
    Q_OBJECT
public:
    explicit NewsTicker(QWidget *parent = nullptr);

    QString Caption() const { return caption_; }
    void setCaption(const QString &caption);

    // The item under a point of the widget (from 1), 0 when none.
    int ItemAt(const QPoint &pos) const;
    // Where item n (from 1) is drawn now.
    QRect ItemRect(int n) const;

    struct Item {
        QString text;
        QString link;
    };
    const QList<Item> &Items() const { return items_; }

    // Pixels moved per step; 0 stops the scrolling.
    void setSpeed(int pixels) { speed_ = pixels; }

signals:
    void Click(int Item, const QString &ItemText, const QString &Link);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int itemWidth(int i) const;
    int totalWidth() const;

    QString caption_;
    QList<Item> items_;
    QTimer timer_;
    int offset_ = 0; // x of the first item
    int speed_ = 1;
};
