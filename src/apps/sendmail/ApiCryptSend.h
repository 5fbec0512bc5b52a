#pragma once
// The composer's side of the Apicrypt bridge: encrypting the message text and the
// attachments through the client library of the user's installation, and the working
// copies of the attachments of every other message (encrypted with EnCryptX for
// ZeltoCrypt). The installation check is ApiCrypt::CheckApicryptInstall.
//
// Working copies live in one new stamp folder per send: <Apicrypt folder>PJ/<stamp>/ for
// Apicrypt, <program folder>/PJ/<stamp>/ otherwise. The user's own files are only read.
//
// ZeltoCrypt working copies hold the cipher's upper-case hexadecimal text (as bytes), the
// form in which the mail client decrypts ZeltoCrypt attachments.
#include <QDateTime>
#include <QString>

class QListWidget;

namespace ApiCrypt {

// The days since 01/01/2000 00:00:00 (local time) as a general number of at most 15
// significant digits, its decimal separator written "_" (always present: "N_0" for a
// whole number). 12/12/2014 14:30:00 gives "5459_60416666667".
QString AttachmentStamp(const QDateTime &when = QDateTime::currentDateTime());

// The text encrypted for the recipient by the library, or "" when that failed. The
// folder gets its trailing "/" in a local copy. The work files are removed once read.
QString EncryptApicryptText(const QString &text, const QString &folder, const QString &userId,
                            const QString &recipient, const QString &extra1 = {}, const QString &extra2 = {},
                            bool showProgress = false);

// Copies the ";"-separated files into a new stamp folder below folder/PJ (blanks in names
// become "_"), encrypts each copy into "<copy>.apz", deletes the plain copy and returns the
// ";"-separated ".apz" paths. "" when the first entry of the list is empty. The folder
// gets its trailing "/" in the caller's variable. Throws zelto::VbError, and leaves no
// stamp folder, when a file cannot be copied or the library wrote no ".apz" for it (the
// text names the user's file).
QString EncryptApicryptAttachments(const QString &attachments, QString &folder, const QString &userId,
                                   const QString &recipient);

// One library call; the recipient is cut before its first "@" (its Apicrypt identifier).
void EncryptApicryptAttachment(const QString &file, const QString &outputFile, const QString &userId,
                               const QString &folder, const QString &recipient, int flag1 = 0, int flag2 = 0);

// Copies the ";"-separated files into a new stamp folder below <program folder>/PJ,
// encrypting each copy under key when encrypt is set, and returns the ";"-separated
// copies. Two lines go to the status list. "" when the first entry is empty. Throws
// zelto::VbError when a file cannot be copied or a copy cannot be encrypted.
//
// Missing entries are skipped by both; the composer checks its list before.
QString PrepareAttachmentCopies(const QString &attachments, bool encrypt, QString &key, QListWidget *status);

// Replaces the file's bytes by their ZeltoCrypt form under key (the built-in key, stored
// into key, when it is empty). An empty file stays empty. False when the file could not
// be read or written.
bool EncryptFileInPlace(const QString &path, QString &key);

// A new stamp folder below parent (made 0700); a later stamp is taken while the name is
// in use. Empty when it cannot be made.
QString MakeStampFolder(const QString &parent);

} // namespace ApiCrypt
