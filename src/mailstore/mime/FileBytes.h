#pragma once
// Whole-file reads and writes of the mail reader, with the suite's error numbers.
#include <QByteArray>
#include <QString>

namespace mime_files {

// The Visual-Basic number of writing `bytes` as the whole content of the file (0 when
// written): 52 for a name that Windows would refuse, else the errno's number.  The file
// is created 0600 when missing and emptied before it is written, never through a link; a
// write that fails leaves no partial file.
int writeWholeFileNumber(const QString &fileName, const QByteArray &bytes);

// The same, throwing zelto::VbError with `source` on failure.
void writeWholeFile(const QString &fileName, const QByteArray &bytes, const QString &source);

// The whole file; throws zelto::VbError with `source` on failure.
QByteArray readWholeFile(const QString &fileName, const QString &source);

} // namespace mime_files
