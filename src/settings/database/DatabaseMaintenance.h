#pragma once
// The mail database's place, backups and restoration (the "Maintenance" tab of the general
// options). data.mdb is never removed or overwritten by anything but a complete copy: copies
// are made beside their target and put in place whole (zelto::db::copyDatabase), and a
// restoration replaces the base under its exclusive lock (zelto::db::restoreInPlace).
#include <QString>

// The folder last chosen with "Modifier..." (ends with "/"), read by frmBaseMove.
inline QString NewDataFolder;

namespace DatabaseMaintenance {

// The name of a backup in its folder.
inline constexpr const char *ArchiveName = "Data.mdb.arc";

// The mail database of a folder, found without regard to case ("Data.mdb" or "data.mdb").
QString BaseIn(const QString &folder);
// The backup of a folder, found without regard to case; folder + ArchiveName when none.
QString ArchiveIn(const QString &folder);
// A folder as the settings keep it: native, ending with "/".
QString AsFolder(const QString &path);

// Writes a copy of the open mail database into `folder` as Data.mdb.arc, replacing the backup
// there only once the new copy stands. Throws VbError.
void Backup(const QString &folder);

// Puts a mail database into `folder`, which holds none: a copy of the current one (taken under
// its exclusive lock, Conn being closed for the time of the copy and opened again), or a new
// one from the template data.sys. Throws VbError (3045 while another program has the current
// base open); nothing is left in `folder` then.
void InstallIn(const QString &folder, bool copyCurrent);

// Replaces the mail database by the backup file: the accounts window is unloaded and Conn
// closed, then the base is replaced under its exclusive lock. On failure the base is as it
// was, Conn is opened again and the error is raised (3045 while another program has it open).
void Restore(const QString &backupFile);

// At start: removes what a copy into a folder (a backup, a move of the data folder) left
// there when its program was killed during it.
void RemoveKilledCopies();

} // namespace DatabaseMaintenance
