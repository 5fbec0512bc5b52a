#pragma once
// Program-wide state of the archive client that the mail client does not have. The values
// both programs share (HprimFolder, PravenaFolder, the read-mark and refresh settings,
// OwnAddresses, Conn) are those of common/misc/Globals.h.
#include "platform/db/Database.h"

#include <QString>
#include <QStringList>
#include <array>

namespace ArchiveClient {

// Rows 0 to 32, columns 0 to 3: row i (1 to 31) column 1 holds "<last name> <first name>"
// deciphered, column 2 the password exactly as stored (cipher text); the rest stays empty.
using UserRows = std::array<std::array<QString, 4>, 33>;
inline UserRows UserTable;
inline constexpr int MaxUsers = 31;

// "<last name> <first name>" of the logged-in user; empty until someone logs in.
inline QString CurrentUser;

// The read condition of the lists: one of the three texts of ReadFilters.
inline QString ReadFilter = QStringLiteral("NotRead=0");
inline const QStringList ReadFilters = {QStringLiteral("NotRead=0"), QStringLiteral("NotRead=-1"),
                                        QStringLiteral("(NotRead=0 or NotRead=-1)")};

inline bool ArchiveFound = false;

// The program ends without asking anything (SIGTERM).
inline bool EndingUnasked = false;

// The connections to Resultat.mdb and PJ.mdb of HprimFolder (never destroyed, as Conn).
inline zelto::db::Database &ConnResultat = *new zelto::db::Database;
inline zelto::db::Database &ConnPJ = *new zelto::db::Database;

// The result on display.
inline QString CurrentMessageId;
inline QString CurrentSubject;
inline int LastShownIndex = 0;

} // namespace ArchiveClient
