/*
 * Tests restoring a base from a backup and copying a base, each test working in a fresh temp
 * folder. SetUp builds a base holding one row and a backup holding two, both with a unique
 * case-insensitive index, and sets the base's mode so restore can be checked to keep it. The
 * helpers read the rows back in order and turn a thrown VbError into its number, 0 meaning the
 * call returned, so each case compares plain numbers. The last test plants leftovers of earlier
 * copies to check what a later copy, or removeStaleCopies, takes away.
 */
#include "platform/db/Compact.h"
#include "platform/db/Database.h"
#include "support/ScriptedDialogs.h"
#include "DbTestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>

using namespace zelto;
using namespace zelto::db;
using zelto::db::testing::fileBytes;
using zelto::db::testing::makeDatabase;

namespace {

class CopyRestoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter gives each test its own folder, so files left by one test never meet the
        // next; mkpath also creates any missing parents.
        dir = zelto::testing::tempDir() + QStringLiteral("/copy%1").arg(++serial);
        QDir().mkpath(dir);
        base = dir + "/data.mdb";
        backup = dir + "/Data.mdb.arc";
        temp = dir + "/tempbase.mdb";
        makeDatabase(base, "CREATE TABLE InBox (Box TEXT COLLATE JETTEXT);"
                           "CREATE UNIQUE INDEX IdxInBox ON InBox (Box);"
                           "INSERT INTO InBox VALUES ('Courant');");
        makeDatabase(backup, "CREATE TABLE InBox (Box TEXT COLLATE JETTEXT);"
                             "CREATE UNIQUE INDEX IdxInBox ON InBox (Box);"
                             "INSERT INTO InBox VALUES ('Sauvé'); INSERT INTO InBox VALUES ('Labo');");
        ::chmod(QFile::encodeName(base).constData(), 0640);
    }
    // The connection exists only for this call, so each check opens the file afresh and keeps
    // nothing open afterwards.
    static QStringList boxes(const QString &path)
    {
        Database db(path);
        QStringList out;
        for (const QSqlRecord &r : db.query("SELECT Box FROM InBox ORDER BY Box"))
            out << r.value(0).toString();
        return out;
    }
    // Runs f and returns the number of the VbError it throws, or 0 if it returns normally;
    // exceptions of other types pass through to the test.
    template <typename F>
    static int outcome(F f)
    {
        try {
            f();
        } catch (const VbError &e) {
            return e.number();
        }
        return 0;
    }
    // Shared by every test in the process; being inline static, it needs no definition outside the
    // class.
    static inline int serial = 0;
    QString dir, base, backup, temp;
};

TEST_F(CopyRestoreTest, RestoreReplacesTheBaseWithTheBackupKeepingItsMode)
{
    ASSERT_EQ(outcome([&] { restoreInPlace(base, backup, temp); }), 0);
    EXPECT_EQ(boxes(base), (QStringList{"Labo", "Sauvé"}));
    EXPECT_EQ(boxes(backup), (QStringList{"Labo", "Sauvé"})) << "the backup is only read";
    EXPECT_FALSE(QFileInfo::exists(temp));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(base).constData(), &st), 0);
    // 0640 was set on the base in SetUp; the mask keeps only the permission bits, so the restored
    // file must still carry that mode.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    Database db(base);
    // 'LABO' differs from the restored 'Labo' only in case, so the unique JETTEXT index carried
    // over from the backup must reject it.
    EXPECT_THROW(db.exec("INSERT INTO InBox VALUES ('LABO')"), VbError) << "the index still ignores case";
}

TEST_F(CopyRestoreTest, RestoreNeverLosesTheBaseWhenItCannotBeDone)
{
    const QByteArray original = fileBytes(base);
    const QString garbage = dir + "/garbage.mdb.arc";
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    struct Case {
        const char *what;
        QString backup;
        int expected; // 0: any error
        // When true, the base is opened before the restore and kept open through it.
        bool holdOpen;
    } cases[] = {
        {"the base is open in this process", backup, vberr::JetFileInUse, true},
        {"the backup is missing", dir + "/absent.arc", vberr::JetFileNotFound, false},
        {"the backup is not a database", garbage, 0, false},
    };
    // Every case must leave the base byte for byte as it was, so each run starts from the same
    // original file.
    for (const Case &c : cases) {
        std::optional<Database> open;
        if (c.holdOpen)
            open.emplace(base);
        const int rc = outcome([&] { restoreInPlace(base, c.backup, temp); });
        if (c.expected)
            EXPECT_EQ(rc, c.expected) << c.what;
        else
            EXPECT_NE(rc, 0) << c.what;
        // The connection is dropped before the bytes are compared, so the check reads the file
        // exactly as the restore left it.
        open.reset();
        EXPECT_EQ(fileBytes(base), original) << c.what;
        EXPECT_FALSE(QFileInfo::exists(temp)) << c.what;
    }
}

TEST_F(CopyRestoreTest, CopyOfAnOpenBaseReplacesOrKeepsTheTarget)
{
    Database open(base); // the mail client keeps its connection while it copies
    const QString target = dir + "/copy.mdb";

    ASSERT_EQ(outcome([&] { copyDatabase(base, target, false); }), 0);
    EXPECT_EQ(boxes(target), QStringList{"Courant"});
    // The copy must not come out executable for its owner.
    EXPECT_EQ(QFileInfo(target).permissions() & QFileDevice::ExeOwner, 0);

    open.exec("INSERT INTO InBox VALUES ('Nouveau')");
    // The target exists now, so without the replace flag the copy stops with FileAlreadyExists
    // even though the base has changed since.
    EXPECT_EQ(outcome([&] { copyDatabase(base, target, false); }), vberr::FileAlreadyExists);
    EXPECT_EQ(boxes(target), QStringList{"Courant"}) << "never replaced without asking";

    ASSERT_EQ(outcome([&] { copyDatabase(base, target, true); }), 0);
    EXPECT_EQ(boxes(target), (QStringList{"Courant", "Nouveau"}));

    // A copy that cannot be made leaves the existing target as it was, and no stray file.
    const QByteArray kept = fileBytes(target);
    EXPECT_NE(outcome([&] { copyDatabase(dir + "/absent.mdb", target, true); }), 0);
    EXPECT_EQ(fileBytes(target), kept);
    // A failed copy must leave no hidden .zelto-copy-* file behind in the folder.
    EXPECT_EQ(QDir(dir).entryList({".zelto-copy-*"}, QDir::Files | QDir::Hidden), QStringList{});
    // A target inside a folder that does not exist must also fail.
    EXPECT_NE(outcome([&] { copyDatabase(base, dir + "/missing folder/copy.mdb", true); }), 0);
}

// A copy killed before it stood under its name left its file and journal beside the target:
// the next copy into that folder removes them, and whatever else such copies left, but never
// the file of a copy under way (here or in another program), nor any other file.
TEST_F(CopyRestoreTest, WhatAKilledCopyLeftGoesWithTheNextCopyButNotACopyUnderWay)
{
    const auto write = [&](const QString &name) {
        QFile f(dir + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(48 * 1024, 'x'));
    };
    // Ab12Cd with its journal, and the lone Zz99zz journal, stand for killed copies; Qq77qq is
    // locked below as a copy under way; long7ch and notes.txt must stay, as the final listing
    // expects.
    for (const char *name : {".zelto-copy-Ab12Cd", ".zelto-copy-Ab12Cd-journal", ".zelto-copy-Zz99zz-journal",
                             ".zelto-copy-Qq77qq", ".zelto-copy-Qq77qq-journal", ".zelto-copy-long7ch", "notes.txt"})
        write(QString::fromLatin1(name));
    // A copy under way holds the lock of its file.
    QFile underWay(dir + "/.zelto-copy-Qq77qq");
    ASSERT_TRUE(underWay.open(QIODevice::ReadOnly));
    // LOCK_NB makes the call fail at once rather than wait if the lock were taken; holding this
    // exclusive lock is what marks the file as in use.
    ASSERT_EQ(::flock(underWay.handle(), LOCK_EX | LOCK_NB), 0);

    const QString target = dir + "/copy.mdb";
    ASSERT_EQ(outcome([&] { copyDatabase(base, target, false); }), 0);
    EXPECT_EQ(boxes(target), QStringList{"Courant"});
    const auto left = [&] {
        QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        names.removeAll("data.mdb");
        names.removeAll("Data.mdb.arc");
        names.removeAll("copy.mdb");
        names.sort();
        return names;
    };
    // The locked file and its journal stay, while Ab12Cd, its journal and the lone Zz99zz journal
    // are gone.
    EXPECT_EQ(left(), (QStringList{".zelto-copy-Qq77qq", ".zelto-copy-Qq77qq-journal", ".zelto-copy-long7ch",
                                   "notes.txt"}));
    // Its program gone, it goes too.
    underWay.close();
    // Closing the file released its flock, so this removal now takes Qq77qq and its journal as
    // well.
    removeStaleCopies(dir);
    EXPECT_EQ(left(), (QStringList{".zelto-copy-long7ch", "notes.txt"}));
}

} // namespace
