#pragma once
// The imports of contacts into tblPhoneBook: the Apicrypt directory and Outlook exports
// (CSV with French headings) and Netscape LDIF files. Files are Windows-1252 text;
// every value is bound.
#include "platform/db/Database.h"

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
};

// Runs `pump` before each line and each column, so the window stays alive meanwhile.
using Pump = std::function<void()>;

Result ImportCsv(zelto::db::Database &book, const QString &path, CsvFormat format, const Pump &pump = {});
Result ImportLdif(zelto::db::Database &book, const QString &path, const Pump &pump = {});

// The file's lines, read as Windows-1252; CR LF, CR and LF each end a line, and a last
// line end opens no further line. Throws VbError when the file cannot be read.
QStringList ReadLines(const QString &path);

} // namespace ContactImport
