#pragma once
// HPRIM laboratory result texts as the mail client reads them: lines, recognition, the
// twelve-line header and the body, dates, and the laboratory values of the RES records.
//
// Line indexes count from 0. A result is its header (lines s to s + 11) followed by its
// body, which ends with the first line from s + 12 on that contains "*FIN".
#include "platform/db/Database.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace HprimText {

// CR LF and a lone CR end a line, a lone LF is dropped; empty lines stay, and a text
// ending with CR LF gives a last, empty line. An empty text gives no line.
QStringList CutLines(const QString &text);

// The lines of an attachment's text: CR dropped, LF ends a line (empty text: no line).
QStringList CutLinesAtLineFeeds(const QString &text);

// A date as the French date settings read it: day, month and year separated by "/",
// "-" or ".", day and month of one or two digits, the year of two (00-29: 2000s,
// 30-99: 1900s) or four digits, blanks around it ignored, optionally followed by a time
// of day (hh:mm or hh:mm:ss, a valid time). Nothing when the text is no such valid date.
std::optional<QDate> ParseDate(const QString &text);
inline bool IsDate(const QString &text) { return ParseDate(text).has_value(); }

// At least 13 lines and line 9 a date.
bool IsHprimText(const QStringList &lines);

// The patient a result names: its header's lines 1 and 2 (from `first`), a blank between.
QString PatientOf(const QStringList &lines, int first = 0);
// A subject naming its patient: "-=> " + patient + " - " + subject; the subject alone when
// there is no patient.
QString PatientSubject(const QString &subject, const QString &patient);
// The subject of one result's row: `shown` names `shownPatient` before the subject (the
// display's prefix), and the row names its own `patient` there instead (none when its name
// line is blank). A subject without that prefix is kept as it is.
QString ResultSubject(const QString &shown, const QString &shownPatient, const QStringList &header);

// Lines first to first + 11 (those that exist), each followed by CR LF.
QString HeaderText(const QStringList &lines, int first);
// Lines first to the last, each followed by CR LF.
QString BodyText(const QStringList &lines, int first);

// The body of a result that begins at line `first`: up to its first line that contains
// "*FIN" (included), or to the end of the text. `last` tells that no result follows: the
// text ends there, or the next line reads "*FIN FICHIER" / "*FINFICHIER". Lines after the
// "*FIN" line that start no result of their own (a signature, a footer: no header, its
// line 9 no date, and no "*FIN" line before the end of the text) stay in this body, up to
// the end of the text less its blank last lines; the result is then the last one.
struct ResultBody {
    int end = 0;       // one past the body's last line
    bool last = true;  // otherwise the next result begins at `end`
};
ResultBody BodyOf(const QStringList &lines, int first);

// The results of an HPRIM text as the exports walk them, each from its first line to one
// past its body's last, with the first line of the header it is filed under: its own, or
// the one before it for a result without a header of its own.
struct ResultSpan {
    int first = 0;
    int end = 0;
    int header = 0;
};
QList<ResultSpan> ResultSpans(const QStringList &lines);

// A name as patients are told apart: blanks around and between words, case and accents
// aside ("  Élise " and "ELISE" are one).
QString FoldedName(const QString &name);
// Who the header at line `header` names, to tell its results from another patient's: last
// name, first name and birth date (lines 1, 2 and 6 from it), folded.
QString PatientKey(const QStringList &lines, int header);

// The date of a message for the practice software's report, rewriting `text`:
//  - a longer text stored as "yyyy/mm/dd hh:nn:ss" becomes "dd/mm/yyyy";
//  - a text that is already a date (ParseDate) becomes that date as "dd/mm/yyyy";
//  - anything else becomes today's date as "dd/mm/yyyy".
// Returns the date the text now holds.
QDate HprimDate(QString &text);

// The columns of the laboratory value table HPRIM2, in field order (field k of a RES
// record goes to column k - 1), and the widths a value must not exceed.
inline constexpr int LabColumnCount = 13;
extern const char *const LabColumns[LabColumnCount];
extern const int LabWidths[LabColumnCount];

// One row of HPRIM2: a value per column; a null QVariant where the record has no field,
// an empty text where its field is wider than the column.
struct LabRow {
    QVariant values[LabColumnCount];
};

// The numeric result records (type "N", any case) of the laboratory block: from the first
// line that contains "*LAB*" to the first line from there on that contains "*FIN"
// (included), the lines beginning with "RES", split at their fourth character.
QList<LabRow> LaboratoryRows(const QStringList &lines);

// Empties HPRIM2 of the mail database and adds the rows of LaboratoryRows. A row the
// table refuses is dropped and the next one is added. Throws VbError when the table
// cannot be emptied.
void FillLaboratoryValues(zelto::db::Database &mail, const QStringList &lines);

} // namespace HprimText
