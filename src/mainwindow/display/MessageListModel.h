#pragma once
// The rows of the message list, read from the mail database as the view shows them.
//
// A fill reads only the ids of the folder's rows, in the list's order (one query); the
// texts of a row are read with its page of neighbours the first time the view asks for
// them, and a bounded number of pages is kept. A folder of any size thus opens in the
// time of its id query.
//
// Columns: 0 the sender (the recipient in the outbox and sent lists), 1 the subject (with
// the patient prefix in received mail), 2 the date (outbox and sent dates formatted
// "yyyy/mm/dd hh:nn:ss"), 3 the size, 4 the attachment column (always empty). Received
// mail only: unread rows are bold and the priority colours the text (1 red, 3 black,
// 5 grey), columns 0 to 3.
//
// The list's sort orders the texts of one column (case-blind, accents beside their base
// letter), ties and the unsorted list in the query's order: received mail by date, the
// other tables in their own order.
#include "platform/db/Database.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <vector>

class MessageListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int Columns = 5;
    static constexpr int PageRows = 64;

    struct Sort {
        int key = 2;          // 0-based column
        bool sorted = true;   // false: the query's order
        bool descending = false;
    };

    explicit MessageListModel(QObject *parent = nullptr);

    // The database the rows are read from (not owned).
    void setDatabase(zelto::db::Database *db) { db_ = db; }

    // Fills with the rows of `table` ("Mails", "Outbox", "Sent" or "Trash"; any other name
    // throws VbError 5) of folder `box` (received mail only). A failing query leaves the
    // list empty and throws.
    void fill(const QString &table, const QString &box, const Sort &sort);
    void clear();
    // Orders the same rows anew.
    void sortRows(const Sort &sort);

    // The statement that reads the ids of the table and folder filled last in the order
    // of `sort` (the folder is its parameter ?1).
    QString fillQuery(const Sort &sort) const;

    const QString &table() const { return table_; }
    const QString &box() const { return box_; }
    const Sort &sort() const { return sort_; }

    // The row's id (the item's tag); 0 outside the list.
    qint64 idAt(int row) const;
    // The row of an id; -1 when it is not listed.
    int rowOfId(qint64 id) const;
    // The query's last row, the one a fill selects by default (the newest received
    // message); -1 when the list is empty.
    int lastQueryRow() const;

    // Replaces the subject cell of a row (the patient found on display).
    void setSubjectAt(int row, const QString &text);
    // Reads a row again from the database (its read mark or folder changed).
    void refreshRow(int row);
    // Takes a row out of the list (its message was deleted); the rows below move up.
    void removeRowAt(int row);

    QString caption(int column) const;
    void setCaption(int column, const QString &text);
    // A header that once carried the sort arrow is drawn left-aligned from then on.
    void setHeaderLeftAligned(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Pages read since the last fill (for tests of the lazy reading).
    int pagesRead() const { return pagesRead_; }

private:
    struct Row {
        QString cells[4];
        bool bold = false;
        QColor colour; // invalid: the list's default
    };
    using Page = std::vector<Row>;

    QString idQuery(const QString &order, int limit) const;
    std::vector<qint64> queryIds(const QString &orderBy, int limit = 0) const;
    QString queryOrder(bool descending) const;
    bool inQueryOrder(const Sort &sort) const;
    QString orderBy(const Sort &sort) const;
    const Row &rowAt(int row) const;
    void readPage(int page) const;
    void dropCache();

    zelto::db::Database *db_ = nullptr;
    QString table_;
    QString box_;
    bool marksIndexed_ = false; // received mail whose base has the list's index
    Sort sort_;
    std::vector<qint64> ids_;
    qint64 lastId_ = 0;
    QString captions_[Columns];
    bool leftAligned_[Columns] = {};

    mutable QHash<int, Page> pages_;
    mutable QList<int> recent_; // most recently used last
    mutable int pagesRead_ = 0;
    QHash<qint64, QString> subjects_;
};
