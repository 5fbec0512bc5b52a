#pragma once
// The plain text of the attachment files whose text an HPRIM export appends: RTF, plain
// text, Word 97-2003 documents (.doc), Office Open XML documents (.docx), XML and
// enclosed messages (.eml: their sender, recipients, date and subject, then their text).
// Paragraphs end with CR LF. Files are read whole; nothing is run or fetched.
#include "platform/error/VbError.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace DocumentText {

enum class Kind { Rtf, Plain, Word, OfficeOpenXml, Xml, Message };

// The text of a file's bytes read as that kind. Throws VbError 321 ("Invalid file
// format") when the bytes are not of that kind.
QString TextOf(const QByteArray &bytes, Kind kind);

// The member `name` of a zip archive (stored or deflated), at most `limit` bytes once
// inflated; nothing when it is missing. Throws VbError 321 for a damaged archive or a
// member larger than the limit.
std::optional<QByteArray> ZipMember(const QByteArray &zip, const QString &name, qint64 limit = 64 << 20);

} // namespace DocumentText
