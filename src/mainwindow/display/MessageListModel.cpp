/*
 * Serves one mail table to a view without reading it whole. fill runs one SQLite query for the
 * ordered ids (filtered on Box for Mails); data then reads row texts a page of PageRows ids at a
 * time through rowAt and readPage, keeping at most CachedPages pages in least-recently-used order.
 * Cached pages are keyed by row position, so sorting, removing and refreshing drop them. Sorting
 * queries the ids again and moves persistent indexes by id. Subjects set by the display are keyed
 * by id and take precedence over the cached subject. setDatabase must be called before fill or
 * sortRows query anything.
 */
#include "mainwindow/display/MessageListModel.h"

#include "mailstore/db/MailDatabase.h"
#include "platform/db/JetError.h"
#include "platform/error/VbError.h"
#include "platform/text/ShownLine.h"
#include "practice/hprim/HprimText.h"

#include <QDateTime>
#include <QFont>
#include <QSqlRecord>
#include <sqlite3.h>

namespace {

// The table names every query is built from; this list is passed to quoteIdentifier for each table
// name it quotes.
const QStringList Tables = {QStringLiteral("Mails"), QStringLiteral("Outbox"), QStringLiteral("Sent"),
                            QStringLiteral("Trash")};
// At 64 rows a page, the cache holds at most 256 × 64 = 16384 rows.
constexpr int CachedPages = 256;

bool isTable(const QString &table, const char *name)
{
    return table.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Outbox and sent dates are date values; the list shows them as received dates are
// stored. A value that is no date is shown as it is.
QString listDate(const QString &stored)
{
    // Each format is tried on the first 19 characters, so a trailing zone or fraction does not
    // stop a match. A string matching none falls back to a date-only parse at midnight, then to
    // the stored text unchanged.
    static const QString shown = QStringLiteral("yyyy/MM/dd HH:mm:ss");
    for (const char *format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy/MM/dd HH:mm:ss"}) {
        const QDateTime d = QDateTime::fromString(stored.left(19), QLatin1String(format));
        if (d.isValid())
            return d.toString(shown);
    }
    const QDate day = QDate::fromString(stored.left(10), QStringLiteral("yyyy-MM-dd"));
    if (day.isValid())
        return QDateTime(day, QTime(0, 0)).toString(shown);
    return stored;
}

// Finalizes the statement on every exit from queryIds, including throws; finalizing a null
// statement does nothing in SQLite.
struct Statement {
    sqlite3_stmt *st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

} // namespace

MessageListModel::MessageListModel(QObject *parent) : QAbstractTableModel(parent)
{
    // One UTF-8 literal per column; the count must stay equal to Columns.
    const char *captions[Columns] = {"De", "Sujet", "Date", "Taille", "Pièce Jointe"};
    for (int c = 0; c < Columns; ++c)
        captions_[c] = QString::fromUtf8(captions[c]);
}

QString MessageListModel::queryOrder(bool descending) const
{
    // Received mail comes by date; the id (the insertion order) breaks ties.
    const QString dir = descending ? QStringLiteral(" DESC") : QString();
    // Example: Mails descending gives "[Date] DESC, id DESC"; any other table gives "id DESC".
    return isTable(table_, "Mails") ? QStringLiteral("[Date]") + dir + QStringLiteral(", id") + dir
                                    : QStringLiteral("id") + dir;
}

bool MessageListModel::inQueryOrder(const Sort &sort) const
{
    // The query order is used when unsorted, when the key is outside 0 to 3 (such as the
    // attachment column 4), or for a date sort on Mails, whose query order already is by date.
    return !sort.sorted || sort.key < 0 || sort.key > 3 || (sort.key == 2 && isTable(table_, "Mails"));
}

QString MessageListModel::orderBy(const Sort &sort) const
{
    // The query order descends only for a descending date sort; an unsorted list or an
    // out-of-range key gets it ascending.
    if (inQueryOrder(sort))
        return queryOrder(sort.sorted && sort.key == 2 && sort.descending);
    const bool received = isTable(table_, "Mails");
    QString key;
    if (received)
        key = MailDatabase::ListSortKey(sort.key);
    else if (sort.key == 0)
        key = QStringLiteral("[From] COLLATE JETTEXT");
    else if (sort.key == 1)
        key = QStringLiteral("Subject COLLATE JETTEXT");
    else if (sort.key == 2)
        key = QStringLiteral("[Date]");
    else
        key = QStringLiteral("CAST(Size AS TEXT)");
    // Ties break by the query order in the same direction. Example: Outbox, column 1, descending
    // gives "Subject COLLATE JETTEXT DESC, id DESC". Column 3 casts Size to text, so sizes compare
    // as text.
    return key + (sort.descending ? QStringLiteral(" DESC, ") : QStringLiteral(", ")) + queryOrder(sort.descending);
}

QString MessageListModel::idQuery(const QString &order, int limit) const
{
    // For Mails the folder is parameter ?1, which queryIds binds; a limit is appended only when it
    // is positive.
    return QStringLiteral("SELECT id FROM ") + zelto::db::quoteIdentifier(table_, Tables) +
           (isTable(table_, "Mails") ? QStringLiteral(" WHERE Box = ?1") : QString()) + QStringLiteral(" ORDER BY ") +
           order + (limit > 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString());
}

QString MessageListModel::fillQuery(const Sort &sort) const
{
    return idQuery(orderBy(sort), 0);
}

std::vector<qint64> MessageListModel::queryIds(const QString &order, int limit) const
{
    // Without an open database, queryIds throws the Jet "file not found" outcome instead of
    // querying.
    if (!db_ || !db_->isOpen())
        throw zelto::db::jetOutcome(zelto::vberr::JetFileNotFound);
    const bool received = isTable(table_, "Mails");
    const QString sql = idQuery(order, limit);
    sqlite3 *h = db_->handle();
    Statement s;
    const QByteArray utf8 = sql.toUtf8();
    // The statement is prepared on the raw handle and stepped here, so only the id column is read.
    int rc = sqlite3_prepare_v2(h, utf8.constData(), int(utf8.size()), &s.st, nullptr);
    if (rc != SQLITE_OK)
        throw zelto::db::jetError(sqlite3_extended_errcode(h), QString::fromUtf8(sqlite3_errmsg(h)));
    if (received) {
        const QByteArray b = box_.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, because b is destroyed at the end of this
        // block, before stepping.
        sqlite3_bind_text(s.st, 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    std::vector<qint64> ids;
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(s.st, 0));
    // Any stop other than SQLITE_DONE throws with the extended error code, so a partly read id
    // list is never returned.
    if (rc != SQLITE_DONE)
        throw zelto::db::jetError(sqlite3_extended_errcode(h), QString::fromUtf8(sqlite3_errmsg(h)));
    return ids;
}

void MessageListModel::fill(const QString &table, const QString &box, const Sort &sort)
{
    // Every field is cleared inside the reset before querying, so a throw leaves an empty list and
    // no stale pages.
    beginResetModel();
    table_ = table;
    box_ = box;
    sort_ = sort;
    ids_.clear();
    lastId_ = 0;
    dropCache();
    subjects_.clear();
    pagesRead_ = 0;
    try {
        // Called only for its check of the name against Tables; the result is discarded.
        zelto::db::quoteIdentifier(table_, Tables);
        ids_ = queryIds(orderBy(sort));
        // A base the upgrade has not reached yet is read from the rows alone.
        marksIndexed_ = isTable(table_, "Mails")
                        && db_->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?"),
                                       {MailDatabase::ListMarksIndex})
                                   .toInt() > 0;
        // lastId_ is the id that ends the query order. For a column sort it comes from a second
        // query, descending with LIMIT 1. Otherwise it is at the end of ids_, or at the front when
        // the list is sorted on date descending.
        if (!ids_.empty()) {
            if (!inQueryOrder(sort))
                lastId_ = queryIds(queryOrder(true), 1).front();
            else
                lastId_ = sort.sorted && sort.key == 2 && sort.descending ? ids_.front() : ids_.back();
        }
    } catch (...) {
        // The reset is ended before rethrowing, so attached views are not left inside a reset.
        ids_.clear();
        endResetModel();
        throw;
    }
    endResetModel();
}

void MessageListModel::clear()
{
    beginResetModel();
    ids_.clear();
    lastId_ = 0;
    dropCache();
    subjects_.clear();
    endResetModel();
}

void MessageListModel::sortRows(const Sort &sort)
{
    // Before any fill, the sort is only stored for the next fill.
    if (table_.isEmpty()) {
        sort_ = sort;
        return;
    }
    // The ids are queried before layoutAboutToBeChanged, so a throwing query leaves the layout and
    // sort_ untouched.
    std::vector<qint64> ids = queryIds(orderBy(sort));
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Persistent indexes are remembered by id, because sorting moves each row to a new position.
    std::vector<qint64> beforeIds;
    beforeIds.reserve(size_t(before.size()));
    for (const QModelIndex &i : before)
        beforeIds.push_back(idAt(i.row()));
    sort_ = sort;
    ids_ = std::move(ids);
    dropCache();
    QModelIndexList after;
    after.reserve(before.size());
    // Each old index goes to its id's new row in the same column, or becomes invalid if the id is
    // no longer listed.
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int row = rowOfId(beforeIds[size_t(i)]);
        after.append(row < 0 ? QModelIndex() : index(row, before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

qint64 MessageListModel::idAt(int row) const
{
    // 0 is returned outside the list.
    return row >= 0 && size_t(row) < ids_.size() ? ids_[size_t(row)] : 0;
}

int MessageListModel::rowOfId(qint64 id) const
{
    // A linear scan, so remapping persistent indexes costs their count times the row count.
    for (size_t i = 0; i < ids_.size(); ++i)
        if (ids_[i] == id)
            return int(i);
    return -1;
}

int MessageListModel::lastQueryRow() const
{
    // Returns -1 as well when the last query row has since been removed.
    return ids_.empty() ? -1 : rowOfId(lastId_);
}

void MessageListModel::setSubjectAt(int row, const QString &text)
{
    const qint64 id = idAt(row);
    if (id == 0)
        return;
    // Stored by id, so the subject survives sorting and page reloads; the dataChanged signal
    // covers only the subject cell.
    subjects_.insert(id, zelto::shownLine(text));
    emit dataChanged(index(row, 1), index(row, 1));
}

void MessageListModel::refreshRow(int row)
{
    if (row < 0 || size_t(row) >= ids_.size())
        return;
    // Only this row's page is dropped and read again on the next data call: row 130, for example,
    // drops page 2, which holds rows 128 to 191.
    pages_.remove(row / PageRows);
    recent_.removeAll(row / PageRows);
    emit dataChanged(index(row, 0), index(row, Columns - 1));
}

void MessageListModel::removeRowAt(int row)
{
    if (row < 0 || size_t(row) >= ids_.size())
        return;
    beginRemoveRows({}, row, row);
    // The override is dropped by id before the id leaves ids_.
    subjects_.remove(ids_[size_t(row)]);
    ids_.erase(ids_.begin() + row);
    // Pages hold rows by position: every page from the removed row on is off by one.
    dropCache();
    endRemoveRows();
}

QString MessageListModel::caption(int column) const
{
    return column >= 0 && column < Columns ? captions_[column] : QString();
}

void MessageListModel::setCaption(int column, const QString &text)
{
    if (column < 0 || column >= Columns)
        return;
    captions_[column] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void MessageListModel::setHeaderLeftAligned(int column)
{
    // Repeated calls for an already left-aligned column emit nothing.
    if (column < 0 || column >= Columns || leftAligned_[column])
        return;
    leftAligned_[column] = true;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ids_.size());
}

int MessageListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Columns;
}

void MessageListModel::dropCache()
{
    pages_.clear();
    recent_.clear();
}

void MessageListModel::readPage(int page) const
{
    // The last page is clamped to the list: with 150 ids, page 2 spans rows 128 to 149, which is
    // 22 rows.
    const size_t first = size_t(page) * PageRows;
    const size_t last = std::min(ids_.size(), first + PageRows);
    Page rows(last - first);
    const bool received = isTable(table_, "Mails");
    const bool sentDates = isTable(table_, "Outbox") || isTable(table_, "Sent");
    try {
        QString marks;
        zelto::db::Values ids;
        for (size_t i = first; i < last; ++i) {
            // One placeholder per id, at most PageRows of them.
            marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(",?");
            ids.append(ids_[i]);
        }
        // The sender and the subject are read and shown by their beginning only: Qt measures a
        // cell's whole text at every paint of its row.
        const QString shown = QString::number(zelto::ShownLineChars + 1);
        const QString texts = QStringLiteral("id, substr([From], 1, %1) AS [From], substr(Subject, 1, %1) AS Subject, "
                                             "[Date], Size").arg(shown);
        const QString columns = received ? texts + QStringLiteral(", NotRead, Priority, substr(Patient, 1, %1) AS Patient").arg(shown)
                                         : texts;
        // Received mail's size, marks and patient come from the list's index, its other
        // columns from the rows' beginnings: nothing past a message's text is read.
        const QString source = zelto::db::quoteIdentifier(table_, Tables)
                               + (marksIndexed_ ? QStringLiteral(" INDEXED BY ") + MailDatabase::ListMarksIndex : QString());
        // Value positions: 0 id, 1 From, 2 Subject, 3 Date, 4 Size, then for Mails 5 NotRead, 6
        // Priority, 7 Patient.
        const zelto::db::Rows found = db_->query(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + source +
                                                     QStringLiteral(" WHERE id IN (") + marks + QLatin1Char(')'),
                                                 ids);
        // IN returns rows in no set order, so they are matched back to positions by id; the
        // pointers point into found, which outlives the loop below.
        QHash<qint64, const QSqlRecord *> byId;
        for (const QSqlRecord &r : found)
            byId.insert(r.value(0).toLongLong(), &r);
        for (size_t i = first; i < last; ++i) {
            const QSqlRecord *r = byId.value(ids_[i]);
            if (!r)
                continue; // gone since the fill: a blank row
            Row &row = rows[i - first];
            row.cells[0] = zelto::shownLine(r->value(1).toString());
            row.cells[1] = r->value(2).toString();
            // Only Outbox and Sent dates are reformatted; Mails and Trash show the date as stored.
            row.cells[2] = sentDates ? listDate(r->value(3).toString()) : r->value(3).toString();
            row.cells[3] = r->value(4).toString();
            if (received)
                row.cells[1] = HprimText::PatientSubject(row.cells[1], r->value(7).toString());
            row.cells[1] = zelto::shownLine(row.cells[1]);
            if (received) {
                row.bold = r->value(5).toInt() != 0;
                const QVariant priority = r->value(6);
                // A null priority, or any value other than 1, 3 or 5, leaves the colour invalid,
                // so the view uses its default.
                if (!priority.isNull()) {
                    switch (priority.toInt()) {
                    case 1:
                        row.colour = QColor(255, 0, 0);
                        break;
                    case 3:
                        row.colour = QColor(0, 0, 0);
                        break;
                    case 5:
                        row.colour = QColor(128, 128, 128);
                        break;
                    default:
                        break;
                    }
                }
            }
        }
    } catch (const zelto::VbError &) {
        // A page that cannot be read shows blank cells.
    }
    // The page is cached even when the read failed, so a failing page is not queried again at each
    // paint until it is evicted.
    pages_.insert(page, std::move(rows));
    recent_.append(page);
    ++pagesRead_;
    // Pages are evicted from the front of recent_, which holds the least recently used page.
    while (recent_.size() > CachedPages)
        pages_.remove(recent_.takeFirst());
}

const MessageListModel::Row &MessageListModel::rowAt(int row) const
{
    // On a miss the page is read and then looked up again. On a hit that is not already the
    // newest, the page moves to the end of recent_.
    const int page = row / PageRows;
    auto it = pages_.constFind(page);
    if (it == pages_.constEnd()) {
        readPage(page);
        it = pages_.constFind(page);
    } else if (recent_.last() != page) {
        recent_.removeOne(page);
        recent_.append(page);
    }
    // The returned reference points into pages_.
    return it.value()[size_t(row % PageRows)];
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= ids_.size())
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: {
        // The attachment column always shows an empty string.
        if (column >= 4)
            return QString();
        // A subject override is returned before rowAt, so it needs no page read.
        if (column == 1) {
            const auto s = subjects_.constFind(ids_[size_t(index.row())]);
            if (s != subjects_.constEnd())
                return s.value();
        }
        return rowAt(index.row()).cells[column];
    }
    case Qt::FontRole:
        if (column < 4 && rowAt(index.row()).bold) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::ForegroundRole:
        if (column < 4 && rowAt(index.row()).colour.isValid())
            return rowAt(index.row()).colour;
        return {};
    case Qt::TextAlignmentRole:
        // Columns 3 and 4 are right-aligned, all others left-aligned.
        return int((column >= 3 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::UserRole:
        // UserRole gives the row's id.
        return ids_[size_t(index.row())];
    default:
        return {};
    }
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= Columns)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return captions_[section];
    if (role == Qt::TextAlignmentRole)
        return int((section >= 3 && !leftAligned_[section] ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}
