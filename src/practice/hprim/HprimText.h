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

// CR LF, a lone CR and a lone LF each end a line, on every road (bodies, files, previews
// and imports are written on any system); empty lines stay, and a text ending with a line
// end gives a last, empty line. An empty text gives no line.
QStringList CutLines(const QString &text);

// A date as the French date settings read it: day, month and year separated by "/",
// "-" or ".", day and month of one or two digits, the year of two (00-29: 2000s,
// 30-99: 1900s) or four digits; or year-month-day with "-" and a year of four digits.
// Blanks around it are ignored; a time of day may follow (hh:mm or hh:mm:ss, a valid time).
// Nothing when the text is no such valid date.
std::optional<QDate> ParseDate(const QString &text);
inline bool IsDate(const QString &text) { return ParseDate(text).has_value(); }
// A birth date as laboratories write it on a header's line 6: a ParseDate form, or eight
// digits alone, day, month and year ("30121948", a year from 1800 to 2100). Only where a header puts
// a birth date: elsewhere eight digits are a number (a line 9 of "12032024" makes no result).
std::optional<QDate> ParseBirthDate(const QString &text);

// A line that belongs to no result where it stands between results: blank (a form feed is
// blank), or one sign repeated ("-----", "=====", "*****").
bool IsGapLine(const QString &line);
// A line that ends a result's body: it holds "*FIN", in any case.
bool EndsBody(const QString &line);
// A line that ends the results of a text: "*FIN FICHIER" or "*FINFICHIER", in any case.
bool EndsText(const QString &line);

// Lines first to first + 11 hold a patient's header, each line what HPRIM puts there, by the
// same rules for every header of every text (never by its likeness to another header):
//   0 a patient code (one word of letters or digits) or blank; 1 a name and 2 a name or blank
//   (letters, not beginning with a digit; "P000000" / "X0" are a laboratory's coded names);
//   3 and 4 address lines or blank; 5 a postal code and town, a town, or blank; 6 a birth date
//   (ParseBirthDate, not after line 9) or blank; 7 a social security number or blank; 8 a file
//   number or blank; 9 the result's date (ParseDate); 10 and 11 the correspondents, laid out as
//   a code in 10 places and a name, free, or blank;
// and more than a name identifies it (a birth date, a social security number or a file
// number). A label ("Prescripteur :", "Résultats antérieurs" where a number stands), values with
// units ("Leucocytes 185,8 G/l"), a date where a name or an address stands, a "*FIN" or a
// laboratory block among the twelve lines: no header.
bool IsHeaderAt(const QStringList &lines, int first);

// Where a text's first header would begin: the first line after blank and separator lines, or
// the blank line just before it (a blank patient code, as ZeltoSendMail writes one), when the
// line 9 from there is a date; -1 otherwise. Nothing more of the text need be known.
int HeaderStart(const QStringList &lines);
// The first line of a text's first result: HeaderStart, when a line follows the header; -1
// when the text is no HPRIM text.
int FirstHeader(const QStringList &lines);
// The text's first result is found (FirstHeader).
bool IsHprimText(const QStringList &lines);

// The patient a result names: its header's lines 1 and 2 (from `first`), each without the
// blanks around it, a blank between.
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

// The results of an HPRIM text as the exports walk them, in one pass over its lines.
//
// The text's first header is FirstHeader's. Every other header is judged by IsHeaderAt's rules,
// the same for every header of every text, whatever the form of its patient code or of its
// correspondent lines, and never by what earlier headers held:
//  - after a "*FIN" and the blank, separator and "*FIN FICHIER" lines that follow it (the last
//    blank line may be the next header's blank patient code), twelve lines that hold a header
//    are the next result's header;
//  - inside a body no "*FIN" has closed yet, twelve lines that hold a whole header (three or
//    more of: a patient code, a postal code, a birth date, a social security number, a file
//    number, coded correspondents) begin the next result; the patient's own header again (same
//    patient, result date and file number), reprinted at the top of a page, stays in their
//    result, as it does in lines that began with a header of 13 lines; twelve lines that hold a header with less that identifies it are `uncertain`
//    (the user is asked); a signature block, earlier results, an address, section titles or
//    values stay in the body.
//
// A body ends with its first line that holds "*FIN", or before the next header. Between
// results, blank and separator lines, "*FIN FICHIER" and a laboratory's footer (lines closed
// by no "*FIN") belong to no result. Lines closed by their own "*FIN" that hold no header are
// a result without a header of its own: it is filed under the header before it. Lines after
// the last result that no "*FIN FICHIER" ends stay in its body (a signature, a print footer).
//
// Lines without a header of their own that may be another patient's are `doubtful`: closed by
// their "*FIN", or twelve lines or more, they hold a date on a line of its own (perhaps a
// header out of shape); or one word (a patient code) stands before twelve lines that hold a
// header (a header of 13 lines: read as 12 it would name the patient by the wrong lines). The
// walk cannot tell whose they are, and the user is asked before they are filed. A footer too
// short to hold a header ("Imprimé le :" and its date) is never doubtful. Every own header is
// therefore one of twelve lines: HeaderText, PatientOf and PatientKey read it, and the road
// needs no other reading of a header.
//
// The walk reads a text as it was received: nothing it finds in one header changes how it
// reads another, and corrections the user makes belong beside the text, not in its lines.
struct ResultSpan {
    int first = 0;  // its first line: its header's, or its body's without one
    int end = 0;    // one past its last line
    int header = 0; // the first line of the header it is filed under
    bool doubtful = false;
    // A header of its own found inside the previous result's body before that body's
    // "*FIN": plausible, not certain. The other reading: its lines, to `end`, continue the
    // result before it (same patient), which is the span before it in the list, one with a
    // header of its own. Never set on a certain header nor without own().
    bool uncertain = false;
    // A doubtful span: the first of twelve lines inside it that hold a whole header (the passage's own patient), or -1.
    int headerLines = -1;
    bool own() const { return header == first; }
    int body() const { return own() ? first + 12 : first; }
};
QList<ResultSpan> ResultSpans(const QStringList &lines);

// A name as patients are told apart: blanks around and between words, case and accents
// aside ("  Élise " and "ELISE" are one).
QString FoldedName(const QString &name);
// Who the header at line `header` names, to tell its results from another patient's: last
// name, first name, birth date and patient code (lines 1, 2, 6 and 0 from it), folded; one birth
// date in any of its forms (ParseBirthDate) is one. Patient codes that differ are two patients
// (twins: one name, one birth date, two codes), and so are a blank code and a code: keys that
// wrongly differ only split one patient's file into two parts, each with its own results, while
// keys that wrongly agree would file one patient's lines with another's.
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
