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

// The window's place and size ("Window") and the list's column widths ("Columns" "1" to
// "4") are kept in this program's own settings: the mail client's fourth column is its
// size, this one's the user, and its windows are of other sizes. Never saved here yet, they
// are those the mail client shares, the fourth column's excepted.
QString LayoutSetting(const QString &section, const QString &key, const QString &def = {});
void SaveLayoutSetting(const QString &section, const QString &key, const QString &value);

} // namespace ArchiveClient
