#include "mainwindow/display/WorkFolder.h"

#include "platform/error/VbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace WorkFolder {

namespace {

QString base()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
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
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw zelto::vbErrorFromErrnoValue(errno, QStringLiteral("WorkFolder"));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        throw zelto::vbErrorFromErrnoValue(errno, QStringLiteral("WorkFolder"));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw zelto::VbError(zelto::vberr::PermissionDenied, zelto::vbErrorDescription(zelto::vberr::PermissionDenied),
                             QStringLiteral("WorkFolder"));
    if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        throw zelto::vbErrorFromErrnoValue(errno, QStringLiteral("WorkFolder"));
}

} // namespace

QString Path()
{
    const QString root = base();
    QDir().mkpath(QFileInfo(root.chopped(1)).absolutePath());
    makePrivate(root.chopped(1));
    const QString tmp = root + QStringLiteral("Tmp");
    makePrivate(tmp);
    return tmp + QLatin1Char('/');
}

QString File(const QString &name)
{
    return Path() + name;
}

void Clear()
{
    const QString folder = base() + QStringLiteral("Tmp");
    const QDir dir(folder);
    if (!dir.exists() || QFileInfo(folder).isSymLink())
        return;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir.filePath(name));
}

} // namespace WorkFolder
