// The download of a département's Apicrypt directory and its import.
#include "BookFixture.h"

#include "addressbook/PhoneBookData.h"
#include "mailstore/web/HttpTestServer.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/text/Cp1252.h"
#include "support/CancelRoads.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>

using namespace zelto;
using namespace zelto::testing;

namespace {

const QByteArray kDirectory = zelto::toAnsi(QStringLiteral(
    "Nom;Prénom;Spécialité;Adresse de messagerie\r\n"
    "GIRAUD;Hélène;Dermatologie;h.giraud@medecin.apicrypt.org\r\n"
    "FAURE;Marc;Cardiologie;m.faure@cabinet.fr\r\n"));

class DownloadTest : public BookFixture {
protected:
    void useServer(const HttpTestServer &server)
    {
        settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Services"),
                              QStringLiteral("ApicryptDirectory"), server.base() + u'/');
    }
    // The download window answers by typing or choosing `code` and pressing "&Ok".
    static void answerWith(const QString &code)
    {
        scriptedDialogs().answerDialog(QStringLiteral("FrmLoadAnnuaireApycrypt"), [code](QDialog *d) {
            auto *w = static_cast<FrmLoadAnnuaireApycrypt *>(d);
            w->Combo1->setEditText(code);
            w->Command1->click();
            return w->result();
        });
    }
    QString fileInt() const { return program + QStringLiteral("/file.int"); }
};

TEST_F(DownloadTest, DepartementListHasCorsicaAndTheOverseasCodes)
{
    FrmLoadAnnuaireApycrypt &w = FrmLoadAnnuaireApycrypt::instance();
    QStringList items;
    for (int i = 0; i < w.Combo1->count(); ++i)
        items << w.Combo1->itemText(i);
    EXPECT_EQ(items.size(), 103);
    EXPECT_EQ(items.mid(0, 2), (QStringList{"01", "02"}));
    EXPECT_EQ(items.mid(18, 4), (QStringList{"19", "2A", "2B", "21"}));
    EXPECT_FALSE(items.contains(QStringLiteral("20")));
    EXPECT_FALSE(items.contains(QStringLiteral("96")));
    EXPECT_EQ(items.mid(95), (QStringList{"95", "971", "972", "973", "974", "975", "987", "988"}));
    EXPECT_EQ(w.Combo1->currentText(), QString());
}

TEST_F(DownloadTest, OkWithoutACodeKeepsTheWindowOpen)
{
    FrmLoadAnnuaireApycrypt &w = FrmLoadAnnuaireApycrypt::instance();
    w.Command1->click();
    EXPECT_TRUE(FrmLoadAnnuaireApycrypt::isLoaded());
    EXPECT_EQ(w.focusWidget(), w.Combo1);
    ApicryptDirectoryFile = QStringLiteral("ancien");
    w.Command2->click();
    EXPECT_FALSE(FrmLoadAnnuaireApycrypt::isLoaded());
    EXPECT_EQ(ApicryptDirectoryFile, QString());
}

TEST_F(DownloadTest, DownloadedDirectoryIsImportedIntoTheBook)
{
    HttpTestServer server([](const HttpRequestSeen &) { return HttpTestServer::reply(kDirectory); });
    useServer(server);
    answerWith(QStringLiteral("2A"));
    PhoneBook::instance();
    click("Command2");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, QByteArray("GET"));
    EXPECT_EQ(server.requests()[0].target, QByteArray("/query.php?dep=2A&typeExport=csv"));
    EXPECT_EQ(ApicryptDirectoryFile, fileInt());
    QFile f(fileInt());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), kDirectory) << "the answer's body unchanged";
    EXPECT_EQ(column(book, QStringLiteral("LastName")), (QStringList{"GIRAUD", "FAURE"}));
    EXPECT_EQ(column(book, QStringLiteral("Apicrypt")), (QStringList{"h.giraud@medecin.apicrypt.org", " "}));
    EXPECT_EQ(PhoneBook::instance().Data1->RecordCount(), 2);
}

TEST_F(DownloadTest, TypedCodeIsSentAsOneEscapedValueAndANewDownloadReplacesTheFile)
{
    int served = 0;
    HttpTestServer server([&served](const HttpRequestSeen &) {
        return HttpTestServer::reply(++served == 1 ? kDirectory : QByteArray("Nom;Adresse de messagerie\r\n"));
    });
    useServer(server);
    answerWith(QStringLiteral("75"));
    trigger("mnuImportApicrypt_1");
    answerWith(QStringLiteral("13 & dep=75"));
    trigger("mnuImportApicrypt_1");
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].target, QByteArray("/query.php?dep=13%20%26%20dep%3D75&typeExport=csv"));
    QFile f(fileInt());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Nom;Adresse de messagerie\r\n"));
}

TEST_F(DownloadTest, FailedDownloadIsToldAndNothingIsImported)
{
    HttpTestServer server([](const HttpRequestSeen &) { return HttpTestServer::reply("absent", "404 Not Found"); });
    useServer(server);
    QFile stale(fileInt());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(kDirectory);
    stale.close();
    answerWith(QStringLiteral("33"));
    scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("n'a pas pu être téléchargé"));
    PhoneBook::instance();
    click("Command2");
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(ApicryptDirectoryFile, QString());
    EXPECT_FALSE(QFile::exists(fileInt())) << "an earlier download does not pass for this one";
    EXPECT_EQ(column(book, QStringLiteral("LastName")), QStringList{});
}

TEST_F(DownloadTest, CancelledDownloadImportsNothing)
{
    ApicryptDirectoryFile = QStringLiteral("/ancien/fichier.csv");
    scriptedDialogs().answerDialog(QStringLiteral("FrmLoadAnnuaireApycrypt"), [](QDialog *d) {
        static_cast<FrmLoadAnnuaireApycrypt *>(d)->Command2->click();
        return int(QDialog::Rejected);
    });
    PhoneBook::instance();
    click("Command2");
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(ApicryptDirectoryFile, QString());
    EXPECT_TRUE(scriptedDialogs().messageTexts().isEmpty());
}

// The download window left each way it offers after a code was typed: nothing is fetched,
// imported or written.
TEST_F(DownloadTest, EveryWayOutOfTheDownloadWindowChangesNothing)
{
    PhoneBook::instance();
    leaveEachWay({{"Apicrypt directory download", "FrmLoadAnnuaireApycrypt", "Command2",
                   [](QDialog *d) { static_cast<FrmLoadAnnuaireApycrypt *>(d)->Combo1->setEditText(TypedBeyondAnsi); },
                   [this] {
                       ApicryptDirectoryFile = QStringLiteral("/ancien/fichier.csv");
                       click("Command2");
                       EXPECT_EQ(ApicryptDirectoryFile, QString());
                       EXPECT_TRUE(scriptedDialogs().messageTexts().isEmpty());
                   }}},
                 {program});
}

} // namespace
