#include "platform/db/Compact.h"
#include "platform/db/Database.h"
#include "support/ScriptedDialogs.h"
#include "DbTestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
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
    explicit ForeignHolder(const QString &path)
    {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        const QByteArray native = QFile::encodeName(path);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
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
        pollfd p{ready[0], POLLIN, 0};
        char c = 'n';
        if (::poll(&p, 1, 10000) == 1)
            (void)!::read(ready[0], &c, 1);
        ::close(ready[0]);
        locked_ = c == 'y';
    }
    ~ForeignHolder()
    {
        if (releaseFd_ >= 0)
            ::close(releaseFd_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    int releaseFd_ = -1;
    bool locked_ = false;
};

class CompactTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
    int compactOutcome()
    {
        try {
            compactInPlace(base, temp);
        } catch (const VbError &e) {
            return e.number();
        }
        return 0;
    }
    static inline int serial = 0;
    QString dir, base, temp;
};

TEST_F(CompactTest, CompactsAndReplacesTheFile)
{
    {
        QFile stale(temp);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("left over from a crash");
    }
    const qint64 before = QFileInfo(base).size();
    ASSERT_EQ(compactOutcome(), 0);

    EXPECT_LT(QFileInfo(base).size(), before);
    EXPECT_FALSE(QFileInfo::exists(temp));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(base).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    Database db(base);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM Mails").toInt(), 3);
    // The rebuilt index still compares without regard to case.
    EXPECT_THROW(db.exec("INSERT INTO Mails (Owner, Subject) VALUES ('ÉLODIE', 'SUJET 1')"), VbError);
    EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), QStringLiteral("ok"));
}

TEST_F(CompactTest, RefusedWhileTheFileIsOpenAnywhere)
{
    struct Case {
        const char *who;
        std::function<std::shared_ptr<void>()> hold;
    } cases[] = {
        {"another process",
         [&] {
             auto h = std::make_shared<ForeignHolder>(base);
             EXPECT_TRUE(h->locked());
             return std::shared_ptr<void>(h);
         }},
        {"another open file description",
         [&] {
             const int fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_CLOEXEC);
             EXPECT_EQ(::flock(fd, LOCK_SH), 0);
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
        std::shared_ptr<void> holder = c.hold();
        EXPECT_EQ(compactOutcome(), vberr::JetFileInUse) << c.who;
        EXPECT_EQ(fileBytes(base), original) << c.who;
        EXPECT_EQ(fileBytes(temp), QByteArray("stale")) << c.who << ": nothing is touched";
    }
    EXPECT_EQ(compactOutcome(), 0) << "free again once every holder is gone";
}

TEST_F(CompactTest, FailureHalfWayLeavesTheOriginal)
{
    const QByteArray original = fileBytes(base);

    temp = dir + "/missing folder/tempbase.mdb";
    EXPECT_NE(compactOutcome(), 0);
    EXPECT_EQ(fileBytes(base), original);

    // The copy cannot be written past a few pages: the write fails in the middle.
    temp = dir + "/tempbase.mdb";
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

    // A stale temporary that cannot be removed stops the compaction before anything else.
    QDir().mkpath(temp + "/inside");
    EXPECT_NE(compactOutcome(), 0);
    EXPECT_EQ(fileBytes(base), original);
}

TEST_F(CompactTest, MissingFileIsReported)
{
    base = dir + "/absent.mdb";
    EXPECT_EQ(compactOutcome(), vberr::JetFileNotFound);
    EXPECT_FALSE(QFileInfo::exists(base));
}

} // namespace
