#pragma once
// The archive client's start-up procedures: the practice software's mail folder, the
// archive databases of the HPRIM folder, the users who may log in, its settings and its
// three database connections.
#include <QString>

namespace ArchiveClient {

// Folder of the practice software's standard edition from Zeltoreg.reg, ending with "/";
// "/" alone when not configured.
QString PravenaPath();

// Sets PravenaFolder and prepares its System/Mails folder: when OutBox.nb is there, the
// launcher is replaced when asked; when it is not, the folder, OutBox.nb holding "0" and the
// launcher are made. Every failure of the repair is ignored. False when no practice
// software is configured.
bool PrepareMailsFolder(bool replaceLauncher);

// Sets HprimFolder from Zelto_Messages/Account/HPRIMPath (ending with "/", the setting
// kept as stored) and tells whether Resultat.mdb, PJ.mdb and User.mdb are all there.
bool LocateArchiveDatabases();

// Reads the Apicrypt and read-mark/refresh settings into the program-wide values.
void ReadStartupSettings();

// The read-mark delay in milliseconds for a stored delay text ("60" counts as 5 seconds).
int ReadMarkInterval(const QString &delay);

// A column width of Zelto_Mail/Columns: the absolute integer part of the leading number.
int ColumnWidth(const QString &stored);

// Fills UserTable from User.mdb of HprimFolder (at most 31 users, in table order).
// Throws zelto::VbError when the base cannot be read; UserTable is then empty.
void LoadUsers();

// The user's name as User.mdb keeps it ("<last> <first>") when the typed name and password,
// in their kept form (PracticeUsers::KeptName), match a user of UserTable character for
// character, else "".
QString MatchUser(const QString &nom, const QString &prenom, const QString &password);

// Opens Conn on data.mdb of the program folder (made from data.sys only when missing),
// runs the archive client's upgrade steps, then opens ConnResultat and ConnPJ. False
// after telling the user when a base cannot be opened: the program then ends.
bool OpenConn();

// The archive client's own steps of the mail database upgrade; true when the unique
// index on received mail cannot be made because of duplicates.
bool UpgradeMailDatabase();

} // namespace ArchiveClient
