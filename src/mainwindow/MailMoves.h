#pragma once
// Moves of received mail between Mails and Trash, and the emptying of Trash. A message keeps
// its id and every column on the way, so its attachments (attachments.email) stay attached;
// the source row goes only once its copy stands. Callers of the moves hold the transaction.
#include "platform/db/Database.h"

#include <QString>

namespace MailMoves {

// Copies row `id` of `from` into `to` ("Mails" or "Trash"), every column, id included.
// False when `from` has no such row; VbError when the copy is refused (3022: `to` holds
// that id or, for Mails, that message already).
bool CopyRow(zelto::db::Database &db, const QString &from, const QString &to, qint64 id);

// CopyRow, then the row deleted from `from`. False, and nothing deleted, when there was
// nothing to copy; the copy's VbError goes to the caller.
bool MoveRow(zelto::db::Database &db, const QString &from, const QString &to, qint64 id);

// Empties Trash, with the attachments of its messages that Mails does not hold as well, in
// one transaction of its own: all or nothing. VbError when the base refuses.
void EmptyTrash(zelto::db::Database &db);

} // namespace MailMoves
