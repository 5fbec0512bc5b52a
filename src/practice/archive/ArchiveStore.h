#pragma once
// The archive databases of the HPRIM folder as the exports fill them (Resultat.mdb,
// table RESULTAT; PJ.mdb, table PJ) and the files an export writes beside them.
//
// Rows are written with bound values into the columns of fixed lists. Files are written
// owner-only (0600), never through a symbolic link, under plain names inside their folder.
#include "platform/db/Database.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace Archive {

// The columns of RESULTAT in table order: position 0 the counter, 1 to 12 the header
// lines of a result, 13 its text, then the template's Fichier and the later columns.
extern const QStringList ResultColumns;
// The column at a position of the HPRIM export's writing (1 to 13).
QString ResultColumnAt(int position);

using ColumnValues = QList<QPair<QString, QVariant>>;

// Adds a row to RESULTAT (column names from ResultColumns) and returns its Compteur.
// Throws VbError.
qint64 InsertResult(zelto::db::Database &resultat, const ColumnValues &values);

// Adds a row to PJ holding the attachment's bytes as they are (ZLong 0) and `mail`'s
// first 250 characters. Throws VbError.
void InsertAttachment(zelto::db::Database &pj, qint64 compteurResultat, const QString &name, const QByteArray &bytes,
                      const QString &mail);

// The bytes of a PJ row: Zlib as stored when ZLong is 0 or less, else uncompressed to
// ZLong bytes (zlib's compress format). Throws VbError when the data does not inflate.
QByteArray AttachmentBytes(const QByteArray &zlib, qint64 zlong);
// The Zlib and ZLong of bytes to be stored compressed.
QPair<QByteArray, qint64> CompressAttachment(const QByteArray &bytes);

// An attachment's listed name as archived: upper case, every ".APZ" removed, reduced to
// a plain file name.
QString ArchiveName(const QString &listedName);
// The archive names of one message's attachments, in order: as ArchiveName, except that a
// name an earlier attachment already took (names that differ only by case) gets " (2)",
// " (3)"... before its extension, so that each keeps its own file and row.
QStringList ArchiveNames(const QStringList &listedNames);
// The work file of a listed attachment: its name as listed, ".apz" removed (the decrypted
// file), reduced to a plain file name.
QString WorkName(const QString &listedName);

// "msg" + the counter in at least five digits + the extension ("msg00042.txt"), reduced
// to a plain file name.
QString ResultFileName(qint64 compteur, const QString &extension);

// A folder as the exports use it: ending with "/". Throws VbError 76 for a folder that
// is not configured (empty, blank, or a lone separator) or not absolute.
QString CheckedFolder(const QString &folder);

// Writes `bytes` as the file `name` (a plain name) of `folder`, replacing its content;
// new files are 0600. Throws VbError.
void WriteExportFile(const QString &folder, const QString &name, const QByteArray &bytes);

// The bytes of a work file of `folder`, its name matched without regard to case.
// Throws VbError 53 when it is missing, or the read error.
QByteArray ReadWorkFile(const QString &folder, const QString &name);

} // namespace Archive
