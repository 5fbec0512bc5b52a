#include "common/procedures/ArchiveDatabases.h"
#include "mailstore/db/Globals.h"
#include "platform/db/Template.h"
#include "platform/settings/Settings.h"
#include "mailstore/db/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace zelto;
using namespace zelto::testing;
using zelto::db::Database;

namespace {

class OpenHprimDatabasesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = makeProgramFolder();
        static int serial = 0;
        drive = tempDir() + QStringLiteral("/hdrive%1").arg(++serial);
        QDir().mkpath(drive);
        qputenv("ZELTO_DRIVE_ROOT", QFile::encodeName(drive));
        settings::deleteSetting(QStringLiteral("Zelto_Mail"));
        HprimFolder = QStringLiteral("left from before");
    }
    void TearDown() override { qunsetenv("ZELTO_DRIVE_ROOT"); }
    static void setPath(const QString &path)
    {
        settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("HPRIMPath"), path);
    }
    QString program, drive;
};

TEST_F(OpenHprimDatabasesTest, NoFolderConfigured)
{
    EXPECT_FALSE(OpenHprimDatabases());
    EXPECT_EQ(HprimFolder, QString());
    EXPECT_EQ(QDir(drive).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST_F(OpenHprimDatabasesTest, FreshFolderGetsTheThreeDatabases)
{
    setPath(QStringLiteral("D:\\Hprim"));
    ASSERT_TRUE(OpenHprimDatabases());
    EXPECT_EQ(HprimFolder, drive + QStringLiteral("/Hprim/"));
    EXPECT_TRUE(QFileInfo(HprimFolder + QStringLiteral("Zlib")).isDir());
    for (const char *name : {"Resultat.mdb", "PJ.mdb", "User.mdb"})
        EXPECT_TRUE(QFileInfo::exists(HprimFolder + QLatin1String(name))) << name;

    Database users(HprimFolder + QStringLiteral("User.mdb"));
    EXPECT_EQ(users.columns("User"), (QStringList{"Compteur", "Nom", "Prenom", "PassWord", "Compte", "ExportPath",
                                                  "Other1", "Other2", "Other3", "Other4"}));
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
    db::createFromTemplate(program + QStringLiteral("/Resultat.sys"), drive + QStringLiteral("/Hprim/Resultat.mdb"));
    QFile::remove(program + QStringLiteral("/PJ.sys"));

    EXPECT_FALSE(OpenHprimDatabases());
    EXPECT_EQ(HprimFolder, drive + QStringLiteral("/Hprim/"));
    EXPECT_FALSE(QFileInfo::exists(HprimFolder + QStringLiteral("PJ.mdb")));
    EXPECT_FALSE(QFileInfo::exists(HprimFolder + QStringLiteral("User.mdb")));
}

TEST_F(OpenHprimDatabasesTest, ResultatGainsItsLaterColumnsOnce)
{
    setPath(QStringLiteral("D:\\Hprim"));
    ASSERT_TRUE(OpenHprimDatabases());
    Database results(HprimFolder + QStringLiteral("Resultat.mdb"));
    const QStringList before = results.columns("RESULTAT");
    ASSERT_EQ(before.size(), 15);
    EXPECT_EQ(before.value(13), QStringLiteral("TEXTE")) << "the export writes the first columns by position";

    UpgradeResultat(results);
    EXPECT_EQ(results.columns("RESULTAT").mid(15),
              (QStringList{"From", "DateMail", "Sujet", "Owner", "NotRead", "HtmlMessage", "RtfMessage"}));
    results.exec("INSERT INTO RESULTAT (Nom, Owner) VALUES ('DUPONT', '-')");
    EXPECT_EQ(results.scalar("SELECT NotRead FROM RESULTAT").toInt(), 0) << "a new result is unread";
    results.exec("UPDATE RESULTAT SET NotRead = 1");
    EXPECT_EQ(results.scalar("SELECT NotRead FROM RESULTAT").toInt(), -1);

    const QStringList first = dumpDatabase(results);
    UpgradeResultat(results);
    EXPECT_EQ(dumpDatabase(results), first);
}

} // namespace
