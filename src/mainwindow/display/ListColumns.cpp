/*
 * Stores the message list's header layout and sort through MailClientSettings, and sizes columns
 * from sample values. The settings use 1-based column numbers and twips, while the header uses
 * 0-based logical indexes and pixels; Save and Load convert between them through Forms. SetWidth
 * and SetHeaderSortIcon act on the views directly.
 */
#include "mainwindow/display/ListColumns.h"

#include "common/misc/TextRoom.h"
#include "common/smallwindows/Forms.h"
#include "mailstore/startup/MailClientSettings.h"

#include <QHeaderView>
#include <QTableView>
#include <QTreeView>
#include <cmath>

namespace S = MailClientSettings;

namespace ListColumns {

namespace {

QString section(int column)
{
    return QStringLiteral("Colonne%1").arg(column);
}

const QString Sort = QStringLiteral("Sort");

// Accepts "True" or "Vrai" in any case after trimming, else any text that S::Val reads as
// non-zero.
bool truthValue(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || t.compare(QLatin1String("Vrai"), Qt::CaseInsensitive) == 0)
        return true;
    return S::Val(t) != 0;
}

} // namespace

const QString SenderSample = QStringLiteral("resultats@labo-central.fr");
const QString DateSample = QStringLiteral("2024/12/28 08:08:08");
const QString SizeSample = QStringLiteral("888888888");
const QString OwnerSample = QStringLiteral("Łukasiewicz Zoë");

void SetWidth(QAbstractItemView *view, int column, const QString &sample, const QString &stored)
{
    auto *table = qobject_cast<QTableView *>(view);
    auto *tree = qobject_cast<QTreeView *>(view);
    QHeaderView *header = table ? table->horizontalHeader() : tree ? tree->header() : nullptr;
    // Only table and tree views have a header; other views are left as they are.
    if (!header)
        return;
    if (!sample.isEmpty())
        TextRoom::KeepWhole(view, column, sample);
    // The sample's width applies only when nothing is stored. A stored width is truncated and its
    // sign dropped before twips become pixels: "-1440.7" gives 1440 twips.
    const int width = stored.trimmed().isEmpty() && !sample.isEmpty()
                          ? TextRoom::ColumnWidthFor(view, sample)
                          : Forms::toPixels(std::fabs(std::trunc(S::Val(stored))));
    header->resizeSection(column, width);
}

void Save(const QHeaderView *header)
{
    for (int i = 1; i <= header->count(); ++i) {
        // Position is the visual place of logical column i-1 plus one, so a column dragged to the
        // far left saves 1.
        S::Save(section(i), QStringLiteral("Position"), QString::number(header->visualIndex(i - 1) + 1));
        S::Save(section(i), QStringLiteral("Width"),
                QString::number(qint64(std::trunc(Forms::toTwips(header->sectionSize(i - 1))))));
    }
}

void Load(QHeaderView *header)
{
    const int count = header->count();
    for (int i = 1; i <= count; ++i) {
        // A missing key defaults to the column's own number, so empty settings keep the current
        // order.
        const int position = S::WholeVal(S::Get(section(i), QStringLiteral("Position"), QString::number(i)));
        if (position < 1 || position > count)
            return;
        // The visual index is read afresh each time because earlier moves shift the columns.
        header->moveSection(header->visualIndex(i - 1), position - 1);
        const QString width = S::Get(section(i), QStringLiteral("Width"));
        // A column with no stored width keeps its current size.
        if (!width.isEmpty())
            header->resizeSection(i - 1, Forms::toPixels(std::fabs(std::trunc(S::Val(width)))));
    }
}

bool ReadSort(MessageListModel::Sort &sort)
{
    const int key = S::WholeVal(S::Get(Sort, QStringLiteral("SortKey"), QStringLiteral("2")));
    // A key outside 0 to Columns-1 returns false and leaves sort untouched.
    if (key < 0 || key >= MessageListModel::Columns)
        return false;
    sort.key = key;
    // The default "-1" reads as sorted.
    sort.sorted = truthValue(S::Get(Sort, QStringLiteral("IsSorted"), QStringLiteral("-1")));
    // Only a stored 1 is descending; any other value is ascending.
    sort.descending = S::WholeVal(S::Get(Sort, QStringLiteral("Order"), QStringLiteral("0"))) == 1;
    return true;
}

void SaveSort(const MessageListModel::Sort &sort, const QString &caption)
{
    S::Save(Sort, QStringLiteral("SortKey"), QString::number(sort.key));
    // Written as "-1" or "0", which truthValue reads back.
    S::Save(Sort, QStringLiteral("IsSorted"), sort.sorted ? QStringLiteral("-1") : QStringLiteral("0"));
    S::Save(Sort, QStringLiteral("Column"), caption);
    S::Save(Sort, QStringLiteral("Order"), sort.descending ? QStringLiteral("1") : QStringLiteral("0"));
}

void SetHeaderSortIcon(QHeaderView *header, MessageListModel *model, int column, int picture, bool shown)
{
    if (model)
        model->setHeaderLeftAligned(column);
    if (shown) {
        header->setSortIndicatorShown(true);
        // Picture 0 is ascending, and any other value descending.
        header->setSortIndicator(column, picture == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    } else if (header->sortIndicatorSection() == column) {
        // Section -1 removes the arrow and keeps the order; an arrow on another column is left
        // alone.
        header->setSortIndicator(-1, header->sortIndicatorOrder());
    }
}

} // namespace ListColumns
