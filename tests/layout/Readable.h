#pragma once
// Shows a window at its default size, then with the application font 1.25 and 1.5 times
// larger, keeps a picture of each and fails the test on what a person could not see or read.
#include "support/LayoutCheck.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPointer>
#include <QStyle>
#include <QSize>
#include <QWidget>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>

namespace layout_test {

// The application font made `scale` times larger for as long as it lives.
class LargerFont {
public:
    explicit LargerFont(double scale) : saved_(QApplication::font())
    {
        QFont f = saved_;
        f.setPointSizeF(saved_.pointSizeF() * scale);
        QApplication::setFont(f);
    }
    ~LargerFont() { QApplication::setFont(saved_); }
    LargerFont(const LargerFont &) = delete;
    LargerFont &operator=(const LargerFont &) = delete;

private:
    QFont saved_;
};

// `start`: the size the program opens its window at, given back to it at each font; at the
// usual font the window must show everything at exactly that size.
inline void expectReadable(QWidget *window, const QString &name, const QStringList &parked = {}, QSize start = {},
                           std::initializer_list<double> scales = {1.0, 1.25, 1.5})
{
    ASSERT_TRUE(window) << name.toStdString();
    // A window that ends itself while it is looked at fails here, not in what touches it next.
    const QPointer<QWidget> alive(window);
    const auto settle = [&] {
        for (int round = 0; round < 8 && alive; ++round)
            QCoreApplication::processEvents();
    };
    for (const double scale : scales) {
        LargerFont font(scale);
        window->show();
        // Each level of nested layouts settles in its own round of events.
        settle();
        ASSERT_TRUE(alive) << name.toStdString() << " closed while it was looked at";
        if (start.isValid()) {
            window->resize(start);
            settle();
            ASSERT_TRUE(alive) << name.toStdString() << " closed while it was looked at";
            if (scale == 1.0)
                EXPECT_EQ(window->size(), start) << name.toStdString() << " does not keep its start size";
        }
        const QStringList faults = zelto::testing::layoutFaults(window, parked, scale == 1.0);
        zelto::testing::saveWindowPicture(window, QStringLiteral(ZELTO_LAYOUT_PICTURES),
                                          name + QStringLiteral("_%1").arg(int(scale * 100)));
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << " at " << scale << "x:\n  "
                                      << faults.join(QStringLiteral("\n  ")).toStdString();
    }
    window->hide();
}

// Values a list shows whole in bold (unread rows) at the window's start size, with the
// item delegate's margins (the focus frame's and one pixel each side).
inline void expectWholeValues(QWidget *window, QSize start, QHeaderView *header,
                              std::initializer_list<std::pair<int, QString>> values)
{
    // The layout settles from a previous font before the window is given its size.
    window->show();
    for (int round = 0; round < 8; ++round)
        QCoreApplication::processEvents();
    window->resize(start);
    for (int round = 0; round < 8; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), start) << window->objectName().toStdString();
    QFont bold = header->parentWidget()->font();
    bold.setBold(true);
    const int margins = 2 * (header->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, header) + 1);
    for (const auto &[column, value] : values) {
        const int room = header->sectionSize(column) - margins;
        EXPECT_EQ(QFontMetrics(bold).elidedText(value, Qt::ElideRight, room), value)
            << window->objectName().toStdString() << ": column " << column << " cuts " << value.toStdString()
            << " (has " << header->sectionSize(column) << ")";
    }
}

template <typename W> void expectReadable(const std::unique_ptr<W> &window, const QString &name)
{
    expectReadable(window.get(), name);
}

} // namespace layout_test
