#include "platform/db/Compact.h"

#include "platform/db/FileLock.h"
#include "platform/db/JetError.h"
#include "platform/db/JetText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelto::db {
namespace {

const QString kSource = QStringLiteral("zelto::db::compactInPlace");

void syncPath(const QByteArray &native, int flags)
{
    const int fd = ::open(native.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        throw vbErrorFromErrnoValue(errno, kSource);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        throw vbErrorFromErrnoValue(err, kSource);
}

VbError sqliteFailure(sqlite3 *db, int rc)
{
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    return jetError(code, message, kSource);
}

// Writes the copy back to disk while it is made: without it a copy of hundreds of megabytes
// sits in the page cache and the final flush takes longer than the copy itself, so that
// the bytes written say nothing of the time left. `onDisk` tells how far the copy is on disk.
class WriteBack {
public:
    WriteBack(int fd, std::atomic<qint64> *onDisk) : fd_(fd), onDisk_(onDisk), worker_([this] { run(); }) {}
    ~WriteBack()
    {
        {
            const std::lock_guard<std::mutex> locked(lock_);
            stop_ = true;
        }
        wake_.notify_one();
        worker_.join();
    }
    WriteBack(const WriteBack &) = delete;
    WriteBack &operator=(const WriteBack &) = delete;

private:
    void run()
    {
        std::unique_lock<std::mutex> locked(lock_);
        while (!stop_) {
            locked.unlock();
            struct stat st {};
            if (::fstat(fd_, &st) == 0 && st.st_size > 0 &&
                ::sync_file_range(fd_, 0, st.st_size,
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0 &&
                onDisk_)
                onDisk_->store(st.st_size);
            locked.lock();
            wake_.wait_for(locked, std::chrono::milliseconds(25), [this] { return stop_; });
        }
    }

    const int fd_;
    std::atomic<qint64> *const onDisk_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread worker_; // last: starts once the rest is set
};

// SQLite's machine tells every this many of its steps.
constexpr int StepsPerCall = 1000;

// What the progress handler counts into, on the copying thread.
struct Counting {
    sqlite3 *db = nullptr;
    qint64 pageSize = 0;
    CompactCounters *counters = nullptr;
};

int countProgress(void *context)
{
    const auto *counting = static_cast<const Counting *>(context);
    counting->counters->steps += StepsPerCall;
    // The pages read from the files (the copy's own are written, hardly ever read back).
    int pages = 0, highest = 0;
    if (sqlite3_db_status(counting->db, SQLITE_DBSTATUS_CACHE_MISS, &pages, &highest, 0) == SQLITE_OK)
        counting->counters->read = qint64(pages) * counting->pageSize;
    return 0;
}

// VACUUM INTO with the collation of our schemas installed, so that indexes rebuild.
void vacuumInto(const QByteArray &source, const QByteArray &target, int openFlags = SQLITE_OPEN_READWRITE,
                CompactCounters *counters = nullptr)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(source.constData(), &db, openFlags, nullptr);
    if (rc != SQLITE_OK) {
        VbError e = sqliteFailure(db, rc);
        sqlite3_close(db);
        throw e;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    rc = registerJetText(db);
    Counting counting{db, 0, counters};
    if (rc == SQLITE_OK && counters) {
        sqlite3_stmt *size = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &size, nullptr) == SQLITE_OK && sqlite3_step(size) == SQLITE_ROW)
            counting.pageSize = sqlite3_column_int64(size, 0);
        sqlite3_finalize(size);
        sqlite3_progress_handler(db, StepsPerCall, countProgress, &counting);
        counters->thread = int(::gettid());
    }
    sqlite3_stmt *stmt = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_text(stmt, 1, target.constData(), int(target.size()), SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        VbError e = sqliteFailure(db, rc);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        throw e;
    }
    sqlite3_finalize(stmt);
    rc = sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw jetError(rc, QString::fromUtf8(sqlite3_errstr(rc)), kSource);
}

// Writes a copy of `source` into `temp` (beside `path`), with the permissions of the file
// held by `lock`, and renames it over `path`. The caller holds the exclusive lock of `path`.
void replaceLocked(const ExclusiveLock &lock, const QString &path, const QString &source, const QString &tempPath,
                   int openFlags, CompactCounters *counters = nullptr)
{
    std::atomic<qint64> *onDisk = counters ? &counters->onDisk : nullptr;
    const QByteArray original = QFile::encodeName(path);
    const QByteArray temp = QFile::encodeName(tempPath);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());

    const QByteArray journal = temp + "-journal";
    for (const QByteArray &stale : {temp, journal})
        if (::unlink(stale.constData()) != 0 && errno != ENOENT)
            throw vbErrorFromErrnoValue(errno, kSource);

    try {
        // Made here, empty and for the owner alone, so that no byte of the copy is ever
        // readable by others; VACUUM INTO fills an empty file and keeps its mode, and its
        // journal takes the same.
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            throw vbErrorFromErrnoValue(errno, kSource);
        try {
            const WriteBack writeBack(fd, onDisk);
            vacuumInto(QFile::encodeName(source), temp, openFlags, counters);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        struct stat st {};
        if (::fstat(lock.fd(), &st) != 0 || ::chmod(temp.constData(), st.st_mode & 07777) != 0)
            throw vbErrorFromErrnoValue(errno, kSource);
        syncPath(temp, O_RDONLY);
        if (onDisk && ::stat(temp.constData(), &st) == 0)
            onDisk->store(st.st_size);
        if (::rename(temp.constData(), original.constData()) != 0)
            throw vbErrorFromErrnoValue(errno, kSource);
    } catch (...) {
        ::unlink(temp.constData());
        ::unlink(journal.constData());
        throw;
    }
    // The new file is in place; a failing folder flush only weakens durability.
    try {
        syncPath(folder, O_RDONLY | O_DIRECTORY);
    } catch (const VbError &) {
    }
}

} // namespace

CopyTimes copyTimes(const CompactCounters &counters)
{
    CopyTimes times;
    const int thread = counters.thread.load();
    if (thread <= 0)
        return times;
    QFile stats(QStringLiteral("/proc/self/task/%1/schedstat").arg(thread));
    if (!stats.open(QIODevice::ReadOnly))
        return times;
    const QList<QByteArray> fields = stats.readAll().simplified().split(' ');
    if (fields.size() >= 2) {
        times.run = fields[0].toLongLong();
        times.wait = fields[1].toLongLong();
    }
    return times;
}

void compactInPlace(const QString &path, const QString &tempPath, CompactCounters *counters)
{
    ExclusiveLock lock = ExclusiveLock::acquire(path);
    replaceLocked(lock, path, path, tempPath, SQLITE_OPEN_READWRITE, counters);
    // The lock holds the old file, now without a name: closing it frees all its blocks,
    // seconds for a base of gigabytes, which nobody needs to wait for.
    std::thread([held = std::move(lock)] {}).detach();
}

namespace {

// A look at a base's numbers, read only: the first value of one statement at a time. The
// first failure is kept, and check() throws it.
class Figures {
public:
    explicit Figures(const QString &path)
    {
        if (!QFileInfo(path).isFile())
            throw jetOutcome(vberr::JetFileNotFound, kSource);
        rc_ = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READONLY, nullptr);
        if (rc_ == SQLITE_OK)
            rc_ = registerJetText(db_);
    }
    ~Figures() { sqlite3_close(db_); }
    Figures(const Figures &) = delete;
    Figures &operator=(const Figures &) = delete;

    // Every row's first value as text, or the first row's as a number.
    QList<QByteArray> texts(const char *sql, const char *parameter = nullptr) { return run(sql, parameter, true).first; }
    qint64 number(const char *sql, const char *parameter = nullptr) { return run(sql, parameter, false).second; }
    // The first row's number, or `otherwise` when the statement fails (kept apart from check()).
    qint64 numberOr(const char *sql, qint64 otherwise)
    {
        const int kept = rc_;
        const qint64 n = run(sql, nullptr, false).second;
        const bool failed = rc_ != SQLITE_OK;
        rc_ = kept;
        return failed ? otherwise : n;
    }
    void check() const
    {
        if (rc_ != SQLITE_OK)
            throw sqliteFailure(db_, rc_);
    }

private:
    std::pair<QList<QByteArray>, qint64> run(const char *sql, const char *parameter, bool allRows)
    {
        std::pair<QList<QByteArray>, qint64> out{{}, 0};
        sqlite3_stmt *stmt = nullptr;
        if (rc_ == SQLITE_OK)
            rc_ = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
        if (rc_ == SQLITE_OK && parameter)
            rc_ = sqlite3_bind_text(stmt, 1, parameter, -1, SQLITE_TRANSIENT);
        while (rc_ == SQLITE_OK) {
            const int step = sqlite3_step(stmt);
            if (step == SQLITE_DONE)
                break;
            if (step != SQLITE_ROW) {
                rc_ = step;
                break;
            }
            out.first << QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            out.second = sqlite3_column_int64(stmt, 0);
            if (!allRows)
                break;
        }
        sqlite3_finalize(stmt);
        return out;
    }

    sqlite3 *db_ = nullptr;
    int rc_ = SQLITE_OK;
};

} // namespace

qint64 compactedSize(const QString &path)
{
    Figures base(path);
    const qint64 pages = base.number("PRAGMA page_count");
    const qint64 free = base.number("PRAGMA freelist_count");
    const qint64 pageSize = base.number("PRAGMA page_size");
    base.check();
    return (pages - free) * pageSize;
}

CompactionSteps compactionSteps(const QString &path)
{
    // Measured on the copy of a base of a million messages: about five steps for each row,
    // three for each index entry.
    constexpr qint64 RowSteps = 5, EntrySteps = 3;
    Figures base(path);
    CompactionSteps steps;
    for (const QByteArray &table : base.texts("SELECT name FROM sqlite_schema WHERE type = 'table' AND rootpage > 0")) {
        // The names are the file's own; %w quotes them as identifiers.
        char *count = sqlite3_mprintf("SELECT count(*) FROM \"%w\"", table.constData());
        const qint64 rows = base.number(count);
        sqlite3_free(count);
        steps.rows += rows * RowSteps;
        const QList<QByteArray> indexes =
            base.texts("SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?", table.constData());
        for (const QByteArray &index : indexes) {
            qint64 entries = rows;
            // An index with a WHERE holds the rows it names, counted through the index itself
            // (never a pass over the table); the whole table when that cannot be.
            const QByteArray sql = base.texts("SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = ?",
                                              index.constData())
                                       .value(0);
            const qsizetype where = sql.toUpper().lastIndexOf(" WHERE ");
            if (where >= 0) {
                char *partial = sqlite3_mprintf("SELECT count(*) FROM \"%w\" INDEXED BY \"%w\" WHERE %s",
                                                table.constData(), index.constData(),
                                                sql.mid(where + 7).constData());
                entries = base.numberOr(partial, rows);
                sqlite3_free(partial);
            }
            steps.entries += entries * EntrySteps;
        }
    }
    base.check();
    return steps;
}

void restoreInPlace(const QString &path, const QString &backup, const QString &tempPath)
{
    if (!QFileInfo(backup).isFile())
        throw jetOutcome(vberr::JetFileNotFound, kSource);
    ExclusiveLock lock = ExclusiveLock::acquire(path);
    replaceLocked(lock, path, backup, tempPath, SQLITE_OPEN_READONLY);
}

void removeStaleCopies(const QString &folder)
{
    const QDir dir(folder);
    const QString prefix = QLatin1String(kCopyPrefix);
    const QDir::Filters files = QDir::Files | QDir::Hidden | QDir::System;
    for (const QFileInfo &f : dir.entryInfoList({prefix + QStringLiteral("??????")}, files)) {
        const QByteArray path = QFile::encodeName(f.filePath());
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        // A copy under way holds its lock; the lock of a killed one went with its program.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink((path + "-journal").constData());
            ::unlink(path.constData());
        }
        ::close(fd);
    }
    // A journal whose copy is gone.
    for (const QFileInfo &f : dir.entryInfoList({prefix + QString(6, u'?') + QStringLiteral("-journal")}, files))
        if (!QFileInfo::exists(f.filePath().chopped(8)))
            ::unlink(QFile::encodeName(f.filePath()).constData());
}

void copyDatabase(const QString &source, const QString &target, bool replace)
{
    const QByteArray from = QFile::encodeName(source);
    struct stat st {};
    if (::stat(from.constData(), &st) != 0)
        throw errno == ENOENT ? jetOutcome(vberr::JetFileNotFound, kSource) : vbErrorFromErrnoValue(errno, kSource);
    const QByteArray to = QFile::encodeName(target);
    if (!replace && QFileInfo::exists(target))
        throw VbError(vberr::FileAlreadyExists, vbErrorDescription(vberr::FileAlreadyExists), kSource);

    // A fresh name beside the target; VACUUM INTO wants it missing or empty. What a copy
    // that was killed left there goes first.
    const QString folder = QFileInfo(target).absolutePath();
    removeStaleCopies(folder);
    QTemporaryFile reserve(folder + QStringLiteral("/") + QLatin1String(kCopyPrefix) + QStringLiteral("XXXXXX"));
    if (!reserve.open())
        throw vbErrorFromErrnoValue(QFileInfo(folder).isDir() ? EACCES : ENOTDIR, kSource);
    reserve.setAutoRemove(false);
    // Held until the copy stands under its name or is removed: the copy is under way.
    ::flock(reserve.handle(), LOCK_EX | LOCK_NB);
    const QByteArray temp = QFile::encodeName(reserve.fileName());
    try {
        vacuumInto(from, temp, SQLITE_OPEN_READONLY);
        if (::chmod(temp.constData(), st.st_mode & 0666) != 0)
            throw vbErrorFromErrnoValue(errno, kSource);
        syncPath(temp, O_RDONLY);
        if (replace) {
            if (::rename(temp.constData(), to.constData()) != 0)
                throw vbErrorFromErrnoValue(errno, kSource);
        } else {
            // link() puts the copy in place only while nothing has that name.
            if (::link(temp.constData(), to.constData()) != 0)
                throw vbErrorFromErrnoValue(errno, kSource);
            ::unlink(temp.constData());
        }
    } catch (...) {
        ::unlink(temp.constData());
        ::unlink((temp + "-journal").constData());
        throw;
    }
    try {
        syncPath(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY);
    } catch (const VbError &) {
    }
}

} // namespace zelto::db
