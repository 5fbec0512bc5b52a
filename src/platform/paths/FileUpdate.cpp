#include "platform/paths/FileUpdate.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelto::paths {

UpdateResult updateLocked(const QString &path, bool create, int createMode, const std::function<bool()> &update)
{
    const QByteArray native = QFile::encodeName(path);
    for (;;) {
        int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
        if (create)
            flags |= O_CREAT;
        const int fd = ::open(native.constData(), flags, createMode);
        if (fd < 0)
            return errno == ENOENT && !create ? UpdateResult::Missing : UpdateResult::Failed;
        // A pipe or a device planted at the name is refused, never waited on.
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return UpdateResult::Failed;
        }
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd);
            return UpdateResult::Failed;
        }
        // The file may have been replaced or removed while we waited: the lock then
        // belongs to a stale inode, so start again on the current one.
        struct stat held {}, current {};
        if (::fstat(fd, &held) != 0 || ::stat(native.constData(), &current) != 0
            || held.st_dev != current.st_dev || held.st_ino != current.st_ino) {
            ::close(fd);
            continue;
        }
        const bool ok = update();
        ::close(fd);
        return ok ? UpdateResult::Done : UpdateResult::Failed;
    }
}

bool replaceFile(const QString &path, const QByteArray &data, std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (permissions && !file.setPermissions(*permissions)) {
        file.cancelWriting();
        return false;
    }
    // Flushed here: a write that fails on its way to the disk (full disk) must keep the
    // original, not replace it with what little was written.
    if (file.write(data) != data.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool makePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (path.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EACCES;
        return false;
    }
    return (st.st_mode & 0077) == 0 || ::chmod(path.constData(), 0700) == 0;
}

int openRegular(const QString &path, int flags, int mode)
{
    const QByteArray native = QFile::encodeName(path);
    // Without O_NONBLOCK a pipe would hold the open until someone opens its other end.
    const int fd = ::open(native.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0)
        return -1; // a pipe opened for writing with no reader: ENXIO already
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        ::close(fd);
        errno = error;
        return -1;
    }
    // A regular file never blocks; the flag goes so that later reads and writes are plain.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

bool readRegular(const QString &path, QByteArray &data, qint64 most)
{
    data.clear();
    const int fd = openRegular(path, O_RDONLY);
    if (fd < 0)
        return false;
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        errno = EIO;
        return false;
    }
    data = most >= 0 ? f.read(most) : f.readAll();
    if (f.error() != QFileDevice::NoError) {
        data.clear();
        errno = EIO;
        return false;
    }
    return true;
}

bool removeEntry(const QString &path)
{
    const std::filesystem::path native(QFile::encodeName(path).toStdString());
    std::error_code ec;
    // remove_all takes a link itself away, never what it names.
    std::filesystem::remove_all(native, ec);
    return std::filesystem::symlink_status(native, ec).type() == std::filesystem::file_type::not_found;
}

bool writeWorkFile(const QString &path, const QByteArray &data, int mode)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode) && !removeEntry(path)) {
        errno = EACCES;
        return false;
    }
    return writeFileNoFollow(path, data, mode);
}

FolderShare folderShare(const QString &folder)
{
    struct stat st {};
    const QByteArray path = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    const bool groupUses = (st.st_mode & S_IRWXG) == S_IRWXG;
    const bool othersWrite = (st.st_mode & S_IWOTH) != 0;
    if (!groupUses || othersWrite)
        return {};
    return {true, unsigned(st.st_gid)};
}

bool applyShare(int fd, const FolderShare &share)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if (share.withGroup && st.st_gid != gid_t(share.group))
        (void)::fchown(fd, uid_t(-1), gid_t(share.group)); // refused to a user outside the group
    const mode_t mode = S_ISDIR(st.st_mode) ? (share.withGroup ? 02770 : 0700) : mode_t(share.fileMode());
    return ::fchmod(fd, mode) == 0;
}

bool makeFolder(const QString &folder)
{
    QString path = folder;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return false;
    const FolderShare share = folderShare(QFileInfo(path).path());
    // Made for the owner alone whatever the umask; a shared parent's group is given next.
    if (::mkdir(native.constData(), 0700) != 0)
        return errno == EEXIST && QFileInfo(path).isDir();
    if (share.withGroup) {
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            applyShare(fd, share);
            ::close(fd);
        }
    }
    return true;
}

bool writeAll(int fd, QByteArrayView data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        done += n;
    }
    return true;
}

bool writeFileNoFollow(const QString &path, const QByteArray &data, int mode, bool *opened)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = openRegular(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (opened)
        *opened = fd >= 0;
    if (fd < 0)
        return false;
    int error = writeAll(fd, data) ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        // A cut file must not pass for the whole one.
        ::unlink(native.constData());
        errno = error;
        return false;
    }
    return true;
}

} // namespace zelto::paths
