#pragma once
// The plain text of the attachment files whose text an HPRIM export appends: RTF, plain
// text, Word 97-2003 documents (.doc), Office Open XML documents (.docx), XML and
// enclosed messages (.eml: their sender, recipients, date and subject, then their text).
// Paragraphs end with CR LF. Nothing is run or fetched; a compressed member is checked
// against its packed size before it is inflated (a few kilobytes may inflate to gigabytes).
#include "platform/error/VbError.h"
#include "practice/hprim/MessageResults.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace DocumentText {

enum class Kind { Rtf, Plain, Word, OfficeOpenXml, Xml, Message };

// The text of a file's bytes read as that kind. Throws VbError 321 ("Invalid file
// format") when the bytes are not of that kind.
QString TextOf(const QByteArray &bytes, Kind kind);

// What a preview shows of a file: at most PreviewChars characters of its text, read from
// a bounded beginning of the file or of its compressed member; a longer text ends with
// PreviewCutNote on a line of its own. Throws as TextOf does.
constexpr qsizetype PreviewChars = 1 << 20;
extern const QString PreviewCutNote;
QString PreviewOf(const QByteArray &bytes, Kind kind);

// The member `name` of a zip archive (stored or deflated), at most `limit` bytes once
// inflated; nothing when it is missing. Throws VbError 321 for a damaged archive, a member
// larger than the limit, or one that inflates more than MaxInflateRatio times its packed size.
constexpr qint64 MaxInflateRatio = 100;
std::optional<QByteArray> ZipMember(const QByteArray &zip, const QString &name, qint64 limit = 64 << 20);
// The first `bytes` bytes of that member at most, whatever it declares, with `whole` set
// when they are all of it. Throws VbError 321 for a damaged archive.
std::optional<QByteArray> ZipMemberBeginning(const QByteArray &zip, const QString &name, qint64 bytes, bool *whole);

// An enclosed message as its results are looked for: its body's text (its page's text when
// it has only a page) and its attachments with their decoded bytes; nothing for bytes that
// are no message.
std::optional<HprimText::Enclosed> EnclosedMessage(const QByteArray &bytes);

} // namespace DocumentText
