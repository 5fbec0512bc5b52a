#pragma once
// The one exception type of the suite: a Visual-Basic-style error with its number,
// description and source, so messages can show "Erreur : <number>" as users know them.
#include <QString>
#include <exception>
#include <stdexcept>

namespace zelto {

// Numbers the suite acts on.
namespace vberr {
constexpr int InvalidCall = 5;
constexpr int Overflow = 6;
constexpr int OutOfMemory = 7;
constexpr int SubscriptOutOfRange = 9;
constexpr int TypeMismatch = 13;
constexpr int InternalError = 51;
constexpr int BadFileNameOrNumber = 52;
constexpr int FileNotFound = 53;
constexpr int FileAlreadyOpen = 55;
constexpr int DeviceIo = 57;
constexpr int FileAlreadyExists = 58;
constexpr int DiskFull = 61;
constexpr int InputPastEnd = 62;
constexpr int TooManyFiles = 67;
constexpr int PermissionDenied = 70;
constexpr int PathFileAccess = 75;
constexpr int PathNotFound = 76;
constexpr int InvalidFileFormat = 321;
constexpr int InvalidPropertyValue = 380;
constexpr int PrinterError = 482;
constexpr int IndexOutOfBounds = 35600;
// Jet outcomes, mapped from SQLite results by the db layer.
constexpr int JetNoCurrentRecord = 3021;
constexpr int JetDuplicateKey = 3022;
constexpr int JetFileNotFound = 3024;
constexpr int JetTableNotFound = 3078;
constexpr int JetFieldExists = 3380;
constexpr int JetObjectExists = 3010;
constexpr int JetFileInUse = 3045;
constexpr int JetGeneric = 3000;
} // namespace vberr

class VbError : public std::runtime_error {
public:
    VbError(int number, QString description, QString source = {});

    int number() const noexcept { return number_; }
    const QString &description() const noexcept { return description_; }
    const QString &source() const noexcept { return source_; }

    // "Erreur : 53\r\nFichier introuvable" as the suite shows it under its "Erreur" title.
    QString userText() const;

private:
    int number_;
    QString description_;
    QString source_;
};

// The suite's description of a Visual-Basic error number ("Fichier introuvable" for 53).
QString vbErrorDescription(int number);

// errno to the Visual-Basic number the suite expects (ENOENT -> 53, EACCES -> 70, ...).
int vbErrorFromErrno(int err);

// Builds the error for the current errno (or the one given).
VbError vbErrorFromErrnoValue(int err, const QString &source = {});

// The suite's error for any exception: a VbError as it is, a lack of memory as 7, a system
// error by its errno, anything else as 51. The libraries' own texts are English: they go to
// the log, never to the user.
VbError toVbError(std::exception_ptr error);

} // namespace zelto
