// Every window of the mail client that can be left without OK, left each way it offers
// (its cancel button, Escape, the title bar's ✕) after the user typed in it: settings,
// databases and files stay as they were, and the caller acts on nothing.
#include "MainWindowFixture.h"
#include "support/CancelRoads.h"

#include "crypt/frmPassword.h"
#include "mailstore/accounts/frmOptions.h"
#include "platform/db/Database.h"
#include "platform/paths/Paths.h"
#include "platform/secrets/SecretStore.h"
#include "settings/database/MaintenanceTab.h"
#include "settings/folders/frmDossiers.h"
#include "settings/general/frmOptionsGeneral.h"
#include "settings/ruleswindow/FrmRules.h"
#include "settings/ruleswindow/RuleHandOver.h"
#include "settings/ruleswindow/frmEditRule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>

using zelto::testing::scriptedDialogs;

namespace {

using zelto::testing::CancelRoad;
// One string is typed into every field of every window below, so any copy of it that reaches
// settings, a database or a file can be told apart from what was there before.
const QString &Typed = zelto::testing::TypedBeyondAnsi;

// Gives the test a fixture name of its own; it adds nothing to MainWindow.
class CancelRoads : public MainWindow {};

} // namespace

TEST_F(CancelRoads, EveryWayOutButOKChangesNothing)
{
    frmMain &w = start();
    // The pass-code road needs an address book in the program folder; when none is there, the
    // shipped AdressBook.sys is copied in, found whatever the case of its name.
    const QString book = zelto::paths::programDir() + QStringLiteral("/adressbook.adr");
    if (!QFile::exists(book)) {
        ASSERT_TRUE(QFile::copy(zelto::paths::findCaseInsensitive(zelto::paths::programDir(), QStringLiteral("AdressBook.sys")),
                                book));
    }
    // The copy is made readable and writable by its owner before the database below opens it for
    // the DELETE and the INSERT.
    QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner);
    {
        // The scope closes the address book before the roads run, so the pass-code window reads
        // the row inserted here.
        zelto::db::Database b;
        b.open(book);
        // The row is deleted first, so a rerun still leaves exactly one contact for the address
        // and no duplicates.
        b.exec(QStringLiteral("DELETE FROM tblPhoneBook WHERE Email = 'dupont@exemple.fr'"));
        // The contact gets a pass code protected through SecretStore, so the pass-code window has
        // something it could fill in and hand back.
        b.exec(QStringLiteral("INSERT INTO tblPhoneBook (LastName, FirstName, Email, Zeltocrypt) VALUES "
                              "('DUPONT', 'Jean', 'dupont@exemple.fr', ?)"),
               {zelto::SecretStore::protect(QStringLiteral("secret1"))});
    }
    // The trailing slash lets a file name be appended directly, as the data.mdb check below does.
    const QString otherFolder = zelto::testing::tempDir() + QLatin1Char('/');

    // Each road names its dialog's class and its cancel button (nullptr where no button is named),
    // the typing to do inside it, and the action that opens it and then checks that the caller
    // changed nothing. Two roads also give trailing flags.
    const std::vector<CancelRoad> roads = {
        {"another data folder", "frmBaseMove", nullptr, [](QDialog *) {},
         [&] {
             frmOptionsGeneral options;
             // The data path as shown before the move is kept; Command4_Click is answered with the
             // other folder, and after leaving the move window the options must still show the old
             // path.
             const QString shown = options.DataBasePathTxt->text();
             scriptedDialogs().answerFile({otherFolder});
             options.Maintenance->Command4_Click();
             EXPECT_EQ(options.DataBasePathTxt->text(), shown) << "OK of the options would move the base";
             // No database may have been copied into the other folder.
             EXPECT_FALSE(QFile::exists(otherFolder + QStringLiteral("data.mdb")));
         }},
        {"pass code", "frmPassword", "cmdCancel",
         [](QDialog *d) { d->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(Typed); },
         [] {
             // Points the pass-code window at the contact inserted above; after leaving it,
             // PassCode must stay empty, so no code reaches the message.
             PassCodeAddress = QStringLiteral("dupont@exemple.fr");
             frmPassword::Show();
             EXPECT_EQ(PassCode, QString()) << "no pass code for the message";
         }},
        {"options", "frmOptionsGeneral", "cmdCancel",
         [](QDialog *d) {
             // The dialog being left is the frmOptionsGeneral made by the action below, so the
             // cast reaches its widgets.
             auto *w = static_cast<frmOptionsGeneral *>(d);
             // The box is flipped from whatever state it starts in, so a change is made either
             // way.
             w->PostAndQuit->setChecked(!w->PostAndQuit->isChecked());
             w->ApiCryptPath->setText(Typed);
         },
         [] {
             frmOptionsGeneral options;
             zelto::dialogs::execDialog(&options);
         }},
        {"folders, a folder being made", "frmDossiers", "Command6",
         [](QDialog *d) {
             auto *w = static_cast<frmDossiers *>(d);
             // Command1 starts a new folder first, and the name is then typed into it, so a folder
             // that is only half made is what gets abandoned.
             w->Command1->click();
             w->Text1->setText(Typed);
         },
         [] {
             frmDossiers folders;
             zelto::dialogs::execDialog(&folders);
         },
         true, 1, false},
        {"a new rule", "frmEditRule", "Command1",
         [](QDialog *d) {
             auto *w = static_cast<frmEditRule *>(d);
             w->Text1->setText(Typed);
             w->Text2->setText(Typed);
         },
         [] {
             FrmRules rules;
             // FrmRules::Command1_Click opens the rule editor; leaving it must not add a row to
             // the rule list.
             const int before = rules.ListView1->topLevelItemCount();
             rules.Command1_Click();
             EXPECT_EQ(rules.ListView1->topLevelItemCount(), before) << "no rule added";
         }},
        {"accounts, an account being made", "frmOptions", "cmdCancel",
         [](QDialog *d) {
             auto *w = static_cast<frmOptions *>(d);
             // When the accounts window opens on an existing account, NewAccount is pressed first,
             // so the road always abandons an account that is being made.
             if (!w->editing())
                 w->NewAccount->click();
             w->TxtAccountName->setText(Typed);
         },
         [&] {
             // The Accounts rows are counted through the main connection before and after the
             // accounts window runs.
             const int before = Conn.scalar(QStringLiteral("SELECT COUNT(*) FROM Accounts")).toInt();
             w.mnuGestionCompte_Click();
             EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT COUNT(*) FROM Accounts")).toInt(), before);
         },
         true, 2},
        {"Apicrypt auto-configuration", "FrmAutoConfigApicrypt", "CancelButton",
         [](QDialog *d) { d->findChild<QComboBox *>(QStringLiteral("Combo1"))->setEditText(Typed); },
         [] {
             // The account name in the shared accounts window is recorded first; leaving the
             // auto-configuration window must leave that name as it was.
             frmOptions &accounts = frmOptions::instance();
             const QString shown = accounts.TxtAccountName->text();
             accounts.AutoConfig_Click();
             EXPECT_EQ(accounts.TxtAccountName->text(), shown) << "the account was filled in";
         }},
        {"a new practice user", "frmLogin", "cmdCancel",
         [](QDialog *d) {
             // The user name, first name and path fields are all typed into.
             for (const char *box : {"txtUserName", "txtUserPrenom", "TxtPath"})
                 d->findChild<QLineEdit *>(QLatin1String(box))->setText(Typed);
         },
         [] {
             frmOptionsGeneral options;
             // Leaving the login window must not add a user to List5.
             const int before = options.List5->count();
             options.Command1_Click();
             EXPECT_EQ(options.List5->count(), before) << "no user added";
         }},
    };

    // Every road is run once for each way out, given the program folder, the data folder and the
    // other folder made above.
    zelto::testing::leaveEachWay(roads, {zelto::paths::programDir(), dataDir, otherFolder});
}
