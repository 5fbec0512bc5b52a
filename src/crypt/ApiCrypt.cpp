/*
 * Decrypts ApiCrypt messages and attachments through a shared library loaded at run time from the
 * configured Apicrypt folder. Each decryption writes its input as ANSI bytes into the folder's
 * private Tmp work folder and calls one library entry point. Decrypted text is read back, and both
 * input and output files are deleted. Decrypted attachments stay in Tmp/PJ until
 * TakeDecryptedAttachment reads and deletes them one by one. Failures are caught and their reasons
 * kept in one file-wide text, which LastError, FailureCause and ShowDecryptionFailure report.
 */
#include "crypt/ApiCrypt.h"
#include "crypt/ApiCryptWork.h"

#include "common/misc/OperationFichier.h"
#include "common/misc/Wait.h"
#include "crypt/frmEncryption.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ApiCrypt {

namespace work {

// Fails for an unconfigured folder; otherwise it adds a trailing slash in place, so "/opt/api"
// becomes "/opt/api/" and callers can append names directly.
bool settleFolder(QString &folder)
{
    if (zelto::paths::isNotConfigured(folder))
        return false;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return true;
}

// The old file is removed first because NewOnly refuses an existing file, and the owner-only
// permissions apply only to a newly created file; a short write or a failed flush throws DeviceIo.
void writeFresh(const QString &path, const QByteArray &bytes)
{
    const QString source = QStringLiteral("ApiCrypt");
    QFile::remove(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw zelto::VbError(zelto::vberr::PathFileAccess, QStringLiteral("Impossible d'écrire le fichier ") + path, source);
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw zelto::VbError(zelto::vberr::DeviceIo, QStringLiteral("Impossible d'écrire le fichier ") + path, source);
}

} // namespace work

namespace {

// Error numbers thrown as VbError by LoadDllApi: the first for a missing or unloadable library,
// the second for a missing entry point.
constexpr int ErrDllLoad = 48;
constexpr int ErrDllEntryPoint = 453;

// Reason for the last failure, shared by every operation here: startWork clears it, failures and
// RecordFailure set it, and LastError, FailureCause and ShowDecryptionFailure read it.
QString lastError;

using zelto::paths::makePrivateFolder;
using work::pathBytes;
using work::settleFolder;
using work::writeFresh;

// The private work folder "<folder>Tmp" of one decryption, made; empty, with the reason
// in lastError, when the Apicrypt folder is not configured.
QString startWork(QString &folder)
{
    lastError.clear();
    if (!settleFolder(folder)) {
        lastError = QStringLiteral("Dossier Apicrypt non configuré");
        return {};
    }
    const QString tmp = folder + QStringLiteral("Tmp");
    makePrivateFolder(tmp);
    return tmp;
}

// Hourglass and, when asked, the progress window for the length of one operation.
class Busy {
public:
    // The wait cursor is set only when a GUI application exists, and cursor_ records this so that
    // the destructor restores only a cursor it set.
    explicit Busy(bool showProgress)
        : progress_(showProgress)
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            cursor_ = true;
        }
        if (progress_) {
            frmEncryption &w = frmEncryption::instance();
            w.Progress->hide();
            w.Label1->setText(QStringLiteral("Décryptage ApiCrypt en cours..."));
            w.showNoWait();
            Wait::PumpEvents(1);
        }
    }
    ~Busy()
    {
        if (progress_) {
            frmEncryption::Unload();
            Wait::PumpEvents(20);
        }
        if (cursor_)
            QGuiApplication::restoreOverrideCursor();
    }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

private:
    bool progress_;
    bool cursor_ = false;
};

// Cache of the one loaded library: its path, its dlopen handle and its resolved entry points; a
// null handle means no library is loaded.
struct Loaded {
    QString path;
    void *handle = nullptr;
    Library library;
};

Loaded &loaded()
{
    static Loaded l;
    return l;
}

// Looks up one exported symbol into the function pointer and throws the entry-point error when it
// is missing; closing the handle is left to the caller.
template <typename Fn>
void resolve(void *handle, const char *name, Fn &fn, const QString &path)
{
    fn = reinterpret_cast<Fn>(::dlsym(handle, name));
    if (!fn) {
        throw zelto::VbError(ErrDllEntryPoint,
                             QStringLiteral("Point d'entrée %1 absent de la bibliothèque Apicrypt %2")
                                 .arg(QLatin1String(name), path),
                             QStringLiteral("ApiCrypt"));
    }
}

} // namespace

// Returns the cached entry points when the same library path is already open; a different folder
// closes the old library and resets the cache first, so at most one library is loaded at a time.
const Library &LoadDllApi(const QString &folder)
{
    const QString path = folder + QLatin1String(LibraryFileName);
    Loaded &l = loaded();
    if (l.handle && l.path == path)
        return l.library;
    if (l.handle) {
        ::dlclose(l.handle);
        l = Loaded{};
    }
    if (!QFileInfo(path).isFile()) {
        throw zelto::VbError(ErrDllLoad, QStringLiteral("Bibliothèque Apicrypt introuvable : ") + path,
                             QStringLiteral("ApiCrypt"));
    }
    // RTLD_NOW resolves every symbol at load, so unresolved dependencies fail here instead of at
    // the first call, and RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void *handle = ::dlopen(pathBytes(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        throw zelto::VbError(ErrDllLoad,
                             QStringLiteral("Bibliothèque Apicrypt impossible à charger : ") + path + QStringLiteral(" (")
                                 + QString::fromLocal8Bit(::dlerror()) + QLatin1Char(')'),
                             QStringLiteral("ApiCrypt"));
    }
    Library lib;
    // When any lookup fails, the handle is closed before rethrowing, and the cache, already reset,
    // is never left holding a partly resolved library.
    try {
        resolve(handle, "APICdecrypter3", lib.APICdecrypter3, path);
        resolve(handle, "APIDecrypterPJ", lib.APIDecrypterPJ, path);
        resolve(handle, "APICcrypter3", lib.APICcrypter3, path);
        resolve(handle, "APICrypterPieceJointe2", lib.APICrypterPieceJointe2, path);
    } catch (...) {
        ::dlclose(handle);
        throw;
    }
    l.path = path;
    l.handle = handle;
    l.library = lib;
    return l.library;
}

// Normalizes folder in place, then requires the files apib and dapibPJ, found case-insensitively,
// and a key file under clefs named after the identifier.
bool CheckApicryptInstall(QString &folder, const QString &identifier, bool silent)
{
    bool ok = settleFolder(folder);
    if (ok) {
        using zelto::paths::findCaseInsensitive;
        ok = OperationFichier::IsFilePresent(findCaseInsensitive(folder, QStringLiteral("apib")))
             && OperationFichier::IsFilePresent(findCaseInsensitive(folder, QStringLiteral("dapibPJ")));
    }
    if (ok) {
        // clefs/<identifier>.*, the identifier taken literally (no wildcards).
        ok = false;
        const QString keys = zelto::paths::findCaseInsensitive(folder, QStringLiteral("clefs"));
        const QString prefix = identifier + QLatin1Char('.');
        // With identifier "abc", "ABC.pub" and a file named exactly "abc" match, but "abcd.pub"
        // does not; an empty identifier never matches.
        if (!identifier.isEmpty()) {
            QDirIterator it(keys, QDir::Files | QDir::Hidden);
            while (!ok && it.hasNext()) {
                it.next();
                const QString name = it.fileName();
                ok = name.startsWith(prefix, Qt::CaseInsensitive)
                     || name.compare(identifier, Qt::CaseInsensitive) == 0;
            }
        }
    }
    // The message is shown only when silent is false; the result is returned in either case.
    if (!ok && !silent) {
        zelto::dialogs::msgBox(QStringLiteral("La fonction Apicrypt ne semble pas correctement installée\r\n"
                                              "dans le répertoire : ")
                                   + folder + QStringLiteral("\r\nVeuillez vérifier."),
                               zelto::dialogs::vbCritical, QStringLiteral("Erreur ApiCrypt"));
    }
    return ok;
}

// Busy is created first so that the cursor and window last for the whole call, early returns
// included. On any VbError, the reason goes to lastError and an empty text is returned.
QString DecryptApicryptText(const QString &text, QString &folder, bool showProgress)
{
    Busy busy(showProgress);
    const QString tmp = startWork(folder);
    if (tmp.isEmpty())
        return {};
    const QString input = tmp + QStringLiteral("/Apicrypt");
    const QString output = tmp + QStringLiteral("/Apicrypt.txt");
    // A leftover output from an earlier run is removed, so that the read after the library call
    // cannot return an old decryption.
    QFile::remove(output);
    QString result;
    try {
        writeFresh(input, zelto::toAnsi(text));
        const Library &lib = LoadDllApi(folder);
        lib.APICdecrypter3(pathBytes(input).constData(), pathBytes(output).constData(),
                           pathBytes(folder).constData(), 0);
        // A failed read is taken to mean that the library wrote nothing, and it is reported with
        // its own reason under FileNotFound.
        try {
            result = OperationFichier::ReadWholeFile(output);
        } catch (const zelto::VbError &) {
            throw zelto::VbError(zelto::vberr::FileNotFound,
                                 QStringLiteral("La bibliothèque Apicrypt n'a écrit aucun texte décrypté"),
                                 QStringLiteral("ApiCrypt"));
        }
    } catch (const zelto::VbError &e) {
        lastError = e.description();
        result.clear();
    }
    // The decrypted text is read: it does not stay on disk.
    QFile::remove(output);
    QFile::remove(input);
    return result;
}

// Returns the names of the files the library wrote into Tmp/PJ/, joined by '|', as in
// "a.pdf|b.jpg". On failure it returns an empty text and puts the reason in lastError. The files
// stay on disk for TakeDecryptedAttachment.
QString DecryptApicryptAttachments(const QString &data, QString &folder, bool showProgress)
{
    Busy busy(showProgress);
    const QString tmp = startWork(folder);
    if (tmp.isEmpty())
        return {};
    const QString pj = tmp + QStringLiteral("/PJ/");
    const QString input = tmp + QStringLiteral("/Apicrypt.txt.apz");
    QFile::remove(tmp + QStringLiteral("/Apicrypt.txt"));
    makePrivateFolder(tmp + QStringLiteral("/PJ"));
    // Earlier attachments in PJ are passed to KillFiles so that the listing below names only this
    // call's files.
    OperationFichier::KillFiles(pj + QStringLiteral("*"));

    QStringList names;
    try {
        writeFresh(input, zelto::toAnsi(data));
        const Library &lib = LoadDllApi(folder);
        lib.APIDecrypterPJ(pathBytes(input).constData(), pathBytes(pj).constData(), pathBytes(folder).constData(),
                           0);
        // Symbolic links are left out of the names, in line with TakeDecryptedAttachment, which
        // refuses them.
        QDirIterator it(pj, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        while (it.hasNext()) {
            it.next();
            names << it.fileName();
        }
    } catch (const zelto::VbError &e) {
        lastError = e.description();
        names.clear();
    }
    QFile::remove(input);
    return names.join(QLatin1Char('|'));
}

// Reads one attachment left by DecryptApicryptAttachments and deletes it, so each file can be
// taken only once. Returns nullopt for an unconfigured folder, an invalid name, a missing file, a
// symbolic link or a file that cannot be opened.
std::optional<QByteArray> TakeDecryptedAttachment(const QString &folder, const QString &name)
{
    if (zelto::paths::isNotConfigured(folder) || !zelto::paths::isValidFileName(name))
        return std::nullopt;
    // folder is const here, so the trailing slash is added to a copy instead of through
    // settleFolder.
    QString f = folder;
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    const QString path = f + QStringLiteral("Tmp/PJ/") + name;
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    file.close();
    QFile::remove(path);
    return bytes;
}

QString LastError()
{
    return lastError;
}

// Lets callers store a reason of their own, which later FailureCause and ShowDecryptionFailure
// calls report until the next startWork clears it.
void RecordFailure(const QString &reason)
{
    lastError = reason;
}

// Gives "Cause : " followed by the reason, or an empty text when no reason is recorded.
QString FailureCause()
{
    return lastError.isEmpty() ? QString() : QStringLiteral("Cause : ") + lastError;
}

// The text depends on whether the message or its attachments failed, adds the cause only when a
// reason is recorded, and ends with advice to check the installation and the correspondent's key.
void ShowDecryptionFailure(bool attachments, QWidget *parent)
{
    QString text = attachments ? QStringLiteral("Les pièces jointes ApiCrypt de ce message n'ont pas pu être décryptées.")
                               : QStringLiteral("Le message ApiCrypt n'a pas pu être décrypté : il reste affiché tel "
                                                "qu'il a été reçu.");
    if (!lastError.isEmpty())
        text += QStringLiteral("\r\n\r\n") + FailureCause();
    text += QStringLiteral("\r\n\r\nVérifiez l'installation d'ApiCrypt et la clef de ce correspondant.");
    zelto::dialogs::msgBox(text, zelto::dialogs::vbExclamation, QStringLiteral("Erreur ApiCrypt"), parent);
}

} // namespace ApiCrypt
