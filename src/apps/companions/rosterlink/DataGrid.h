#pragma once
// A read-only grid over rows read from a database, with a current row, standing for a
// data control and the grid bound to it.
#include "platform/db/Database.h"

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QTableView>
#include <optional>

class QStandardItemModel;

class DataGrid : public QTableView {
    Q_OBJECT
public:
    struct Column {
        QString caption;
        QString field;
    };
    explicit DataGrid(const QList<Column> &columns, QWidget *parent = nullptr);

    // Shows the rows and makes `current` the current row (none when out of range). With
    // notify, rowChanged follows (also when there is no row).
    void setRecords(const zelto::db::Rows &rows, int current = 0, bool notify = true);
    const zelto::db::Rows &records() const { return rows_; }
    // -1 when there is no current row.
    int currentRecordIndex() const;
    std::optional<QSqlRecord> currentRecord() const;

signals:
    // The current row changed; -1 when there is none.
    void rowChanged(int row);

private:
    QList<Column> columns_;
    zelto::db::Rows rows_;
    QStandardItemModel *model_ = nullptr;
};
