#include "platform/db/FileLock.h"

#include "platform/db/JetError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zelto::db {
namespace {

const QString kSource = QStringLiteral("zelto::db::FileLock");
constexpr int kReplacedRetries = 5;

struct Entry {
    std::vector<int> fds;
    int users = 0;
};

struct Registry {
    std::mutex mutex;
    std::map<FileKey, Entry> shared;
    std::set<FileKey> exclusive;
    std::chrono::milliseconds wait{10000};
};

Registry &registry()
{
    static Registry r;
    return r;
}

FileKey keyOf(const struct stat &st) { return FileKey{st.st_dev, st.st_ino}; }

VbError missingOrErrno(int err)
{
    if (err == ENOENT)
        return jetOutcome(vberr::JetFileNotFound, kSource);
    return vbErrorFromErrnoValue(err, kSource);
}

// lstat() of the path, raising the suite's error when it fails or names a link (never
// followed, even to a base this process already holds).
FileKey statPath(const QByteArray &native)
{
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        throw missingOrErrno(errno);
    if (S_ISLNK(st.st_mode))
        throw vbErrorFromErrnoValue(ELOOP, kSource);
    return keyOf(st);
}

int openForLock(const QByteArray &native, FileKey *key)
{
    // A base is a regular file of its own: a link planted at its name is not followed, and
    // a pipe there is refused at once instead of holding the start.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        throw missingOrErrno(errno);
    struct stat st {};
    const int statError = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (statError != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw vbErrorFromErrnoValue(statError != 0 ? statError : S_ISDIR(st.st_mode) ? EISDIR : ENXIO, kSource);
    }
    *key = keyOf(st);
    return fd;
}

// One more user of a file this process holds shared; a descriptor of it (when given) is
// kept with the others until the last user goes.
void addSharedUser(Registry &r, const FileKey &key, int fd)
{
    Entry &e = r.shared[key];
    if (fd >= 0)
        e.fds.push_back(fd);
    ++e.users;
}

bool pathStillNames(const QByteArray &native, const FileKey &key)
{
    struct stat st {};
    return ::lstat(native.constData(), &st) == 0 && keyOf(st) == key;
}

} // namespace

SharedLock SharedLock::acquire(const QString &path)
{
    Registry &r = registry();
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < kReplacedRetries; ++attempt) {
        FileKey key = statPath(native);
        {
            std::lock_guard g(r.mutex);
            if (r.exclusive.count(key))
                throw jetOutcome(vberr::JetFileInUse, kSource);
            if (r.shared.count(key)) {
                addSharedUser(r, key, -1);
                return SharedLock(key);
            }
        }
        const int fd = openForLock(native, &key);
        std::chrono::milliseconds wait;
        {
            std::lock_guard g(r.mutex);
            wait = r.wait;
            if (r.shared.count(key)) {
                // The path was switched to a file we already hold between stat and open;
                // keep the descriptor with the others rather than closing it.
                addSharedUser(r, key, fd);
                return SharedLock(key);
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + wait;
        bool locked = false;
        for (;;) {
            if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!locked) {
            ::close(fd);
            throw jetOutcome(vberr::JetFileInUse, kSource);
        }
        if (!pathStillNames(native, key)) {
            // Replaced by a compaction while we waited: lock the new file.
            ::close(fd);
            continue;
        }
        std::lock_guard g(r.mutex);
        addSharedUser(r, key, fd);
        return SharedLock(key);
    }
    throw jetOutcome(vberr::JetFileInUse, kSource);
}

void SharedLock::release()
{
    if (!held_)
        return;
    held_ = false;
    Registry &r = registry();
    std::lock_guard g(r.mutex);
    auto it = r.shared.find(key_);
    if (it == r.shared.end())
        return;
    if (--it->second.users > 0)
        return;
    for (int fd : it->second.fds)
        ::close(fd);
    r.shared.erase(it);
}

SharedLock::~SharedLock() { release(); }

SharedLock::SharedLock(SharedLock &&other) noexcept : key_(other.key_), held_(other.held_) { other.held_ = false; }

SharedLock &SharedLock::operator=(SharedLock &&other) noexcept
{
    if (this != &other) {
        release();
        key_ = other.key_;
        held_ = other.held_;
        other.held_ = false;
    }
    return *this;
}

ExclusiveLock ExclusiveLock::acquire(const QString &path)
{
    Registry &r = registry();
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < kReplacedRetries; ++attempt) {
        FileKey key = statPath(native);
        {
            std::lock_guard g(r.mutex);
            // Our own connection holds it: opening another descriptor and closing it
            // again would drop that connection's SQLite locks, so refuse at once.
            if (r.shared.count(key) || r.exclusive.count(key))
                throw jetOutcome(vberr::JetFileInUse, kSource);
        }
        const int fd = openForLock(native, &key);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            throw jetOutcome(vberr::JetFileInUse, kSource);
        }
        if (!pathStillNames(native, key)) {
            ::close(fd);
            continue;
        }
        std::lock_guard g(r.mutex);
        r.exclusive.insert(key);
        ExclusiveLock l;
        l.key_ = key;
        l.fd_ = fd;
        return l;
    }
    throw jetOutcome(vberr::JetFileInUse, kSource);
}

void ExclusiveLock::release()
{
    if (fd_ < 0)
        return;
    Registry &r = registry();
    {
        std::lock_guard g(r.mutex);
        r.exclusive.erase(key_);
    }
    ::close(fd_);
    fd_ = -1;
}

ExclusiveLock::~ExclusiveLock() { release(); }

ExclusiveLock::ExclusiveLock(ExclusiveLock &&other) noexcept : key_(other.key_), fd_(other.fd_) { other.fd_ = -1; }

ExclusiveLock &ExclusiveLock::operator=(ExclusiveLock &&other) noexcept
{
    if (this != &other) {
        release();
        key_ = other.key_;
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool isOpenInProcess(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    Registry &r = registry();
    std::lock_guard g(r.mutex);
    return r.shared.count(keyOf(st)) > 0;
}

void setLockWait(std::chrono::milliseconds wait)
{
    Registry &r = registry();
    std::lock_guard g(r.mutex);
    r.wait = wait;
}

} // namespace zelto::db
