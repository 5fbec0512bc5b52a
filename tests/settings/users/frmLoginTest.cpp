/*
 * Drives the frmLogin new-user window through its widgets and checks two things: what it hands to
 * the store, and what it writes to disk. Each window is built on a Recorder, which stands for
 * UserProcedures and keeps every add or modify call as a list of strings in argument order. The
 * UserWindow fixture saves two mail accounts before each test. It also empties the shared Pravena
 * globals and the chooser hook, because these outlive any single window. Message boxes and file
 * dialogs are answered in advance through scriptedDialogs, before the click that opens them.
 */
#include "mailstore/accounts/Accounts.h"
#include "platform/profile/Profile.h"
#include "settings/users/UsersFixture.h"
#include "settings/users/frmLogin.h"
#include "settings/users/PracticeUsers.h"

#include <QLabel>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using zelto::testing::scriptedDialogs;
using namespace zelto::dialogs;

namespace {

// Records what the window stores.
class Recorder : public UserProcedures {
public:
    // Keeps the arguments in call order with "add" in front and the default flag as "1" or "0", so
    // index 5 is the export path, 6 the patient base and 8 the CR base; the answer given back is
    // whatever succeed holds.
    bool Ajout_Users(const QString &n, const QString &p, const QString &pass, const QString &c, const QString &path,
                     const QString &pravena, bool isDefault, const QString &cr) override
    {
        calls << QStringList{QStringLiteral("add"), n, p, pass, c, path, pravena, isDefault ? "1" : "0", cr};
        return succeed;
    }
    // Lays out its entry like Ajout_Users with the identifier folded into the first string
    // ("modify 12"), so tests read the same indexes from both calls.
    bool Modif_Users(qint32 id, const QString &n, const QString &p, const QString &pass, const QString &c,
                     const QString &path, const QString &pravena, bool isDefault, const QString &cr) override
    {
        calls << QStringList{QStringLiteral("modify %1").arg(id), n, p, pass, c, path, pravena, isDefault ? "1" : "0",
                             cr};
        return succeed;
    }
    QList<QStringList> calls;
    // Set to false to make every later store fail until it is changed back.
    bool succeed = true;
};

class UserWindow : public UsersFixture {
protected:
    void SetUp() override
    {
        UsersFixture::SetUp();
        // The base chooser leaves its choice in these globals, which every window shares; emptying
        // them keeps one test's choice out of the next.
        PravenaConfigFile.clear();
        PravenaPatientsDb.clear();
        PravenaCRDb.clear();
        // Tests that click Command3 install their own hook, so none is carried over from an
        // earlier test.
        frmLogin::ShowBaseChooser = nullptr;
        // These two accounts plus the window's placeholder entry make the three entries of Combo1
        // that the first test expects.
        for (const char *name : {"Cabinet", "Secrétariat"}) {
            Accounts::Account a;
            a.Compte = QString::fromUtf8(name);
            Accounts::Save(Conn, a);
        }
    }
    // Sends the key press straight to the widget, so the box's own key handling sees exactly this
    // key and text, with no modifiers.
    static void type(QWidget *w, const QString &text, int key = 0)
    {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &e);
    }
    Recorder store;
};

TEST_F(UserWindow, LoadsTheAccountsAndProposesTheExportFolderFromTheNames)
{
    frmLogin w(&store);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Nouvel utilisateur"));
    ASSERT_EQ(w.Combo1->count(), 3);
    EXPECT_EQ(w.Combo1->currentText(), QStringLiteral("- Non défini..."));
    EXPECT_EQ(w.Combo1->itemText(2), QStringLiteral("Secrétariat"));
    EXPECT_EQ(w.TxtPath->text(), HprimFolder + QStringLiteral("Messages/"));
    EXPECT_FALSE(w.EditUser);

    w.txtUserName->setText(QStringLiteral("Dupont"));
    w.TxtPath->setText(QStringLiteral("/ailleurs/"));
    // The path was typed after the name, yet a change of the first name replaces it: each name
    // change proposes the folder again from both names.
    w.txtUserPrenom->setText(QStringLiteral("Élise"));
    EXPECT_EQ(w.TxtPath->text(), HprimFolder + QStringLiteral("Dupont Élise/")) << "a typed folder gives way";
    // With both names empty, the proposal falls back to the Messages folder.
    w.txtUserName->clear();
    w.txtUserPrenom->clear();
    EXPECT_EQ(w.TxtPath->text(), HprimFolder + QStringLiteral("Messages/"));

    // Without a mail database the list offers no account.
    Conn.close();
    frmLogin closed(&store);
    EXPECT_EQ(closed.Combo1->count(), 1);
}

// Names are kept in the code page of User.mdb: the window shows the kept name before OK and
// proposes the export folder under it; what has no near form there is refused, not kept as "?".
TEST_F(UserWindow, ShowsTheNameAsItWillBeKeptAndRefusesWhatCannotBeKept)
{
    frmLogin w(&store);
    w.txtUserName->setText(QStringLiteral("Dupont"));
    w.txtUserPrenom->setText(QStringLiteral("Zoë"));
    EXPECT_TRUE(w.lblKeptName->isHidden()) << "a name the code page holds is kept as typed";
    // Ł has no form in the code page, so the note appears, and the proposed folder uses the name
    // as it will be kept.
    w.txtUserName->setText(QStringLiteral("Łukasiewicz"));
    EXPECT_FALSE(w.lblKeptName->isHidden());
    EXPECT_EQ(w.lblKeptName->text(), QStringLiteral("Sera enregistré sous : Lukasiewicz Zoë"));
    EXPECT_EQ(w.TxtPath->text(), HprimFolder + QStringLiteral("Lukasiewicz Zoë/"));
    // Blanks as the name is stored: one between words, none at the ends.
    w.txtUserName->setText(QStringLiteral(" Łukasiewicz  "));
    EXPECT_EQ(w.lblKeptName->text(), QStringLiteral("Sera enregistré sous : Lukasiewicz Zoë"));
    EXPECT_EQ(w.TxtPath->text(), HprimFolder + QStringLiteral("Lukasiewicz Zoë/"));

    // A long name's note wraps over several lines, and the window grows to show them all.
    w.show();
    // Sixty copies make a note far wider than the label; processEvents lets the layout resize the
    // shown window before heights are read.
    w.txtUserName->setText(QStringLiteral("Łukasz ").repeated(60));
    QCoreApplication::processEvents();
    // The note needs more than three lines of the label's font, and the label is at least that
    // tall, so no line is cut off.
    EXPECT_GT(w.lblKeptName->heightForWidth(w.lblKeptName->width()), 3 * w.lblKeptName->fontMetrics().height());
    EXPECT_GE(w.lblKeptName->height(), w.lblKeptName->heightForWidth(w.lblKeptName->width()));
    w.txtUserName->setText(QStringLiteral("Łukasiewicz"));

    const struct {
        const char *nom, *password, *message;
    } refused[] = {
        {"Fête 🎉", "pw", "Ces caractères ne peuvent pas être enregistrés dans un nom : 🎉"},
        {"王", "pw", "Ces caractères ne peuvent pas être enregistrés dans un nom : 王"},
        {"Łukasiewicz", "clé🔑", "Le mot de passe contient des caractères qui ne peuvent pas être enregistrés"},
    };
    for (const auto &c : refused) {
        w.txtUserName->setText(QString::fromUtf8(c.nom));
        // Said before "OK", never shown as the "?" it would become.
        const QString name = QString::fromUtf8(c.message).startsWith(QStringLiteral("Ces caractères"))
                                 ? QString::fromUtf8(c.message) + QStringLiteral(" : ce nom sera refusé.")
                                 : QStringLiteral("Sera enregistré sous : Lukasiewicz Zoë");
        EXPECT_EQ(w.lblKeptName->text(), name);
        EXPECT_FALSE(w.lblKeptName->isHidden());
        EXPECT_FALSE(w.lblKeptName->text().contains(u'?'));
        w.txtPassword[0]->setText(QString::fromUtf8(c.password));
        w.txtPassword[1]->setText(QString::fromUtf8(c.password));
        // Answered in advance because the box with this exact text opens while click() runs.
        scriptedDialogs().answerMessage(vbOK, QString::fromUtf8(c.message));
        w.cmdOK->click();
        EXPECT_EQ(w.result(), QDialog::Rejected) << c.nom;
    }
    // None of the refused entries reached the store.
    EXPECT_TRUE(store.calls.isEmpty());

    w.txtUserName->setText(QStringLiteral("Łukasiewicz"));
    // Every character of this password has a near form, so OK goes through; the last check shows
    // the form it is kept in.
    w.txtPassword[0]->setText(QStringLiteral("Łódź ≥ 5"));
    w.txtPassword[1]->setText(QStringLiteral("Łódź ≥ 5"));
    w.cmdOK->click();
    ASSERT_EQ(store.calls.size(), 1);
    EXPECT_EQ(store.calls[0][5], HprimFolder + QStringLiteral("Lukasiewicz Zoë/"));
    // OK also creates the export folder, under the kept name.
    EXPECT_TRUE(QFileInfo(HprimFolder + QStringLiteral("Lukasiewicz Zoë")).isDir());
    EXPECT_EQ(PracticeUsers::KeptName(QStringLiteral("Łódź ≥ 5")), QStringLiteral("Lódz >= 5"));
}

TEST_F(UserWindow, OkWantsTheSamePasswordTwice)
{
    // An empty password, a first one not confirmed, and two that differ: each stops OK with its
    // own message and title.
    struct Case {
        const char *first;
        const char *second;
        const char *message;
        const char *title;
    } const cases[] = {
        {"", "", "Veuillez saisir un mot de passe .", "Saisie d'un mot de passe"},
        {"abc", "", "Veuillez saisir un mot de passe .", "Saisie d'un mot de passe"},
        {"abc", "abd", "Mot de passe non confirmé, réessayez !", "Erreur de saisie"},
    };
    for (const Case &c : cases) {
        frmLogin w(&store);
        w.txtUserName->setText(QStringLiteral("Dupont"));
        w.txtPassword[0]->setText(QLatin1String(c.first));
        w.txtPassword[1]->setText(QLatin1String(c.second));
        scriptedDialogs().answerMessage(vbOK, QString::fromUtf8(c.message));
        w.cmdOK->click();
        // shown() lists the boxes in the order they opened; the last one is the box this OK
        // opened.
        EXPECT_EQ(scriptedDialogs().shown().last().title, QString::fromUtf8(c.title));
        EXPECT_EQ(w.result(), QDialog::Rejected) << c.first << "/" << c.second << ": the window stays open";
        EXPECT_EQ(w.txtUserName->text(), QStringLiteral("Dupont"));
    }
    EXPECT_TRUE(store.calls.isEmpty());
}

TEST_F(UserWindow, OkStoresTheUserAndMakesItsFolder)
{
    frmLogin w(&store);
    w.txtUserName->setText(QStringLiteral("Dupont"));
    w.txtUserPrenom->setText(QStringLiteral("Élise"));
    w.txtPassword[0]->setText(QStringLiteral("pw"));
    w.txtPassword[1]->setText(QStringLiteral("pw"));
    // An emptied path is not stored empty: even with both names filled in, it falls back to the
    // Messages folder.
    w.TxtPath->clear();
    w.DefaultCheckBox->setChecked(true);
    w.cmdOK->click();
    ASSERT_EQ(store.calls.size(), 1);
    // The placeholder account gives an empty account name, no chosen base leaves indexes 6 and 8
    // empty, and the checked box gives "1".
    EXPECT_EQ(store.calls[0], (QStringList{"add", "Dupont", "Élise", "pw", "", HprimFolder + "Messages/", "", "1", ""}));
    EXPECT_TRUE(QFileInfo(HprimFolder + QStringLiteral("Messages")).isDir());
    EXPECT_EQ(w.result(), QDialog::Accepted);

    // Editing: the identifier goes along, the chosen account by name.
    frmLogin e(&store);
    // EditUser turns OK into a modify call that carries NumFich as the identifier.
    e.EditUser = true;
    e.NumFich = 12;
    e.txtUserName->setText(QStringLiteral("Martin"));
    e.txtPassword[0]->setText(QStringLiteral("x"));
    e.txtPassword[1]->setText(QStringLiteral("x"));
    // Index 1 is "Cabinet"; the account is passed as its text, not as its index.
    e.Combo1->setCurrentIndex(1);
    e.cmdOK->click();
    ASSERT_EQ(store.calls.size(), 2);
    EXPECT_EQ(store.calls[1][0], QStringLiteral("modify 12"));
    EXPECT_EQ(store.calls[1][4], QStringLiteral("Cabinet"));
    // With an empty first name, the blank between the names stays in the folder name.
    EXPECT_TRUE(QFileInfo(HprimFolder + QStringLiteral("Martin /")).isDir());
    // OK clears the edit mode once the user is stored.
    EXPECT_FALSE(e.EditUser);

    // A user that could not be stored keeps the window open as typed.
    store.succeed = false;
    // Only the passwords are given here; the window must end Rejected.
    frmLogin f(&store);
    f.txtPassword[0]->setText(QStringLiteral("x"));
    f.txtPassword[1]->setText(QStringLiteral("x"));
    f.cmdOK->click();
    EXPECT_EQ(f.result(), QDialog::Rejected);
}

TEST_F(UserWindow, TheChosenDoctorsFileReceivesTheUsersName)
{
    const QString config = zelto::testing::tempDir() + QStringLiteral("/DUPONT.pra");
    // Stands for the base chooser: it leaves its choice in the shared globals, which Command3 then
    // copies into TxtPraven and TxtCR.
    frmLogin::ShowBaseChooser = [&](QWidget *) {
        PravenaConfigFile = config;
        PravenaPatientsDb = QStringLiteral("/pravena/Patients.mdb");
        PravenaCRDb = QStringLiteral("/pravena/CR.mdb");
    };
    frmLogin w(&store);
    w.Command3->click();
    EXPECT_EQ(w.TxtPraven->text(), QStringLiteral("/pravena/Patients.mdb"));
    EXPECT_EQ(w.TxtCR->text(), QStringLiteral("/pravena/CR.mdb"));
    w.txtUserName->setText(QStringLiteral("Dupont"));
    w.txtUserPrenom->setText(QStringLiteral("Élise"));
    w.txtPassword[0]->setText(QStringLiteral("pw"));
    w.txtPassword[1]->setText(QStringLiteral("pw"));
    w.cmdOK->click();
    // OK writes the full user name as HPrim_User in the Parametres section of the doctor's file
    // the chooser picked.
    EXPECT_EQ(zelto::profile::getPrivateProfileString(QStringLiteral("Parametres"), QStringLiteral("HPrim_User"), {},
                                                      config),
              QStringLiteral("Dupont Élise"));
    EXPECT_EQ(store.calls[0][6], QStringLiteral("/pravena/Patients.mdb"));
    EXPECT_EQ(store.calls[0][8], QStringLiteral("/pravena/CR.mdb"));

    // A chooser that was cancelled leaves both boxes as they were.
    frmLogin::ShowBaseChooser = [](QWidget *) {
        PravenaConfigFile.clear();
        PravenaPatientsDb.clear();
    };
    frmLogin again(&store);
    again.TxtPraven->setText(QStringLiteral("/garde/Patients.mdb"));
    again.Command3->click();
    EXPECT_EQ(again.TxtPraven->text(), QStringLiteral("/garde/Patients.mdb"));
}

// The doctor's file belongs to the window it was chosen in: a chooser left without a choice
// keeps it, a window left by Cancel, Escape or its close box takes it away with it.
TEST_F(UserWindow, OnlyTheChoiceOfThisWindowReceivesTheUsersName)
{
    const QString config = zelto::testing::tempDir() + QStringLiteral("/DUPONT.pra");
    // Installs a hook that either picks config or returns with the file and bases empty, as a
    // chooser left without a choice does.
    const auto chooser = [&](bool choose) {
        frmLogin::ShowBaseChooser = [choose, config](QWidget *) {
            PravenaConfigFile = choose ? config : QString();
            PravenaPatientsDb = choose ? QStringLiteral("/pravena/Patients.mdb") : QString();
            PravenaCRDb.clear();
        };
    };
    // The file receives the name given here plus Łukasz, so the written value tells which window's
    // OK wrote it.
    const auto fillAndOk = [](frmLogin &w, const QString &name) {
        w.txtUserName->setText(name);
        w.txtUserPrenom->setText(QStringLiteral("Łukasz"));
        w.txtPassword[0]->setText(QStringLiteral("pw"));
        w.txtPassword[1]->setText(QStringLiteral("pw"));
        w.cmdOK->click();
    };
    const auto written = [&] {
        return zelto::profile::getPrivateProfileString(QStringLiteral("Parametres"), QStringLiteral("HPrim_User"), {},
                                                       config);
    };

    chooser(true);
    frmLogin chosen(&store);
    chosen.Command3->click();
    // This second click on the same window leaves the chooser without a choice; the first file
    // must stay the one OK writes to.
    chooser(false);
    chosen.Command3->click();
    fillAndOk(chosen, QStringLiteral("Dupont"));
    // The doctor's file is Windows-1252: "Ł" is stored as its nearest form.
    EXPECT_EQ(written(), QStringLiteral("Dupont Lukasz")) << "a chooser left without a choice keeps the first";

    for (const char *way : {"Annuler", "Escape", "close box"}) {
        SCOPED_TRACE(way);
        chooser(true);
        {
            // Its chooser sets the shared file name before the window is left; the block destroys
            // the window before the next one is built.
            frmLogin left(&store);
            left.show();
            left.Command3->click();
            if (QByteArray(way) == "Annuler")
                left.cmdCancel->click();
            else if (QByteArray(way) == "Escape")
                QTest::keyClick(&left, Qt::Key_Escape);
            else
                left.close();
        }
        // This window never opens the chooser, so its OK must not write, and the file keeps the
        // earlier name.
        frmLogin next(&store);
        fillAndOk(next, QStringLiteral("Martin"));
        EXPECT_EQ(written(), QStringLiteral("Dupont Lukasz")) << "the left window's choice wrote nothing";
    }
}

TEST_F(UserWindow, ThePatientBaseIsChosenNotTyped)
{
    frmLogin w(&store);
    w.TxtPraven->setText(QStringLiteral("/pravena/Patients.mdb"));
    // A typed letter changes nothing.
    type(w.TxtPraven, QStringLiteral("a"), Qt::Key_A);
    EXPECT_EQ(w.TxtPraven->text(), QStringLiteral("/pravena/Patients.mdb"));
    // Backspace empties the whole box rather than one character.
    type(w.TxtPraven, QStringLiteral("\b"), Qt::Key_Backspace);
    EXPECT_EQ(w.TxtPraven->text(), QString());

    scriptedDialogs().answerFile({QStringLiteral("/base/Patients.mdb")});
    w.Command2->click();
    EXPECT_EQ(w.TxtPraven->text(), QStringLiteral("/base/Patients.mdb"));
    // An empty answer stands for a cancelled file dialog, and the box keeps its last choice.
    scriptedDialogs().answerFile({});
    w.Command2->click();
    EXPECT_EQ(w.TxtPraven->text(), QStringLiteral("/base/Patients.mdb"));
    // A period, like Backspace, empties the box.
    type(w.TxtPraven, QStringLiteral("."), Qt::Key_Period);
    EXPECT_EQ(w.TxtPraven->text(), QString());

    scriptedDialogs().answerFile({QStringLiteral("/export/dupont")});
    w.Command1->click();
    // Command1 picks the export folder and adds the closing slash.
    EXPECT_EQ(w.TxtPath->text(), QStringLiteral("/export/dupont/"));
}

TEST_F(UserWindow, CancelStoresNothing)
{
    frmLogin w(&store);
    w.EditUser = true;
    w.txtPassword[0]->setText(QStringLiteral("x"));
    w.txtPassword[1]->setText(QStringLiteral("x"));
    w.cmdCancel->click();
    // Cancel clears edit mode as OK does, but stores nothing.
    EXPECT_FALSE(w.EditUser);
    EXPECT_TRUE(store.calls.isEmpty());
}

} // namespace
