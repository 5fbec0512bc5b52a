#pragma once
// Laboratory results (HPRIM texts) as the message display recognises them: twelve header
// lines about the patient and the request, the date of the request on the tenth line,
// then the result lines.
#include <QString>
#include <QStringList>

namespace Hprim {

// The text's lines, ended by CR LF, CR or LF as every road that reads results cuts them
// (one entry for a text without line end); `splitText` gets the text with every LF removed
// and every CR made "§§".
QStringList Split(const QString &text, QString &splitText);

// A day/month/year date as the French systems read one: "12/03/2008", "12-03-08",
// "12.03.2008", optionally followed by a time; blanks around it are ignored. The same
// reading as the export's (HprimText), so both take the same messages for results.
bool IsDate(const QString &text);

// The first result's header (after blank lines: HprimText::FirstHeader) is found.
bool IsResult(const QStringList &lines);

// The twelve lines of the first result's header, each followed by CR LF.
QString Header(const QStringList &lines);

// The lines after that header, each followed by CR LF, appended to body; with quoteFix,
// "Õ" and "Ô" of the body become "'" after each line.
void AppendBody(QString &body, const QStringList &lines, bool quoteFix);

// The patient's names of that header: its lines 1 and 2 (HprimText::PatientOf).
QString Patient(const QStringList &lines);

// Whether the patient may be recognised for this subject and these lines: the subject
// does not begin with "-=>" and the header's line 1, trimmed, is not empty.
bool PatientRecognisable(const QString &subject, const QStringList &lines);

} // namespace Hprim

namespace zelto::db {
class Database;
}

namespace Hprim {

// Notes the patient on the received message: "Mails.Patient" of that id, a bound value.
// Names longer than the column's 64 characters are not stored (false), as the column
// refuses them; a failing update is false too.
bool RecordPatient(zelto::db::Database &db, const QString &messageId, const QString &patient);

} // namespace Hprim
