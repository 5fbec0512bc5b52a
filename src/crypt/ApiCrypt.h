#pragma once
// The bridge to the user's Apicrypt installation: its client library (loaded from
// the installation folder) decrypts received text and attachments through fixed
// work files in the folder's Tmp folder.
//
// A folder argument given by reference gets its trailing "/" in the caller's
// variable.  An empty folder (or a lone separator) means "not configured" and is
// refused: it never stands for the root.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

class QWidget;

namespace ApiCrypt {

// True when the folder holds the programs apib and dapibPJ and at least one key file
// clefs/<identifier>.<anything> (names matched without regard to case).  Otherwise,
// unless silent, shows the "Erreur ApiCrypt" box.
bool CheckApicryptInstall(QString &folder, const QString &identifier, bool silent);

// The text inside an Apicrypt text, or an empty text on failure (see LastError()).
QString DecryptApicryptText(const QString &text, QString &folder, bool showProgress = false);

// Decrypts attachment data into <folder>/Tmp/PJ/ and returns the plain names of the
// files written, joined by "|"; an empty text when there are none or on failure.
QString DecryptApicryptAttachments(const QString &data, QString &folder, bool showProgress = false);

// The bytes of one file named by DecryptApicryptAttachments, deleted once read (it is
// decrypted medical data).  nullopt when the name is not a plain file name there.
std::optional<QByteArray> TakeDecryptedAttachment(const QString &folder, const QString &name);

// Why the last decryption or encryption failed ("" after a success); never holds message content.
QString LastError();
// Records why an encryption failed, for LastError().
void RecordFailure(const QString &reason);
// "Cause : <reason>" for a message box, or "" when no reason is known.
QString FailureCause();
// Tells the user that the message's text (or its attachments) could not be decrypted, and why.
void ShowDecryptionFailure(bool attachments, QWidget *parent = nullptr);

// The client library's entry points.  Texts are 8-bit zero-terminated strings: paths
// in the file system's encoding, other texts in Windows-1252.
struct Library {
    int (*APICdecrypter3)(const char *inFile, const char *outFile, const char *folder, int flags) = nullptr;
    std::int16_t (*APIDecrypterPJ)(const char *inFile, const char *outFolder, const char *folder, int flags) = nullptr;
    int (*APICcrypter3)(const char *inFile, const char *outFile, const char *userId, const char *folder,
                        const char *recipient, const char *extra1, const char *extra2, int flags) = nullptr;
    int (*APICrypterPieceJointe2)(const char *inFile, const char *outFile, const char *userId, const char *folder,
                                  const char *recipientId, int flag1, int flag2) = nullptr;
};

inline constexpr const char *LibraryFileName = "libdllapi.so";

// The library of the installation in `folder` (with its trailing "/"), loaded on first
// use and kept until another folder is asked for.  Throws zelto::VbError 48 when the
// file is missing or cannot be loaded, 453 when an entry point is missing.
const Library &LoadDllApi(const QString &folder);

} // namespace ApiCrypt
