#pragma once
// Whole-file locks that tell the suite's programs that a database is in use.
//
// Contract (every program of the suite):
//  - A database is open only while a SharedLock on its file is held (Database does this).
//    Within one process the connections to one file share one lock descriptor, which is
//    closed only after the last of them is closed: closing another descriptor of the file
//    would drop SQLite's own locks on it.
//  - Compaction and restore replace the file; they hold an ExclusiveLock, which is refused
//    (Jet's "file already in use", 3045) while any program, this one included, has the
//    file open. Callers therefore close their own connections first.
//  - A shared lock waits (bounded, see setLockWait) while an exclusive one is held, then
//    checks that the path still names the file it locked: a replaced file is locked anew.
// flock() locks belong to the open file description, so two descriptors opened separately
// conflict even inside one process.
#include <QString>

#include <chrono>
#include <sys/types.h>

namespace zelto::db {

struct FileKey {
    dev_t dev = 0;
    ino_t ino = 0;
    auto operator<=>(const FileKey &) const = default;
};

class SharedLock {
public:
    SharedLock() = default;
    // Throws VbError: 3024 when the file is missing, 3045 when it stays exclusively locked.
    static SharedLock acquire(const QString &path);
    ~SharedLock();
    SharedLock(SharedLock &&other) noexcept;
    SharedLock &operator=(SharedLock &&other) noexcept;
    SharedLock(const SharedLock &) = delete;
    SharedLock &operator=(const SharedLock &) = delete;

    bool isHeld() const { return held_; }
    void release();

private:
    explicit SharedLock(const FileKey &key) : key_(key), held_(true) {}

    FileKey key_;
    bool held_ = false;
};

class ExclusiveLock {
public:
    ExclusiveLock() = default;
    // Never waits. Throws VbError: 3024 when the file is missing, 3045 when any program
    // (this one included) has it open or locked.
    static ExclusiveLock acquire(const QString &path);
    ~ExclusiveLock();
    ExclusiveLock(ExclusiveLock &&other) noexcept;
    ExclusiveLock &operator=(ExclusiveLock &&other) noexcept;
    ExclusiveLock(const ExclusiveLock &) = delete;
    ExclusiveLock &operator=(const ExclusiveLock &) = delete;

    bool isHeld() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void release();

private:
    FileKey key_;
    int fd_ = -1;
};

// True while this process has the file open through this layer.
bool isOpenInProcess(const QString &path);

// How long a shared lock waits for a compaction or restore to finish (default 10 s).
void setLockWait(std::chrono::milliseconds wait);

} // namespace zelto::db
