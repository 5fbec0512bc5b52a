#include "apps/companions/rosterlink/DataGrid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QStandardItemModel>

DataGrid::DataGrid(const QList<Column> &columns, QWidget *parent)
    : QTableView(parent), columns_(columns), model_(new QStandardItemModel(this))
{
    QStringList captions;
    for (const Column &c : columns_)
        captions << c.caption;
    model_->setHorizontalHeaderLabels(captions);
    setModel(model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    horizontalHeader()->setStretchLastSection(true);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &now) { emit rowChanged(now.isValid() ? now.row() : -1); });
}

void DataGrid::setRecords(const zelto::db::Rows &rows, int current, bool notify)
{
    {
        const QSignalBlocker blockGrid(this);
        const QSignalBlocker blockSelection(selectionModel());
        rows_ = rows;
        model_->setRowCount(0);
        for (const QSqlRecord &r : rows_) {
            QList<QStandardItem *> items;
            for (const Column &c : columns_) {
                auto *item = new QStandardItem(r.value(c.field).toString());
                item->setEditable(false);
                items << item;
            }
            model_->appendRow(items);
        }
        selectionModel()->clearCurrentIndex();
        selectionModel()->clearSelection();
        if (current >= 0 && current < rows_.size())
            setCurrentIndex(model_->index(current, 0));
    }
    if (notify)
        emit rowChanged(currentRecordIndex());
}

int DataGrid::currentRecordIndex() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() && i.row() < rows_.size() ? i.row() : -1;
}

std::optional<QSqlRecord> DataGrid::currentRecord() const
{
    const int i = currentRecordIndex();
    if (i < 0)
        return std::nullopt;
    return rows_[i];
}
