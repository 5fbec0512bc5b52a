#pragma once
// The address book file as the address book window handles it: which file is the book,
// the schema steps run at every open, and the copies of the file commands.
#include "platform/db/Database.h"

#include <QString>

namespace BookFile {

// Brings an open book up to the current table: the added columns, the widening of
// Email for books made before it (done whole or not at all, so a failure never leaves
// the addresses outside their column), and the unique index. Failures are skipped.
void Upgrade(zelto::db::Database &book);

// Writes a copy of the database `from` onto `to`, for a backup, a restore or a new book.
// `from` is only read, and may be open: the copy is consistent. An existing `to` is
// replaced under its exclusive lock (3045 while any program, this one included, has it
// open) and only by a whole copy; a new `to` is put in place only while the name is free.
// Copying a file onto itself does nothing. Throws VbError.
void CopyBook(const QString &from, const QString &to);

} // namespace BookFile
