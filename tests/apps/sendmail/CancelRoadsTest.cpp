// Every window of the composer that can be left without OK, left each way it offers after
// the user typed in it: settings, databases and files stay as they were, and the composer
// acts on nothing.
#include "ComposerFixture.h"
#include "apps/sendmail/frmLogin.h"
#include "apps/sendmail/frmOptionsGeneral.h"
#include "apps/sendmail/frmSelectEmail.h"
#include "support/CancelRoads.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

using namespace composer_test;
using zelto::testing::CancelRoad;
using zelto::testing::TypedBeyondAnsi;

namespace {

// An empty subclass, so these tests get their own suite name while sharing all of Composer's SetUp
// and TearDown.
class ComposerCancelRoads : public Composer {};

TEST_F(ComposerCancelRoads, EveryWayOutButOKChangesNothing)
{
    // The account is written into the mail database before start(), so the window finds it when it
    // opens that database.
    addAccount(QStringLiteral("Cabinet"), QStringLiteral("127.0.0.1"), QStringLiteral("cabinet@example.org"));
    // An address book made from the shipped template, with one entry inserted so the recipient
    // picker has a row to list.
    zelto::db::createFromTemplate(program + QStringLiteral("/AdressBook.sys"), program + QStringLiteral("/adressbook.adr"));
    {
        // The braces end book's lifetime before start() runs.
        zelto::db::Database book(program + QStringLiteral("/adressbook.adr"));
        book.exec(QStringLiteral("INSERT INTO tblPhoneBook (LastName, FirstName, Email) VALUES ('MARTIN', 'Paul', "
                                 "'paul.martin@example.org')"));
    }
    // HPRIMPath gets a folder of its own, and that folder is handed to leaveEachWay with program
    // and data so its contents are compared too.
    const QString hprim = zelto::testing::tempDir() + u'/';
    setting("Account", "HPRIMPath", hprim);
    frmMail &mail = start(QStringLiteral("NEW"));

    // Each road gives a label, the dialog's class, the name of the button that leaves it, what to
    // type before leaving, and the action that opens the dialog and checks afterwards what must be
    // unchanged.
    const std::vector<CancelRoad> roads = {
        {"options", "frmOptionsGeneral", "cmdCancel",
         [](QDialog *d) {
             auto *w = static_cast<sendmail::frmOptionsGeneral *>(d);
             // Toggling rather than setting makes each checkbox differ from its loaded state,
             // whichever way it started.
             w->ImmediatePost->setChecked(!w->ImmediatePost->isChecked());
             w->PostAndQuit->setChecked(!w->PostAndQuit->isChecked());
             w->ApiCryptPath->setText(TypedBeyondAnsi);
             w->HPRIMPath->setText(TypedBeyondAnsi);
         },
         [&] {
             // ApicryptInstalled is read before the options window opens, so the check after Show
             // tells whether leaving it changed that global.
             const bool apicrypt = ApicryptInstalled;
             sendmail::frmOptionsGeneral::Show(&mail);
             EXPECT_EQ(ApicryptInstalled, apicrypt);
         }},
        {"a new user from the options", "frmLogin", "cmdCancel",
         [](QDialog *d) {
             // Every line edit of the login window gets text, so no field keeps its loaded value.
             for (QLineEdit *box : d->findChildren<QLineEdit *>())
                 box->setText(TypedBeyondAnsi);
         },
         [] {
             // A separate options window, loaded but never shown, whose Command1_Click is the
             // route into frmLogin; List5's count before and after shows whether a user was added.
             sendmail::frmOptionsGeneral options;
             options.Form_Load();
             const int before = options.List5->count();
             options.Command1_Click();
             EXPECT_EQ(options.List5->count(), before) << "no user added";
         }},
        {"recipient picker", "frmSelectEmail", "CancelButton",
         [](QDialog *d) {
             auto *w = static_cast<frmSelectEmail *>(d);
             w->Dest->setText(TypedBeyondAnsi);
             w->setCcText(TypedBeyondAnsi);
         },
         [&] {
             // To and Bcc hold known values before the picker opens; after leaving it they must
             // still hold exactly these, not the typed text.
             mail.txtTo->setEditText(QStringLiteral("avant@example.org"));
             mail.txtBcc->setText(QStringLiteral("copie@example.org"));
             mail.ReyCommand1_Click();
             EXPECT_EQ(mail.txtTo->currentText(), QStringLiteral("avant@example.org"));
             EXPECT_EQ(mail.txtBcc->text(), QStringLiteral("copie@example.org"));
         }},
    };
    // Leaves every road each way it offers; program, data and hprim are the folders whose contents
    // must come out as they went in.
    zelto::testing::leaveEachWay(roads, {program, data, hprim});
}

} // namespace
