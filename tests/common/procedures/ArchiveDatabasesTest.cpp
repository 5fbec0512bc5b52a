/*
 * Tests that OpenHprimDatabases reads the HPRIM folder from the Zelto_Mail settings and resolves a
 * drive-letter path under the per-test drive root. It then creates the Zlib folder and the
 * Resultat, PJ and User bases from the program folder's templates, stopping at the first base it
 * cannot make. UpgradeResultat is checked to append seven columns after the fifteen that the
 * export writes by position, and to change nothing when run again. The last test checks the mode
 * and group of everything made in shared or private folders under two umasks. SetUp gives each
 * test a fresh drive folder and clears both the setting and the global HprimFolder.
 */
#include "common/misc/Globals.h"
#include "common/procedures/ArchiveDatabases.h"
#include "mailstore/db/ProgramFolder.h"
#include "platform/db/Template.h"
#include "platform/settings/Settings.h"

#include "common/misc/OperationFichier.h"
#include "practice/archive/ArchiveStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zelto;
using namespace zelto::testing;
using zelto::db::Database;

namespace {

class OpenHprimDatabasesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = makeProgramFolder();
        // The static counter gives each test in the run its own folder (hdrive1, hdrive2 and so
        // on), so bases made by one test are not found by the next.
        static int serial = 0;
        drive = tempDir() + QStringLiteral("/hdrive%1").arg(++serial);
        QDir().mkpath(drive);
        // Drive-letter paths resolve under this folder: FreshFolderGetsTheThreeDatabases expects
        // D:\Hprim to become drive/Hprim/.
        qputenv("ZELTO_DRIVE_ROOT", QFile::encodeName(drive));
        settings::deleteSetting(QStringLiteral("Zelto_Mail"));
        // A leftover value, so NoFolderConfigured can check that the call empties the global
        // rather than keeping it.
        HprimFolder = QStringLiteral("left from before");
    }
    // The variable is process-wide, so it is removed after each test rather than left for the
    // next.
    void TearDown() override { qunsetenv("ZELTO_DRIVE_ROOT"); }
    static void setPath(const QString &path)
    {
        settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("HPRIMPath"), path);
    }
    QString program, drive;
};

TEST_F(OpenHprimDatabasesTest, NoFolderConfigured)
{
    // With no HPRIMPath setting, the call fails, empties HprimFolder and creates nothing under the
    // drive.
    EXPECT_FALSE(OpenHprimDatabases());
    EXPECT_EQ(HprimFolder, QString());
    EXPECT_EQ(QDir(drive).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST_F(OpenHprimDatabasesTest, FreshFolderGetsTheThreeDatabases)
{
    setPath(QStringLiteral("D:\\Hprim"));
    ASSERT_TRUE(OpenHprimDatabases());
    // The backslash path comes back under the drive root, with forward slashes and a trailing
    // slash.
    EXPECT_EQ(HprimFolder, drive + QStringLiteral("/Hprim/"));
    EXPECT_TRUE(QFileInfo(HprimFolder + QStringLiteral("Zlib")).isDir());
    for (const char *name : {"Resultat.mdb", "PJ.mdb", "User.mdb"})
        EXPECT_TRUE(QFileInfo::exists(HprimFolder + QLatin1String(name))) << name;

    Database users(HprimFolder + QStringLiteral("User.mdb"));
    EXPECT_EQ(users.columns("User"), (QStringList{"Compteur", "Nom", "Prenom", "PassWord", "Compte", "ExportPath",
                                                  "Other1", "Other2", "Other3", "Other4"}));
    // The row holds backslashes, so the dump taken next shows whether the second call rewrites or
    // replaces the base.
    users.exec("INSERT INTO [User] (Nom, Other1) VALUES ('x', 'C:\\Pravena\\Patients.mdb')");
    const QStringList first = dumpDatabase(users);
    users.close();

    EXPECT_TRUE(OpenHprimDatabases()) << "a second call copies and changes nothing";
    users.open(HprimFolder + QStringLiteral("User.mdb"));
    EXPECT_EQ(dumpDatabase(users), first);
}

TEST_F(OpenHprimDatabasesTest, StopsAtTheFirstDatabaseThatCannotBeMade)
{
    setPath(drive + QStringLiteral("/Hprim/"));
    QDir().mkpath(drive + QStringLiteral("/Hprim"));
    // Resultat.mdb already exists and PJ's template is removed, so the call gets past the first
    // base and fails on the second.
    db::createFromTemplate(program + QStringLiteral("/Resultat.sys"), drive + QStringLiteral("/Hprim/Resultat.mdb"));
    QFile::remove(program + QStringLiteral("/PJ.sys"));

    EXPECT_FALSE(OpenHprimDatabases());
    EXPECT_EQ(HprimFolder, drive + QStringLiteral("/Hprim/"));
    // User.mdb comes after PJ and is not made either: the call stops at the failed base rather
    // than skipping it.
    EXPECT_FALSE(QFileInfo::exists(HprimFolder + QStringLiteral("PJ.mdb")));
    EXPECT_FALSE(QFileInfo::exists(HprimFolder + QStringLiteral("User.mdb")));
}

TEST_F(OpenHprimDatabasesTest, ResultatGainsItsLaterColumnsOnce)
{
    setPath(QStringLiteral("D:\\Hprim"));
    ASSERT_TRUE(OpenHprimDatabases());
    Database results(HprimFolder + QStringLiteral("Resultat.mdb"));
    const QStringList before = results.columns("RESULTAT");
    // There are fifteen columns before the upgrade, and the export fills them by position, so new
    // columns must go after them.
    ASSERT_EQ(before.size(), 15);
    EXPECT_EQ(before.value(13), QStringLiteral("TEXTE")) << "the export writes the first columns by position";

    UpgradeResultat(results);
    EXPECT_EQ(results.columns("RESULTAT").mid(15),
              (QStringList{"From", "DateMail", "Sujet", "Owner", "NotRead", "HtmlMessage", "RtfMessage"}));
    results.exec("INSERT INTO RESULTAT (Nom, Owner) VALUES ('DUPONT', '-')");
    EXPECT_EQ(results.scalar("SELECT NotRead FROM RESULTAT").toInt(), 0) << "a new result is unread";
    results.exec("UPDATE RESULTAT SET NotRead = 1");
    // Writing 1 reads back as -1, so NotRead holds a boolean whose true value is -1 rather than
    // the number written.
    EXPECT_EQ(results.scalar("SELECT NotRead FROM RESULTAT").toInt(), -1);

    const QStringList first = dumpDatabase(results);
    // A second upgrade finds the columns already there and leaves both schema and rows as they
    // were.
    UpgradeResultat(results);
    EXPECT_EQ(dumpDatabase(results), first);
}

// The HPRIM folder shared by the practice's accounts through a group, or kept by one: what
// is made there (bases, the user's export folder, export files) follows the folder's group,
// whatever the umask, and never reaches others.
TEST_F(OpenHprimDatabasesTest, WhatIsMadeInTheFolderTakesItsGroupOrStaysPrivate)
{
    const ::group *users = ::getgrnam("users");
    // The folder is handed to the group users if the system has one, else to gid 100.
    const gid_t practice = users ? users->gr_gid : 100;
    const struct {
        const char *what;
        mode_t folder;
        bool withGroup;
    } cases[] = {
        {"shared with setgid", 02770, true},
        {"shared without setgid", 0770, true},
        {"the group may only read", 0750, false},
        {"private", 0700, false},
        {"anyone may write", 0777, false},
    };
    // The old umask is saved and restored after the loop, because umask is process-wide and each
    // case sets its own.
    const mode_t before = ::umask(027);
    for (const mode_t umask : {mode_t(027), mode_t(022)})
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(int(umask));
        ::umask(umask);
        // Each case and umask gets its own folder, named by both in octal; for example, setgid
        // under umask 027 gives hprim-2770-27/.
        const QString folder = drive + QStringLiteral("/hprim-%1-%2/").arg(int(c.folder), 0, 8).arg(int(umask), 0, 8);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray native = QFile::encodeName(folder);
        ASSERT_EQ(::chown(native.constData(), uid_t(-1), practice), 0) << "the tests run as root";
        ASSERT_EQ(::chmod(native.constData(), c.folder), 0);
        setPath(folder);
        ASSERT_TRUE(OpenHprimDatabases());
        const QString exportFolder = folder + QStringLiteral("Lukasiewicz Zoë/");
        OperationFichier::MakePath(exportFolder);
        Archive::WriteExportFile(exportFolder, QStringLiteral("msg00001.txt"), "LAB001     LABO CENTRAL\r\n");

        // Files are group read-write only when the folder lets its group write (0770 or 02770); a
        // folder that is read-only for its group, private or open to all gives owner-only files.
        const mode_t fileMode = c.withGroup ? 0660 : 0600;
        for (const QString &name : {QStringLiteral("Resultat.mdb"), QStringLiteral("PJ.mdb"), QStringLiteral("User.mdb"),
                                    QStringLiteral("Lukasiewicz Zoë/msg00001.txt")}) {
            SCOPED_TRACE(name.toStdString());
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(folder + name).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, fileMode);
            if (c.withGroup) {
                EXPECT_EQ(st.st_gid, practice);
            }
        }
        for (const QString &name : {QStringLiteral("Zlib"), QStringLiteral("Lukasiewicz Zoë")}) {
            SCOPED_TRACE(name.toStdString());
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(folder + name).constData(), &st), 0);
            // Directories made in a shared folder carry setgid, so files made later inside them
            // inherit its group, whether or not the parent had setgid.
            EXPECT_EQ(st.st_mode & 07777, c.withGroup ? mode_t(02770) : mode_t(0700));
            if (c.withGroup) {
                EXPECT_EQ(st.st_gid, practice);
            }
        }
        // A base the group shares is one its members can open and write.
        Database results(folder + QStringLiteral("Resultat.mdb"));
        // Writing a row as the test's own user shows that the mode left the base writable.
        results.exec(QStringLiteral("INSERT INTO RESULTAT (Nom) VALUES (?)"), {QStringLiteral("DUPONT")});
    }
    ::umask(before);
}

} // namespace
