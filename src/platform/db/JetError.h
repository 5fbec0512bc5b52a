#pragma once
// The one table from SQLite results to the Jet outcomes the suite acts on.
//
//   duplicate key        3022  SQLITE_CONSTRAINT_UNIQUE / SQLITE_CONSTRAINT_PRIMARYKEY
//                              (also a unique index that cannot be built over duplicate rows)
//   file not found       3024  the file is missing (checked before SQLite is asked)
//   table not found      3078  "no such table"
//   column exists        3380  "duplicate column name"
//   object exists        3010  "... already exists" (table, index)
//   file in use          3045  SQLITE_BUSY / SQLITE_LOCKED, or the file is held by a
//                              compaction or restore
//   anything else        3000  described in French by SQLite's primary result (disk full, read-only...)
#include "platform/error/VbError.h"

#include <QString>

class QSqlError;

namespace zelto::db {

// The Jet number for an extended SQLite result code and its message.
int jetNumber(int sqliteExtendedCode, const QString &message);

// The error to raise for a SQLite result.
VbError jetError(int sqliteExtendedCode, const QString &message, const QString &source = {});

// The same for an error reported by Qt SQL on one of our connections.
VbError jetError(const QSqlError &error, const QString &source = {});

// A Jet outcome with the suite's description of its number.
VbError jetOutcome(int jetNumber, const QString &source = {});

} // namespace zelto::db
