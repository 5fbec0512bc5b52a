#include "AccountsFixture.h"
#include "mailstore/accounts/AccountsData.h"
#include "mailstore/accounts/frmOptions.h"
#include "platform/secrets/SecretStore.h"
#include "platform/settings/Settings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

using zelto::testing::scriptedDialogs;
using namespace zelto::dialogs;

namespace {

const QString App = QStringLiteral("Zelto_Mail");

class AccountsWindow : public MailBaseFixture {
protected:
    void SetUp() override
    {
        MailBaseFixture::SetUp();
        zelto::settings::deleteSetting(App);
        frmOptions &w = frmOptions::instance();
        w.Data1->setDatabase(&Conn);
        w.Data1->setRecordSource(QStringLiteral("SELECT * From Accounts ORDER BY Compte"));
    }
    void TearDown() override
    {
        frmOptions::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MailBaseFixture::TearDown();
    }
    frmOptions &w() { return frmOptions::instance(); }

    void type(const char *name, const QString &text)
    {
        auto *edit = w().findChild<QLineEdit *>(QLatin1String(name));
        ASSERT_NE(edit, nullptr) << name;
        edit->setText(text);
    }
    void fill(const QString &name, const QString &from, bool isDefault = false)
    {
        type("TxtAccountName", name);
        type("txtServer", QStringLiteral("smtp.example.org"));
        type("txtPop3Server", QStringLiteral("pop.example.org"));
        type("txtUserName", name.toLower());
        type("txtPassword", QStringLiteral("pw-") + name);
        type("txtfromname", from);
        type("txtfromaddress", name.toLower() + QStringLiteral("@example.org"));
        w().ChkMailSynchro->setChecked(true);
        w().ChkMailDefault->setChecked(isDefault);
    }
    void create(const QString &name, bool isDefault = false)
    {
        w().NewAccount->click();
        fill(name, QStringLiteral("Dr ") + name, isDefault);
        w().cmdOK->click();
        ASSERT_FALSE(w().editing()) << name.toStdString();
    }
    bool browsing()
    {
        return !w().editing() && w().Data1->isVisibleTo(&w()) && !w().cmdOK->isVisibleTo(&w()) &&
               !w().px->isVisibleTo(&w()) && w().NewAccount->isVisibleTo(&w()) && !w().picOptions[0]->isEnabled();
    }
    int rows() { return Conn.scalar(QStringLiteral("SELECT COUNT(*) FROM Accounts")).toInt(); }
};

} // namespace

TEST_F(AccountsWindow, EmptyTableOpensOnANewAccountInEditMode)
{
    w().show();
    EXPECT_TRUE(w().editing());
    EXPECT_FALSE(w().Data1->isVisibleTo(&w()));
    EXPECT_TRUE(w().px->isVisibleTo(&w()));
    EXPECT_TRUE(w().cmdOK->isVisibleTo(&w()));
    EXPECT_TRUE(w().AutoConfig->isVisibleTo(&w()));
    EXPECT_FALSE(w().ModifAccounts->isVisibleTo(&w()));
    EXPECT_TRUE(w().picOptions[0]->isEnabled());
    EXPECT_EQ(w().TxtAccountName->text(), QString());
}

TEST_F(AccountsWindow, SavingStoresTheRowAndReturnsToBrowsing)
{
    w().show();
    fill(QStringLiteral("Cabinet"), QStringLiteral("Dr Martin"));
    w().cmdOK->click();
    EXPECT_TRUE(browsing());
    EXPECT_EQ(rows(), 1);
    std::optional<Accounts::Account> a = Accounts::ByName(Conn, QStringLiteral("Cabinet"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->pop3server, QStringLiteral("pop.example.org"));
    EXPECT_EQ(a->password, QStringLiteral("pw-Cabinet"));
    EXPECT_TRUE(a->Synchro);
    EXPECT_EQ(OwnAddresses, QStringLiteral("§cabinet@example.org§"));
    EXPECT_EQ(w().tbsOptions->tabText(0), QStringLiteral("Compte E-mail 1/1"));
    // Not the default: no mirror.
    EXPECT_TRUE(zelto::settings::getAllSettings(App, QStringLiteral("Account")).isEmpty());
    EXPECT_EQ(w().txtPassword->echoMode(), QLineEdit::Password);
}

TEST_F(AccountsWindow, MissingNamesAreRefusedAndTheEditGoesOn)
{
    w().show();
    const struct {
        const char *name;
        const char *from;
    } cases[] = {{"", "Dr Martin"}, {"Cabinet", ""}};
    for (const auto &c : cases) {
        fill(QString::fromUtf8(c.name), QString::fromUtf8(c.from));
        scriptedDialogs().answerMessage(vbOK, QStringLiteral("Veuillez saisir le nom du compte"));
        w().cmdOK->click();
        EXPECT_TRUE(scriptedDialogs().allAnswered()) << c.name;
        EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("Erreur de saisie..."));
        EXPECT_TRUE(w().editing());
        EXPECT_EQ(rows(), 0);
    }
}

TEST_F(AccountsWindow, DefaultAccountIsTheOnlyOneAndIsMirroredWithItsPasswordProtected)
{
    w().show();
    fill(QStringLiteral("Alpha"), QStringLiteral("Dr Alpha"), true);
    w().cmdOK->click();
    create(QStringLiteral("Beta"), true);
    create(QStringLiteral("Gamma"));

    const QList<Accounts::Account> all = Accounts::ByNameOrder(Conn);
    ASSERT_EQ(all.size(), 3);
    EXPECT_FALSE(all[0].Defaut);
    EXPECT_TRUE(all[1].Defaut);
    EXPECT_FALSE(all[2].Defaut);

    const auto mirror = zelto::settings::getAllSettings(App, QStringLiteral("Account"));
    EXPECT_EQ(mirror.size(), 12);
    auto value = [](const char *key) {
        return zelto::settings::getSetting(App, QStringLiteral("Account"), QLatin1String(key));
    };
    EXPECT_EQ(value("TxtAccountName"), QStringLiteral("Beta"));
    EXPECT_EQ(value("ChkMailDefault"), QStringLiteral("1"));
    EXPECT_EQ(value("ckLogin"), QStringLiteral("0"));
    const QString password = value("txtPassword");
    EXPECT_TRUE(zelto::SecretStore::isProtected(password));
    EXPECT_EQ(zelto::SecretStore::reveal(password).value_or(QString()), QStringLiteral("pw-Beta"));
}

TEST_F(AccountsWindow, DuplicateNameKeepsTheEditAndStoresNothing)
{
    w().show();
    fill(QStringLiteral("Cabinet"), QStringLiteral("Dr A"));
    w().cmdOK->click();
    w().NewAccount->click();
    fill(QStringLiteral("CABINET"), QStringLiteral("Dr B"), true);
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Un compte porte déjà ce nom"));
    w().cmdOK->click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_TRUE(w().editing());
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(zelto::settings::getAllSettings(App, QStringLiteral("Account")).isEmpty());
}

TEST_F(AccountsWindow, RetourAbandonsTheEditThenHidesTheWindow)
{
    w().show();
    fill(QStringLiteral("Cabinet"), QStringLiteral("Dr A"));
    w().cmdOK->click();
    w().NewAccount->click();
    fill(QStringLiteral("Nouveau"), QStringLiteral("Dr N"));
    w().cmdCancel->click();
    EXPECT_TRUE(browsing());
    EXPECT_TRUE(w().isVisible());
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(w().TxtAccountName->text(), QStringLiteral("Cabinet"));

    w().ModifAccounts->click();
    type("txtServer", QStringLiteral("changed.example.org"));
    w().cmdCancel->click();
    EXPECT_EQ(Accounts::ByName(Conn, QStringLiteral("Cabinet"))->smtpserver, QStringLiteral("smtp.example.org"));
    EXPECT_EQ(w().txtServer->text(), QStringLiteral("smtp.example.org"));

    w().cmdCancel->click();
    EXPECT_FALSE(w().isVisible());
    EXPECT_EQ(w().result(), int(QDialog::Rejected));
}

TEST_F(AccountsWindow, TabCaptionFollowsNavigationAndTypingWhileBrowsingIsDropped)
{
    for (const char *n : {"Alpha", "Beta", "Gamma"}) {
        Accounts::Account a;
        a.Compte = QString::fromLatin1(n);
        Accounts::Save(Conn, a);
    }
    w().show();
    EXPECT_TRUE(browsing());
    EXPECT_EQ(w().tbsOptions->tabText(0), QStringLiteral("Compte E-mail 1/3"));
    // A click on the tab enables the panel even while browsing.
    w().tbsOptions_Click();
    EXPECT_TRUE(w().picOptions[0]->isEnabled());
    type("txtServer", QStringLiteral("typed.example.org"));
    w().Data1->cmdNext->click();
    EXPECT_EQ(w().tbsOptions->tabText(0), QStringLiteral("Compte E-mail 2/3"));
    EXPECT_EQ(w().TxtAccountName->text(), QStringLiteral("Beta"));
    w().Data1->cmdPrevious->click();
    EXPECT_EQ(w().txtServer->text(), QString());
    EXPECT_EQ(Accounts::ByName(Conn, QStringLiteral("Alpha"))->smtpserver, QString());
}

TEST_F(AccountsWindow, DeleteAsksFirstAndLeavesTheOwnAddressesAlone)
{
    w().show();
    fill(QStringLiteral("Alpha"), QStringLiteral("Dr A"));
    w().cmdOK->click();
    create(QStringLiteral("Beta"));
    const QString before = OwnAddresses;
    w().Data1->MoveFirst();

    scriptedDialogs().answerMessage(vbNo, QStringLiteral("supprimer ce compte"));
    w().DeleteAccount->click();
    EXPECT_EQ(rows(), 2);

    scriptedDialogs().answerMessage(vbYes, QStringLiteral("supprimer ce compte"));
    w().DeleteAccount->click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("Supprimer un compte"));
    EXPECT_FALSE(Accounts::ByName(Conn, QStringLiteral("Alpha")));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(OwnAddresses, before);
    EXPECT_EQ(w().tbsOptions->tabText(0), QStringLiteral("Compte E-mail 1/1"));
}

// The account shown when asked goes, whatever the window shows once it is answered; one
// deleted meanwhile by another program is told, and no other goes.
TEST_F(AccountsWindow, DeleteTakesTheAccountItAskedAbout)
{
    w().show();
    fill(QStringLiteral("Alpha"), QStringLiteral("Dr A"));
    w().cmdOK->click();
    create(QStringLiteral("Beta"));
    create(QStringLiteral("Gamma ≥ Łukasz"));
    w().Data1->MoveFirst();
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("supprimer ce compte"), [&] { w().Data1->MoveNext(); });
    w().DeleteAccount->click();
    EXPECT_FALSE(Accounts::ByName(Conn, QStringLiteral("Alpha")));
    EXPECT_TRUE(Accounts::ByName(Conn, QStringLiteral("Beta")));
    EXPECT_EQ(rows(), 2);

    w().Data1->MoveFirst();
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("supprimer ce compte"), [&] {
        zelto::db::Database(Conn.path()).exec(QStringLiteral("DELETE FROM Accounts WHERE Compte = 'Beta'"));
        w().Data1->MoveNext();
    });
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Le compte « Beta » n'a pas été supprimé"));
    w().DeleteAccount->click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_TRUE(Accounts::ByName(Conn, QStringLiteral("Gamma ≥ Łukasz")));
    EXPECT_EQ(rows(), 1);
}

TEST_F(AccountsWindow, RefreshOnlyActivationRereadsTheAccountsEvenAfterAnAutoConfiguration)
{
    for (const bool refreshOnly : {false, true}) {
        SCOPED_TRACE(refreshOnly ? "refresh only" : "mail client");
        w().show();
        fill(QStringLiteral("Beta"), QStringLiteral("Dr Beta"));
        w().cmdOK->click();
        w().hide();
        // A stale auto-configuration flag and an account added behind the window's back.
        w().AutoConfigOpen = true;
        w().ActivateRefreshOnly = refreshOnly;
        Accounts::Account alpha;
        alpha.Compte = QStringLiteral("Alpha");
        alpha.lastname = QStringLiteral("Dr Alpha");
        Accounts::Save(Conn, alpha);
        w().show();
        EXPECT_EQ(w().TxtAccountName->text(), refreshOnly ? QStringLiteral("Alpha") : QStringLiteral("Beta"));
        EXPECT_FALSE(w().editing());
        // Without accounts the refresh-only window starts a new one at once.
        Conn.exec(QStringLiteral("DELETE FROM Accounts"));
        w().hide();
        w().show();
        EXPECT_EQ(w().editing(), refreshOnly);
        frmOptions::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        frmOptions &fresh = frmOptions::instance();
        fresh.Data1->setDatabase(&Conn);
        fresh.Data1->setRecordSource(QStringLiteral("SELECT * From Accounts ORDER BY Compte"));
    }
}
