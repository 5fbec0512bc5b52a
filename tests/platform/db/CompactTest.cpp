/*
 * Tests compactInPlace, which rebuilds a SQLite base into a temporary file and puts it in the
 * base's place, along with compactionSteps and compactedSize, which predict that work beforehand.
 * Each test gets its own folder holding a 0640 base with 3 rows left of 400 and a unique index
 * with JETTEXT collation; compactOutcome turns a thrown VbError into its number. ForeignHolder
 * holds a shared flock from a child process, so a lock held anywhere can be shown to refuse
 * compaction. ModeWatch registers a default VFS that records each file's mode right after SQLite
 * opens it. The failure tests check that the base's bytes stay unchanged.
 */
#include "platform/db/Compact.h"
#include "platform/db/Database.h"
#include "support/ScriptedDialogs.h"
#include "DbTestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <map>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zelto;
using namespace zelto::db;
using zelto::db::testing::fileBytes;
using zelto::db::testing::makeDatabase;

namespace {

// Holds a shared flock on a file from a child process until destroyed.
class ForeignHolder {
public:
    // Two pipes: the child writes 'y' or 'n' on ready after trying its lock, then blocks reading
    // release until the parent closes the write end.
    explicit ForeignHolder(const QString &path)
    {
        int ready[2], release[2];
        // If either pipe cannot be made, no child is started and locked() stays false.
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        const QByteArray native = QFile::encodeName(path);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // The child opens its own descriptor, so its lock belongs to a separate open file
            // description in another process.
            const int fd = ::open(native.constData(), O_RDONLY);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_SH) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(release[0], &c, 1); // until the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        releaseFd_ = release[1];
        // Waits up to 10 s for the child's answer; on timeout or error c stays 'n', so locked()
        // reports false.
        pollfd p{ready[0], POLLIN, 0};
        char c = 'n';
        if (::poll(&p, 1, 10000) == 1)
            (void)!::read(ready[0], &c, 1);
        ::close(ready[0]);
        locked_ = c == 'y';
    }
    // Closing release ends the child's blocking read so it exits and drops its lock; waitpid reaps
    // it, so the lock is gone before the destructor returns.
    ~ForeignHolder()
    {
        if (releaseFd_ >= 0)
            ::close(releaseFd_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    bool locked() const { return locked_; }

private:
    // Stays -1 when no child was forked, and the destructor then waits for nothing.
    pid_t pid_ = -1;
    int releaseFd_ = -1;
    bool locked_ = false;
};

// The system's VFS with one change: each file SQLite opens is looked at right after the
// open, before anything is written into it, and its mode recorded by name.
class ModeWatch {
public:
    // Copies the default VFS under a new name and registers it as the default (the argument 1), so
    // connections opened during the watch use it; pAppData lets the lambda find this object.
    ModeWatch()
    {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "zelto-mode-watch";
        vfs_.pAppData = this;
        // The lambda captures nothing, so it converts to the plain function pointer that xOpen
        // requires.
        vfs_.xOpen = [](sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags) {
            auto *self = static_cast<ModeWatch *>(vfs->pAppData);
            const int rc = self->real_->xOpen(self->real_, name, file, flags, outFlags);
            struct stat st {};
            // SQLite passes a null name for files it opens without one, and those are skipped;
            // only the permission bits are kept, and a later open of the same name overwrites the
            // earlier entry.
            if (rc == SQLITE_OK && name && ::lstat(name, &st) == 0)
                self->modes[QString::fromUtf8(name)] = st.st_mode & 07777;
            return rc;
        };
        sqlite3_vfs_register(&vfs_, 1);
    }
    // Unregistering the default makes another registered VFS the default again.
    ~ModeWatch() { sqlite3_vfs_unregister(&vfs_); }
    // Keyed by the name exactly as SQLite passed it, which is what lets a lookup by the temp path
    // match.
    std::map<QString, unsigned> modes;

private:
    sqlite3_vfs *real_ = nullptr;
    sqlite3_vfs vfs_{};
};

class CompactTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // serial gives each test its own folder (compact1, compact2, …) inside the shared temp
        // dir.
        dir = zelto::testing::tempDir() + QStringLiteral("/compact%1").arg(++serial);
        QDir().mkpath(dir);
        base = dir + "/data.mdb";
        temp = dir + "/tempbase.mdb";
        // Enough rows, then most of them deleted, so that compaction has pages to give back.
        makeDatabase(base, "CREATE TABLE Mails (id INTEGER PRIMARY KEY AUTOINCREMENT, Owner TEXT COLLATE JETTEXT,"
                           " Subject TEXT COLLATE JETTEXT, Message TEXT);"
                           "CREATE UNIQUE INDEX IdxRecievedMessage ON Mails (Owner, Subject);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
                           " INSERT INTO Mails (Owner, Subject, Message)"
                           "  SELECT 'Compte', 'Sujet ' || i, hex(zeroblob(2000)) FROM n;"
                           "DELETE FROM Mails WHERE id > 3;"
                           "UPDATE Mails SET Owner = 'Élodie' WHERE id = 1;");
        ::chmod(QFile::encodeName(base).constData(), 0640);
    }
    // Any exception other than VbError escapes and fails the test.
    int compactOutcome()
    {
        try {
            compactInPlace(base, temp, &counters);
        } catch (const VbError &e) {
            return e.number();
        }
        return 0;
    }
    static inline int serial = 0;
    QString dir, base, temp;
    CompactCounters counters;
};

TEST_F(CompactTest, CompactsAndReplacesTheFile)
{
    {
        // A leftover temporary from an earlier run must neither stop the compaction nor end up in
        // the result.
        QFile stale(temp);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("left over from a crash");
    }
    const qint64 before = QFileInfo(base).size();
    ASSERT_EQ(compactOutcome(), 0);

    EXPECT_LT(QFileInfo(base).size(), before);
    EXPECT_EQ(counters.onDisk.load(), QFileInfo(base).size()) << "the whole copy was on disk before it took the base's place";
    EXPECT_FALSE(QFileInfo::exists(temp));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(base).constData(), &st), 0);
    // The replaced base keeps 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    Database db(base);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM Mails").toInt(), 3);
    // The rebuilt index still compares without regard to case.
    EXPECT_THROW(db.exec("INSERT INTO Mails (Owner, Subject) VALUES ('ÉLODIE', 'SUJET 1')"), VbError);
    EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), QStringLiteral("ok"));
}

// The copy holds the whole mail: it is the owner's alone from its first byte, whatever the
// umask, and gets the base's own mode only once it is complete.
// What tells a compaction's progress is known before it runs: the bytes of the base it reads
// (each page in use about once: they come to the pages in use), and the steps it takes, near
// enough to weigh them against those bytes, for rows of any size, indexes of any number and
// indexes that hold only some rows.
TEST_F(CompactTest, WhatTellsTheProgressOfTheCopyIsKnownBeforehand)
{
    const struct {
        const char *what, *schema;
    } cases[] = {
        {"large rows, one index", "CREATE TABLE Mails (id INTEGER PRIMARY KEY, Subject TEXT COLLATE JETTEXT, Message TEXT);"
                                  "CREATE INDEX IdxSubject ON Mails (Subject);"
                                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
                                  " INSERT INTO Mails (Subject, Message) SELECT 'Sujet ' || i, hex(zeroblob(3000)) FROM n;"},
        {"small rows, four indexes", "CREATE TABLE Mails (id INTEGER PRIMARY KEY, Box TEXT, [From] TEXT COLLATE JETTEXT,"
                                     " Subject TEXT COLLATE JETTEXT, Size INTEGER);"
                                     "CREATE INDEX IdxBox ON Mails (Box, Size);"
                                     "CREATE INDEX IdxFrom ON Mails (Box, [From]);"
                                     "CREATE INDEX IdxSubject ON Mails (Box, Subject);"
                                     "CREATE INDEX IdxSize ON Mails (Box, CAST(Size AS TEXT));"
                                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                                     " INSERT INTO Mails (Box, [From], Subject, Size) SELECT 'B' || (i % 7),"
                                     " 'labo' || i || '@x.fr', 'Œdème ' || i, i FROM n;"},
        {"indexes of a few rows", "CREATE TABLE Mails (id INTEGER PRIMARY KEY, Box TEXT, NotRead INTEGER, Size INTEGER);"
                                  "CREATE INDEX IdxUnread ON Mails (Box, NotRead) WHERE NotRead <> 0;"
                                  "CREATE INDEX IdxLarge ON Mails (Box, Size) WHERE Size > 19000;"
                                  "CREATE INDEX IdxBig ON Mails (Size) WHERE Size > 19500;"
                                  "CREATE INDEX IdxHuge ON Mails (Box) WHERE Size > 19900;"
                                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                                  " INSERT INTO Mails (Box, NotRead, Size) SELECT 'B' || (i % 7),"
                                  " CASE WHEN i % 50 = 0 THEN -1 ELSE 0 END, i FROM n;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case's file is named after the first five letters of its description, e.g.
        // "large.mdb".
        const QString other = dir + QStringLiteral("/%1.mdb").arg(QString::fromLatin1(c.what).left(5));
        makeDatabase(other, c.schema);
        // The prediction is rows plus index entries, taken before compaction runs and compared
        // below with the steps actually counted.
        const CompactionSteps steps = compactionSteps(other);
        const qint64 expected = steps.rows + steps.entries;
        // The bytes of pages in use are what the read counter is held against.
        const qint64 inUse = compactedSize(other);
        CompactCounters counted;
        compactInPlace(other, other + QStringLiteral(".tmp"), &counted);
        // Told every thousand steps: the last few pages may come after the last count.
        EXPECT_LE(double(counted.read.load()), 1.02 * double(inUse)) << counted.read.load() << " of " << inUse;
        // With inUse at 10,000,000, the read count must lie between 8,000,000 and 10,200,000.
        EXPECT_GE(double(counted.read.load()), 0.8 * double(inUse)) << counted.read.load() << " of " << inUse;
        EXPECT_GT(expected, 0);
        // The predicted count must lie between 0.67 and 1.5 times the counted steps; for 30,000
        // counted steps, that is 20,100 to 45,000.
        EXPECT_GE(double(expected), 0.67 * double(counted.steps.load())) << expected << " " << counted.steps.load();
        EXPECT_LE(double(expected), 1.5 * double(counted.steps.load())) << expected << " " << counted.steps.load();
    }
    // A missing file throws instead of predicting zero steps.
    EXPECT_THROW(compactionSteps(dir + QStringLiteral("/missing.mdb")), VbError);
}

TEST_F(CompactTest, TheCopyIsTheOwnersAloneWhileItIsWritten)
{
    // Run once with a 022 mask and once with 0; under 0, a 0600 copy cannot come from the umask
    // and must come from the compaction itself.
    for (const mode_t mask : {mode_t(022), mode_t(0)}) {
        SCOPED_TRACE(mask);
        // The mask is restored before any assertion, so a failure cannot leave it changed for
        // later tests.
        const mode_t previous = ::umask(mask);
        ModeWatch watch;
        const int outcome = compactOutcome();
        ::umask(previous);
        ASSERT_EQ(outcome, 0);
        ASSERT_TRUE(watch.modes.count(temp)) << "the copy was seen as SQLite opened it";
        // Every file whose name starts with the temp path, the copy and its journal alike, must
        // have been 0600 when opened.
        for (const auto &[name, mode] : watch.modes)
            if (name.startsWith(temp))
                EXPECT_EQ(mode, 0600u) << name.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(base).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the base keeps its own mode";
    }
}

TEST_F(CompactTest, RefusedWhileTheFileIsOpenAnywhere)
{
    struct Case {
        const char *who;
        std::function<std::shared_ptr<void>()> hold;
    } cases[] = {
        {"another process",
         [&] {
             // The lock is held by a child process, which keeps it until the holder is destroyed.
             auto h = std::make_shared<ForeignHolder>(base);
             EXPECT_TRUE(h->locked());
             return std::shared_ptr<void>(h);
         }},
        {"another open file description",
         [&] {
             // A second open of the base within this process, holding its own shared flock.
             const int fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_CLOEXEC);
             EXPECT_EQ(::flock(fd, LOCK_SH), 0);
             // The deleter closes the descriptor, and with it the lock, once the holder goes.
             return std::shared_ptr<void>(new int(fd), [](int *p) { ::close(*p); delete p; });
         }},
        {"this process's own connection",
         [&] { return std::shared_ptr<void>(std::make_shared<Database>(base)); }},
    };
    {
        QFile stale(temp);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
    }
    const QByteArray original = fileBytes(base);
    for (const Case &c : cases) {
        // The holder lives until the end of this iteration, so each case's lock is released before
        // the next case starts.
        std::shared_ptr<void> holder = c.hold();
        EXPECT_EQ(compactOutcome(), vberr::JetFileInUse) << c.who;
        EXPECT_EQ(fileBytes(base), original) << c.who;
        EXPECT_EQ(fileBytes(temp), QByteArray("stale")) << c.who << ": nothing is touched";
    }
    // After the last holder is gone, the stale temp file no longer blocks the compaction.
    EXPECT_EQ(compactOutcome(), 0) << "free again once every holder is gone";
}

TEST_F(CompactTest, FailureHalfWayLeavesTheOriginal)
{
    const QByteArray original = fileBytes(base);

    // A temp path inside a folder that does not exist makes the copy fail before anything is
    // written.
    temp = dir + "/missing folder/tempbase.mdb";
    EXPECT_NE(compactOutcome(), 0);
    EXPECT_EQ(fileBytes(base), original);

    // The copy cannot be written past a few pages: the write fails in the middle.
    temp = dir + "/tempbase.mdb";
    // An RLIMIT_FSIZE of 8192 bytes lets the copy reach only a few pages; SIGXFSZ is ignored so
    // that the oversized write returns an error instead of killing the test process.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int outcome = compactOutcome();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(outcome, 0);
    EXPECT_EQ(fileBytes(base), original);
    EXPECT_FALSE(QFileInfo::exists(temp)) << "the partial copy is removed";
    EXPECT_FALSE(QFileInfo::exists(temp + "-journal")) << "and its journal";

    // A stale temporary that cannot be removed stops the compaction before anything else.
    QDir().mkpath(temp + "/inside");
    EXPECT_NE(compactOutcome(), 0);
    EXPECT_EQ(fileBytes(base), original);
}

TEST_F(CompactTest, MissingFileIsReported)
{
    // Points the base at a file that was never created, which must still not exist afterwards.
    base = dir + "/absent.mdb";
    EXPECT_EQ(compactOutcome(), vberr::JetFileNotFound);
    EXPECT_FALSE(QFileInfo::exists(base));
}

} // namespace
