/*
 * Tests the auto-configuration dialog: listing this year's key files as identifiers, fetching
 * account settings from a local HTTP test server, and writing them into line edits and check boxes
 * that WidgetAccountsFields is given through a plain widget whose children carry the accounts
 * window's control names. The AutoConfigWindow fixture starts the server with a reply each test
 * chooses, stores the server's address as the service setting, and points ApiCryptPath at an empty
 * temporary folder, so the dialog finds no key file unless a test creates one. Parameterized
 * suites feed well-formed replies in either tag case, which must fill the fields, and failing
 * replies, which must leave the fields untouched and the dialog open.
 */
#include "HttpTestServer.h"
#include "mailstore/web/AccountsWindowFields.h"
#include "mailstore/web/FrmAutoConfigApicrypt.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/settings/Settings.h"
#include "support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace zelto::dialogs;
using zelto::testing::scriptedDialogs;

namespace {

// Creates an empty file; opening it for writing is enough, and the file closes when f is
// destroyed.
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Stands for the accounts window: its controls by name.
struct AccountsWindow {
    // Every line edit starts with the text before and every check box starts unticked, so tests
    // can tell which fields the dialog wrote.
    AccountsWindow()
    {
        for (const char *name : {"TxtAccountName", "txtServer", "txtPop3Server", "txtUserName", "txtfromname",
                                 "txtfromaddress", "txtPassword"}) {
            auto *e = new QLineEdit(&window);
            e->setObjectName(QLatin1String(name));
            e->setText(QStringLiteral("before"));
        }
        for (const char *name : {"ChkMailSynchro", "chkDelMails"}) {
            auto *c = new QCheckBox(&window);
            c->setObjectName(QLatin1String(name));
        }
    }
    QString text(const char *name) const { return window.findChild<QLineEdit *>(QLatin1String(name))->text(); }
    bool ticked(const char *name) const { return window.findChild<QCheckBox *>(QLatin1String(name))->isChecked(); }

    QWidget window;
    // Declared after window, which it is given, so window already exists when fields is
    // constructed.
    WidgetAccountsFields fields{&window};
};

// Only files in clefs whose extension is the current year minus 1900 count; the identifier is the
// name before that extension, Master is left out, and the list comes back sorted.
TEST(AutoConfig, IdentifiersAreThisYearsKeyFiles)
{
    const QString folder = zelto::testing::tempDir();
    QDir(folder).mkpath(QStringLiteral("clefs"));
    const int year = QDate::currentDate().year();
    const QString ext = u'.' + QString::number(year - 1900), old = u'.' + QString::number(year - 1901);
    for (const QString &name : {QStringLiteral("dupont.jean") + ext, QStringLiteral("Master") + ext,
                                QStringLiteral("martin.paul") + old, QStringLiteral("aubert.luc") + ext})
        touch(folder + QStringLiteral("/clefs/") + name);
    EXPECT_EQ(FrmAutoConfigApicrypt::KeyIdentifiers(folder, year),
              (QStringList{QStringLiteral("aubert.luc"), QStringLiteral("dupont.jean")}));
    // An empty folder yields an empty list.
    EXPECT_EQ(FrmAutoConfigApicrypt::KeyIdentifiers(QString(), year), QStringList());
}

class AutoConfigWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handler reads the member reply at request time, so each test sets reply after SetUp
        // and before clicking OK.
        server = std::make_unique<HttpTestServer>([this](const HttpRequestSeen &) { return HttpTestServer::reply(reply); });
        // The dialog takes the server's base address from this setting, so its request reaches the
        // local server.
        zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Services"),
                                     QStringLiteral("ApicryptAutoConfig"), server->base());
        zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"),
                                     QStringLiteral("ApiCryptPath"), zelto::testing::tempDir());
    }
    std::unique_ptr<HttpTestServer> server;
    QByteArray reply;
    AccountsWindow accounts;
};

struct ReplyCase {
    const char *name;
    const char *reply;
};

class AutoConfigReplies : public AutoConfigWindow, public ::testing::WithParamInterface<ReplyCase> {};

// The typed identifier holds & and =, which the request target shows percent-encoded in the
// apimail parameter; the reply then fills the account, user, sender name, both servers and the
// address, ticks both boxes and leaves the password as it was.
TEST_P(AutoConfigReplies, FillTheAccount)
{
    reply = GetParam().reply;
    FrmAutoConfigApicrypt dlg(accounts.fields);
    EXPECT_EQ(dlg.Combo1->count(), 0); // no key file: the identifier is typed
    dlg.Combo1->setEditText(QStringLiteral("jean.dupont&x=1"));
    scriptedDialogs().answerMessage(vbOK);
    dlg.OKButton->click();

    ASSERT_EQ(server->requests().size(), 1);
    EXPECT_EQ(server->requests().first().target,
              "/autoconfig/getconfig.php?apimail=jean.dupont%26x%3D1&version=zeltomail2.0");
    EXPECT_EQ(accounts.text("TxtAccountName"), QStringLiteral("Apicrypt jean dupont"));
    EXPECT_EQ(accounts.text("txtUserName"), QStringLiteral("jean.dupont"));
    EXPECT_EQ(accounts.text("txtfromname"), QStringLiteral("Dr jean dupont"));
    EXPECT_EQ(accounts.text("txtServer"), QStringLiteral("smtp.Medical.test"));
    EXPECT_EQ(accounts.text("txtPop3Server"), QStringLiteral("pop.medical.test"));
    EXPECT_EQ(accounts.text("txtfromaddress"), QStringLiteral("jean.dupont@medical.test"));
    EXPECT_EQ(accounts.text("txtPassword"), QStringLiteral("before"));
    EXPECT_TRUE(accounts.ticked("ChkMailSynchro"));
    EXPECT_TRUE(accounts.ticked("chkDelMails"));

    ASSERT_EQ(scriptedDialogs().shown().size(), 1);
    const auto &box = scriptedDialogs().shown().first();
    EXPECT_EQ(box.title, QStringLiteral("Autoconfiguration"));
    EXPECT_EQ(box.icon(), vbInformation);
    // Only the start of the message is compared, since the text goes on after the opening
    // parenthesis.
    EXPECT_TRUE(box.text.startsWith(QStringLiteral(
        "Votre compte Apicrypt vient d'être configuré.\r\nVérifiez les informations affichées et saisissez votre mot de passe"
        "\r\n\r\nLe compte SMTP \"smtp.Medical.test\" peut être changé par le compte SMTP de votre \r\n"
        "fournisseur d'accès internet (")));
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
}

// Both replies carry the same settings, one with upper-case tags and one with lower-case tags, in
// different orders and with line breaks, so neither tag case nor order may matter.
const ReplyCase kReplies[] = {
    {"UpperCaseTags", "<CONFIG><POPACCOUNT>jean.dupont</POPACCOUNT><SMTP>smtp.Medical.test</SMTP>"
                      "<POP3>pop.medical.test</POP3><EMAIL>jean.dupont@medical.test</EMAIL></CONFIG>"},
    {"LowerCaseTags", "<config>\r\n<email>jean.dupont@medical.test</email>\r\n<pop3>pop.medical.test</pop3>\r\n"
                      "<smtp>smtp.Medical.test</smtp>\r\n<popaccount>jean.dupont</popaccount>\r\n</config>"},
};
INSTANTIATE_TEST_SUITE_P(AutoConfig, AutoConfigReplies, ::testing::ValuesIn(kReplies),
                         [](const auto &info) { return std::string(info.param.name); });

class AutoConfigFailures : public AutoConfigWindow, public ::testing::WithParamInterface<ReplyCase> {};

// A key file for this year makes the combo box preselect its identifier; every failing reply gives
// one exclamation box and changes no field.
TEST_P(AutoConfigFailures, ChangeNothing)
{
    reply = GetParam().reply;
    const int year = QDate::currentDate().year();
    const QString folder = zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"),
                                                       QStringLiteral("ApiCryptPath"));
    QDir(folder).mkpath(QStringLiteral("clefs"));
    touch(folder + QStringLiteral("/clefs/jean.dupont.") + QString::number(year - 1900));

    FrmAutoConfigApicrypt dlg(accounts.fields);
    EXPECT_EQ(dlg.Combo1->currentText(), QStringLiteral("jean.dupont"));
    scriptedDialogs().answerMessage(vbOK);
    dlg.OKButton->click();
    ASSERT_EQ(scriptedDialogs().shown().size(), 1);
    const auto &box = scriptedDialogs().shown().first();
    EXPECT_EQ(box.text, QStringLiteral("Impossible de récupérer la configuration auprès du serveur Apicrypt"));
    EXPECT_EQ(box.title, QStringLiteral("Autoconfiguration Apicrypt"));
    EXPECT_EQ(box.icon(), vbExclamation);
    EXPECT_EQ(accounts.text("txtServer"), QStringLiteral("before"));
    EXPECT_FALSE(accounts.ticked("ChkMailSynchro"));
    // A result of 0 is neither accepted nor rejected, so the dialog stays open after the failure.
    EXPECT_EQ(dlg.result(), 0); // still open
}

// An error element, an empty body and an unrelated page each count as a failure.
const ReplyCase kFailures[] = {
    {"ErrorReply", "<ERR>Identifiant inconnu</ERR>"},
    {"EmptyReply", ""},
    {"NoSettingsInReply", "<html><body>Service indisponible</body></html>"},
};
INSTANTIATE_TEST_SUITE_P(AutoConfig, AutoConfigFailures, ::testing::ValuesIn(kFailures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AutoConfigWindow, CancelChangesNothing)
{
    FrmAutoConfigApicrypt dlg(accounts.fields);
    // Cancel rejects the dialog without sending any request and without touching the fields.
    dlg.CancelButton->click();
    EXPECT_EQ(dlg.result(), int(QDialog::Rejected));
    EXPECT_TRUE(server->requests().isEmpty());
    EXPECT_EQ(accounts.text("txtServer"), QStringLiteral("before"));
}

} // namespace
