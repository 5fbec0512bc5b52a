#pragma once
// The answer to a result: its body left as the composer's hand-over file Tmp/Temp.rtf of
// the program folder, and the composer started with the field list.
#include "platform/db/Database.h"

#include <QString>

namespace ArchiveClient {

// The composer's field list for an answer to that sender and subject (characters below 32
// removed).
QString ReplyFields(const QString &from, const QString &subject);

// Writes the answer's body for result `compteur` and starts ZeltoSendMail. Throws VbError
// (3021 when there is no such result).
void ReplyToResult(zelto::db::Database &resultat, qint64 compteur);

} // namespace ArchiveClient
