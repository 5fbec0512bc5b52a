// Adding, changing, saving and deleting contacts in the address book window.
#include "BookFixture.h"

#include "addressbook/PhoneBookData.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/secrets/SecretStore.h"

#include <QFocusEvent>
#include <QTableView>

using namespace zelto;
using namespace zelto::testing;

namespace {

class EditingTest : public BookFixture {
protected:
    static QLineEdit *apicrypt() { return control<QLineEdit>("Apicrypt"); }
    static QLineEdit *passCode() { return control<QLineEdit>("ZeltoCrypt"); }
    static QPlainTextEdit *memo() { return control<QPlainTextEdit>("txtPers_12"); }
    static void leave(QWidget *w)
    {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(w, &out);
    }
    static bool browsing()
    {
        PhoneBook &w = PhoneBook::instance();
        return !w.editing() && w.cmdEdit[3]->isEnabled() && !w.cmdEdit[0]->isEnabled() && !w.cmdEdit[1]->isHidden() &&
               w.Data1->isEnabled() && w.DBGrid1->isEnabled();
    }
    static bool boxesLocked() { return box(0)->isReadOnly() && box(9)->isReadOnly() && memo()->isReadOnly(); }
};

TEST_F(EditingTest, NewContactIsCheckedBeforeItIsSaved)
{
    struct Case {
        const char *what;
        const char *name, *first, *email, *apicrypt;
        const char *message;  // shown instead of saving
        int focused;          // box that gets the focus back
        const char *storedApicrypt;
    } cases[] = {
        {"no name", "", "Jean", "j@x.fr", "", "Veuillez entrer un Nom !", 0, nullptr},
        {"no first name", "DUPONT", "", "j@x.fr", "", "Veuillez entrer un Prénom !", 1, nullptr},
        {"no e-mail", "DUPONT", "Jean", "", "", "Veuillez entrer un e-mail !", 9, nullptr},
        {"ordinary e-mail", "DUPONT", "Jean", "j@x.fr", "", nullptr, -1, ""},
        {"Apicrypt e-mail in small letters", "DUPONT", "Jean", "j@medecin.apicrypt.org", "", nullptr, -1,
         "j@medecin.apicrypt.org"},
        {"Apicrypt address typed", "DUPONT", "Jean", "j@x.fr", "j@autre.apicrypt.org", nullptr, -1,
         "j@autre.apicrypt.org"},
        {"a name of two blanks is a name", "  ", "Jean", "j@x.fr", "", nullptr, -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            db::Database db(book);
            db.exec(QStringLiteral("DELETE FROM tblPhoneBook"));
        }
        PhoneBook &w = PhoneBook::instance();
        click("cmdEdit_3");
        EXPECT_TRUE(w.editing());
        EXPECT_FALSE(boxesLocked());
        box(0)->setText(QString::fromUtf8(c.name));
        box(1)->setText(QString::fromUtf8(c.first));
        box(9)->setText(QString::fromUtf8(c.email));
        apicrypt()->setText(QString::fromUtf8(c.apicrypt));
        memo()->setPlainText(QStringLiteral("ligne 1\nligne 2"));
        if (c.message)
            scriptedDialogs().answerMessage(dialogs::vbOK, QString::fromUtf8(c.message));
        click("cmdEdit_0");
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        if (c.message) {
            EXPECT_TRUE(w.editing());
            EXPECT_EQ(w.focusWidget(), box(c.focused));
            EXPECT_EQ(column(book, QStringLiteral("LastName")), QStringList{});
        } else {
            EXPECT_TRUE(browsing());
            EXPECT_TRUE(boxesLocked());
            EXPECT_EQ(column(book, QStringLiteral("Apicrypt")), QStringList{QString::fromUtf8(c.storedApicrypt)});
            EXPECT_EQ(column(book, QStringLiteral("Infos")), QStringList{"ligne 1\nligne 2"});
            EXPECT_EQ(w.Data1->RecordCount(), 1);
            EXPECT_EQ(shownName(), QString::fromUtf8(c.name));
        }
        PhoneBook::Unload();
        flushDeletes();
    }
}

TEST_F(EditingTest, ApicryptAddressFillsAnEmptyEmailAndTheSecondSaveStoresIt)
{
    PhoneBook &w = PhoneBook::instance();
    click("cmdEdit_3");
    box(0)->setText(QStringLiteral("DUPONT"));
    box(1)->setText(QStringLiteral("Jean"));
    apicrypt()->setText(QStringLiteral("jean@medecin.apicrypt.org"));
    click("cmdEdit_0");
    EXPECT_EQ(box(9)->text(), QStringLiteral("jean@medecin.apicrypt.org"));
    EXPECT_TRUE(w.editing());
    EXPECT_EQ(column(book, QStringLiteral("Email")), QStringList{});
    click("cmdEdit_0");
    EXPECT_EQ(column(book, QStringLiteral("Email")), QStringList{"jean@medecin.apicrypt.org"});
    EXPECT_EQ(column(book, QStringLiteral("Apicrypt")), QStringList{"jean@medecin.apicrypt.org"});
}

TEST_F(EditingTest, SecondContactWithTheSameNamesAndEmailIsRefusedAndStaysToBeCorrected)
{
    addContacts(book, {{"DUPONT", "Jean", "j@x.fr", ""}});
    PhoneBook &w = PhoneBook::instance();
    click("cmdEdit_3");
    box(0)->setText(QStringLiteral("Dupont"));
    box(1)->setText(QStringLiteral("JEAN"));
    box(9)->setText(QStringLiteral("J@X.FR"));
    scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("3022"));
    click("cmdEdit_0");
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_TRUE(w.editing());
    EXPECT_FALSE(boxesLocked());
    box(9)->setText(QStringLiteral("autre@x.fr"));
    click("cmdEdit_0");
    EXPECT_TRUE(browsing());
    EXPECT_EQ(column(book, QStringLiteral("Email")), (QStringList{"j@x.fr", "autre@x.fr"}));
    EXPECT_EQ(shownName(), QStringLiteral("Dupont")) << "the saved contact is the one shown";
}

TEST_F(EditingTest, ArchiveRulesStoreEmptyBoxesAsNullAndTrimTypedOnes)
{
    struct Case {
        bool archive;
        const char *memo;
        QStringList lastName, company, email, infos;
    } cases[] = {
        // The mail client stores the boxes as they are.
        {false, "  note  ", {"  DUPONT  "}, {""}, {" j@x.fr "}, {"  note  "}},
        {false, "", {"  DUPONT  "}, {""}, {" j@x.fr "}, {""}},
        // The memo keeps its blanks, and stays an empty text rather than Null.
        {true, "  note  ", {"DUPONT"}, {"<null>"}, {"j@x.fr"}, {"  note  "}},
        {true, "", {"DUPONT"}, {"<null>"}, {"j@x.fr"}, {""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "archive " << c.archive << ", memo '" << c.memo << "'");
        {
            db::Database db(book);
            db.exec(QStringLiteral("DELETE FROM tblPhoneBook"));
        }
        addContacts(book, {{"X", "Y", "x@y.fr", "", "ACME"}});
        PhoneBookArchiveRules = c.archive;
        click("cmdEdit_1"); // the one contact, changed in place
        box(0)->setText(QStringLiteral("  DUPONT  "));
        box(1)->setText(QStringLiteral("Jean"));
        box(2)->clear();
        box(9)->setText(QStringLiteral(" j@x.fr "));
        memo()->setPlainText(QString::fromUtf8(c.memo));
        click("cmdEdit_0");
        EXPECT_TRUE(browsing());
        EXPECT_EQ(column(book, QStringLiteral("LastName")), c.lastName);
        EXPECT_EQ(column(book, QStringLiteral("Company")), c.company);
        EXPECT_EQ(column(book, QStringLiteral("Email")), c.email);
        EXPECT_EQ(column(book, QStringLiteral("Infos")), c.infos);
        PhoneBook::Unload();
        flushDeletes();
    }
}

TEST_F(EditingTest, ChangeAndDeleteNeedARow)
{
    PhoneBook &w = PhoneBook::instance();
    click("cmdEdit_1");
    EXPECT_FALSE(w.editing());
    click("cmdEdit_2");
    EXPECT_FALSE(w.editing());
    click("cmdEdit_3");
    click("cmdEdit_2"); // the pending new contact is no row
    EXPECT_TRUE(w.editing());
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

TEST_F(EditingTest, DeleteAsksAndDropsANewContactWithoutAsking)
{
    addContacts(book, {{"DUPONT", "Jean", "j@x.fr", ""}, {"MARTIN", "Paul", "p@x.fr", ""}});
    PhoneBook &w = PhoneBook::instance();
    click("cmdEdit_3");
    box(0)->setText(QStringLiteral("NOUVEAU"));
    click("cmdEdit_2");
    EXPECT_TRUE(browsing());
    EXPECT_EQ(shownName(), QStringLiteral("DUPONT"));
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());

    click("cmdNext");
    scriptedDialogs().answerMessage(dialogs::vbCancel);
    click("cmdEdit_2");
    ASSERT_EQ(scriptedDialogs().shown().size(), 1);
    EXPECT_EQ(scriptedDialogs().shown()[0].text, QStringLiteral("voulez-vous vraiment effacer la Fiche : \r\nMARTIN Paul ?"));
    EXPECT_EQ(scriptedDialogs().shown()[0].buttons(), dialogs::vbOKCancel);
    EXPECT_EQ(w.Data1->RecordCount(), 2);

    scriptedDialogs().answerMessage(dialogs::vbOK);
    click("cmdEdit_2");
    EXPECT_EQ(column(book, QStringLiteral("LastName")), QStringList{"DUPONT"});
    EXPECT_EQ(shownName(), QStringLiteral("DUPONT"));
}

// The contact named in the question goes, whatever the book shows once it is answered; one
// deleted meanwhile (another window, another program) is told, and no other goes.
TEST_F(EditingTest, DeleteTakesTheContactItNamed)
{
    addContacts(book, {{"DUPONT", "Jean", "j@x.fr", ""}, {"MARTIN", "Paul", "p@x.fr", ""}, {"ŁUKASIEWICZ", "Zoë", "z@x.fr", ""}});
    PhoneBook &w = PhoneBook::instance();
    click("cmdNext");
    ASSERT_EQ(shownName(), QStringLiteral("MARTIN"));
    scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("MARTIN Paul"), [&] { click("cmdNext"); });
    click("cmdEdit_2");
    EXPECT_EQ(column(book, QStringLiteral("LastName")), (QStringList{"DUPONT", "ŁUKASIEWICZ"}));

    scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("DUPONT Jean"), [&] {
        db::Database(book).exec(QStringLiteral("DELETE FROM tblPhoneBook WHERE LastName = 'DUPONT'"));
        click("cmdNext");
    });
    scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("La fiche de DUPONT Jean n'a pas été effacée"));
    click("cmdEdit_2");
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(column(book, QStringLiteral("LastName")), QStringList{"ŁUKASIEWICZ"});
    EXPECT_EQ(w.Data1->RecordCount(), 1);
}

TEST_F(EditingTest, DeleteDuringAChangeReturnsToBrowsingWithTheBoxesStillOpen)
{
    addContacts(book, {{"DUPONT", "Jean", "j@x.fr", ""}});
    PhoneBook &w = PhoneBook::instance();
    click("cmdEdit_1");
    EXPECT_EQ(w.focusWidget(), box(0));
    box(2)->setText(QStringLiteral("Cardiologie"));
    scriptedDialogs().answerMessage(dialogs::vbCancel);
    click("cmdEdit_2");
    EXPECT_TRUE(browsing());
    EXPECT_FALSE(boxesLocked());
    EXPECT_EQ(w.Data1->editMode(), PhoneBookData::dbEditInProgress) << "the change stays pending";
    click("cmdEdit_1");
    click("cmdEdit_0");
    EXPECT_EQ(column(book, QStringLiteral("Company")), QStringList{"Cardiologie"});
}

TEST_F(EditingTest, LeavingABoxTidiesWhatWasTyped)
{
    addContacts(book, {{"DUPONT", "Jean", "j@x.fr", ""}});
    PhoneBook::instance();
    // Locked boxes are left alone.
    box(0)->setText(QStringLiteral("dupont"));
    leave(box(0));
    EXPECT_EQ(box(0)->text(), QStringLiteral("dupont"));

    click("cmdEdit_1");
    struct Case {
        int box;
        const char *typed;
        const char *after;
        const char *message;
    } cases[] = {
        {0, "dupré", "DUPRÉ", nullptr},
        {1, "mARIE-LOU", "Marie-lou", nullptr},
        {1, "élodie", "Élodie", nullptr},
        {1, "", "", nullptr},
        {9, "jean.x.fr", "jean.x.fr", "L'adresse e-mail n'est pas conforme"},
        {9, "", "", nullptr},
        {2, "cardiologie", "cardiologie", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        scriptedDialogs().reset();
        if (c.message)
            scriptedDialogs().answerMessage(dialogs::vbOK, QString::fromUtf8(c.message));
        box(c.box)->setText(QString::fromUtf8(c.typed));
        leave(box(c.box));
        EXPECT_EQ(box(c.box)->text(), QString::fromUtf8(c.after));
        EXPECT_EQ(scriptedDialogs().shown().size(), c.message ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(PhoneBook::instance().focusWidget(), box(c.box));
        }
    }
}

TEST_F(EditingTest, PassCodeIsStoredSealedAndKeptAsItIsWhenUnchanged)
{
    addContacts(book, {{"DUPONT", "Jean", "j@x.fr", ""}});
    PhoneBook::instance();
    click("cmdEdit_1");
    passCode()->setText(QStringLiteral("secret partagé"));
    click("cmdEdit_0");
    const QString stored = column(book, QStringLiteral("Zeltocrypt")).value(0);
    EXPECT_TRUE(SecretStore::isProtected(stored));
    EXPECT_EQ(SecretStore::reveal(stored), QStringLiteral("secret partagé"));

    PhoneBook::Unload();
    flushDeletes();
    PhoneBook::instance();
    EXPECT_EQ(passCode()->text(), QStringLiteral("secret partagé"));
    click("cmdEdit_1");
    box(2)->setText(QStringLiteral("Cardiologie"));
    click("cmdEdit_0");
    EXPECT_EQ(column(book, QStringLiteral("Zeltocrypt")).value(0), stored) << "not sealed again";

    // A pass code sealed by another installation reads as none and is not overwritten.
    {
        db::Database db(book);
        db.exec(QStringLiteral("UPDATE tblPhoneBook SET Zeltocrypt = 'zsb1:AAAA'"));
    }
    PhoneBook::Unload();
    flushDeletes();
    PhoneBook::instance();
    EXPECT_EQ(passCode()->text(), QString());
    click("cmdEdit_1");
    click("cmdEdit_0");
    EXPECT_EQ(column(book, QStringLiteral("Zeltocrypt")).value(0), QStringLiteral("zsb1:AAAA"));
}

TEST_F(EditingTest, ApicryptAndPassCodeTypedWhileBrowsingAreStoredWhenTheRowIsLeft)
{
    addContacts(book, {{"DUPONT", "Jean", "j@x.fr", ""}, {"MARTIN", "Paul", "p@x.fr", ""}});
    PhoneBook::instance();
    apicrypt()->setText(QStringLiteral("j@medecin.apicrypt.org"));
    passCode()->setText(QStringLiteral("code"));
    click("cmdNext");
    EXPECT_EQ(shownName(), QStringLiteral("MARTIN"));
    EXPECT_EQ(apicrypt()->text(), QString());
    EXPECT_EQ(column(book, QStringLiteral("Apicrypt")), (QStringList{"j@medecin.apicrypt.org", ""}));
    EXPECT_EQ(SecretStore::reveal(column(book, QStringLiteral("Zeltocrypt")).value(0)), QStringLiteral("code"));

    apicrypt()->setText(QStringLiteral("p@medecin.apicrypt.org"));
    click("Command1"); // Quitter
    EXPECT_FALSE(PhoneBook::isLoaded());
    EXPECT_EQ(column(book, QStringLiteral("Apicrypt")).value(1), QStringLiteral("p@medecin.apicrypt.org"));
}

TEST_F(EditingTest, SearchWaitsWhileAContactIsEdited)
{
    addContacts(book, {{"DUPONT", "Jean", "j@x.fr", ""}, {"MARTIN", "Paul", "p@x.fr", ""}});
    PhoneBook::instance();
    click("cmdEdit_1");
    box(2)->setText(QStringLiteral("Cardiologie"));
    control<QLineEdit>("Rechercher")->setText(QStringLiteral("MAR"));
    EXPECT_EQ(shownName(), QStringLiteral("DUPONT"));
    EXPECT_EQ(box(2)->text(), QStringLiteral("Cardiologie"));
    click("cmdEdit_0");
    EXPECT_EQ(column(book, QStringLiteral("Company")), (QStringList{"Cardiologie", ""}));
}

} // namespace
