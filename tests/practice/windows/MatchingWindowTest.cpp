/*
 * Tests the window that matches a lab result's header against the user's patient base, through the
 * MatchingWindow fixture. SetUp builds patient and report bases, a header for Dupont Jean born
 * 05/11/1962 followed by a body line and "*FIN", and a list of four users. run() queues a scripted
 * answer for the window only when an act is given, calls frmHPRIM::Run from the given start line,
 * and then requires every queued answer to be used. A window or message the test did not expect
 * therefore fails it. The cases cover closing unshown on an exact match or a held base, the search
 * list and its positioning, and the header boxes. They also cover writing corrections back to the
 * lines or to headerFields, creating or importing a patient, and switching user.
 */
#include "common/smallwindows/Forms.h"
#include "platform/db/FileLock.h"
#include "practice/PracticeFixture.h"
#include "practice/archive/Pravena.h"
#include "practice/hprim/HprimText.h"
#include "practice/windows/PatientForms.h"
#include "practice/windows/frmHPRIM.h"
#include "support/CancelRoads.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

using namespace practice_test;
using practice::ExportSession;
using zelto::testing::scriptedDialogs;

namespace {

class MatchingWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        f = Folders::make();
        base = f.patients();
        lines = header("Dupont", "Jean", "05/11/1962") << "Glycemie" << "*FIN";
        s.lines = &lines;
        s.hprimHeader = HprimText::HeaderText(lines, 0);
        // The aggregate order is name, export path (empty here), patient base, report base.
        s.user = {QStringLiteral("DR A"), QString(), base, f.reports()};
        s.owner = s.user.name;
        // DR B has no patient base, and DR C has a second base of its own. The menu test relies on
        // both.
        s.users = {{"-> Vers tous les utilisateurs ", "", "", "", ""},
                   {"DR A", "a", "/exp/a/", base, f.reports()},
                   {"DR B", "b", "/exp/b/", "", ""},
                   {"DR C", "c", "/exp/c/", f.patients(false), ""}};
    }

    // Runs the window; `act` plays the user's part when it is shown (a window shown
    // without an act fails the test). True when shown.
    bool run(int start, std::function<void(frmHPRIM *)> act = {})
    {
        // Set only when Run reaches the window's modal step, so false means the window closed
        // without being shown.
        bool shown = false;
        if (act) {
            scriptedDialogs().answerDialog(QStringLiteral("frmHPRIM"), [&](QDialog *d) {
                shown = true;
                auto *w = static_cast<frmHPRIM *>(d);
                act(w);
                return w->result();
            });
        }
        frmHPRIM::Run(s, start, true);
        // Fails when a message answer queued by the test was never asked for.
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        return shown;
    }

    Folders f;
    QString base;
    QStringList lines;
    ExportSession s;
};

// Whatever form the laboratory writes the birth date in.
TEST_F(MatchingWindow, ExactMatchClosesBeforeShowing)
{
    // The base holds "jean" in lower case against the header's "Jean", so the match ignores case.
    addPatient(base, QStringLiteral("DUPONT"), QStringLiteral("jean"), QStringLiteral("1962-11-05"), 77);
    // Each form, including the two-digit year "62", has to read as 5 November 1962 for the exact
    // match to close the window unshown.
    for (const char *born : {"05/11/1962", "05111962", "1962-11-05", "05-11-1962", "05.11.1962", "05/11/62"}) {
        lines[6] = QLatin1String(born);
        s.hprimHeader = HprimText::HeaderText(lines, 0);
        // Reset on each pass so each date form has to find record 77 by itself.
        s.patientNumero = 0;
        const QStringList before = lines;
        EXPECT_FALSE(run(0)) << born;
        EXPECT_EQ(s.patientNumero, 77) << born;
        EXPECT_FALSE(s.cancelled);
        EXPECT_EQ(lines, before) << "the header lines are not rewritten";
        // The rebuilt header text holds no line feed.
        EXPECT_FALSE(s.hprimHeader.contains(QChar(10)));
    }
}

// A patient base another program holds is not the user's "Ne pas importer": the window
// closes unshown with the base marked held; an export of a message says to close the
// practice software, an import tells it itself.
TEST_F(MatchingWindow, HeldPatientBaseIsNoCancel)
{
    // The wait is cut to 200 ms so the held base is found quickly. It is set back to 10000 ms at
    // the end for the tests that follow.
    zelto::db::setLockWait(std::chrono::milliseconds(200));
    HeldElsewhere holder(base, HeldElsewhere::Flock);
    ASSERT_TRUE(holder.held());
    for (const bool importing : {false, true}) {
        scriptedDialogs().reset();
        s.importing = importing;
        s.hprimHeader = HprimText::HeaderText(lines, 0);
        // Only an export expects the message asking to close the practice program. An import shows
        // none, as the count below checks.
        if (!importing)
            scriptedDialogs().answerMessage(zelto::dialogs::vbOK, QStringLiteral("Fermez Pravena et recommencez"));
        EXPECT_FALSE(run(0)) << importing;
        EXPECT_TRUE(s.baseHeld) << importing;
        EXPECT_FALSE(s.cancelled) << importing;
        EXPECT_EQ(scriptedDialogs().shown().size(), importing ? 0 : 1);
    }
    zelto::db::setLockWait(std::chrono::milliseconds(10000));
}

TEST_F(MatchingWindow, SearchStatePositionsTheList)
{
    // DUPRE Paul shares the birth date only, DUPONT Jeanne shares the prefix and initial only, and
    // two identical DUPONT Jean records share everything. MARTIN Paul shares nothing.
    addPatient(base, QStringLiteral("DUPRE"), QStringLiteral("Paul"), QStringLiteral("1962-11-05"), 1);
    addPatient(base, QStringLiteral("DUPONT"), QStringLiteral("Jeanne"), QStringLiteral("1970-01-01"), 2);
    addPatient(base, QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("1962-11-05"), 3);
    addPatient(base, QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("1962-11-05"), 4);
    addPatient(base, QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("1990-01-01"), 5);
    EXPECT_TRUE(run(0, [](frmHPRIM *w) {
        EXPECT_TRUE(w->windowTitle().contains(QStringLiteral("ne semble pas présent")));
        EXPECT_TRUE(w->OKButton->isHidden());
        EXPECT_FALSE(w->ButtonCreerFiche->isHidden());
        EXPECT_FALSE(w->Command1->isHidden());
        EXPECT_FALSE(w->Command2->isHidden());
        EXPECT_EQ(w->Text2[0]->text(), QStringLiteral("DUP"));
        EXPECT_EQ(w->Text2[1]->text(), QStringLiteral("J"));
        // "DUP" with "J" gives the three DUPONTs, and the shared birth day adds DUPRE, for four
        // rows.
        EXPECT_EQ(w->list()->rowCount(), 4) << "the prefixes, and everyone born that day";
        EXPECT_EQ(w->TDBGrid1->currentIndex().row(), 2) << "initials and date match first";
        w->Text2[1]->setText(QStringLiteral("X"));
        // With "X" as the first-name prefix, DUPONT Jeanne drops out, and the three born that day
        // remain.
        EXPECT_EQ(w->list()->rowCount(), 3);
        EXPECT_EQ(w->TDBGrid1->currentIndex().row(), 0) << "then the name's initial and the date";
        // Command2 gives up the result: the session is marked cancelled, its header is emptied and
        // no number is kept.
        w->Command2_Click();
    }));
    EXPECT_TRUE(s.cancelled);
    EXPECT_TRUE(s.hprimHeader.isEmpty());
    EXPECT_EQ(s.patientNumero, 0);
}

TEST_F(MatchingWindow, HeaderBoxes)
{
    // The postal line is split into code and city, and the empty date line is shown as today's
    // date. The lab line is split at its first space into number and name.
    lines[5] = QStringLiteral("75011PARIS");
    lines[9].clear();
    lines[10] = QStringLiteral("0123456789 LABO CENTRAL");
    lines[11].clear();
    s.hprimHeader = HprimText::HeaderText(lines, 0);
    // With no patient base, only the header half of the window is built.
    s.user.patientBase.clear();
    EXPECT_TRUE(run(0, [](frmHPRIM *w) {
        EXPECT_EQ(w->Text1[1]->text(), QStringLiteral("DUPONT"));
        EXPECT_EQ(w->Text1[5]->text(), QStringLiteral("75011"));
        EXPECT_EQ(w->Text1[51]->text(), QStringLiteral("ARIS"));
        EXPECT_EQ(w->Text1[6]->text(), QStringLiteral("05"));
        EXPECT_EQ(w->Text1[61]->text(), QStringLiteral("11"));
        EXPECT_EQ(w->Text1[62]->text(), QStringLiteral("1962"));
        EXPECT_EQ(w->Text1[9]->text(), QDate::currentDate().toString(QStringLiteral("dd/MM/yy")));
        EXPECT_EQ(w->Text1[10]->text(), QStringLiteral("0123456789"));
        EXPECT_EQ(w->Text1[101]->text(), QStringLiteral("LABO CENTRAL"));
        EXPECT_TRUE(w->PracticeFrame->isHidden()) << "no patient base: the header half only";
        EXPECT_FALSE(w->OKButton->isHidden());
        w->reject();
    }));
    EXPECT_TRUE(lines[9].isEmpty()) << "the header lines themselves are not changed";
}

// Without a patient base (a first day) the window is its header half: no list, and no button
// that answers about one, every button in view. Escape gives the result up as the close box
// does: nothing is filed, the lines stay as they came.
TEST_F(MatchingWindow, HeaderHalfWithoutABase)
{
    using zelto::testing::Way;
    s.user.patientBase.clear();
    const QStringList before = lines;
    // Escape and the close box are each expected to give the result up the same way.
    for (const Way way : {Way::Escape, Way::Cross}) {
        SCOPED_TRACE(zelto::testing::wayName(way));
        s.hprimHeader = HprimText::HeaderText(lines, 0);
        // Reset on each pass so each way has to set cancelled by itself.
        s.cancelled = false;
        EXPECT_TRUE(run(0, [&](frmHPRIM *w) {
            // The window is shown and events are processed so its size and button geometry are
            // laid out before they are measured.
            w->show();
            QCoreApplication::processEvents();
            EXPECT_TRUE(w->PracticeFrame->isHidden());
            EXPECT_TRUE(w->ButtonImporterFiche->isHidden());
            EXPECT_FALSE(w->OKButton->isHidden());
            // 12090 is the full window width in twips; the header half has to stay under three
            // quarters of it in pixels.
            EXPECT_LT(w->width(), Forms::toPixels(12090) * 3 / 4) << "the header half";
            for (const QPushButton *b : w->findChildren<QPushButton *>())
                if (b->isVisible())
                    EXPECT_TRUE(w->rect().contains(b->geometry())) << b->objectName().toStdString() << " out of view";
            zelto::testing::leaveOnce(w, way, nullptr);
            EXPECT_FALSE(w->isVisible());
        }));
        EXPECT_TRUE(s.cancelled) << "the result is given up";
        EXPECT_TRUE(s.hprimHeader.isEmpty());
        EXPECT_EQ(lines, before);
    }
}

TEST_F(MatchingWindow, BirthDateThatCannotBeSearchedIsTold)
{
    addPatient(base, QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("1962-11-05"), 77);
    const struct {
        const char *name;
        QString birthLine;
    } cases[] = {{"empty birth date", QString()},
                 {"no date", QStringLiteral("né en 1962")},
                 {"no such day", QStringLiteral("31/02/1962")}};
    // The message quotes the raw birth line between « and » whatever it holds, even when it is
    // empty.
    for (const auto &c : cases) {
        lines[6] = c.birthLine;
        s.hprimHeader = HprimText::HeaderText(lines, 0);
        s.patientNumero = 0;
        // Queued before run because the message comes during Run, before the window is shown.
        scriptedDialogs().answerMessage(zelto::dialogs::vbOK, QStringLiteral("« ") + c.birthLine +
                                                                  QStringLiteral(" ») est vide ou n'est pas une date"));
        // It stays open in its search state, the list found by the name alone.
        EXPECT_TRUE(run(0, [&](frmHPRIM *w) {
            EXPECT_FALSE(w->Command2->isHidden()) << c.name;
            // With no usable date, only the name search runs, and it finds the one DUPONT.
            EXPECT_EQ(w->list()->rowCount(), 1) << c.name;
            w->reject();
        })) << c.name;
        EXPECT_EQ(s.patientNumero, 0) << c.name;
        EXPECT_TRUE(s.cancelled) << c.name << ": closing the window gives the result up";
    }

    // Eleven lines are no header: the window opens empty, with no search.
    s.hprimHeader = HprimText::HeaderText(lines.mid(0, 11), 0);
    EXPECT_TRUE(run(0, [](frmHPRIM *w) {
        EXPECT_TRUE(w->Text1[1]->text().isEmpty());
        EXPECT_EQ(w->list()->rowCount(), 0);
        EXPECT_TRUE(w->ButtonImporterFiche->isHidden()) << "no base opened: no list to import from";
        w->reject();
    }));
    EXPECT_TRUE(s.hprimHeader.isEmpty());
}

TEST_F(MatchingWindow, OkWritesTheCorrectionsBack)
{
    // The prepended line moves the header to start at 1, which is why both HeaderText and run are
    // given 1.
    lines.prepend(QStringLiteral("a line before"));
    s.hprimHeader = HprimText::HeaderText(lines, 1);
    s.user.patientBase.clear();
    EXPECT_TRUE(run(1, [](frmHPRIM *w) {
        w->Text1[1]->setText(QStringLiteral("DUPONT"));
        // A day of "0" counts as no date, and 31/02 does not exist. Each refused OK leaves the
        // window open for another try.
        w->Text1[6]->setText(QStringLiteral("0"));
        scriptedDialogs().answerMessage(zelto::dialogs::vbOK, QStringLiteral("Veuillez saisir la Date"));
        w->OKButton_Click();
        EXPECT_EQ(w->result(), 0) << "stays open";
        w->Text1[6]->setText(QStringLiteral("31"));
        w->Text1[61]->setText(QStringLiteral("02"));
        scriptedDialogs().answerMessage(zelto::dialogs::vbOK, QStringLiteral("Veuillez vérifier"));
        w->OKButton_Click();
        w->Text1[6]->setText(QStringLiteral("06"));
        w->Text1[61]->setText(QStringLiteral("11"));
        w->Text1[1]->setText(QStringLiteral("DUPONTE"));
        w->Command1_Click();
    }));
    // Every header line moved down by one. The first header line keeps its code, the name takes
    // the correction, and the date is rebuilt from the three boxes as dd/MM/yyyy.
    EXPECT_EQ(lines[1], QStringLiteral("CODE01"));
    EXPECT_EQ(lines[2], QStringLiteral("DUPONTE"));
    EXPECT_EQ(lines[3], QStringLiteral("Jean"));
    EXPECT_EQ(lines[7], QStringLiteral("06/11/1962"));
    EXPECT_EQ(s.patientNumero, 0);
}

TEST_F(MatchingWindow, CreatingThePatient)
{
    // The one record is numbered 150, and the created record is expected to get 151.
    addPatient(base, QStringLiteral("AUTRE"), QStringLiteral("X"), QStringLiteral("1950-01-01"), 150);
    lines[1] = QStringLiteral("Martin");
    lines[2] = QStringLiteral("Lucie");
    s.hprimHeader = HprimText::HeaderText(lines, 0);
    EXPECT_TRUE(run(0, [](frmHPRIM *w) {
        // Answering No to the confirmation writes nothing and leaves the window open. The Yes that
        // follows creates the record.
        scriptedDialogs().answerMessage(zelto::dialogs::vbNo, QStringLiteral("Êtes vous sur"));
        w->ButtonCreerFiche_Click();
        EXPECT_EQ(w->result(), 0) << "declined: nothing written, still open";
        w->Text1[1]->setText(QStringLiteral("Martin"));
        scriptedDialogs().answerMessage(zelto::dialogs::vbYes, QStringLiteral("Êtes vous sur"));
        w->ButtonCreerFiche_Click();
    }));
    const QStringList texts = scriptedDialogs().messageTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1], QStringLiteral("Êtes vous sur de vouloir créer dans votre base de données de Pravena, la fiche du "
                                       "patient : \r\n\r\nLucie Martin né(e) le 05/11/1962 ? \r\n\r\nIl sera ensuite "
                                       "possible d'intégrer le message directement dans cette fiche."));
    EXPECT_EQ(scriptedDialogs().shown()[1].title, QStringLiteral("Créer une fiche dans Pravena..."));
    EXPECT_EQ(s.patientNumero, 151);
    // After creation the first header line carries the new record's number, as it does after an
    // import.
    EXPECT_EQ(lines[0], QStringLiteral("Pravena : 151"));
    EXPECT_EQ(lines[1], QStringLiteral("Martin"));
    EXPECT_EQ(lines[6], QStringLiteral("05/11/1962"));
    const auto made = rows(base, QStringLiteral("SELECT * FROM Signaletiques WHERE Numero = 151"));
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made[0].value(QStringLiteral("Prenom")).toString(), QStringLiteral("Lucie"));
    // The new record's city and postal code come from the header's postal line.
    EXPECT_EQ(made[0].value(QStringLiteral("Ville")).toString(), QStringLiteral("PARIS"));
    EXPECT_EQ(made[0].value(QStringLiteral("Code Postal")).toString(), QStringLiteral("75011"));
}

TEST_F(MatchingWindow, ImportingTheSelectedPatient)
{
    addPatient(base, QStringLiteral("DUPONT"), QStringLiteral("Jean-Pierre"), QStringLiteral("1962-11-04"), 42);
    // The export works on an attachment's text: its lines are the ones written.
    QStringList attachment = QStringList(26, QStringLiteral("letter")) + lines;
    s.lines = &attachment;
    s.fromAttachment = true;
    s.hprimHeader = HprimText::HeaderText(attachment, 26);
    EXPECT_TRUE(run(26, [](frmHPRIM *w) {
        w->TDBGrid1->selectRow(0);
        w->ButtonImporterFiche_Click();
    }));
    EXPECT_EQ(s.patientNumero, 42);
    EXPECT_EQ(attachment[26], QStringLiteral("Pravena : 42"));
    EXPECT_EQ(attachment[27], QStringLiteral("DUPONT"));
    EXPECT_EQ(attachment[28], QStringLiteral("Jean-Pierre"));
    // The birth date becomes the base's 04/11/1962, not the header's 05/11, and the first name
    // becomes "Jean-Pierre": importing writes the record's identity into the header.
    EXPECT_EQ(attachment[32], QStringLiteral("04/11/1962"));
    EXPECT_EQ(lines[1], QStringLiteral("Dupont")) << "the message's own lines are untouched";
}

TEST_F(MatchingWindow, AResultWithoutHeaderTakesTheCorrectionInItsFields)
{
    addPatient(base, QStringLiteral("DUPONT"), QStringLiteral("Jean-Pierre"), QStringLiteral("1962-11-04"), 42);
    // The second result has no header: its own lines are body lines.
    lines << "Second result" << "line 2" << "line 3" << "l4" << "l5" << "l6" << "l7" << "*FIN";
    const QStringList before = lines;
    // The second result has no header of its own, so corrections go into headerFields, which are
    // seeded here from the first result's twelve header lines.
    s.useHeaderFields = true;
    for (int k = 0; k < 12; ++k)
        s.headerFields[k] = lines[k];
    EXPECT_TRUE(run(14, [](frmHPRIM *w) {
        w->TDBGrid1->selectRow(0);
        w->ButtonImporterFiche_Click();
    }));
    EXPECT_EQ(lines, before) << "body lines are never overwritten";
    EXPECT_EQ(s.headerFields[1], QStringLiteral("DUPONT"));
    EXPECT_EQ(s.headerFields[2], QStringLiteral("Jean-Pierre"));
    EXPECT_EQ(s.headerFields[6], QStringLiteral("04/11/1962"));
    EXPECT_EQ(s.headerFields[0], QStringLiteral("Pravena : 42"));
    EXPECT_EQ(s.patientNumero, 42) << "the report goes to the patient chosen";

    s.patientNumero = 0;
    // Without a base, a first name typed and accepted with OK also lands in headerFields, not in
    // the lines.
    s.user.patientBase.clear();
    EXPECT_TRUE(run(14, [](frmHPRIM *w) {
        w->Text1[2]->setText(QStringLiteral("Jacques"));
        w->OKButton_Click();
    }));
    EXPECT_EQ(lines, before);
    EXPECT_EQ(s.headerFields[2], QStringLiteral("Jacques"));
}

TEST_F(MatchingWindow, HeaderOutsideTheLinesIsReported)
{
    s.user.patientBase.clear();
    EXPECT_TRUE(run(40, [](frmHPRIM *w) {
        scriptedDialogs().answerMessage(zelto::dialogs::vbOK, QStringLiteral("L'entête de ce résultat"));
        w->OKButton_Click();
        EXPECT_EQ(w->result(), 0);
        w->reject();
    }));
    EXPECT_EQ(lines[1], QStringLiteral("Dupont"));
}

TEST_F(MatchingWindow, UserMenu)
{
    // DR C's base gets a DUPONT so that switching to DR C has something to find.
    addPatient(f.patients(false), QStringLiteral("DUPONT"), QStringLiteral("Jules"), QStringLiteral("1999-01-01"));
    EXPECT_TRUE(run(0, [this](frmHPRIM *w) {
        // The keys are checked against 0, 1 and 3, and key 3 reads "DR C", while DR B, who has no
        // base, is left out.
        EXPECT_EQ(w->mnuUser.keys(), (QList<int>{0, 1, 3})) << "users with a patient base only";
        EXPECT_EQ(w->mnuUser[3]->text(), QStringLiteral("DR C"));
        w->mnuUser_Click(0);
        EXPECT_EQ(s.user.name, QStringLiteral("DR A"));
        // Choosing a user replaces the session's user and owner, shows that user's base path, and
        // searches that base again.
        w->mnuUser_Click(3);
        EXPECT_EQ(s.user.name, QStringLiteral("DR C"));
        EXPECT_EQ(s.user.path, QStringLiteral("/exp/c/"));
        EXPECT_EQ(s.owner, QStringLiteral("DR C"));
        EXPECT_EQ(w->BasePravenPath->text(), f.patients(false));
        EXPECT_EQ(w->list()->rowCount(), 1) << "the new user's base is searched";
        w->reject();
    }));
}

} // namespace
