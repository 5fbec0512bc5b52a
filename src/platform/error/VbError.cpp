#include "platform/error/VbError.h"

#include <cerrno>

namespace zelto {

VbError::VbError(int number, QString description, QString source)
    : std::runtime_error(description.toStdString()), number_(number),
      description_(std::move(description)), source_(std::move(source)) {}

QString VbError::userText() const
{
    return QStringLiteral("Erreur : ") + QString::number(number_) + QStringLiteral("\r\n") + description_;
}

QString vbErrorDescription(int number)
{
    switch (number) {
    case vberr::OutOfMemory: return QStringLiteral("Out of memory");
    case vberr::BadFileNameOrNumber: return QStringLiteral("Bad file name or number");
    case vberr::FileNotFound: return QStringLiteral("File not found");
    case vberr::FileAlreadyOpen: return QStringLiteral("File already open");
    case vberr::DeviceIo: return QStringLiteral("Device I/O error");
    case vberr::FileAlreadyExists: return QStringLiteral("File already exists");
    case vberr::DiskFull: return QStringLiteral("Disk full");
    case vberr::InputPastEnd: return QStringLiteral("Input past end of file");
    case vberr::TooManyFiles: return QStringLiteral("Too many files");
    case vberr::PermissionDenied: return QStringLiteral("Permission denied");
    case vberr::PathFileAccess: return QStringLiteral("Path/File access error");
    case vberr::PathNotFound: return QStringLiteral("Path not found");
    case vberr::JetDuplicateKey: return QStringLiteral("Duplicate value in index, primary key, or relationship");
    case vberr::JetFileNotFound: return QStringLiteral("Could not find file");
    case vberr::JetTableNotFound: return QStringLiteral("Could not find table or query");
    case vberr::JetFieldExists: return QStringLiteral("Field already exists in table");
    case vberr::JetObjectExists: return QStringLiteral("Object already exists");
    case vberr::JetFileInUse: return QStringLiteral("File already in use");
    default: return QStringLiteral("Application-defined or object-defined error");
    }
}

int vbErrorFromErrno(int err)
{
    switch (err) {
    case ENOENT: return vberr::FileNotFound;
    case ENOTDIR: return vberr::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return vberr::PermissionDenied;
    case EEXIST: return vberr::FileAlreadyExists;
    case EINVAL:
    case ENAMETOOLONG: return vberr::BadFileNameOrNumber;
    case ENOSPC:
    case EDQUOT: return vberr::DiskFull;
    case EMFILE:
    case ENFILE: return vberr::TooManyFiles;
    case EISDIR:
    case EBUSY:
    case ETXTBSY: return vberr::PathFileAccess;
    case ENOMEM: return vberr::OutOfMemory;
    case EIO: return vberr::DeviceIo;
    default: return vberr::PathFileAccess;
    }
}

VbError vbErrorFromErrnoValue(int err, const QString &source)
{
    const int n = vbErrorFromErrno(err);
    return VbError(n, vbErrorDescription(n), source);
}

} // namespace zelto
