#pragma once
// The data control of the accounts window: the rows of Accounts that its record source
// selects, a current row, the navigation arrows and a caption, and the edit of one row
// (a new one or the current one) that Update stores or CancelUpdate abandons.
#include "mailstore/accounts/Accounts.h"

#include <QFrame>
#include <QList>
#include <QString>

class QLabel;
class QToolButton;

class AccountsData : public QFrame {
    Q_OBJECT
public:
    enum EditMode { dbEditNone, dbEditInProgress, dbEditAdd };

    explicit AccountsData(QWidget *parent = nullptr);

    // The database and the record source: "accounts" (the table) or
    // "SELECT * From Accounts ORDER BY Compte".
    void setDatabase(zelto::db::Database *db) { db_ = db; }
    zelto::db::Database *database() const { return db_; }
    void setRecordSource(const QString &source) { recordSource_ = source; }
    const QString &recordSource() const { return recordSource_; }
    void setCaption(const QString &caption);

    // Reads the rows again and moves to the first. Throws VbError.
    void Refresh();
    void MoveFirst();
    void MoveLast();
    void MovePrevious();
    void MoveNext();

    // Moves to the first row of that name (names compare as the table's index does);
    // false, and no move, when there is none.
    bool FindFirst(const QString &compte);

    int RecordCount() const { return int(rows_.size()); }
    // 0-based; -1 when there is no current row.
    int AbsolutePosition() const { return position_; }
    bool hasCurrent() const { return position_ >= 0 && position_ < rows_.size(); }
    const Accounts::Account &current() const { return rows_.at(position_); }

    EditMode editMode() const { return mode_; }
    // Starts a new row (the table's defaults) or the edit of the current row.
    void AddNew();
    void Edit();
    // Stores the edited row (its values from `values`), which becomes the current row.
    // Throws VbError; the edit then goes on.
    void Update(const Accounts::Account &values);
    void CancelUpdate();
    // Deletes the row of that key (Accounts' rowid), taken before a question: false, and
    // nothing deleted, when the table has it no more. Throws VbError.
    bool Delete(qint64 rowKey);

    QToolButton *cmdFirst = nullptr;
    QToolButton *cmdPrevious = nullptr;
    QToolButton *cmdNext = nullptr;
    QToolButton *cmdLast = nullptr;
    QLabel *lblCaption = nullptr;

signals:
    // The current row changed (or was re-read): the bound fields show it.
    void Reposition();

private:
    void moveTo(int position);

    zelto::db::Database *db_ = nullptr;
    QString recordSource_ = QStringLiteral("accounts");
    QList<Accounts::Account> rows_;
    int position_ = -1;
    EditMode mode_ = dbEditNone;
};
