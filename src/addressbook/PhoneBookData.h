#pragma once
// The address book window's data control: the open book, the rows of tblPhoneBook in
// their stored order with a current row, the navigation arrows, and the edit of one row
// (a new one or the current one) that Update stores or CancelUpdate abandons.
#include "platform/db/Database.h"

#include <QFrame>
#include <QList>
#include <QMap>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

class QToolButton;

class PhoneBookData : public QFrame {
    Q_OBJECT
public:
    enum EditMode { dbEditNone, dbEditInProgress, dbEditAdd };

    // The columns the window and the imports write, by name.
    static const QStringList WritableColumns;
    // The characters a column holds in the book's format: 128 for the two addresses,
    // 50 for the other texts, 0 (no limit) for the memos.
    static int ColumnWidth(const QString &column);

    explicit PhoneBookData(QWidget *parent = nullptr);

    // Opens the book (closing the previous one); no table is bound. Throws VbError.
    void OpenBook(const QString &path);
    // Closes the book; the rows go with it.
    void CloseBook();
    bool isOpen() const { return db_.isOpen(); }
    zelto::db::Database &database() { return db_; }

    // Reads the rows of tblPhoneBook again, drops an edit, makes the first row current.
    // Throws VbError (then no row is held).
    void Refresh();
    // Forgets the rows without closing the book.
    void Unbind();

    int RecordCount() const { return int(rows_.size()); }
    // 0-based; -1 when there is no current row.
    int AbsolutePosition() const { return position_; }
    bool hasCurrent() const { return position_ >= 0 && position_ < rows_.size(); }
    const QSqlRecord &row(int i) const { return rows_.at(i); }
    // A column of the current row; null in a new row or without a current row.
    QVariant field(const QString &column) const;

    void MoveFirst();
    void MoveLast();
    void MovePrevious();
    void MoveNext();
    // Makes row i current (ignored outside the rows).
    void moveTo(int i);

    EditMode editMode() const { return mode_; }
    void AddNew();
    void Edit();
    void CancelUpdate();
    // Stores the edited row with these column values (names of WritableColumns that the
    // table has); the row becomes the current one. Throws VbError; the edit then goes on.
    void Update(const QMap<QString, QVariant> &values);
    // The key of the current row (its rowid), null without one.
    QVariant currentKey() const;
    // Deletes the row of that key, taken before a question (dropping an edit): false, and
    // nothing deleted, when the book has it no more. Throws VbError.
    bool Delete(const QVariant &rowKey);

    QToolButton *cmdFirst = nullptr;
    QToolButton *cmdPrevious = nullptr;
    QToolButton *cmdNext = nullptr;
    QToolButton *cmdLast = nullptr;

signals:
    // Before an arrow moves the current row: the bound controls hand back what they hold.
    void Validate();
    // The current row changed or was re-read: the bound controls show it.
    void Reposition();
    // Rows were read, added or removed.
    void RowsReset();
    // Row i was stored again.
    void RowChanged(int i);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QSqlRecord readRow(qint64 key);

    zelto::db::Database db_;
    QStringList columns_; // of the table, for the writes
    QList<QSqlRecord> rows_;
    int position_ = -1;
    EditMode mode_ = dbEditNone;
};
