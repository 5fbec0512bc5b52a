#pragma once
// The practice software's databases as the exports use them: the patient table
// Signaletiques of the patient base (Patients.mdb) and the report table "Compte Rendus"
// of the report base (CR.mdb). The suite reads patients, appends patients and appends
// reports; it never changes or deletes a row there.
//
// Two patient base formats: the older one numbers a new patient itself (its Numero is
// the row's counter); the newer one, recognised by the user having a report base, counts
// rows in Compteur and the suite gives Numero (GetNewNumero).
//
// Dates are held as ISO text ("YYYY-MM-DD HH:MM:SS", midnight for a day) and shown as
// "dd/mm/yyyy". Name searches are case-blind LIKE patterns with bound values.
#include "platform/db/Database.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

namespace Pravena {

// A base path as stored (a Windows path from the practice software's files, or a native
// one), as a native path.
QString NativePath(const QString &stored);

// Opens a practice base (never creates it). Throws VbError (3024 when missing).
void Open(zelto::db::Database &db, const QString &storedPath);

// "YYYY-MM-DD 00:00:00".
QString IsoDay(const QDate &day);
// A stored date value as "dd/mm/yyyy"; empty for a null or unreadable value.
QString FormatDay(const QVariant &stored);
// A stored date value as a date; invalid for a null or unreadable value.
QDate StoredDay(const QVariant &stored);

// Patients whose Nom and Prenom equal the texts (case-blind) and who were born that day.
zelto::db::Rows ExactMatch(zelto::db::Database &db, const QString &nom, const QString &prenom, const QDate &born);

// Patients whose Nom and Prenom begin with the prefixes (DAO patterns: "*" and "?" keep
// their meaning; an empty prefix matches any value but NULL), plus, when `born` is a date,
// every patient born that day.
zelto::db::Rows ListSearch(zelto::db::Database &db, const QString &nomPrefix, const QString &prenomPrefix,
                           const std::optional<QDate> &born);

// Whether a row's text column matches a DAO prefix pattern (NULL matches nothing).
bool MatchesPrefix(const QVariant &value, const QString &prefix);

// The number for a new patient of the newer format: the highest Numero + 1, or `minimum`
// when that is not higher (or the table is empty, or anything fails).
qint32 GetNewNumero(zelto::db::Database &db, qint32 minimum);

struct NewPatient {
    QString nom;
    QString prenom;
    QDate naissance;
    QString adresse1;  // at most 64 characters are stored
    QString adresse2;  // 64
    QString codePostal; // 7
    QString ville;     // 64
};

// Appends a patient and returns its Numero: the one the base gives (older format) or
// GetNewNumero of the new row's Compteur (newer format). Nothing is kept when it fails.
// Throws VbError.
qint32 CreatePatient(zelto::db::Database &db, bool newerFormat, const NewPatient &patient);

// Appends a report to "Compte Rendus" of the report base for the patient: title
// "Email du dd/mm/yyyy", the date of the message, today as the modification date, the
// task "A lire", the document's plain text and its RTF (one character per byte).
// A patient number of 0 writes nothing. Throws VbError.
void ExportPravena32(const QString &reportBase, const QByteArray &rtf, const QString &plainText, qint32 patientNumero,
                     const QDate &messageDate);

} // namespace Pravena
