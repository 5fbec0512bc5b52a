#pragma once
// The settings applications the archive client reads and writes, and their common section.
#include <QString>

namespace ArchiveClient {

// The suite's shared settings (the mail client's), with the window's place and the columns.
inline const QString kMail = QStringLiteral("Zelto_Mail");
// This program's own: the HPRIM folder, the login, the refresh.
inline const QString kMessages = QStringLiteral("Zelto_Messages");
// This program's view choices: HTML display, Courier font.
inline const QString kMessage = QStringLiteral("Zelto_Message");
inline const QString kAccount = QStringLiteral("Account");

} // namespace ArchiveClient
