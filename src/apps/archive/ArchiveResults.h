#pragma once
// The results of Resultat.mdb as the archive client lists and shows them: patients of the
// logged-in user grouped by last name, first name and birth date; a patient's results; a
// result's texts and attachments written as work files.
//
// The read condition is one of ReadFilters (a fixed list); every other value is bound.
#include "platform/db/Database.h"

#include <QList>
#include <QString>

namespace ArchiveClient {

struct Patient {
    QString nom, prenom, naissance;
    int nombre = 0;
};

struct ResultEntry {
    qint64 compteur = 0;
    QString from, sujet, dateMail, owner;
    bool unread = false;
};

// The patients with results of `user` (or of every user, Owner "-") that the filter
// selects, whose last name begins with `search` (DAO wildcards allowed, any case).
// Throws VbError.
QList<Patient> Patients(zelto::db::Database &resultat, const QString &filter, const QString &user,
                        const QString &search);

// Their results in the order they were added. Throws VbError.
QList<ResultEntry> Results(zelto::db::Database &resultat, const QString &filter, const QString &user,
                           const Patient &patient);

// NotRead of one result: -1 read, 0 unread. Throws VbError.
void SetReadMark(zelto::db::Database &resultat, qint64 compteur, bool read);

// Deletes a result and its attachment rows; false, and nothing deleted, when no result has
// that number (deleted meanwhile elsewhere). Throws VbError.
bool DeleteResultRows(zelto::db::Database &resultat, zelto::db::Database &pj, qint64 compteur);

// Deletes every file (outright) of the user's HPRIM export folder, HprimFolder + user;
// nothing when the name is not a plain folder name or the folder is missing.
void EmptyUserExportFolder(const QString &hprimFolder, const QString &user);

struct ShownAttachment {
    QString name;   // as stored
    qint64 size = 0; // bytes written
    qint64 compteur = 0;
    QString file;   // the work file; empty when damaged
    bool damaged = false; // its stored bytes do not decompress, or could not be written
};

// What the list and the preview say of a damaged attachment.
inline const QString DamagedAttachmentNote =
    QStringLiteral("Cette pièce jointe est endommagée et ne peut pas être ouverte.");

// The text of a result: that of its page when the page is a plain text's (it holds every
// blank, also for results whose TEXTE an earlier version stored folded), else `texte`.
QString ResultText(const QString &texte, const QString &html);

struct ShownResult {
    bool found = false;
    QString sujet, texte, html, rtf;
    QList<ShownAttachment> attachments;
};

// The work folder of the shown result: the display's work folder's "Archive/", the user's
// own (0700). Throws VbError when it cannot be made safe.
QString ResultFolder();
// Deletes its files (outright).
void ClearResultFolder();

// Reads result `compteur` and its PJ rows, empties the work folder and writes Temp.html,
// Temp.rtf and every attachment there (0600, plain names, each name once). An attachment
// that cannot be decompressed or written is still listed, marked damaged.
ShownResult LoadResult(zelto::db::Database &resultat, zelto::db::Database &pj, qint64 compteur);

} // namespace ArchiveClient
