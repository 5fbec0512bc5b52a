// The To box's suggestions and keys, the directory results, the address book button, the
// priority, and the body editor's toolbar and file commands.
#include "ComposerFixture.h"
#include "apps/sendmail/modLDAP.h"
#include "platform/textcontrol/TextControl.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTextCursor>
#include <QTest>
#include <QToolButton>

using namespace composer_test;
using namespace zelto::dialogs;

namespace {

class Recipients : public Composer {
protected:
    void SetUp() override
    {
        Composer::SetUp();
        // The address book is created fresh from the template file for each test.
        const QString book = program + QStringLiteral("/adressbook.adr");
        zelto::db::createFromTemplate(program + QStringLiteral("/AdressBook.sys"), book);
        zelto::db::Database db(book);
        // The rows are chosen so "du" starts an email (dupont), a last name (DUBOIS) and a first
        // name (Ducos), one per searched column.
        const char *rows[][3] = {{"dupont@x.fr", "MARTIN", "Jean"},
                                 {"a@b.fr", "DUBOIS", "Paul"},
                                 {"c@d.fr", "ROUX", "Ducos"},
                                 {"x@y.fr", "LEGRAND", "Zoé"},
                                 {"obrien@x.fr", "O'BRIEN", "Sean"}};
        for (const auto &r : rows)
            db.exec(QStringLiteral("INSERT INTO tblPhoneBook (Email, LastName, FirstName) VALUES (?, ?, ?)"),
                    {QString::fromUtf8(r[0]), QString::fromUtf8(r[1]), QString::fromUtf8(r[2])});
    }

    // Sends the key straight to the widget and synchronously, so no window or focus is needed.
    static void key(QWidget *target, QEvent::Type type, int k)
    {
        QKeyEvent e(type, k, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    }

    // Reads the email column of the suggestion grid, top to bottom.
    static QStringList suggestions(const frmMail &w)
    {
        QStringList out;
        for (int r = 0; r < w.TDBGrid1->rowCount(); ++r)
            out << w.TDBGrid1->item(r, 0)->text();
        return out;
    }
};

TEST_F(Recipients, SuggestionsByPrefixOfThreeColumns)
{
    frmMail &w = start(QStringLiteral("NEW"));
    w.txtTo->setEditText(QStringLiteral("du"));
    EXPECT_FALSE(w.TDBGrid1->isHidden());
    EXPECT_EQ(suggestions(w), QStringList({QStringLiteral("dupont@x.fr"), QStringLiteral("a@b.fr"), QStringLiteral("c@d.fr")}));
    // "zoÉ" finds Zoé: the prefix match ignores case, accented letters included.
    w.txtTo->setEditText(QStringLiteral("zo\u00c9"));
    EXPECT_EQ(suggestions(w), QStringList({QStringLiteral("x@y.fr")}));
    // An apostrophe is a character like any other.
    w.txtTo->setEditText(QStringLiteral("o'b"));
    EXPECT_EQ(suggestions(w), QStringList({QStringLiteral("obrien@x.fr")}));
    // A percent sign finds nothing, so it is not taken as a match-all wildcard.
    w.txtTo->setEditText(QStringLiteral("%"));
    EXPECT_TRUE(w.TDBGrid1->isHidden());
    w.txtTo->setEditText(QString());
    EXPECT_TRUE(w.TDBGrid1->isHidden());
    // Without Apicrypt the directory button never shows.
    w.txtTo->setEditText(QStringLiteral("dupont"));
    EXPECT_TRUE(w.Command3->isHidden());
    ApicryptInstalled = true;
    w.txtTo->setEditText(QStringLiteral("dupo"));
    EXPECT_FALSE(w.Command3->isHidden());
    w.txtTo->setEditText(QStringLiteral("dup"));
    EXPECT_TRUE(w.Command3->isHidden());
}

TEST_F(Recipients, ArrowKeysKeepTheTypedTextAndEnterTakesTheSuggestion)
{
    frmMail &w = start(QStringLiteral("NEW"));
    QLineEdit *to = w.txtTo->lineEdit();
    w.txtTo->setEditText(QStringLiteral("du"));
    // The first suggestion is selected as soon as the grid opens.
    ASSERT_EQ(w.TDBGrid1->currentRow(), 0);
    // Down moves the selection and the focus into the grid but leaves the typed "du" in the box.
    key(to, QEvent::KeyPress, Qt::Key_Down);
    key(to, QEvent::KeyRelease, Qt::Key_Down);
    EXPECT_EQ(w.txtTo->currentText(), QStringLiteral("du"));
    EXPECT_EQ(w.TDBGrid1->currentRow(), 1);
    EXPECT_EQ(w.focusWidget(), w.TDBGrid1);
    EXPECT_TRUE(w.TypedToText.isEmpty());

    // Return in the grid takes the selected row, here row 1, and closes the grid.
    key(w.TDBGrid1, QEvent::KeyPress, Qt::Key_Return);
    EXPECT_EQ(w.txtTo->currentText(), QStringLiteral("a@b.fr"));
    EXPECT_TRUE(w.TDBGrid1->isHidden());

    w.txtTo->setEditText(QStringLiteral("du"));
    // Escape closes the grid and keeps the typed text; a double-click in the box reopens it.
    key(to, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_TRUE(w.TDBGrid1->isHidden());
    EXPECT_EQ(w.txtTo->currentText(), QStringLiteral("du"));
    w.txtTo_DblClick();
    EXPECT_FALSE(w.TDBGrid1->isHidden());
    // Tab takes the selected row, which is row 0 after reopening.
    key(to, QEvent::KeyPress, Qt::Key_Tab);
    EXPECT_EQ(w.txtTo->currentText(), QStringLiteral("dupont@x.fr"));

    // The subject getting the focus hides the suggestions.
    w.txtTo->setEditText(QStringLiteral("du"));
    w.txtSubject->setFocus();
    // A FocusIn event is sent by hand because the window is not shown here.
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(w.txtSubject, &in);
    EXPECT_TRUE(w.TDBGrid1->isHidden());
}

TEST_F(Recipients, TheSuggestionsGoAwayWhenTheUserIsElsewhere)
{
    frmMail &w = start(QStringLiteral("NEW"));
    QStringList headings;
    for (int c = 0; c < w.TDBGrid1->columnCount(); ++c)
        headings << w.TDBGrid1->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headings, (QStringList{"Adresse e-mail", "Nom", "Prénom"}));

    // Showing and activating the window is needed for real focus changes to hide the grid.
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const auto typeInTo = [&w] {
        w.txtTo->setFocus();
        // The text is cleared first so that setting "du" is a change and opens the grid again.
        w.txtTo->setEditText(QString());
        w.txtTo->setEditText(QStringLiteral("du"));
        ASSERT_FALSE(w.TDBGrid1->isHidden());
    };

    // Focus moved on to any other box, by keyboard or program.
    for (QWidget *next : {static_cast<QWidget *>(w.txtAttach), static_cast<QWidget *>(w.txtBcc),
                          static_cast<QWidget *>(w.txtSubject)}) {
        SCOPED_TRACE(next->objectName().toStdString());
        typeInTo();
        next->setFocus();
        EXPECT_TRUE(w.TDBGrid1->isHidden());
    }

    // A click outside the grid closes it and reaches what was clicked; typing goes there.
    typeInTo();
    // The click closes the grid and still reaches the subject box, so the typing lands there and
    // the To text stays "du".
    QTest::mouseClick(w.txtSubject, Qt::LeftButton);
    EXPECT_TRUE(w.TDBGrid1->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), w.txtSubject);
    QTest::keyClicks(w.txtSubject, QStringLiteral("Bilan"));
    EXPECT_EQ(w.txtSubject->text(), QStringLiteral("Bilan"));
    EXPECT_EQ(w.txtTo->currentText(), QStringLiteral("du"));

    // A suggestion taken with the mouse: typing goes on in the recipient box.
    typeInTo();
    w.TDBGrid1->setFocus();
    EXPECT_FALSE(w.TDBGrid1->isHidden()) << "the grid itself keeps it open";
    // Taking row 0 closes the grid and gives the focus back to the recipient box.
    w.TDBGrid1_Click(0);
    EXPECT_TRUE(w.TDBGrid1->isHidden());
    EXPECT_TRUE(w.txtTo->lineEdit()->hasFocus() || w.txtTo->hasFocus());
    w.hide();
}

TEST_F(Recipients, DirectoryResultsGrid)
{
    frmMail &w = start(QStringLiteral("NEW"));
    modLDAP::Entry a, b;
    // Entry `a` has no "l" attribute, so its city cell is empty.
    a.attributes = {{QStringLiteral("sn"), {QStringLiteral("Zorn")}}, {QStringLiteral("givenName"), {QStringLiteral("Ana")}},
                    {QStringLiteral("mail"), {QStringLiteral("zorn@medecin.apicrypt.org")}}};
    b.attributes = {{QStringLiteral("sn"), {QStringLiteral("Abel")}}, {QStringLiteral("givenName"), {QStringLiteral("Luc")}},
                    {QStringLiteral("mail"), {QStringLiteral("abel@medecin.apicrypt.org")}},
                    {QStringLiteral("l"), {QStringLiteral("Caen")}}};
    // Both entries are turned into rows of the shared directory result table.
    ASSERT_TRUE(modLDAP::FillLdapResults({a, b}));
    // A click on heading 3 sorts by mail, putting abel before zorn.
    w.TDBGrid2_HeadClick(3);
    ASSERT_EQ(w.TDBGrid2->rowCount(), 2);
    EXPECT_EQ(w.TDBGrid2->item(0, 3)->text(), QStringLiteral("abel@medecin.apicrypt.org"));
    w.TDBGrid2->show();
    // Clicking row 1 copies its address into the To box and hides the results.
    w.TDBGrid2_Click(1);
    EXPECT_EQ(w.txtTo->currentText(), QStringLiteral("zorn@medecin.apicrypt.org"));
    EXPECT_TRUE(w.TDBGrid2->isHidden());
    // With the results showing, the directory button hides them.
    w.TDBGrid2->show();
    w.Command3_Click();
    EXPECT_TRUE(w.TDBGrid2->isHidden());
}

TEST_F(Recipients, AddressBookHandsBackAnAddress)
{
    frmMail &w = start(QStringLiteral("NEW"));
    QString shown;
    // The scripted address book reads the address shown in txtPers[9], then clicks its e-mail
    // button to hand it back.
    dialogs().answerDialog(QStringLiteral("PhoneBook"), [&shown](QDialog *d) {
        auto *book = static_cast<PhoneBook *>(d);
        shown = book->txtPers[9]->text();
        book->cmdWebEmail_Click(0);
        return int(QDialog::Accepted);
    });
    w.ReyCommand2_Click();
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_EQ(w.txtTo->currentText(), shown);
}

TEST_F(Recipients, PriorityColoursTheLabel)
{
    frmMail &w = start(QStringLiteral("NEW"));
    const struct {
        int item, code;
        QColor colour;
    } cases[] = {{1, 1, QColor(255, 0, 0)}, {2, 5, QColor(128, 128, 128)}, {0, 3, QColor(Qt::black)}};
    for (const auto &c : cases) {
        w.cboPriority->setCurrentIndex(c.item);
        w.cboPriority_Click();
        EXPECT_EQ(PriorityCode, c.code);
        EXPECT_EQ(w.LabelPriority->palette().color(QPalette::WindowText), c.colour);
    }
}

// --- Body editor ---------------------------------------------------------------------------

class Body : public Composer {};

TEST_F(Body, StyleButtonsShowTheWholeSelection)
{
    frmMail &w = start(QStringLiteral("NEW"));
    w.rtfMail->setText(QStringLiteral("Bonjour docteur"));
    w.rtfMail->setSelection(0, 7);
    // Tool button names are matched without regard to case, "Bold" and "bold" being the same
    // button.
    w.toolButton(QStringLiteral("Bold"))->trigger();
    EXPECT_TRUE(w.toolButton(QStringLiteral("bold"))->isChecked());
    w.rtfMail->setSelection(0, 15);
    // Bold shows checked only when the whole selection is bold; "Bonjour docteur" is only partly
    // bold.
    EXPECT_FALSE(w.toolButton(QStringLiteral("Bold"))->isChecked());
    // Inverting a mixed selection makes it all bold; again, all plain.
    w.toolButton(QStringLiteral("Bold"))->trigger();
    EXPECT_TRUE(w.toolButton(QStringLiteral("Bold"))->isChecked());
    w.toolButton(QStringLiteral("Bold"))->trigger();
    EXPECT_FALSE(w.toolButton(QStringLiteral("Bold"))->isChecked());
    // The selection starts at character 8 and is 7 long, covering "docteur".
    w.rtfMail->setSelection(8, 7);
    w.tbToolBar_ButtonClick(QStringLiteral("ITALIC"));
    EXPECT_TRUE(w.toolButton(QStringLiteral("Italic"))->isChecked());
    EXPECT_FALSE(w.toolButton(QStringLiteral("Underline"))->isChecked());
    w.tbToolBar_ButtonClick(QStringLiteral("Center"));
    EXPECT_EQ(w.rtfMail->alignment(), Qt::AlignHCenter);
}

TEST_F(Body, ClipboardCarriesPlainText)
{
    frmMail &w = start(QStringLiteral("NEW"));
    // The text as shown: no-break spaces, tabs, blank runs and line ends.
    w.rtfMail->setText(QStringLiteral("Dose\u00a0: 5\u00a0mg/l ; « texte »\r\nLAB002\t  Glycémie   1,02"));
    w.rtfMail->selectAll();
    w.tbToolBar_ButtonClick(QStringLiteral("Copy"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Dose\u00a0: 5\u00a0mg/l ; « texte »\nLAB002\t  Glycémie   1,02"));

    w.rtfMail->setText(QStringLiteral("Bonjour docteur"));
    w.rtfMail->setSelection(0, 8);
    w.tbToolBar_ButtonClick(QStringLiteral("Cut"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Bonjour "));
    EXPECT_EQ(w.rtfMail->Text(), QStringLiteral("docteur"));
    QTextCursor end = w.rtfMail->textCursor();
    end.movePosition(QTextCursor::End);
    w.rtfMail->setTextCursor(end);
    w.tbToolBar_ButtonClick(QStringLiteral("Paste"));
    EXPECT_EQ(w.rtfMail->Text(), QStringLiteral("docteurBonjour "));
    // New empties the body.
    w.tbToolBar_ButtonClick(QStringLiteral("New"));
    EXPECT_TRUE(w.rtfMail->Text().isEmpty());
}

TEST_F(Body, AttachmentsOpenAndSave)
{
    frmMail &w = start(QStringLiteral("NEW"));
    const QString a = zelto::testing::tempDir() + QStringLiteral("/a.pdf");
    const QString b = zelto::testing::tempDir() + QStringLiteral("/b.pdf");
    // Each answerFile value serves one file dialog; a second browse appends with ';'.
    dialogs().answerFile({a});
    w.cmdBrowse_Click();
    dialogs().answerFile({b});
    w.cmdBrowse_Click();
    EXPECT_EQ(w.txtAttach->text(), a + QLatin1Char(';') + b);

    // Saving, then cancelling the browser or the open dialog, changes nothing.
    w.rtfMail->setText(QStringLiteral("Corps"));
    const QString saved = zelto::testing::tempDir() + QStringLiteral("/Message.msg");
    dialogs().answerFile({saved});
    w.tbToolBar_ButtonClick(QStringLiteral("Save"));
    // The body is saved as RTF.
    EXPECT_TRUE(readAll(saved).startsWith("{\\rtf"));
    // An empty answer stands for cancelling the dialog.
    dialogs().answerFile({});
    w.cmdBrowse_Click();
    EXPECT_EQ(w.txtAttach->text(), a + QLatin1Char(';') + b);
    dialogs().answerFile({});
    w.tbToolBar_ButtonClick(QStringLiteral("Open"));
    EXPECT_EQ(w.rtfMail->Text(), QStringLiteral("Corps"));
    dialogs().answerFile({});
    w.tbToolBar_ButtonClick(QStringLiteral("Save"));

    const QString letter = zelto::testing::tempDir() + QStringLiteral("/lettre.rtf");
    writeAll(letter, "{\\rtf1\\ansi Lettre \\b importante\\b0}");
    dialogs().answerFile({letter});
    w.tbToolBar_ButtonClick(QStringLiteral("Open"));
    // Opening an RTF file loads its text and drops the formatting codes.
    EXPECT_EQ(w.rtfMail->Text(), QStringLiteral("Lettre importante"));
    // The first dialog shown, the attachment browser, has no title; the third is the save dialog.
    EXPECT_EQ(dialogs().shown().first().title, QString());
    EXPECT_EQ(dialogs().shown().at(2).title, QStringLiteral("Sauvegarder le corps du message"));
}

} // namespace
