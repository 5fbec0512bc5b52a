#include "mailstore/db/AddressBook.h"
#include "platform/db/Template.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/settings/Settings.h"
#include "ProgramFolder.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace zelto;
using namespace zelto::testing;
using zelto::db::Database;

namespace {

class MajAdressBookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = makeProgramFolder();
        settings::deleteSetting(QStringLiteral("Zelto_Mail"));
        book = program + QStringLiteral("/adressbook.adr");
    }
    static QString storedPath()
    {
        return settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("AdressBook"), QStringLiteral("Path"),
                                    QStringLiteral("<none>"));
    }
    static bool hasIndex(Database &db)
    {
        return db.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'IdxPhoneBook'").toInt() == 1;
    }
    QString program, book;
};

TEST_F(MajAdressBookTest, WithoutSettingTheProgramFolderBookIsMadeAndUpgraded)
{
    EXPECT_EQ(MajAdressBook(), book);
    ASSERT_TRUE(QFileInfo::exists(book));
    Database db(book);
    const QStringList columns = db.columns("tblPhoneBook");
    EXPECT_EQ(columns.mid(columns.size() - 3), (QStringList{"Apicrypt", "Zeltocrypt", "Infos"}));
    EXPECT_TRUE(hasIndex(db));
    EXPECT_EQ(storedPath(), QStringLiteral("<none>")) << "the setting is not written";
    db.exec("INSERT INTO tblPhoneBook (LastName, FirstName, Email) VALUES ('DUPONT', 'Jean', 'jd@x.fr')");
    EXPECT_EQ(db.scalar("SELECT Apicrypt FROM tblPhoneBook").toString(), QString(""));
    EXPECT_THROW(db.exec("INSERT INTO tblPhoneBook (LastName, FirstName, Email) VALUES ('Dupont', 'JEAN', 'JD@X.FR')"),
                 VbError)
        << "the index ignores case";
}

TEST_F(MajAdressBookTest, SettingDecidesWhichBookIsUsed)
{
    const QString elsewhere = tempDir() + QStringLiteral("/carnet-%1.adr").arg(QFileInfo(program).fileName());
    db::createFromTemplate(program + QStringLiteral("/AdressBook.sys"), elsewhere);
    struct Case { QString setting; QString used; } cases[] = {
        {elsewhere, elsewhere},
        {tempDir() + QStringLiteral("/removed.adr"), book},
    };
    for (const Case &c : cases) {
        settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("AdressBook"), QStringLiteral("Path"), c.setting);
        EXPECT_EQ(MajAdressBook(), c.used);
        EXPECT_EQ(storedPath(), c.setting) << "the setting keeps its path";
        Database db(c.used);
        EXPECT_TRUE(db.columns("tblPhoneBook").contains("Apicrypt"));
    }
    EXPECT_FALSE(QFileInfo::exists(tempDir() + QStringLiteral("/removed.adr")));
}

TEST_F(MajAdressBookTest, BookWithTwinContactsOpensWithoutTheIndex)
{
    db::createFromTemplate(program + QStringLiteral("/AdressBook.sys"), book);
    {
        Database db(book);
        db.exec("INSERT INTO tblPhoneBook (LastName, FirstName, Email) VALUES ('DUPONT', 'Jean', 'jd@x.fr'), "
                "('DUPONT', 'Jean', 'jd@x.fr')");
    }
    EXPECT_EQ(MajAdressBook(), book);
    Database db(book);
    EXPECT_FALSE(hasIndex(db));
    EXPECT_TRUE(db.columns("tblPhoneBook").contains("Infos"));
    db.exec("DELETE FROM tblPhoneBook WHERE ID = 2");
    db.close();
    EXPECT_EQ(MajAdressBook(), book);
    db.open(book);
    EXPECT_TRUE(hasIndex(db)) << "tried again at the next start";
}

TEST_F(MajAdressBookTest, SecondStartChangesNothing)
{
    MajAdressBook();
    Database db(book);
    db.exec("INSERT INTO tblPhoneBook (LastName, FirstName, Email, Zeltocrypt) VALUES ('A', 'B', 'c@d.fr', 'code')");
    const QStringList first = dumpDatabase(db);
    db.close();
    MajAdressBook();
    db.open(book);
    EXPECT_EQ(dumpDatabase(db), first);
}

TEST_F(MajAdressBookTest, MissingTemplateIsReported)
{
    QFile::remove(program + QStringLiteral("/AdressBook.sys"));
    scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("Le carnet d'adresses ne peut être ouvert."));
    EXPECT_EQ(MajAdressBook(), QString());
    EXPECT_FALSE(QFileInfo::exists(book));
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

} // namespace
