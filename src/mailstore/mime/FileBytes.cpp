/*
 * Whole-file reads and writes that report failures as the suite's error numbers.
 * writeWholeFileNumber refuses a bad last path component before anything touches the disk, then
 * hands the bytes to writeFileNoFollow and turns its errno into a number. writeWholeFile throws
 * that number. readWholeFile reads through POSIX calls in 64 KiB chunks until end of file.
 */
#include "mailstore/mime/FileBytes.h"

#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name the suite refuses everywhere: empty, or holding a character Windows refuses.
bool refusedName(const QString &path)
{
    // Only the part after the last "/" is checked, so a path ending in "/" gives an empty name and
    // is refused.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (name.isEmpty())
        return true;
    for (QChar c : name) {
        // Control characters below 32 count as refused, as well as the listed punctuation.
        if (c.unicode() < 32 || QStringLiteral("\\:*?\"<>|").contains(c))
            return true;
    }
    return false;
}

} // namespace

int mime_files::writeWholeFileNumber(const QString &fileName, const QByteArray &bytes)
{
    if (refusedName(fileName))
        return zelto::vberr::BadFileNameOrNumber;
    if (!zelto::paths::writeFileNoFollow(fileName, bytes))
        return zelto::vbErrorFromErrno(errno);
    return 0;
}

void mime_files::writeWholeFile(const QString &fileName, const QByteArray &bytes, const QString &source)
{
    const int number = writeWholeFileNumber(fileName, bytes);
    if (number != 0)
        throw zelto::VbError(number, zelto::vbErrorDescription(number), source);
}

QByteArray mime_files::readWholeFile(const QString &fileName, const QString &source)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw zelto::vbErrorFromErrnoValue(errno, source);
    QByteArray out;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved before close(), which may overwrite it.
            const int err = errno;
            ::close(fd);
            throw zelto::vbErrorFromErrnoValue(err, source);
        }
        if (n == 0)
            break;
        out.append(chunk, n);
    }
    ::close(fd);
    return out;
}
