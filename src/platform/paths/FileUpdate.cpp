#include "platform/paths/FileUpdate.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelto::paths {

UpdateResult updateLocked(const QString &path, bool create, int createMode, const std::function<bool()> &update)
{
    const QByteArray native = QFile::encodeName(path);
    for (;;) {
        int flags = O_RDONLY | O_CLOEXEC;
        if (create)
            flags |= O_CREAT;
        const int fd = ::open(native.constData(), flags, createMode);
        if (fd < 0)
            return errno == ENOENT && !create ? UpdateResult::Missing : UpdateResult::Failed;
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

} // namespace zelto::paths
