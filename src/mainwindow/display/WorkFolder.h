#pragma once
// The work folder of the message display ("Tmp"): the view files of the shown message
// (Temp.html, Temp.rtf, Tmp.rtf, Tmp.htm) and its attachments written as files, which
// may be decrypted medical data. It is the user's own: $XDG_RUNTIME_DIR/zelto/Tmp/ (a
// memory file system on most systems), or zelto/Tmp/ in the user's cache folder when
// there is no runtime folder; created 0700, and a folder that is not the user's own,
// or a link, is refused. Every display empties it; the program empties it at quit.
#include <QSet>
#include <QString>

namespace WorkFolder {

// The folder, with its final "/", created when missing. Throws zelto::VbError (70) when
// it cannot be made safe.
QString Path();

// Path() + name, an over-long name cut to fit (OperationFichier::FitFileName).
QString File(const QString &name);

// A plain file name for `wanted` that none before it took: "name", then "name (2)"...
// before the extension, cut to fit like File(); `taken` holds the names given so far in
// lower case and receives this one. Each attachment row gets its own work file so, whatever
// the names of the others.
QString FreeName(const QString &wanted, QSet<QString> &taken);

// Deletes every file of the folder (outright, never to a trash); nothing when it does not
// exist. Errors are ignored.
void Clear();

} // namespace WorkFolder
