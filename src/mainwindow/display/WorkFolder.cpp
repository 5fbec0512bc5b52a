/*
 * Places and protects the message display's work folder and writes files into it so that a later
 * Clear() wins over a late writer. base() picks the root from the environment, Path() creates the
 * root and its Tmp subfolder privately on every call, and File and FreeName build names inside it.
 * One mutex guards a shared generation counter: a writer reads Generation() before slow work, and
 * WriteIfCurrent() moves its .part file into place only if no Clear() has run since. Otherwise the
 * output is dropped.
 */
#include "mainwindow/display/WorkFolder.h"

#include "common/misc/OperationFichier.h"
#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace WorkFolder {

namespace {

QString base()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder is used only when it is set, absolute and an existing folder; otherwise
    // the cache folder is used, falling back to ~/.cache when XDG_CACHE_HOME is unset or relative.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/zelto/");
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/zelto/");
}

// One level, 0700, owned by the user and no link.
void makePrivate(const QString &folder)
{
    if (!zelto::paths::makePrivateFolder(folder)) {
        // EACCES maps to the permission-denied error; any other errno goes through the generic
        // errno conversion.
        if (errno == EACCES)
            throw zelto::VbError(zelto::vberr::PermissionDenied, zelto::vbErrorDescription(zelto::vberr::PermissionDenied),
                                 QStringLiteral("WorkFolder"));
        throw zelto::vbErrorFromErrnoValue(errno, QStringLiteral("WorkFolder"));
    }
}

// Clear() and the last step of WriteIfCurrent() never overlap.
std::mutex generationLock;
quint64 generation = 0;

} // namespace

QString Path()
{
    const QString root = base();
    // The root's parent, such as the cache folder, is made with default permissions; only the
    // zelto folder and Tmp go through makePrivate. chopped(1) drops the trailing '/'.
    QDir().mkpath(QFileInfo(root.chopped(1)).absolutePath());
    makePrivate(root.chopped(1));
    const QString tmp = root + QStringLiteral("Tmp");
    makePrivate(tmp);
    return tmp + QLatin1Char('/');
}

QString File(const QString &name)
{
    return Path() + OperationFichier::FitFileName(name);
}

QString FreeName(const QString &wanted, QSet<QString> &taken)
{
    QString name = OperationFichier::SafeFileName(wanted);
    if (name.isEmpty())
        name = QStringLiteral("_");
    // The name is read whole once (a name of megabytes, an enclosed message's subject);
    // only namesakes are read again.
    QString candidate = OperationFichier::FitFileName(name);
    // Namesakes compare in lower case, so "A.pdf" after "a.pdf" becomes "A (2).pdf".
    if (taken.contains(candidate.toLower())) {
        const QFileInfo info(name);
        const QString base = info.completeBaseName();
        const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
        // Each numbered candidate is cut to fit again before it is checked, and numbering goes on
        // until a lowered name is free.
        for (int n = 2; taken.contains(candidate.toLower()); ++n)
            candidate = OperationFichier::FitFileName(QStringLiteral("%1 (%2)%3").arg(base, QString::number(n), suffix));
    }
    taken.insert(candidate.toLower());
    return candidate;
}

void Clear()
{
    const std::lock_guard locked(generationLock);
    // Bumped before anything else, even when the folder is missing, so any write that started
    // before this call is discarded.
    ++generation;
    const QString folder = base() + QStringLiteral("Tmp");
    const QDir dir(folder);
    // A link at the Tmp path is left alone rather than followed.
    if (!dir.exists() || QFileInfo(folder).isSymLink())
        return;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir.filePath(name));
    // Folders stay (the archive client keeps its own below), except one standing at a name
    // of the display's own pages, which are always made anew.
    for (const char *page : {"Temp.html", "Temp.rtf", "Tmp.htm"})
        if (QFileInfo(dir.filePath(QLatin1String(page))).isDir())
            zelto::paths::removeEntry(dir.filePath(QLatin1String(page)));
}

quint64 Generation()
{
    const std::lock_guard locked(generationLock);
    return generation;
}

int WriteIfCurrent(quint64 written, const QString &path, const QByteArray &bytes)
{
    const QString part = path + QStringLiteral(".part");
    // The bytes go to a .part file first, so the final name only ever appears through the rename.
    if (!zelto::paths::writeWorkFile(part, bytes))
        return errno ? errno : EIO;
    // The lock is taken only after the slow write, so Clear() waits at most for the check and the
    // rename.
    const std::lock_guard locked(generationLock);
    if (written != generation) {
        QFile::remove(part);
        // A stale write returns 0, like success, after its .part file is removed.
        return 0;
    }
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        QFile::remove(part);
        return error;
    }
    return 0;
}

} // namespace WorkFolder
