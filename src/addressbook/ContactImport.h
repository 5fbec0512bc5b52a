#pragma once
// The imports of contacts into tblPhoneBook: the Apicrypt directory and Outlook exports
// (CSV with French headings, read as RFC 4180) and LDIF address books (RFC 2849, through
// OpenLDAP's LDIF routines). Every value is bound.
#include "platform/db/Database.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace ContactImport {

enum class CsvFormat {
    ApicryptDirectory, // a line whose e-mail is in the book updates that contact
    Outlook,           // every line adds a contact
};

struct Result {
    enum Kind {
        Done,
        WrongFormat, // the heading line shows no separator: nothing was imported
        Failed,      // stopped at `errorDescription`; the rows stored before stay
    } kind = Done;
    QString errorDescription;
    // What the user must learn although the import went on, one French sentence each:
    // a value cut to its column (whole in the contact's notes), a contact left out
    // because its e-mail address does not fit.
    QStringList notices;
};

// Runs `pump` before each line and each column, so the window stays alive meanwhile.
using Pump = std::function<void()>;

Result ImportCsv(zelto::db::Database &book, const QString &path, CsvFormat format, const Pump &pump = {});
Result ImportLdif(zelto::db::Database &book, const QString &path, const Pump &pump = {});

// The text of an exported file or value: in the encoding its byte-order mark names, else
// UTF-8 when it reads as UTF-8, else Windows-1252 (older exports).
QString DecodeText(const QByteArray &bytes);

// One record of a CSV text and the line it starts on (from 1).
struct CsvRecord {
    int line = 0;
    QStringList fields;
};

// The separator of a CSV text, seen on its first line: ";" when the line holds one
// outside quotes, else "," likewise, else none (a null QChar).
QChar CsvSeparator(const QString &text);

// The records of a CSV text (RFC 4180): fields split at `separator`; a quoted field may
// hold the separator, line breaks (kept as CR LF) and doubled quotes (one quote each).
// Records end with CR LF, CR or LF; an empty line gives no record.
QList<CsvRecord> ReadCsv(const QString &text, QChar separator);

} // namespace ContactImport
