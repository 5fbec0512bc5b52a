#pragma once
// SQLite database files through Qt SQL, the way the suite uses its Jet databases.
//
//  - open() never creates a file (URI mode=rw): a missing file is Jet's 3024; creating a
//    database is always an explicit copy of its template.
//  - Each Database is its own uniquely named QSqlDatabase connection, with the JETTEXT
//    collation and like() of JetText.h installed, and holds the shared file lock of
//    FileLock.h while open.
//  - Statements take bound values only. Binding: bool becomes -1 / 0 (Jet's yes/no),
//    QDate/QDateTime become ISO text "YYYY-MM-DD HH:MM:SS", a null QString is bound as
//    the empty text (pass QVariant() for NULL), QByteArray as a blob.
//  - Failures raise zelto::VbError with the Jet numbers of JetError.h.
// Use from the thread that opened it (Qt SQL connections are per thread).
#include "platform/db/FileLock.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

struct sqlite3;

namespace zelto::db {

using Values = QVariantList;
using Rows = QList<QSqlRecord>; // field lookup by name ignores case, as Jet's does

class Database {
public:
    Database() = default;
    explicit Database(const QString &path) { open(path); }
    ~Database();
    Database(Database &&other) noexcept;
    Database &operator=(Database &&other) noexcept;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens an existing database file (closing any previous one). Throws VbError.
    void open(const QString &path);
    void close();
    bool isOpen() const { return !name_.isEmpty(); }
    const QString &path() const { return path_; }

    // For Qt SQL models over this connection.
    QSqlDatabase connection() const;
    sqlite3 *handle() const;

    // Runs one statement; returns the number of rows it changed.
    int exec(const QString &sql, const Values &values = {});
    Rows query(const QString &sql, const Values &values = {});
    // First column of the first row; an invalid QVariant when there is no row.
    QVariant scalar(const QString &sql, const Values &values = {});
    qint64 lastInsertId() const;

    void begin();
    void commit();
    void rollback();

    // How long a statement waits for a base that another connection holds before it
    // fails with 3045 (5 s when opened, Qt's driver's wait); 0 fails at once.
    void setBusyWaitMs(int ms);
    int busyWaitMs() const { return busyWaitMs_; }

    // The size in bytes of one text or blob value (0 for a null, a number or a missing row),
    // read from the row's record without reading the value. `table` and `column` come from
    // fixed lists. Throws VbError (3045 when the base is held).
    qint64 valueBytes(const QString &table, const QString &column, qint64 rowid);

    bool hasTable(const QString &table);
    // Column names in table order; empty when the table does not exist.
    QStringList columns(const QString &table);

private:
    QString name_;
    QString path_;
    SharedLock lock_;
    int busyWaitMs_ = 5000;
};

// Commits only when asked; rolls back when left by an exception.
class Transaction {
public:
    explicit Transaction(Database &db) : db_(db) { db_.begin(); }
    ~Transaction();
    void commit();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    Database &db_;
    bool done_ = false;
};

// "[name]" for an identifier made of letters, digits, "_" and blanks (never "[", "]",
// quotes or separators); throws VbError otherwise.
QString quoteIdentifier(QStringView name);
// The same, and the name must be one of `allowed` (compared without regard to case).
QString quoteIdentifier(QStringView name, const QStringList &allowed);

// "INSERT INTO table (columns) VALUES (?,...)" with one mark for each column; the table and
// column names as they go into the statement (quoted where they need it).
QString insertStatement(const QString &table, const QStringList &columns);

// The "file:" URI that opens `path` read-write without creating it.
QString sqliteUri(const QString &path);

} // namespace zelto::db
