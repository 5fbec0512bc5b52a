#pragma once
// Repeated and bulk work on a Database.
#include "platform/db/Database.h"

#include <QSqlQuery>

namespace zelto::db {

// One statement prepared once and run many times with new values, for work that repeats
// one statement per record (a receive stores thousands). Each run ends the statement's
// reading, so that a kept statement holds no lock. Lives within its Database.
class Statement {
public:
    Statement(Database &db, const QString &sql);
    int exec(const Values &values = {});
    Rows query(const Values &values = {});
    // First column of the first row; an invalid QVariant when there is no row.
    QVariant scalar(const Values &values = {});

private:
    void run(const Values &values);
    QSqlQuery q_;
};

// For one transaction that writes many large rows (a receive's batch, the rules over the
// received mail): SQLite keeps its undo copies in memory rather than in a temporary file
// opened, written and removed for each savepoint, and a page cache of 16 MiB keeps the
// batch from being written out, with a journal sync each time, before its commit. Both
// are put back when it ends. Set up outside a transaction.
class BulkWrite {
public:
    explicit BulkWrite(Database &db);
    ~BulkWrite();
    BulkWrite(const BulkWrite &) = delete;
    BulkWrite &operator=(const BulkWrite &) = delete;

private:
    void set(const QString &pragma);
    Database &db_;
    QVariant cacheSize_;
};

} // namespace zelto::db
