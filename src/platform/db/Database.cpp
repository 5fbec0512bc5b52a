#include "platform/db/Database.h"
#include "platform/db/Statement.h"

#include "platform/db/JetError.h"
#include "platform/db/JetText.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

#include <atomic>
#include <optional>

namespace zelto::db {
namespace {

// The source named in every VbError raised from this file.
const QString kSource = QStringLiteral("zelto::db::Database");

// Converts a value to what the statement stores: true binds -1 and false binds 0, and a QDate
// becomes its "yyyy-MM-dd" text followed by " 00:00:00".
QVariant bindable(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return QVariant(qlonglong(v.toBool() ? -1 : 0));
    case QMetaType::QDate:
        return QVariant(v.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"));
    case QMetaType::QDateTime:
        return QVariant(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    case QMetaType::QString:
        // A null QString binds the empty text, so only an invalid QVariant binds NULL.
        if (v.toString().isNull())
            return QVariant(QString(QLatin1String("")));
        return v;
    default:
        return v;
    }
}

} // namespace

// Percent-encodes each byte of the absolute path, in the local file encoding, outside letters,
// digits, "-._~" and "/". A space (0x20) becomes "%20" and "?" becomes "%3F", so no byte of the
// path can start the URI's query.
QString sqliteUri(const QString &path)
{
    const QByteArray native = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    QByteArray out = "file:";
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : native) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            // High nibble first: byte 0xE9 gives "%E9".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // mode=rw opens read-write and fails on a missing file instead of creating it.
    out += "?mode=rw";
    return QString::fromLatin1(out);
}

Database::~Database() { close(); }

Database::Database(Database &&other) noexcept
    : name_(std::move(other.name_)), path_(std::move(other.path_)), lock_(std::move(other.lock_)),
      busyWaitMs_(other.busyWaitMs_)
{
    // With its name cleared, the moved-from object's close() does nothing, so the connection is
    // removed and the lock released only once.
    other.name_.clear();
}

Database &Database::operator=(Database &&other) noexcept
{
    if (this != &other) {
        // The current connection and lock go before this object takes over the other's.
        close();
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
        lock_ = std::move(other.lock_);
        busyWaitMs_ = other.busyWaitMs_;
        other.name_.clear();
    }
    return *this;
}

void Database::open(const QString &path)
{
    close();
    // Taken before the connection opens; when open() throws, this local lock is released as it
    // leaves scope.
    SharedLock lock = SharedLock::acquire(path);

    // Shared by all threads, so two opens never reuse a connection name.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("zelto-db-%1").arg(++counter);
    std::optional<VbError> failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        db.setDatabaseName(sqliteUri(path));
        if (!db.open()) {
            failure = jetError(db.lastError(), kSource);
        } else {
            const QVariant h = db.driver()->handle();
            // The type name is checked before the QVariant's data is read as a sqlite3 pointer.
            sqlite3 *raw = (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
                               ? *static_cast<sqlite3 *const *>(h.constData())
                               : nullptr;
            if (raw == nullptr) {
                failure = jetOutcome(vberr::JetGeneric, kSource);
            } else {
                // Extended codes reach jetError; valueBytes masks them with 0xff to get the
                // primary code.
                sqlite3_extended_result_codes(raw, 1);
                const int rc = registerJetText(raw);
                if (rc != SQLITE_OK) {
                    failure = jetError(rc, QString::fromUtf8(sqlite3_errstr(rc)), kSource);
                } else {
                    // SQLite reads the file lazily: make a file that is no database fail here.
                    QSqlQuery q(db);
                    // Reading sqlite_master forces SQLite to read the file header.
                    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
                        failure = jetError(q.lastError(), kSource);
                }
            }
            if (failure)
                db.close();
        }
    }
    if (failure) {
        QSqlDatabase::removeDatabase(name);
        throw *failure;
    }
    // State is set only after every step succeeded; the 5000 ms matches the wait the driver sets
    // when it opens.
    name_ = name;
    path_ = path;
    lock_ = std::move(lock);
    busyWaitMs_ = 5000;
}

void Database::setBusyWaitMs(int ms)
{
    // Applied to the live connection when there is one; the value is stored either way.
    if (sqlite3 *raw = handle())
        sqlite3_busy_timeout(raw, ms);
    busyWaitMs_ = ms;
}

void Database::close()
{
    if (name_.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
    name_.clear();
    // Only now, with SQLite's descriptor closed, may the lock descriptor go.
    lock_.release();
}

QSqlDatabase Database::connection() const { return QSqlDatabase::database(name_, false); }

sqlite3 *Database::handle() const
{
    const QVariant h = connection().driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(h.constData());
}

int Database::exec(const QString &sql, const Values &values)
{
    return Statement(*this, sql).exec(values);
}

Rows Database::query(const QString &sql, const Values &values)
{
    return Statement(*this, sql).query(values);
}

QVariant Database::scalar(const QString &sql, const Values &values)
{
    return Statement(*this, sql).scalar(values);
}

qint64 Database::lastInsertId() const
{
    sqlite3 *h = handle();
    return h ? sqlite3_last_insert_rowid(h) : 0;
}

void Database::begin() { exec(QStringLiteral("BEGIN")); }
void Database::commit() { exec(QStringLiteral("COMMIT")); }
void Database::rollback() { exec(QStringLiteral("ROLLBACK")); }

qint64 Database::valueBytes(const QString &table, const QString &column, qint64 rowid)
{
    sqlite3 *h = handle();
    if (h == nullptr)
        return 0;
    sqlite3_blob *blob = nullptr;
    // The last argument 0 opens the value read-only; only its length is taken.
    const int rc = sqlite3_blob_open(h, "main", table.toUtf8().constData(), column.toUtf8().constData(), rowid, 0, &blob);
    const qint64 bytes = rc == SQLITE_OK ? sqlite3_blob_bytes(blob) : 0;
    sqlite3_blob_close(blob);
    // Anything else (no such row, a null value) has no bytes.
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
        throw jetError(rc, QString::fromUtf8(sqlite3_errstr(rc)), kSource);
    return bytes;
}

bool Database::hasTable(const QString &table)
{
    // The name matches without regard to case, like Jet's table names.
    return scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"),
                  {table})
               .toInt() > 0;
}

QStringList Database::columns(const QString &table)
{
    QStringList names;
    for (const QSqlRecord &r : query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table}))
        names << r.value(0).toString();
    return names;
}

Statement::Statement(Database &db, const QString &sql)
{
    if (!db.isOpen())
        throw jetOutcome(vberr::JetGeneric, kSource);
    q_ = QSqlQuery(db.connection());
    // Forward-only keeps Qt from caching the rows already read.
    q_.setForwardOnly(true);
    if (!q_.prepare(sql))
        throw jetError(q_.lastError(), kSource);
}

void Statement::run(const Values &values)
{
    // The i-th value binds to the i-th "?".
    for (qsizetype i = 0; i < values.size(); ++i)
        q_.bindValue(int(i), bindable(values[i]));
    if (!q_.exec()) {
        const QSqlError error = q_.lastError();
        // The statement is finished before the throw so it does not stay active on the connection.
        q_.finish();
        throw jetError(error, kSource);
    }
}

int Statement::exec(const Values &values)
{
    run(values);
    // Read before finish() resets the query.
    const int changed = q_.numRowsAffected();
    q_.finish();
    return changed;
}

Rows Statement::query(const Values &values)
{
    run(values);
    Rows rows;
    while (q_.next())
        rows.append(q_.record());
    // next() also returns false on an error, so the error is checked after the loop.
    const QSqlError error = q_.lastError();
    q_.finish();
    if (error.isValid())
        throw jetError(error, kSource);
    return rows;
}

QVariant Statement::scalar(const Values &values)
{
    run(values);
    QVariant value;
    // Only the first row is read; finish() drops the rest.
    if (q_.next())
        value = q_.value(0);
    const QSqlError error = q_.lastError();
    q_.finish();
    if (error.isValid())
        throw jetError(error, kSource);
    return value;
}

BulkWrite::BulkWrite(Database &db) : db_(db)
{
    try {
        // When reading fails, cacheSize_ stays invalid and the destructor leaves cache_size as set
        // here.
        cacheSize_ = db_.scalar(QStringLiteral("PRAGMA cache_size"));
    } catch (const VbError &) {
    }
    set(QStringLiteral("PRAGMA temp_store = MEMORY"));
    set(QStringLiteral("PRAGMA cache_size = -16384"));
}

BulkWrite::~BulkWrite()
{
    set(QStringLiteral("PRAGMA temp_store = DEFAULT"));
    if (cacheSize_.isValid())
        set(QStringLiteral("PRAGMA cache_size = ") + QString::number(cacheSize_.toLongLong()));
}

// Each setting only makes the work faster: a failure to set it changes nothing else.
void BulkWrite::set(const QString &pragma)
{
    try {
        db_.exec(pragma);
    } catch (const VbError &) {
    }
}

Transaction::~Transaction()
{
    if (!done_) {
        try {
            // Errors are swallowed because this may run while an exception unwinds.
            db_.rollback();
        } catch (const VbError &) {
        }
    }
}

void Transaction::commit()
{
    db_.commit();
    // Set only after COMMIT succeeds; when COMMIT throws, the destructor still rolls back.
    done_ = true;
}

QString quoteIdentifier(QStringView name)
{
    // "Order Lines" gives "[Order Lines]", while " x" (leading blank) and "a]b" throw;
    // isLetterOrNumber also accepts accented letters.
    bool ok = !name.isEmpty() && !name.front().isSpace() && !name.back().isSpace();
    for (QChar c : name) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char(' ')))
            ok = false;
    }
    if (!ok)
        throw VbError(vberr::JetGeneric, QStringLiteral("'%1' n'est pas un nom correct.").arg(name), kSource);
    return QLatin1Char('[') + name.toString() + QLatin1Char(']');
}

QString insertStatement(const QString &table, const QStringList &columns)
{
    // Names are joined as given, with no quoting added here. Table "[T]" and columns "[A]","[B]"
    // give "INSERT INTO [T] ([A],[B]) VALUES (?,?)".
    const QStringList marks(columns.size(), QStringLiteral("?"));
    return QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(u',') +
           QStringLiteral(") VALUES (") + marks.join(u',') + u')';
}

QString quoteIdentifier(QStringView name, const QStringList &allowed)
{
    for (const QString &a : allowed) {
        // The name is quoted as passed, not in the spelling found in `allowed`.
        if (name.compare(a, Qt::CaseInsensitive) == 0)
            return quoteIdentifier(name);
    }
    throw VbError(vberr::JetGeneric, QStringLiteral("'%1' n'est pas un nom correct.").arg(name), kSource);
}

} // namespace zelto::db
