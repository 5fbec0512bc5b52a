#pragma once
// The steps of the message display that need no window: the kind of a message, the
// sender's bare address, the patient prefix of the subject, the quote fix of decrypted
// texts, ZeltoCrypt decryption of stored data and the work files of attachments.
#include <QByteArray>
#include <QString>
#include <optional>

class EnCryptX;

namespace DisplaySteps {

enum class MessageKind { Plain, ZeltoCrypt, Apicrypt };

// "[ZeltoCrypt" in the subject; else "[ApiCrypt" in the subject or both "$APICRYPT" and
// "BINASCII" in the body; else plain (case-sensitive).
MessageKind DetectMessageKind(const QString &subject, const QString &body);

// The kind marker kept in the Tag of cmdSave: "", "Crypt" or "ApiCrypt".
QString KindMarker(MessageKind kind);

// "-=> " + patient + " - " + subject; the subject alone when there is no patient.
QString PatientSubject(const QString &subject, const QString &patient);

// "Õ" and "Ô" become "'" (the apostrophe of decrypted texts).
QString QuoteFix(QString text);

// What the view shows instead of a ZeltoCrypt body that cannot be decrypted.
inline const QString MissingKeyNote = QStringLiteral("message crypté, clef absente");

// Stored ZeltoCrypt data (the body "ZeltoCrypt.rtf" and every attachment) decrypted under
// the pass code. The composer writes each copy as the cipher's hexadecimal text; copies
// holding the raw cipher bytes (older messages, other installations) read as well.
// nullopt when there is no pass code (the window was cancelled) or the data do not
// decrypt with it in either form: never cipher garbage.
std::optional<QByteArray> DecryptZeltoCrypt(EnCryptX &cipher, const QByteArray &data, const QString &passCode,
                                            bool showProgress = true);

// Writes attachment data to its work file when the data, trimmed of blanks, are not
// empty and the risk setting lets its class be previewed on display; never asks anything.
// True when written.
bool WriteAttachmentWorkFile(const QString &workPath, const QByteArray &data);

} // namespace DisplaySteps
