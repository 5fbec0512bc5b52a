// The composer's dialogs: HPRIM header, encryption choice, key entry, recipient picker,
// options and new user.
#include "ComposerFixture.h"
#include "apps/sendmail/CryptPass.h"
#include "apps/sendmail/frmChoixCrypt.h"
#include "apps/sendmail/frmHPRIM.h"
#include "practice/hprim/PatientIdentity.h"
#include "practice/hprim/HprimText.h"
#include "mainwindow/display/Hprim.h"
#include "apps/sendmail/frmLogin.h"
#include "apps/sendmail/frmOptionsGeneral.h"
#include "apps/sendmail/frmSelectEmail.h"
#include "apps/sendmail/WholeLine.h"
#include "apps/sendmail/frmMail.h"
#include "crypt/EnCryptX.h"
#include "settings/users/PracticeUsers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QKeyEvent>
#include <QTest>
#include <QToolButton>

using namespace composer_test;
using namespace zelto::dialogs;
using sendmail::frmHPRIM;
using sendmail::frmLogin;
using sendmail::frmOptionsGeneral;

namespace {

// Twelve header lines in their fixed order. The two last lines put a code in their first ten
// characters, a space in the eleventh and a name from the twelfth on: "LAB1" plus seven spaces is
// eleven characters, and so is "DR2" plus eight. The fifth line is left empty so that the round
// trip must keep a blank line in place.
const QStringList IncomingLines = {
    QStringLiteral("P123"),          QStringLiteral("DUPONT"),     QStringLiteral("Jean"),
    QStringLiteral("12 rue Neuve"),  QString(),                    QStringLiteral("69000 LYON"),
    QStringLiteral("01/02/1960"),    QStringLiteral("1600269123"), QStringLiteral("D42"),
    QStringLiteral("05/03/2024"),    QStringLiteral("LAB1") + QString(7, u' ') + QStringLiteral("Laboratoire"),
    QStringLiteral("DR2") + QString(8, u' ') + QStringLiteral("Dr Martin"),
};

QString joined(const QStringList &lines, const QString &end)
{
    QString out;
    // Every line, the last one included, gets the terminator. Twelve lines joined with "\r\n"
    // therefore split back into thirteen parts, and the thirteenth is empty.
    for (const QString &l : lines)
        out += l + end;
    return out;
}

// Each test starts from an empty incoming header and known sender and recipient names. The form's
// "today" is pinned, so the dates it fills in by default can be compared as fixed text.
class HprimWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // frmHPRIM reads and writes this shared header. A value left over from an earlier test
        // would be loaded as incoming lines.
        HprimHeader.clear();
        // The sender box (101) starts with this name when no header supplies one.
        ApicryptUserId = QStringLiteral("dupont");
        // The recipient box (111) starts with this name when no header supplies one.
        HprimRecipientName = QStringLiteral("martin");
        KeepOnTop = false;
        // Result dates that are empty or invalid fall back to this day, 05/03/2024.
        frmHPRIM::SetToday(QDate(2024, 3, 5));
    }
    // An empty date puts the form back on the real clock for any later suite.
    void TearDown() override { frmHPRIM::SetToday({}); }
};

TEST_F(HprimWindow, IncomingLinesFillTheFormAndComeBackUnchanged)
{
    // The pass with bare "\r" shows that the reader accepts it. The written header is compared
    // with the "\r\n" join in both passes, so the writer always ends lines with CRLF.
    for (const QString &end : {QStringLiteral("\r\n"), QStringLiteral("\r")}) {
        HprimHeader = joined(IncomingLines, end);
        frmHPRIM w;
        w.Form_Load();
        EXPECT_EQ(w.Text1(1)->text(), QStringLiteral("DUPONT"));
        // "69000 LYON" is split at its space into box 5 and box 51. The birth date is split the
        // same way into boxes 6, 61 and 62.
        EXPECT_EQ(w.Text1(5)->text(), QStringLiteral("69000"));
        EXPECT_EQ(w.Text1(51)->text(), QStringLiteral("LYON"));
        EXPECT_EQ(w.Text1(62)->text(), QStringLiteral("1960"));
        // Only the first ten characters of the sender line reach box 10: "LAB1" and six spaces.
        // The eleventh character, a space, is dropped.
        EXPECT_EQ(w.Text1(10)->text(), QStringLiteral("LAB1") + QString(6, u' '));
        EXPECT_EQ(w.Text1(111)->text(), QStringLiteral("Dr Martin"));
        w.cmdOui_Click();
        EXPECT_EQ(w.result(), QDialog::Accepted);
        // Accepting rebuilds exactly the twelve incoming lines, blank line and padded codes
        // included, whatever ending they came with.
        EXPECT_EQ(HprimHeader, joined(IncomingLines, QStringLiteral("\r\n")));
    }
}

TEST_F(HprimWindow, DefaultsWithoutIncomingHeader)
{
    frmHPRIM w;
    w.Form_Load();
    EXPECT_EQ(w.Text1(101)->text(), QStringLiteral("dupont"));
    EXPECT_EQ(w.Text1(111)->text(), QStringLiteral("martin"));
    w.Text1(1)->setText(QStringLiteral("DURAND"));
    w.Text1(2)->setText(QStringLiteral("Alice"));
    w.Text1(6)->setText(QStringLiteral("07"));
    w.Text1(61)->setText(QStringLiteral("08"));
    w.Text1(62)->setText(QStringLiteral("1970"));
    // With box 10 empty, the written sender line is "." and then ten spaces before the name: a dot
    // padded to ten characters, plus the separating space.
    w.Text1(10)->clear();
    w.cmdOui_Click();
    const QStringList lines = HprimHeader.split(QStringLiteral("\r\n"));
    // Twelve CRLF-terminated lines give thirteen parts, and the last part is empty.
    ASSERT_EQ(lines.size(), 13);
    // An empty postal code and city are written as six spaces, not as an empty line.
    EXPECT_EQ(lines[5], QStringLiteral("      "));
    // Boxes 6, 61 and 62 are joined with slashes, keeping the four-digit year as typed.
    EXPECT_EQ(lines[6], QStringLiteral("07/08/1970"));
    EXPECT_EQ(lines[9], QStringLiteral("05/03/24")); // as the boxes show it
    EXPECT_EQ(lines[10], QStringLiteral(".") + QString(10, u' ') + QStringLiteral("dupont"));
    EXPECT_EQ(lines[11], QStringLiteral(".") + QString(10, u' ') + QStringLiteral("martin"));
    EXPECT_EQ(lines[12], QString());
}

// The header "Oui" writes with "Code patient" left empty (a blank line 0) opens a result this
// suite reads: the display recognises it and names its patient, and the export's walk files the
// message's results, two such results of one text each under its own header.
TEST_F(HprimWindow, TheSuiteReadsTheHeaderItWritesWithoutPatientCode)
{
    // A fresh form is filled with names and a birth date only, so the patient code stays empty.
    // HprimHeader is shared and overwritten by each call, so the lambda returns it by value.
    const auto written = [](const char *nom, const char *prenom) {
        frmHPRIM w;
        w.Form_Load();
        w.Text1(1)->setText(QString::fromUtf8(nom));
        w.Text1(2)->setText(QString::fromUtf8(prenom));
        w.Text1(6)->setText(QStringLiteral("07"));
        w.Text1(61)->setText(QStringLiteral("08"));
        w.Text1(62)->setText(QStringLiteral("1970"));
        w.cmdOui_Click();
        // An empty patient code makes the first line empty, so the header opens with the line
        // ending itself.
        EXPECT_TRUE(HprimHeader.startsWith(QStringLiteral("\r\n"))) << "no patient code";
        return HprimHeader;
    };
    // The second patient's first name has a character outside Latin-1, which must survive the
    // write and the read back.
    const QString durand = written("DURAND", "Alice"), leroy = written("LEROY", "Œdipe");
    QString split;
    const QStringList one = Hprim::Split(durand + QStringLiteral("Glycémie ≥ 5,2 mmol/l\r\nCordialement\r\n"), split);
    ASSERT_TRUE(Hprim::IsResult(one));
    EXPECT_EQ(Hprim::Patient(one), QStringLiteral("DURAND Alice"));
    // Header returns the written header text exactly, without the two body lines that follow it.
    EXPECT_EQ(Hprim::Header(one), durand);

    // Two messages, each closed by a "*FIN" line, are concatenated into one text. The walk must
    // find where the second header starts.
    const QStringList two = HprimText::CutLines(durand + QStringLiteral("TSH 2,41 mUI/l\r\n*FIN\r\n") + leroy +
                                                QStringLiteral("Ferritine 18 µg/l\r\n*FIN\r\n"));
    const QList<HprimText::ResultSpan> spans = HprimText::ResultSpans(two);
    ASSERT_EQ(spans.size(), 2);
    // Each span is recognised as the practice's own result, with neither doubt flag raised.
    for (const HprimText::ResultSpan &span : spans)
        EXPECT_TRUE(span.own() && !span.doubtful && !span.uncertain);
    EXPECT_EQ(HprimText::PatientOf(two, spans[0].header), QStringLiteral("DURAND Alice"));
    EXPECT_EQ(HprimText::PatientOf(two, spans[1].header), QStringLiteral("LEROY Œdipe"));
    // The second header comes back character for character, so the boundary after the first "*FIN"
    // falls where the second header begins.
    EXPECT_EQ(HprimText::HeaderText(two, spans[1].header), leroy);
}

TEST_F(HprimWindow, EmptyOrInvalidResultDateAndShortHeaders)
{
    QStringList lines = IncomingLines;
    // Clearing the result date checks the fallback. The written date then takes the pinned day
    // with a four-digit year.
    lines[9].clear();
    HprimHeader = joined(lines, QStringLiteral("\r\n"));
    {
        frmHPRIM w;
        w.Form_Load();
        w.cmdOui_Click();
        EXPECT_EQ(HprimHeader.split(QStringLiteral("\r\n")).value(9), QStringLiteral("05/03/2024"));
    }
    // The 31st of February is no date, so it takes the same fallback as an empty value.
    lines[9] = QStringLiteral("31/02/2024");
    HprimHeader = joined(lines, QStringLiteral("\r\n"));
    {
        frmHPRIM w;
        w.Form_Load();
        w.cmdOui_Click();
        EXPECT_EQ(HprimHeader.split(QStringLiteral("\r\n")).value(9), QStringLiteral("05/03/2024"));
    }
    // Fewer than twelve lines: what is missing is empty (names default).
    HprimHeader = QStringLiteral("P1\r\nDUPONT\r\nJean\r\n");
    frmHPRIM w;
    w.Form_Load();
    // Missing lines read as empty, so boxes past the third line take their defaults. Box 101 here
    // takes the fixture's sender name.
    EXPECT_EQ(w.Text1(2)->text(), QStringLiteral("Jean"));
    EXPECT_EQ(w.Text1(101)->text(), QStringLiteral("dupont"));
}

TEST_F(HprimWindow, RequiredFieldsKeepTheWindowOpen)
{
    const struct {
        int box;
        const char *value;
        const char *message;
    } cases[] = {
        {1, "", "Veuillez saisir le Nom du patient"},
        {2, "", "Veuillez saisir le Prénom du patient"},
        {6, "00", "Veuillez saisir la Date de naissance du patient"},
        {62, "ab", "Veuillez saisir la Date de naissance du patient"},
        {61, "", "Veuillez saisir la Date de naissance du patient"},
        {101, "", "Veuillez saisir le nom de l'expéditeur"},
        {111, "", "Veuillez saisir le nom du destinataire"},
    };
    // Each case starts from the full valid header and empties or spoils one box only. The message
    // that appears can then come from that box alone.
    for (const auto &c : cases) {
        HprimHeader = joined(IncomingLines, QStringLiteral("\r\n"));
        frmHPRIM w;
        w.Form_Load();
        w.Text1(c.box)->setText(QString::fromUtf8(c.value));
        // The message box is scripted to expect this text and answer OK. Any other text would go
        // unanswered.
        zelto::testing::scriptedDialogs().answerMessage(vbOK, QString::fromUtf8(c.message));
        w.cmdOui_Click();
        EXPECT_NE(w.result(), QDialog::Accepted) << c.message;
        // Errors in the month (61) or year (62) put the focus on the day box (6). Other fields
        // focus their own box.
        EXPECT_EQ(w.focusWidget(), w.Text1(c.box == 62 || c.box == 61 ? 6 : c.box)) << c.message;
        EXPECT_EQ(zelto::testing::scriptedDialogs().shown().last().title, QStringLiteral("ZeltoMail"));
    }
}

TEST_F(HprimWindow, ABirthDateThatIsNoDateIsRefusedAsThePatientWindowsRefuseIt)
{
    // These four values look like dates but are none: 31 February, 29 February of a non-leap year,
    // month 13 and day zero.
    for (const char *birth : {"31/02/1950", "29/02/1951", "00/13/1950", "12/13/1950"}) {
        SCOPED_TRACE(birth);
        const QStringList parts = QString::fromLatin1(birth).split(u'/');
        HprimHeader = joined(IncomingLines, QStringLiteral("\r\n"));
        frmHPRIM w;
        w.Form_Load();
        // The header as loaded is kept so that, after the refusal, it can be shown to be
        // untouched.
        const QString loaded = HprimHeader;
        w.Text1(6)->setText(parts[0]);
        w.Text1(61)->setText(parts[1]);
        w.Text1(62)->setText(parts[2]);
        // The expected text is whatever the practice's identity check says for the same values.
        // The dialog's message therefore follows that check, not a fixed string.
        const QString expected = practice::ProblemMessage(
            practice::CheckIdentity(QStringLiteral("DUPONT"), QStringLiteral("Jean"), parts[0], parts[1], parts[2]));
        // Each value must really be refused by the identity check. Otherwise the scripted answer
        // would never be used and the case would prove nothing.
        ASSERT_FALSE(expected.isEmpty());
        zelto::testing::scriptedDialogs().answerMessage(vbOK, expected);
        w.cmdOui_Click();
        EXPECT_TRUE(zelto::testing::scriptedDialogs().allAnswered());
        EXPECT_NE(w.result(), QDialog::Accepted);
        EXPECT_EQ(w.focusWidget(), w.Text1(6));
        EXPECT_EQ(HprimHeader, loaded) << "nothing is sent";
    }
    // A leap day of a leap year is a date, and so is a year of two zeros (2000).
    for (const char *birth : {"29/02/1952", "19/08/00"}) {
        SCOPED_TRACE(birth);
        const QStringList parts = QString::fromLatin1(birth).split(u'/');
        HprimHeader = joined(IncomingLines, QStringLiteral("\r\n"));
        frmHPRIM w;
        w.Form_Load();
        w.Text1(6)->setText(parts[0]);
        w.Text1(61)->setText(parts[1]);
        w.Text1(62)->setText(parts[2]);
        w.cmdOui_Click();
        EXPECT_EQ(w.result(), QDialog::Accepted);
        // The birth line keeps the text as typed. "19/08/00" is written with its two-digit year,
        // not expanded.
        EXPECT_EQ(HprimHeader.split(QStringLiteral("\r\n")).value(6), QString::fromLatin1(birth));
    }
}

TEST_F(HprimWindow, NonAndEscapeEmptyTheHeader)
{
    // Both ways of declining must empty the shared header and then let the window close.
    for (bool escape : {false, true}) {
        HprimHeader = joined(IncomingLines, QStringLiteral("\r\n"));
        frmHPRIM w;
        w.Form_Load();
        if (escape)
            QTest::keyClick(&w, Qt::Key_Escape);
        else
            w.cmdNon_Click();
        EXPECT_TRUE(HprimHeader.isEmpty());
        QCloseEvent close;
        QCoreApplication::sendEvent(&w, &close);
        EXPECT_TRUE(close.isAccepted());
    }
    frmHPRIM open;
    QCloseEvent close;
    QCoreApplication::sendEvent(&open, &close);
    // A window on which no choice has been made refuses to close.
    EXPECT_FALSE(close.isAccepted());
}

TEST(ChoiceWindows, EncryptionChoiceNeedsAButton)
{
    frmChoixCrypt w;
    QCloseEvent close;
    QCoreApplication::sendEvent(&w, &close);
    // Like the HPRIM window, this window refuses a close event until one of its buttons is used.
    EXPECT_FALSE(close.isAccepted());
    static_cast<QDialog &>(w).reject();
    EXPECT_EQ(w.result(), 0);
    // Button 0 clears both flags, button 1 chooses ZeltoCrypt only, and button 2 chooses Apicrypt
    // only.
    const bool expected[3][2] = {{false, false}, {true, false}, {false, true}};
    for (int i = 0; i < 3; ++i) {
        // Both flags are preset to the opposite of the expected ZeltoCrypt value, so a click that
        // left them alone would fail that check.
        ZeltoCryptChosen = ApicryptChosen = !expected[i][0];
        frmChoixCrypt choice;
        choice.Command1[i]->click();
        EXPECT_EQ(ZeltoCryptChosen, expected[i][0]);
        EXPECT_EQ(ApicryptChosen, expected[i][1]);
        EXPECT_EQ(choice.result(), QDialog::Accepted);
    }
}

TEST(ChoiceWindows, KeyBoxTakesTheKeyAlphabetOnly)
{
    CryptPass w;
    QTest::keyClicks(w.txtPassword, QStringLiteral("ab "));
    QKeyEvent accented(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("é"));
    QCoreApplication::sendEvent(w.txtPassword, &accented);
    QTest::keyClicks(w.txtPassword, QStringLiteral("#1-Z"));
    // The space, the accented letter and the hyphen are dropped. "ab #1-Z" with "é" becomes
    // "ab#1Z".
    EXPECT_EQ(w.txtPassword->text(), QStringLiteral("ab#1Z"));
    QTest::keyClick(w.txtPassword, Qt::Key_Backspace);
    // Backspace at the end of the text removes nothing.
    EXPECT_EQ(w.txtPassword->text(), QStringLiteral("ab#1Z"));
    w.txtPassword->setCursorPosition(0);
    // Delete at the start still removes one character, leaving "b#1Z".
    QTest::keyClick(w.txtPassword, Qt::Key_Delete);
    EXPECT_EQ(w.txtPassword->text(), QStringLiteral("b#1Z"));
    w.cmdOk_Click();
    EXPECT_EQ(EnteredKey, QStringLiteral("b#1Z"));

    CryptPass empty;
    empty.cmdOk_Click();
    // With an empty box, OK stores the built-in key instead of an empty one.
    EXPECT_EQ(EnteredKey, EnCryptX::BuiltInKey());
}

// --- The recipient picker ----------------------------------------------------------------

class Picker : public Composer {
protected:
    void SetUp() override
    {
        Composer::SetUp();
        const QString book = program + QStringLiteral("/adressbook.adr");
        // The address book is created from the program's template, so each test gets a fresh
        // table.
        zelto::db::createFromTemplate(program + QStringLiteral("/AdressBook.sys"), book);
        zelto::db::Database db(book);
        const char *rows[][3] = {{"DUPONT", "Jean", "jean.dupont@x.fr"},
                                 {"DURAND", "Alice", "dupont@x.fr"},
                                 {"MARTIN", "Paul", "paul.martin@y.fr"}};
        for (const auto &r : rows)
            db.exec(QStringLiteral("INSERT INTO tblPhoneBook (LastName, FirstName, Email) VALUES (?, ?, ?)"),
                    {QLatin1String(r[0]), QLatin1String(r[1]), QLatin1String(r[2])});
        // The recipient combo gets a WholeLine editor, like the copy box below.
        to.setLineEdit(new WholeLine(&to));
    }
    RecipientCombo to;
    WholeLine cc;
};

TEST_F(Picker, DoubleClickTogglesTheCopyList)
{
    to.setEditText(QStringLiteral("paul.martin@y.fr"));
    frmSelectEmail w(&to, &cc);
    w.Form_Load();
    ASSERT_EQ(w.TDBGrid1->rowCount(), 3);
    EXPECT_EQ(w.Dest->text(), QStringLiteral("paul.martin@y.fr"));

    w.TDBGrid1->setCurrentCell(0, 0);
    // A double-click on a row not in the copy list adds its address. The same double-click again
    // removes it.
    w.TDBGrid1_DblClick();
    EXPECT_EQ(w.ccText(), QStringLiteral("jean.dupont@x.fr"));
    w.TDBGrid1->setCurrentCell(0, 0);
    w.TDBGrid1_DblClick();
    EXPECT_EQ(w.ccText(), QString());

    // Whole addresses only: "dupont@x.fr" is not within "jean.dupont@x.fr"; letter case
    // does not count. Rows picked with the mouse, then "CC->".
    const auto pick = [&w](int row) {
        w.TDBGrid1->clearSelection();
        // The click goes to the centre of the row's first cell on the viewport. This needs the
        // window shown and laid out.
        const QRect cell = w.TDBGrid1->visualRect(w.TDBGrid1->model()->index(row, 0));
        QTest::mouseClick(w.TDBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseClick(w.CC, Qt::LeftButton);
    };
    w.show();
    w.setCcText(QStringLiteral("Jean.Dupont@X.fr"));
    pick(1);
    // Copy-list entries are separated by CRLF. Row 1's address is added because it is not a whole
    // entry already present.
    EXPECT_EQ(w.ccText(), QStringLiteral("Jean.Dupont@X.fr\r\ndupont@x.fr"));
    pick(0);
    EXPECT_EQ(w.ccText(), QStringLiteral("dupont@x.fr"));
    pick(1);
    EXPECT_EQ(w.ccText(), QString());

    // The recipient's own address changes nothing.
    w.setCcText(QString());
    // Row 2 holds the address already in the recipient box.
    w.TDBGrid1->setCurrentCell(2, 0);
    w.CC_Click();
    EXPECT_EQ(w.ccText(), QString());
    EXPECT_EQ(w.Dest->text(), QStringLiteral("paul.martin@y.fr"));
}

TEST_F(Picker, SinglePickFillsAnEmptyRecipient)
{
    frmSelectEmail w(&to, &cc);
    w.Form_Load();
    w.TDBGrid1->setCurrentCell(1, 0);
    // With the recipient empty, a double-click fills it and leaves no row selected.
    w.TDBGrid1_DblClick();
    EXPECT_EQ(w.Dest->text(), QStringLiteral("dupont@x.fr"));
    EXPECT_TRUE(w.TDBGrid1->selectionModel()->selectedRows().isEmpty());
    w.TDBGrid1->setCurrentCell(2, 0);
    // This button puts the current row's address in the recipient box even when the box is already
    // filled.
    w.Command1_Click();
    EXPECT_EQ(w.Dest->text(), QStringLiteral("paul.martin@y.fr"));
}

TEST_F(Picker, SearchMovesToTheFirstMatchingSurname)
{
    frmSelectEmail w(&to, &cc);
    w.Form_Load();
    // "mar" lands on MARTIN, the third row.
    w.Rechercher->setText(QStringLiteral("mar"));
    EXPECT_EQ(w.TDBGrid1->currentRow(), 2);
    w.Rechercher->setText(QStringLiteral("dur"));
    EXPECT_EQ(w.TDBGrid1->currentRow(), 1);
    // A search with an apostrophe that matches no surname leaves the current row where it was.
    w.Rechercher->setText(QStringLiteral("d'x"));
    EXPECT_EQ(w.TDBGrid1->currentRow(), 1);
    EXPECT_TRUE(w.Command3->isHidden());
}

TEST_F(Picker, OkWritesBackWhatIsFilled)
{
    to.setEditText(QStringLiteral("avant@x.fr"));
    cc.setText(QStringLiteral("a@x.fr;b@x.fr"));
    {
        frmSelectEmail w(&to, &cc);
        w.Form_Load();
        // The copy box's ";" separators are shown as one address per line.
        EXPECT_EQ(w.ccText(), QStringLiteral("a@x.fr\r\nb@x.fr"));
        w.Dest->clear();
        w.setCcText(QString());
        // Empty fields leave the caller's boxes as they were. OK does not clear them.
        w.OKButton_Click();
        EXPECT_EQ(to.currentText(), QStringLiteral("avant@x.fr"));
        EXPECT_EQ(cc.text(), QStringLiteral("a@x.fr;b@x.fr"));
    }
    frmSelectEmail w(&to, &cc);
    w.Form_Load();
    w.Dest->setText(QStringLiteral("apres@x.fr"));
    w.setCcText(QStringLiteral("c@x.fr\r\nd@x.fr\r\n"));
    w.OKButton_Click();
    EXPECT_EQ(to.currentText(), QStringLiteral("apres@x.fr"));
    // Lines are joined back with ";". A trailing CRLF becomes a trailing ";".
    EXPECT_EQ(cc.text(), QStringLiteral("c@x.fr;d@x.fr;"));
}

// A copy list longer than a box holds (a reply to thousands) goes through the picker whole.
TEST_F(Picker, ALongCopyListComesBackWhole)
{
    QStringList many;
    // 3000 addresses joined with ";" are far longer than the box's maximum length.
    for (int i = 0; i < 3000; ++i)
        many << QStringLiteral("confrere.%1@cabinet-\u0153dème.fr").arg(i);
    const QString list = many.join(u';');
    // setWholeText keeps the full list apart from the box, shows only its beginning and makes the
    // box read-only.
    cc.setWholeText(list);
    ASSERT_GT(list.size(), cc.maxLength());
    EXPECT_TRUE(cc.isReadOnly());
    EXPECT_LT(cc.text().size(), 2000) << "the box shows the beginning only";
    frmSelectEmail w(&to, &cc);
    w.Form_Load();
    w.setCcText(w.ccText() + QStringLiteral("\r\nnouveau@x.fr"));
    w.OKButton_Click();
    // The picker works on the full list, and the new address is appended after a ";".
    EXPECT_EQ(cc.wholeText(), list + QStringLiteral(";nouveau@x.fr"));

    // Another value in the box is the box's value again.
    cc.setText(QStringLiteral("seul@x.fr"));
    EXPECT_EQ(cc.wholeText(), QStringLiteral("seul@x.fr"));
    EXPECT_FALSE(cc.isReadOnly());
}

// --- Options and users ---------------------------------------------------------------------

class Options : public Composer {};

TEST_F(Options, ApplyingTwiceChangesNothing)
{
    {
        frmOptionsGeneral w;
        w.Form_Load();
        // The window opens on its second tab.
        EXPECT_EQ(w.SSTab1->currentIndex(), 1);
        // Nothing stored yet: what a composer puts in force (kept in the outbox, plain text).
        EXPECT_FALSE(w.ImmediatePost->isChecked());
        EXPECT_TRUE(w.PostRTF->isChecked());
        EXPECT_TRUE(w.Format[1]->isChecked());
        // The first apply writes the defaults shown, so a later load reads stored values instead
        // of defaults.
        w.cmdApply_Click();
    }
    // The snapshot of every Account setting is compared after a second load and apply.
    const auto first = zelto::settings::getAllSettings(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"));
    EXPECT_EQ(getSetting("Account", "RTFCopie"), QStringLiteral("1"));
    // SendOut is "1" while immediate posting is off. Checking ImmediatePost turns it to "0".
    EXPECT_EQ(getSetting("Account", "SendOut"), QStringLiteral("1"));
    EXPECT_EQ(getSetting("Account", "HTML"), QStringLiteral("Faux"));
    {
        frmOptionsGeneral w;
        w.Form_Load();
        w.cmdApply_Click();
    }
    EXPECT_EQ(zelto::settings::getAllSettings(QStringLiteral("Zelto_Mail"), QStringLiteral("Account")), first);

    frmOptionsGeneral w;
    w.Form_Load();
    w.ImmediatePost->setChecked(true);
    w.cmdApply_Click();
    EXPECT_EQ(getSetting("Account", "SendOut"), QStringLiteral("0"));
}

TEST_F(Options, ProtectionLevels)
{
    frmOptionsGeneral w;
    w.Form_Load();
    // For each of the five button groups, this gives the index of the first checked button. It
    // gives the group's size if none is checked.
    auto ticks = [&w] {
        return QList<int>{int(std::find_if(w.HTML.begin(), w.HTML.end(), [](auto *b) { return b->isChecked(); }) - w.HTML.begin()),
                          int(std::find_if(w.UltraSensible.begin(), w.UltraSensible.end(), [](auto *b) { return b->isChecked(); }) - w.UltraSensible.begin()),
                          int(std::find_if(w.Sensible.begin(), w.Sensible.end(), [](auto *b) { return b->isChecked(); }) - w.Sensible.begin()),
                          int(std::find_if(w.Fichiers.begin(), w.Fichiers.end(), [](auto *b) { return b->isChecked(); }) - w.Fichiers.begin()),
                          int(std::find_if(w.NoRisk.begin(), w.NoRisk.end(), [](auto *b) { return b->isChecked(); }) - w.NoRisk.begin())};
    };
    // Label 1 ticks the second button in the first three groups and the first in the last two. It
    // also disables the first HTML button.
    w.Label3_Click(1);
    EXPECT_EQ(ticks(), QList<int>({1, 1, 1, 0, 0}));
    EXPECT_FALSE(w.HTML[0]->isEnabled());
    EXPECT_TRUE(w.HTML[1]->isEnabled());
    // Label 0 re-enables the first HTML button but leaves every tick where it was.
    w.Label3_Click(0);
    EXPECT_EQ(ticks(), QList<int>({1, 1, 1, 0, 0}));
    EXPECT_TRUE(w.HTML[0]->isEnabled());
    // Moving the slider to 3 ticks the third, third, third, second and second buttons, and makes
    // label 3 bold.
    w.Slider1->setValue(3);
    EXPECT_EQ(ticks(), QList<int>({2, 2, 2, 1, 1}));
    EXPECT_TRUE(w.Label3[3]->font().bold());

    // A stored slider level of 4 is applied on load, and each of the five group keys is written as
    // "2".
    setting("Account", "Slider", QStringLiteral("4"));
    frmOptionsGeneral stored;
    stored.Form_Load();
    stored.cmdApply_Click();
    for (const char *key : {"DisplayHTML", "UltraSensible", "Sensible", "Fichiers", "NoRisk"})
        EXPECT_EQ(getSetting("Account", key), QStringLiteral("2")) << key;
}

TEST_F(Options, ExtensionLists)
{
    frmOptionsGeneral w;
    w.Form_Load();
    // The input box is answered with "exe", which is stored as ".EXE", upper case with a dot.
    dialogs().answerInput(QStringLiteral("exe"));
    w.Plus_Click(0);
    dialogs().answerMessage(vbYes, QStringLiteral("supprimer l'élément"));
    // Nothing is selected in list 3 when its remove button is used.
    w.List[3]->clearSelection();
    w.List[3]->setCurrentRow(-1);
    w.Moins_Click(3);
    w.cmdApply_Click();
    // Entries are stored in one string separated by the "§" character.
    const QStringList max = getSetting("Account", "AlertMAX").split(QChar(0xA7));
    // ".EXE" appears twice in AlertMAX, so adding does not drop an extension already listed.
    EXPECT_EQ(max.count(QStringLiteral(".EXE")), 2);
    EXPECT_EQ(max.first(), QStringLiteral(".386"));
    EXPECT_EQ(getSetting("Account", "AlertMIN").split(QChar(0xA7)).size(), 10);
    // Stored sorted.
    EXPECT_TRUE(getSetting("Account", "AlertMOD").startsWith(QStringLiteral(".DLL§.DOC§.DOT§.HTM")));
}

TEST_F(Options, UsersOnceTheHprimDatabasesExist)
{
    const QString hprim = zelto::testing::tempDir() + QStringLiteral("/HPRIM/");
    QDir().mkpath(hprim);
    frmOptionsGeneral w;
    w.Form_Load();
    // The users frame stays hidden until the HPRIM databases exist.
    EXPECT_TRUE(w.Frame10->isHidden());
    w.HPRIMPath->setText(hprim);
    EXPECT_FALSE(w.findChild<QLabel *>(QStringLiteral("Label7"))->isHidden());
    // Applying with the new path creates the databases and sets HprimDbOk.
    w.cmdApply_Click();
    ASSERT_TRUE(HprimDbOk);
    EXPECT_FALSE(w.Frame10->isHidden());
    EXPECT_TRUE(w.findChild<QLabel *>(QStringLiteral("Label7"))->isHidden()) << "the hint goes once the users show";

    dialogs().answerDialog(QStringLiteral("frmLogin"), [](QDialog *d) {
        auto *login = static_cast<frmLogin *>(d);
        login->txtNom->setText(QStringLiteral("DUPONT"));
        login->txtPrenom->setText(QStringLiteral("Jean"));
        login->txtPassword->setText(QStringLiteral("a"));
        login->txtConfirm->setText(QStringLiteral("b"));
        // A password and confirmation that differ are refused with this message. The login window
        // then stays open with result 0.
        zelto::testing::scriptedDialogs().answerMessage(vbOK, QStringLiteral("Mot de passe non confirmé"));
        login->cmdOK_Click();
        EXPECT_EQ(login->result(), 0);
        login->txtConfirm->setText(QStringLiteral("a"));
        login->cmdOK_Click();
        return login->result();
    });
    w.Command1_Click();
    ASSERT_EQ(w.List5->count(), 1);
    EXPECT_TRUE(w.List5->item(0)->text().startsWith(QStringLiteral("DUPONT Jean   ")));
    {
        zelto::db::Database users(hprim + QStringLiteral("User.mdb"));
        const zelto::db::Rows rows = users.query(QStringLiteral("SELECT Nom, PassWord FROM [User]"));
        ASSERT_EQ(rows.size(), 1);
        EnCryptX cipher;
        // The name is stored enciphered. The password decrypts with the built-in key to the "a"
        // typed.
        EXPECT_NE(rows[0].value(0).toString(), QStringLiteral("DUPONT"));
        EXPECT_EQ(cipher.DecryptString(rows[0].value(1).toString(), EnCryptX::BuiltInKey()).value_or(QString()),
                  QStringLiteral("a"));
    }

    w.List5->setCurrentRow(0);
    // Removing a user asks for confirmation naming that user. The scripted Yes lets it go ahead.
    dialogs().answerMessage(vbYes, QStringLiteral("l'utilisateur : DUPONT Jean ?"));
    w.Command2_Click();
    EXPECT_EQ(w.List5->count(), 0);

    // Names NOM00 to NOM39 are added directly, without the login window.
    for (int i = 0; i < 40; ++i)
        w.Ajout_Users(QStringLiteral("NOM%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("P"), QStringLiteral("x"));
    // The list stops at 31 entries, NOM00 to NOM30.
    EXPECT_EQ(w.List5->count(), 31);
    EXPECT_TRUE(w.List5->item(30)->text().startsWith(QStringLiteral("NOM30 P")));
}

// The composer's users are the practice's: a name another user holds, compared as results are
// filed (without regard to case, however split), is refused and the window stays open; users
// who already share a name are named once the list shows.
TEST_F(Options, AUserWhoseNameIsAnothersIsRefusedAndSharedNamesAreNamed)
{
    const QString hprim = zelto::testing::tempDir() + QStringLiteral("/HPRIM/");
    QDir().mkpath(hprim);
    frmOptionsGeneral w;
    w.Form_Load();
    w.HPRIMPath->setText(hprim);
    w.cmdApply_Click();
    ASSERT_TRUE(HprimDbOk);
    // Ajout_Users reports success, so a user exists before the login window is opened.
    ASSERT_TRUE(w.Ajout_Users(QStringLiteral("LE GALL"), QStringLiteral("Anne"), QStringLiteral("a")));

    dialogs().answerDialog(QStringLiteral("frmLogin"), [](QDialog *d) {
        auto *login = static_cast<frmLogin *>(d);
        // "le" and "Gall ANNE" read as LE GALL Anne once case and the split between name and first
        // name are ignored.
        login->txtNom->setText(QStringLiteral("le"));
        login->txtPrenom->setText(QStringLiteral("Gall ANNE"));
        login->txtPassword->setText(QStringLiteral("b"));
        login->txtConfirm->setText(QStringLiteral("b"));
        zelto::testing::scriptedDialogs().answerMessage(vbOK, u"Un utilisateur s'appelle déjà « LE GALL Anne »."_qs);
        login->cmdOK_Click();
        EXPECT_EQ(login->result(), 0) << "the window stays open";
        login->cmdCancel_Click();
        return login->result();
    });
    w.Command1_Click();
    // The refused user is not added, and the list still holds the one user.
    EXPECT_EQ(w.List5->count(), 1);

    {
        // Two more of one name, as an older version let them be added.
        zelto::db::Database users(hprim + QStringLiteral("User.mdb"));
        // Rows inserted straight into the table, enciphered as the program stores them, skip the
        // name check. This leaves three users who read alike.
        for (const char *nom : {"LE", "Le Gall"})
            users.exec(QStringLiteral("INSERT INTO [User] (Nom, Prenom, PassWord) VALUES (?, ?, ?)"),
                       {PracticeUsers::Encipher(QLatin1String(nom)),
                        PracticeUsers::Encipher(nom == std::string("LE") ? "GALL Anne" : "anne"),
                        PracticeUsers::Encipher("c")});
    }
    dialogs().answerMessage(vbOK, u"Plusieurs utilisateurs ont des noms qui se lisent de la même façon :\r\n  LE GALL Anne : 3 utilisateurs"_qs);
    frmOptionsGeneral again;
    again.Form_Load();
    // Loading lists all three users despite the clash.
    EXPECT_EQ(again.List5->count(), 3);
    again.Remplir_Users();
    // By the time Remplir_Users returns, the message naming the clash, with its count of three
    // users, has been shown and answered.
    EXPECT_TRUE(zelto::testing::scriptedDialogs().allAnswered());
}

TEST_F(Options, ApplyRechecksApicryptForTheComposer)
{
    addApicrypt();
    frmMail &mail = start(QStringLiteral("NEW"));
    // The composer started with Apicrypt present offers the directory lookup on Image1.
    EXPECT_EQ(mail.Image1->toolTip(), QStringLiteral("Consulter l'annuaire LDAP Apicrypt"));
    frmOptionsGeneral w;
    w.Form_Load();
    w.ApiCryptPath->setText(zelto::testing::tempDir());
    // Applying with a folder that holds no Apicrypt clears ApicryptInstalled. The composer that is
    // already open updates its tooltip.
    w.cmdApply_Click();
    EXPECT_FALSE(ApicryptInstalled);
    EXPECT_EQ(mail.Image1->toolTip(), QStringLiteral("La fonction Apicrypt ne semble pas installée"));
}

} // namespace
