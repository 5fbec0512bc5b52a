/*
 * Tests the user-choice and patient-choice dialogs without showing them. Each helper builds an
 * ExportSession and queues a scripted answer under the dialog's class name. It then calls the
 * dialog's static Show, where the answer runs `act` on the widgets in place of the modal loop and
 * returns the dialog's own result. The helper hands back the session as the dialog left it. User
 * tests cover preselection from currentOwner, the text of each list line, and what OK, activation
 * or closing leave in session.user. Patient tests cover the typed-identity checks, the placeholder
 * patient given on cancel, and search and import from a fixture-made patient base.
 */
#include "practice/PracticeFixture.h"
#include "practice/windows/frmPatient.h"
#include "practice/windows/frmUserSelect.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <gtest/gtest.h>

using namespace practice_test;
using practice::ExportSession;
using zelto::testing::scriptedDialogs;

namespace {

// The fields of each row, as the tests read them, are name, account, export path, patient base and
// report base. Row 0 is the catch-all entry with every other field empty. Rows 3 and 4 share the
// account "luc", so preselection has two candidates to choose from.
practice::UserRows users()
{
    return {{"-> Vers tous les utilisateurs ", "", "", "", ""},
            {"DUPONT Jean", "cabinet", "/exp/dupont/", "/p/Patients.mdb", "/p/CR.mdb"},
            {"MARTIN Anne", "anne", "", "", ""},
            {"DURAND Luc", "luc", "/exp/odd-/-name/", "/q/Patients.mdb", ""},
            {"LEROY Marc", "luc", "/exp/leroy/", "", ""}};
}

// Runs the user choice; `act` plays the user's part.
ExportSession chooseUser(const QString &owner, std::function<void(frmUserSelect *)> act)
{
    ExportSession s;
    s.users = users();
    s.currentOwner = owner;
    // A stale name is seeded so the cancel case proves the dialog clears it rather than leaving it
    // as it was.
    s.user.name = QStringLiteral("left over");
    // The answer must be queued before Show runs. Returning w->result() lets whatever accept or
    // reject `act` triggered decide the dialog's outcome.
    scriptedDialogs().answerDialog(QStringLiteral("frmUserSelect"), [act](QDialog *d) {
        auto *w = static_cast<frmUserSelect *>(d);
        act(w);
        return w->result();
    });
    frmUserSelect::Show(s);
    return s;
}

// "luc" expects row 3, the first of the two rows with that account, not row 4. An unknown or empty
// owner falls back to row 0.
TEST(UserChoice, PreselectsTheUserOfTheReceivingAccount)
{
    const struct {
        const char *owner;
        int row;
    } cases[] = {{"luc", 3}, {"anne", 2}, {"nobody", 0}, {"", 0}};
    for (const auto &c : cases) {
        int selected = -1;
        QString line;
        chooseUser(QString::fromLatin1(c.owner), [&](frmUserSelect *w) {
            selected = w->ReyListBox1->currentRow();
            // The expected line is name, path, patient base and report base joined by "-/-". The
            // account ("cabinet") is left out of the shown line.
            line = w->ReyListBox1->item(1)->text();
            w->ReyCommand1_Click();
        });
        EXPECT_EQ(selected, c.row) << c.owner;
        EXPECT_EQ(line, QStringLiteral("DUPONT Jean-/-/exp/dupont/-/-/p/Patients.mdb-/-/p/CR.mdb"));
    }
}

TEST(UserChoice, OkGivesTheChosenRowWhole)
{
    // With owner "luc", row 3 is preselected, so OK copies DURAND Luc's fields into session.user.
    ExportSession s = chooseUser(QStringLiteral("luc"), [](frmUserSelect *w) { w->ReyCommand2_Click(); });
    EXPECT_EQ(s.user.name, QStringLiteral("DURAND Luc"));
    EXPECT_EQ(s.user.path, QStringLiteral("/exp/odd-/-name/")) << "a separator inside a path is no field end";
    EXPECT_EQ(s.user.patientBase, QStringLiteral("/q/Patients.mdb"));
    // The row's report-base field is empty, so crBase comes back empty.
    EXPECT_EQ(s.user.crBase, QString());

    // Activating an item accepts like OK. With no owner, the preselected row 0 is the one taken.
    s = chooseUser(QString(), [](frmUserSelect *w) { w->ReyListBox1_ItemActivated(); });
    EXPECT_EQ(s.user.name, QStringLiteral("-> Vers tous les utilisateurs "));
    EXPECT_TRUE(s.user.path.isEmpty() && s.user.patientBase.isEmpty() && s.user.crBase.isEmpty());

    // Rejecting empties user.name even though it held "left over" before Show.
    s = chooseUser(QString(), [](frmUserSelect *w) { w->reject(); });
    EXPECT_TRUE(s.user.name.isEmpty()) << "closing the window cancels";
}

// Runs the patient choice with a name given to its name box.
ExportSession choosePatient(const QString &patientBase, const QString &name, std::function<void(frmPatient *)> act)
{
    ExportSession s;
    s.user.patientBase = patientBase;
    scriptedDialogs().answerDialog(QStringLiteral("frmPatient"), [act](QDialog *d) {
        auto *w = static_cast<frmPatient *>(d);
        // The window is never really shown, so its activation handler is run by hand before `act`.
        // That first activation is where a name passed to Show gets searched.
        w->Form_Activate();
        act(w);
        return w->result();
    });
    frmPatient::Show(s, name);
    return s;
}

// Text1 is indexed as the window numbers its boxes: 1 name, 2 first name, 6 day, 61 month, 62
// year.
void type(frmPatient *w, const char *name, const char *first, const char *day, const char *month, const char *year)
{
    w->Text1[1]->setText(QString::fromUtf8(name));
    w->Text1[2]->setText(QString::fromUtf8(first));
    w->Text1[6]->setText(QString::fromUtf8(day));
    w->Text1[61]->setText(QString::fromUtf8(month));
    w->Text1[62]->setText(QString::fromUtf8(year));
}

// The checks come in order: name, then first name, then a date that can be read, then a day that
// exists. Year "0" and "ab" count as no date at all, while 31/2/1950 reads but does not exist and
// so gets the other message. Only the last row passes.
TEST(PatientChoice, TypedIdentityIsChecked)
{
    const struct {
        const char *name, *first, *day, *month, *year;
        const char *message; // nullptr: accepted
    } cases[] = {
        {"", "", "1", "2", "1950", "Veuillez saisir le Nom du patient"},
        {"Martin", "", "1", "2", "1950", "Veuillez saisir le Prénom du patient"},
        {"Martin", "Lucie", "1", "", "1950", "Veuillez saisir la Date de naissance du patient"},
        {"Martin", "Lucie", "1", "2", "0", "Veuillez saisir la Date de naissance du patient"},
        {"Martin", "Lucie", "1", "2", "ab", "Veuillez saisir la Date de naissance du patient"},
        {"Martin", "Lucie", "31", "2", "1950", "Veuillez vérifier la Date de naissance du patient"},
        {"Martin", "Lucie", "1", "2", "1950", nullptr},
    };
    for (const auto &c : cases) {
        // Reset per case so messageTexts counts only this case's message and no unused answer
        // carries over.
        scriptedDialogs().reset();
        if (c.message)
            scriptedDialogs().answerMessage(zelto::dialogs::vbOK, QString::fromUtf8(c.message));
        const ExportSession s = choosePatient(QString(), QString(), [&](frmPatient *w) {
            EXPECT_TRUE(w->SearchFrame->isHidden()) << "no practice base, no search";
            type(w, c.name, c.first, c.day, c.month, c.year);
            w->OKButton_Click();
            // A refused OK leaves the window open, so the case closes it with Cancel, which is why
            // `s.cancelled` is expected true.
            if (c.message)
                w->CancelButton_Click();
        });
        if (c.message) {
            ASSERT_EQ(scriptedDialogs().messageTexts().size(), 1) << c.message;
            EXPECT_EQ(scriptedDialogs().shown().back().title, QStringLiteral("ZeltoMail"));
            EXPECT_TRUE(s.cancelled);
        } else {
            EXPECT_FALSE(s.cancelled);
            EXPECT_EQ(s.patientName, QStringLiteral("Martin"));
            EXPECT_EQ(s.patientFirstName, QStringLiteral("Lucie"));
            // The date is kept as typed, "1/2/1950", not padded to two digits.
            EXPECT_EQ(s.patientBirthDate, QStringLiteral("1/2/1950")) << "as typed";
            // A typed identity is tied to no base record, so the number stays 0.
            EXPECT_EQ(s.patientNumero, 0);
        }
    }
}

TEST(PatientChoice, CancelGivesThePseudoPatient)
{
    // Set before the run so the assertion below can show that closing the window empties it.
    practice::AttachmentText = QStringLiteral("DUPONT");
    ExportSession s = choosePatient(QString(), QString(), [](frmPatient *w) { w->CancelButton_Click(); });
    EXPECT_TRUE(s.cancelled);
    // Cancelling gives a fixed placeholder patient ("-", "Messages", 01/01/1901) rather than an
    // empty one.
    EXPECT_EQ(s.patientName, QStringLiteral("-"));
    EXPECT_EQ(s.patientFirstName, QStringLiteral("Messages"));
    EXPECT_EQ(s.patientBirthDate, QStringLiteral("01/01/1901"));
    EXPECT_TRUE(practice::AttachmentText.isEmpty()) << "emptied when the window closes";
    s = choosePatient(QString(), QString(), [](frmPatient *w) { w->reject(); });
    EXPECT_TRUE(s.cancelled) << "the close box cancels too";
}

TEST(PatientChoice, SearchAndImportFromThePracticeBase)
{
    const Folders f = Folders::make();
    const QString base = f.patients();
    // Of the three patients, "dup" matches DUPONT and DUPUIS only, regardless of case. D'ALMEIDA
    // is there to check a quote in a search.
    addPatient(base, QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("1962-11-05"), 1234);
    addPatient(base, QStringLiteral("DUPUIS"), QStringLiteral("Marc"), QStringLiteral("1970-01-02"), 1235);
    addPatient(base, QStringLiteral("D'ALMEIDA"), QStringLiteral("Léa"), QStringLiteral("1980-06-07"), 1236);

    int listed = -1;
    ExportSession s = choosePatient(base, QStringLiteral("dup"), [&](frmPatient *w) {
        EXPECT_FALSE(w->SearchFrame->isHidden());
        listed = w->TDBGrid1->model()->rowCount();
        w->TDBGrid1->selectRow(0);
        w->ButtonImporterFiche_Click();
    });
    EXPECT_EQ(listed, 2) << "the first activation searches the name given";
    EXPECT_EQ(s.patientName, QStringLiteral("DUPONT"));
    EXPECT_EQ(s.patientFirstName, QStringLiteral("Jean"));
    // The base stores ISO dates, 1962-11-05, and the session gets them as dd/MM/yyyy, 05/11/1962.
    EXPECT_EQ(s.patientBirthDate, QStringLiteral("05/11/1962"));
    EXPECT_EQ(s.patientNumero, 1234);
    EXPECT_EQ(s.patientCaption, QStringLiteral("Pravena : 1234"));
    EXPECT_FALSE(s.cancelled);

    // With empty boxes, Command1 lists all three records. Searching "D'A" then finds only
    // D'ALMEIDA, so the quote is taken as a literal character.
    s = choosePatient(base, QString(), [&](frmPatient *w) {
        w->Command1_Click();
        listed = w->TDBGrid1->model()->rowCount();
        w->Text1[1]->setText(QStringLiteral("D'A"));
        w->Command1_Click();
        EXPECT_EQ(w->TDBGrid1->model()->rowCount(), 1) << "a quote is searched as it is";
        // Both the selection and the current index are cleared so the import sees no row at all.
        w->TDBGrid1->clearSelection();
        w->TDBGrid1->setCurrentIndex({});
        w->ButtonImporterFiche_Click(); // nothing selected: a beep, the window stays
        EXPECT_EQ(w->result(), 0);
        w->CancelButton_Click();
    });
    EXPECT_EQ(listed, 3) << "empty boxes list every patient";
    EXPECT_TRUE(s.cancelled);
}

} // namespace
