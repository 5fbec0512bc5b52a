/*
 * Checks the scripted dialog backend: answers queued on scriptedDialogs() are used in the order
 * boxes open, each box shown is recorded, an unscripted box fails the test, and once
 * setProgramEnding(true) no box opens.
 */
#include "platform/dialogs/Dialogs.h"
#include "support/ScriptedDialogs.h"

#include <QDialog>
#include <QScopeGuard>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace zelto;
using zelto::testing::scriptedDialogs;

// Two answers queued for two boxes: the message takes the first and the input the second, so
// allAnswered() holds only once both are used.
TEST(ScriptedDialogs, AnswersInOrderAndRecords)
{
    auto &d = scriptedDialogs();
    d.answerMessage(dialogs::vbNo, QStringLiteral("envoyer"));
    d.answerInput(QStringLiteral("nouveau"));
    EXPECT_EQ(dialogs::msgBox(QStringLiteral("Voulez-vous envoyer ?"), dialogs::vbYesNo | dialogs::vbQuestion, QStringLiteral("T")),
              dialogs::vbNo);
    // Starts true so that the check below shows an answered input clears it.
    bool cancelled = true;
    EXPECT_EQ(dialogs::inputBox(QStringLiteral("Nom ?"), {}, QStringLiteral("x"), &cancelled), QStringLiteral("nouveau"));
    EXPECT_FALSE(cancelled);
    ASSERT_EQ(d.shown().size(), 2);
    EXPECT_EQ(d.shown()[0].title, QStringLiteral("T"));
    // buttons() and icon() split the style passed to msgBox back into vbYesNo and vbQuestion.
    EXPECT_EQ(d.shown()[0].buttons(), dialogs::vbYesNo);
    EXPECT_EQ(d.shown()[0].icon(), dialogs::vbQuestion);
    EXPECT_TRUE(d.allAnswered());
}

TEST(ScriptedDialogs, CancelledInputIsEmpty)
{
    // Each call uses one queued answer, so a second nullopt is queued for the call that reads the
    // flag.
    scriptedDialogs().answerInput(std::nullopt);
    bool cancelled = false;
    EXPECT_EQ(dialogs::inputBox(QStringLiteral("Nom ?")), QString());
    scriptedDialogs().answerInput(std::nullopt);
    dialogs::inputBox(QStringLiteral("Nom ?"), {}, {}, &cancelled);
    EXPECT_TRUE(cancelled);
}

TEST(ScriptedDialogs, UnscriptedBoxFailsTheTest)
{
    // The failure is non-fatal, so msgBox still returns and the test goes on.
    EXPECT_NONFATAL_FAILURE(dialogs::msgBox(QStringLiteral("imprévu")), "Unscripted dialog shown: imprévu");
}

// Once the program has decided to end no box opens: a message box gives no answer at once,
// the others come back cancelled, and nothing is shown.
TEST(ScriptedDialogs, NoBoxOpensOnceTheProgramEnds)
{
    dialogs::setProgramEnding(true);
    // Clears the flag on leaving the scope, so later tests in the same process open boxes again.
    const auto ended = qScopeGuard([] { dialogs::setProgramEnding(false); });
    QDialog window;
    window.setObjectName(QStringLiteral("frmTest"));
    bool cancelled = false;
    EXPECT_EQ(dialogs::msgBox(QStringLiteral("Effacer ?"), dialogs::vbYesNo), dialogs::NoAnswer);
    EXPECT_EQ(dialogs::msgBox(QStringLiteral("Envoi échoué"), dialogs::vbOKOnly), dialogs::NoAnswer);
    EXPECT_EQ(dialogs::inputBox(QStringLiteral("Nom ?"), {}, QStringLiteral("Łukasz"), &cancelled), QString());
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(dialogs::getSaveFileName(QStringLiteral("Enregistrer"), {}, QStringLiteral("bilan.pdf")).isEmpty());
    EXPECT_EQ(dialogs::execDialog(&window), int(QDialog::Rejected));
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

TEST(ScriptedDialogs, ModalWindowHandledByName)
{
    QDialog dlg;
    dlg.setObjectName(QStringLiteral("frmTest"));
    // The handler gets the dialog itself, and its return value is what execDialog gives back.
    scriptedDialogs().answerDialog(QStringLiteral("frmTest"), [](QDialog *w) {
        w->setProperty("seen", true);
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(dialogs::execDialog(&dlg), int(QDialog::Accepted));
    EXPECT_TRUE(dlg.property("seen").toBool());
}
