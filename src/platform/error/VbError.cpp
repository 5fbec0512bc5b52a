/*
 * Turns failures of every kind into the suite's Visual-Basic-style VbError: it builds the user's
 * text, gives each known number its French wording, maps errno values to numbers and sorts a
 * caught exception by its type. vbErrorFromErrnoValue chains the errno mapping with the wording
 * table, and toVbError uses it for system errors, falling back to InternalError (51) for anything
 * it cannot place.
 */
#include "platform/error/VbError.h"

#include <QtGlobal>

#include <cerrno>
#include <new>
#include <system_error>

namespace zelto {

// The base is built first, so the description is converted for what() before it is moved into
// description_.
VbError::VbError(int number, QString description, QString source)
    : std::runtime_error(description.toStdString()), number_(number),
      description_(std::move(description)), source_(std::move(source)) {}

QString VbError::userText() const
{
    // The CRLF puts the description on a line under the number on every platform.
    return QStringLiteral("Erreur : ") + QString::number(number_) + QStringLiteral("\r\n") + description_;
}

QString vbErrorDescription(int number)
{
    // The wording a French system gives, as the practices read it in every error box.
    switch (number) {
    case vberr::InvalidCall: return QStringLiteral("Argument ou appel de procédure incorrect");
    case vberr::Overflow: return QStringLiteral("Dépassement de capacité");
    case vberr::OutOfMemory: return QStringLiteral("Mémoire insuffisante");
    case vberr::SubscriptOutOfRange: return QStringLiteral("L'indice n'appartient pas à la sélection");
    case vberr::TypeMismatch: return QStringLiteral("Type incompatible");
    case vberr::InternalError: return QStringLiteral("Erreur interne");
    case vberr::BadFileNameOrNumber: return QStringLiteral("Nom ou numéro de fichier incorrect");
    case vberr::FileNotFound: return QStringLiteral("Fichier introuvable");
    case vberr::FileAlreadyOpen: return QStringLiteral("Fichier déjà ouvert");
    case vberr::DeviceIo: return QStringLiteral("Erreur d'entrée/sortie sur le périphérique");
    case vberr::FileAlreadyExists: return QStringLiteral("Ce fichier existe déjà");
    case vberr::DiskFull: return QStringLiteral("Disque plein");
    case vberr::InputPastEnd: return QStringLiteral("Lecture au-delà de la fin du fichier");
    case vberr::TooManyFiles: return QStringLiteral("Trop de fichiers ouverts");
    case vberr::PermissionDenied: return QStringLiteral("Permission refusée");
    case vberr::PathFileAccess: return QStringLiteral("Erreur d'accès au chemin ou au fichier");
    case vberr::PathNotFound: return QStringLiteral("Chemin d'accès introuvable");
    case vberr::InvalidFileFormat: return QStringLiteral("Format de fichier incorrect");
    case vberr::InvalidPropertyValue: return QStringLiteral("Valeur de propriété incorrecte");
    case vberr::PrinterError: return QStringLiteral("Erreur d'imprimante");
    case vberr::IndexOutOfBounds: return QStringLiteral("Index hors limites");
    case vberr::JetNoCurrentRecord: return QStringLiteral("Aucun enregistrement en cours.");
    case vberr::JetDuplicateKey:
        return QStringLiteral("Les modifications n'ont pas été effectuées car elles créeraient des doublons "
                              "dans l'index, la clé primaire ou la relation.");
    case vberr::JetFileNotFound: return QStringLiteral("Fichier de base de données introuvable.");
    case vberr::JetTableNotFound: return QStringLiteral("Table ou requête introuvable.");
    case vberr::JetFieldExists: return QStringLiteral("Ce champ existe déjà dans la table.");
    case vberr::JetObjectExists: return QStringLiteral("Cet objet existe déjà.");
    case vberr::JetFileInUse: return QStringLiteral("Fichier déjà utilisé.");
    // Any number not listed gets this generic wording, JetGeneric (3000) included, since it has no
    // case of its own.
    default: return QStringLiteral("Erreur définie par l'application ou par l'objet");
    }
}

int vbErrorFromErrno(int err)
{
    // Several errno values share one number: EACCES, EPERM and EROFS all give 70, ENOSPC and
    // EDQUOT give 61. Any errno not listed is taken as a path or file access error, 75.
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
    // Example: ENOENT gives 53, then "Fichier introuvable", with the source as given (empty by
    // default).
    const int n = vbErrorFromErrno(err);
    return VbError(n, vbErrorDescription(n), source);
}

VbError toVbError(std::exception_ptr error)
{
    // Rethrowing is the only way to learn the type held by an exception_ptr. The catch order
    // matters: VbError and bad_alloc must come before std::exception, which would otherwise catch
    // them first.
    try {
        std::rethrow_exception(error);
    } catch (const VbError &e) {
        return e;
    } catch (const std::bad_alloc &) {
        return VbError(vberr::OutOfMemory, vbErrorDescription(vberr::OutOfMemory));
    } catch (const std::system_error &e) {
        // Only the generic and system categories carry an errno value. A system_error of any other
        // category falls through to 51.
        qWarning("%s", e.what());
        if (e.code().category() == std::generic_category() || e.code().category() == std::system_category())
            return vbErrorFromErrnoValue(e.code().value());
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
    } catch (...) {
    }
    // Reached by a system_error of another category, by any other std::exception, and by a thrown
    // value that is no exception at all.
    return VbError(vberr::InternalError, vbErrorDescription(vberr::InternalError));
}

} // namespace zelto
