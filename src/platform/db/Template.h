#pragma once
// Creating databases and keeping Jet's yes/no behaviour.
#include "platform/db/Database.h"

#include <QString>
#include <QStringList>

namespace zelto::db {

// Creates `path` as a copy of `templatePath`, shared as its folder shares files
// (paths::folderShare: 0660 of the folder's group in a group's folder, else 0600). Never replaces a
// file: the copy is written beside and put in place only while `path` does not exist.
// Throws VbError: 53 when the template is missing, 58 when `path` exists, 76 when its
// folder is missing, or the error of the copy.
void createFromTemplate(const QString &templatePath, const QString &path);

// Makes the yes/no columns of `table` behave as Jet's: whatever is written, they read
// back 0 (false, also for NULL) or -1 (true, any other value). Installs one pair of
// triggers per column that exists (IF NOT EXISTS) and brings the stored values in line;
// running it again changes nothing. Missing columns are skipped.
void keepYesNo(Database &db, const QString &table, const QStringList &columns);

} // namespace zelto::db
