// A list as narrow as its columns allow: rows that bring a scroll bar keep every column in
// sight without cutting the values it keeps whole, and a width the user drags stays.
#include "common/misc/TextRoom.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QScrollBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

void settle()
{
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents();
}

} // namespace

TEST(TextRoom, ScrollBarNarrowsTheFreeColumnOnlyAndADraggedWidthStays)
{
    QTreeWidget list;
    list.setRootIsDecorated(false);
    list.setHeaderLabels({QStringLiteral("De"), QStringLiteral("Sujet"), QStringLiteral("Date")});
    list.header()->setStretchLastSection(false);
    const QString sender = QStringLiteral("resultats@lbm.fr"), date = QStringLiteral("2024/12/28 08:08:08");
    TextRoom::KeepWhole(&list, 0, sender);
    TextRoom::KeepWhole(&list, 2, date);
    list.header()->resizeSection(0, TextRoom::ColumnWidthFor(&list, sender));
    list.header()->resizeSection(1, 200);
    list.header()->resizeSection(2, TextRoom::ColumnWidthFor(&list, date));
    TextRoom::KeepColumnsInView(&list);
    // The least width, then the subject made to fill it exactly while no scroll bar shows.
    list.resize(TextRoom::LeastListWidth(&list), 120);
    list.show();
    settle();
    list.header()->resizeSection(1, list.header()->sectionSize(1) + list.viewport()->width() - list.header()->length());
    ASSERT_EQ(list.header()->length(), list.viewport()->width());
    const int subject = list.header()->sectionSize(1);

    for (int i = 0; i < 30; ++i)
        list.addTopLevelItem(new QTreeWidgetItem({sender, QStringLiteral("-=> DUPONT Jean - Résultats"), date}));
    settle();
    ASSERT_TRUE(list.verticalScrollBar()->isVisible());
    EXPECT_LE(list.header()->length(), list.viewport()->width()) << "the date runs past the edge";
    EXPECT_EQ(list.header()->sectionSize(0), TextRoom::ColumnWidthFor(&list, sender));
    EXPECT_EQ(list.header()->sectionSize(2), TextRoom::ColumnWidthFor(&list, date));
    EXPECT_LT(list.header()->sectionSize(1), subject);

    // Dragged wider: the horizontal scroll bar shortens the list, and the width stays.
    list.header()->resizeSection(1, 400);
    settle();
    ASSERT_TRUE(list.horizontalScrollBar()->isVisible());
    EXPECT_EQ(list.header()->sectionSize(1), 400);
}

// A name of megabytes in a list: the item keeps it whole, the list paints and measures its
// beginning (measured whole, each paint of the row took seconds).
TEST(TextRoom, AListShowsTheBeginningOfALongName)
{
    QTreeWidget list;
    list.setHeaderLabels({QStringLiteral("Nom de Fichier"), QStringLiteral("Taille")});
    TextRoom::ShowBeginningsOnly(&list);
    const QString name = QStringLiteral("Sujet long œdème ≥ 5 µg_l 🎉 ").repeated(80000) + QStringLiteral(".eml");
    auto *item = new QTreeWidgetItem(&list, {name, QStringLiteral("5243092")});
    list.resize(400, 200);
    list.show();
    EXPECT_EQ(item->text(0), name);
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    const QModelIndex index = list.model()->index(0, 0);
    const int shown = list.itemDelegate()->sizeHint(option, index).width();
    EXPECT_LT(shown, QFontMetrics(list.font()).horizontalAdvance(QStringLiteral("m")) * 2 * 1100) << "its beginning";
    EXPECT_GT(shown, QFontMetrics(list.font()).horizontalAdvance(QStringLiteral("Sujet long œdème")));
    EXPECT_EQ(list.model()->index(0, 1).data().toString(), QStringLiteral("5243092"));
    EXPECT_FALSE(list.grab().isNull());
}
