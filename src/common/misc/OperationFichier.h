#pragma once
// File and folder helpers called from everywhere in the mail client.
//
// Paths are native ("/"); the helpers named for the backslash and FileNameOnly also
// take "\" as a separator, so a Windows path still splits sensibly.  No helper creates,
// empties or deletes directly in "/" or in an empty path ("not configured").
#include <QString>

namespace OperationFichier {

// Copies, moves or deletes files and folders.  The source may end in a pattern with "*"
// and "?" (matched without regard to case; "*.*" matches every name).  The target of a
// copy or move is a folder when it exists as one, when it ends with a separator or when
// the source is a pattern (it is made as needed, without asking); otherwise it is the new
// name.  Existing files are replaced without asking.  True when every matching entry was
// handled; false when nothing matched or something failed.  Nothing is raised.
// `silent` is kept for the callers: no progress is ever shown.
bool CopyFiles(const QString &source, const QString &target, bool silent = false);
bool MoveFiles(const QString &source, const QString &target, bool silent = false);
// Deletes outright (never to a trash): decrypted medical files must not linger.
bool DeleteFiles(const QString &source, bool silent = false);

// Creates the folders of `path` up to its last separator ("a/b/" makes a and a/b,
// "a/b/file.txt" the same, "a/b" only a); a path without separator is made whole.
// Errors are ignored.
void MakePath(const QString &path);

// Trailing blanks removed and a separator appended when missing; stored back and returned.
// An empty or blank path becomes "/".
QString AddBackslash(QString &path);

// The value of (section, key) in the INI file, or `def` when missing (at most 254 characters).
QString ReadIniValue(const QString &section, const QString &key, const QString &def, const QString &file);
void WriteIniValue(const QString &section, const QString &key, const QString &value, const QString &file);

// True when `path` names an existing file (not a folder) with a name Windows accepts.
bool IsFilePresent(const QString &path);

// The text after the last separator ("/" or "\"); the whole path when there is none.
QString FileNameOnly(const QString &path);

// The file's bytes as Windows-1252 text.  A missing file is waited for once, 3 seconds
// (events run meanwhile); then zelto::VbError 53 is raised.  Read errors are raised too, and
// so is a link, a pipe or anything else that is not a regular file (75), never waited on.
QString ReadWholeFile(const QString &path);

// Replaces the file's content with `content` (Windows-1252), never through a link.  A bad
// name, or an open that fails (shown in an "Erreur" box first), brings up the name prompt,
// whose answer is stored into `path` and written to; an empty answer or cancel writes
// nothing.  A write error is shown and the partial file removed.  True once the whole
// content stands; nothing is raised.
bool WriteWholeFile(const QString &content, QString &path);

// `name` without the characters that change how it reads without being seen: direction
// controls (a right-to-left override shows "rapport\u202Efdp.sh" as "rapporths.pdf"),
// zero-width and other format characters, line separators, invisible fillers. What is left
// is what the name really says, its extension last.
QString VisibleName(const QString &name);

// VisibleName(name) with \ / : * ? " < > | and control characters replaced by "_" (and "."
// or ".." made harmless), ready to stand as a file name in a folder.
QString SafeFileName(const QString &name);

// A plain name that the file system takes: one longer than 255 bytes is cut, its
// extension kept and a digest of the whole name added; shorter names are returned as
// they are.
QString FitFileName(const QString &name);

// Deletes every file (not folder) matching the path or pattern; errors are ignored.
void KillFiles(const QString &pattern);

} // namespace OperationFichier
