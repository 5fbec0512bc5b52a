#include "ArchiveFixture.h"
#include "support/BaitFolder.h"
#include "support/CancelRoads.h"
#include "support/DocumentLook.h"
#include "support/HeldPageBuilds.h"
#include "support/RealBoxes.h"
#include "support/TestFiles.h"

#include "addressbook/PhoneBook.h"
#include "apps/archive/ArchiveLogin.h"
#include "apps/archive/ArchiveMain.h"
#include "apps/archive/ArchiveOptions.h"
#include "apps/archive/ArchiveProgram.h"
#include "apps/archive/ArchiveStartup.h"
#include "common/compose/ComposeRequest.h"
#include "common/misc/TextRoom.h"
#include "mainwindow/display/ListColumns.h"
#include "common/misc/Globals.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/SystemTray.h"
#include "common/windows/DicomView.h"
#include "controls/tabstrip/ZeltoTab.h"
#include "crypt/EnCryptX.h"
#include "mailstore/accounts/AccountsData.h"
#include "mailstore/accounts/frmOptions.h"
#include "mainwindow/display/MailBrowser.h"
#include "platform/process/Process.h"
#include "practice/archive/ArchiveStore.h"
#include "settings/folders/frmDossiers.h"
#include "settings/risk/SecurityTab.h"
#include <QSignalBlocker>
#include <QStackedWidget>

#include <QAction>
#include <QHeaderView>
#include <QSlider>
#include "common/windows/Explorer.h"
#include <QBuffer>
#include <QContextMenuEvent>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QMenu>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QLabel>
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/TextControl.h"
#include "mainwindow/display/TextToHTML.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include <QGuiApplication>
#include <QTextBlock>
#include <QGroupBox>
#include <QListWidget>
#include <QPdfWriter>
#include <QPrinterInfo>
#include <QClipboard>
#include <QTabWidget>
#include <QSqlRecord>
#include <QScopeGuard>
#include <csignal>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

using namespace ArchiveClient;
using zelto::testing::scriptedDialogs;
namespace dialogs = zelto::dialogs;

namespace {

std::function<int(QDialog *)> login(const QString &nom, const QString &prenom, const QString &password)
{
    return [=](QDialog *d) {
        d->findChild<QLineEdit *>(QStringLiteral("txtUserName"))->setText(nom);
        d->findChild<QLineEdit *>(QStringLiteral("txtUserPrenom"))->setText(prenom);
        d->findChild<QLineEdit *>(QStringLiteral("txtPassword_0"))->setText(password);
        d->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        return d->result();
    };
}

// The notification-area icon as the tests see it.
class TrayRecorder final : public TrayBackend {
public:
    bool add(const QIcon &, const QString &) override
    {
        if (shown)
            return false;
        return shown = true;
    }
    void remove() override { shown = false; }
    bool exists() const override { return shown; }
    bool shown = false;
};

class Program : public ArchiveFixture {
protected:
    void SetUp() override
    {
        ArchiveFixture::SetUp();
        SystemTray::setBackend(&tray);
        addUser(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret"));
        zelto::settings::saveSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Login"), QStringLiteral("Nom"), {});
        zelto::settings::saveSetting(QStringLiteral("Zelto_Message"), QStringLiteral("Account"), QStringLiteral("DisplayHTML"),
                                     QStringLiteral("0"));
        // Each test's window is a first start's.
        for (const char *section : {"Window", "Columns"})
            zelto::settings::deleteSetting(QStringLiteral("Zelto_Messages"), QLatin1String(section));
    }
    void TearDown() override
    {
        window.reset();
        if (SystemTray::isLoaded())
            SystemTray::Unload();
        SystemTray::setBackend(nullptr);
        ArchiveFixture::TearDown();
    }
    StartOutcome start()
    {
        // A program that has not decided to end, as each start is.
        zelto::dialogs::setProgramEnding(false);
        SingleInstance instance;
        return Start(window, instance);
    }
    QStringList listed() const
    {
        QStringList out;
        for (int i = 0; i < window->lvMessages->topLevelItemCount(); ++i)
            out << window->lvMessages->topLevelItem(i)->text(1);
        return out;
    }
    std::unique_ptr<frmMain> window;
    TrayRecorder tray;
};

const QString me = QStringLiteral("MARTIN Paul");

// The font family of the view's last character.
QString familyAtEnd(QTextEdit &view)
{
    QTextCursor end(view.document());
    end.movePosition(QTextCursor::End);
    return end.charFormat().font().family();
}

TEST_F(Program, LoginShowsTheUsersUnreadResults)
{
    addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me, false, QStringLiteral("A"));
    const qint64 b = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), QStringLiteral("-"),
                               false, QStringLiteral("B"));
    addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me, true, QStringLiteral("read"));
    addResult(QStringLiteral("AUTRE"), QStringLiteral("Zoe"), QStringLiteral("01/02/1990"), QStringLiteral("AUTRE Marc"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));

    ASSERT_EQ(start(), StartOutcome::Running);
    EXPECT_EQ(CurrentUser, me);
    EXPECT_EQ(zelto::settings::getSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Login"), QStringLiteral("Nom")),
              QStringLiteral("MARTIN"));
    EXPECT_TRUE(QFileInfo::exists(program + QStringLiteral("/data.mdb")));
    ASSERT_EQ(window->ResultatList->rowCount(), 1);
    EXPECT_EQ(window->ResultatList->item(0, 2)->text(), QStringLiteral("2"));
    EXPECT_EQ(listed(), (QStringList{"A", "B"}));
    EXPECT_EQ(CurrentMessageId, QString::number(b)) << "the newest result is shown";
    EXPECT_TRUE(window->lvMessages->topLevelItem(1)->font(1).bold());
    EXPECT_EQ(window->TabStrip1->tabText(1), QStringLiteral("___"));
    // A click on "___" comes back to the message.
    window->show();
    QTest::mouseClick(window->TabStrip1, Qt::LeftButton, {}, window->TabStrip1->tabRect(1).center());
    EXPECT_EQ(window->TabStrip1->currentIndex(), 0);
    EXPECT_NE(window->Views->currentWidget(), window->Frame5);

    // "Tous" counts every result of the patient; "Lus" only the read one.
    window->Option1_2->click();
    EXPECT_EQ(window->ResultatList->item(0, 2)->text(), QStringLiteral("3"));
    window->Option1_1->click();
    EXPECT_EQ(listed(), QStringList{"read"});
    EXPECT_FALSE(window->lvMessages->topLevelItem(0)->font(1).bold());

    // Marking read takes the shown result out of the unread list; the other one is shown.
    window->Option1_0->click();
    window->mnuLu->trigger();
    EXPECT_EQ(listed(), QStringList{"A"});
    EXPECT_EQ(window->lvMessages->currentItem()->text(1), QStringLiteral("A"));
    window->mnuNonLu->trigger();
    EXPECT_EQ(listed(), QStringList{"A"}) << "A was shown and already unread";

    // Search: only last names beginning with the text, on Enter.
    window->TextSearch->setText(QStringLiteral("zz"));
    QTest::keyClick(window->TextSearch, Qt::Key_Return);
    EXPECT_EQ(window->ResultatList->rowCount(), 0);
    EXPECT_EQ(window->lvMessages->topLevelItemCount(), 0);
}

TEST_F(Program, ReadMarkAfterTheDelayOnlyWhenAsked)
{
    const qint64 a = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me);
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    EXPECT_TRUE(window->Timer1.isActive());
    auto notRead = [&] {
        return ConnResultat.scalar(QStringLiteral("SELECT NotRead FROM RESULTAT WHERE Compteur = ?"), {a}).toInt();
    };
    CheckReadOn = false;
    window->Timer1_Timer();
    EXPECT_EQ(notRead(), 0);
    CheckReadOn = true;
    window->Timer1_Timer();
    EXPECT_EQ(notRead(), -1);
    EXPECT_FALSE(window->Timer1.isActive());
    EXPECT_EQ(window->ResultatList->rowCount(), 0);
    CheckReadOn = false;
}

TEST_F(Program, AttachmentsAreListedAndTheHtmlViewAsksFirst)
{
    const qint64 a = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me, false,
                               QStringLiteral("A"), {}, QStringLiteral("<p>html</p>"));
    const auto packed = Archive::CompressAttachment(QByteArray(5000, 'x'));
    addAttachment(a, QStringLiteral("b.pdf"), packed.first, packed.second);
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    EXPECT_EQ(window->TabStrip1->tabText(1), QStringLiteral("Pièces jointes"));
    ASSERT_EQ(window->lvAttachments->topLevelItemCount(), 1);
    EXPECT_EQ(window->lvAttachments->topLevelItem(0)->text(1), QStringLiteral("5000"));

    // Saving the chosen attachment.
    const QString target = zelto::testing::tempDir() + QStringLiteral("/saved-b.pdf");
    window->lvAttachments->setCurrentItem(window->lvAttachments->topLevelItem(0));
    emit window->lvAttachments->itemClicked(window->lvAttachments->topLevelItem(0), 0);
    scriptedDialogs().answerFile({target});
    window->cmdSave->click();
    EXPECT_EQ(QFileInfo(target).size(), 5000);

    zelto::settings::saveSetting(QStringLiteral("Zelto_Message"), QStringLiteral("Account"), QStringLiteral("DisplayHTML"),
                                 QStringLiteral("1"));
    scriptedDialogs().answerMessage(dialogs::vbCancel, QStringLiteral("Attention : L'affichage sous format HTML"));
    window->CheckHTML->click();
    EXPECT_FALSE(window->CheckHTML->isChecked());
    EXPECT_EQ(zelto::settings::getSetting(QStringLiteral("Zelto_Message"), QStringLiteral("Account"), QStringLiteral("DisplayHTML")),
              QStringLiteral("0"));
    // With "0" stored, the box is ticked without the question.
    window->CheckHTML->click();
    EXPECT_TRUE(window->CheckHTML->isChecked());
    window->HtmlMail->FinishLoading();
    EXPECT_TRUE(window->HtmlMail->toPlainText().contains(QStringLiteral("html")));
}

TEST_F(Program, DeletingAResultRemovesItsAttachmentsOnly)
{
    const qint64 a = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me, false, QStringLiteral("A"));
    const qint64 b = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me, false, QStringLiteral("B"));
    addAttachment(a, QStringLiteral("a.txt"), "a", 0);
    addAttachment(b, QStringLiteral("b.txt"), "b", 0);
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);

    auto count = [](zelto::db::Database &db, const char *sql) { return db.scalar(QString::fromUtf8(sql)).toInt(); };
    scriptedDialogs().answerMessage(dialogs::vbNo, QStringLiteral("Etes-vous sûr"));
    QTest::keyClick(window->lvMessages, Qt::Key_Delete);
    EXPECT_EQ(count(ConnResultat, "SELECT COUNT(*) FROM RESULTAT"), 2);

    scriptedDialogs().answerMessage(dialogs::vbYes, QStringLiteral("Etes-vous sûr"));
    QTest::keyClick(window->lvMessages, Qt::Key_Delete);
    EXPECT_EQ(count(ConnResultat, "SELECT COUNT(*) FROM RESULTAT"), 1);
    EXPECT_EQ(count(ConnPJ, "SELECT COUNT(*) FROM PJ"), 1);
    EXPECT_EQ(ConnPJ.scalar(QStringLiteral("SELECT CompteurResultat FROM PJ")).toLongLong(), a);
    EXPECT_EQ(listed(), QStringList{"A"});

    // The last result of the patient: the patient leaves the list.
    scriptedDialogs().answerMessage(dialogs::vbYes, QStringLiteral("Etes-vous sûr"));
    window->DeleteResult(0);
    EXPECT_EQ(window->ResultatList->rowCount(), 0);
    EXPECT_EQ(window->lvAttachments->topLevelItemCount(), 0);
}

// While "Etes-vous sûr de vouloir effacer ce message ?" is up for BERNARD's result, the minute's
// refresh lists a new result of ALBERT first and shows it: "Oui" deletes BERNARD's result and its
// attachment, and nothing of ALBERT's (results have no deleted items). A result deleted
// meanwhile from another workstation deletes nothing else, and the user is told.
TEST_F(Program, TheDeleteQuestionDeletesTheResultItNamedWhateverIsListedUnderIt)
{
    const qint64 bernard = addResult(QStringLiteral("BERNARD"), QStringLiteral("Łukasz"), QStringLiteral("01/02/1950"), me,
                                     false, QStringLiteral("Glycémie ≥ 5 µg/l, œdème"));
    addAttachment(bernard, QStringLiteral("bernard.pdf"), "b", 0);
    const qint64 kept = addResult(QStringLiteral("BERNARD"), QStringLiteral("Łukasz"), QStringLiteral("01/02/1950"), me,
                                  false, QStringLiteral("Bilan précédent"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    window->lvMessages_ItemClick(window->lvMessages->topLevelItem(0));
    ASSERT_EQ(CurrentMessageId, QString::number(bernard));

    qint64 albert = 0;
    const auto refreshWithAlbert = [&] {
        albert = addResult(QStringLiteral("ALBERT"), QStringLiteral("Jean"), QStringLiteral("03/04/1960"), me, false,
                           QStringLiteral("Bilan d'ALBERT"));
        addAttachment(albert, QStringLiteral("albert.pdf"), "a", 0);
        window->MinutesToNextCheck = 1;
        window->Timer2_Timer();
        // What the user sees behind the box: ALBERT first, his result shown.
        EXPECT_EQ(window->ResultatList->item(0, 0)->text(), QStringLiteral("ALBERT"));
        EXPECT_EQ(CurrentMessageId, QString::number(albert));
    };
    scriptedDialogs().answerMessage(dialogs::vbYes, QStringLiteral("effacer ce message"), refreshWithAlbert);
    QTest::keyClick(window->lvMessages, Qt::Key_Delete);
    ASSERT_TRUE(scriptedDialogs().allAnswered());
    const auto ids = [](zelto::db::Database &db, const char *sql) {
        QList<qint64> out;
        for (const QSqlRecord &r : db.query(QString::fromUtf8(sql)))
            out << r.value(0).toLongLong();
        return out;
    };
    EXPECT_EQ(ids(ConnResultat, "SELECT Compteur FROM RESULTAT ORDER BY Compteur"), (QList<qint64>{kept, albert}));
    EXPECT_EQ(ids(ConnPJ, "SELECT CompteurResultat FROM PJ ORDER BY CompteurResultat"), QList<qint64>{albert});
    // BERNARD's other result is listed again, as after any delete.
    EXPECT_EQ(window->ResultatList->item(window->ResultatList->currentRow(), 0)->text(), QStringLiteral("BERNARD"));
    EXPECT_EQ(listed(), QStringList{QStringLiteral("Bilan précédent")});

    // Deleted from another workstation while the box is up: nothing else goes, and it is said.
    scriptedDialogs().answerMessage(dialogs::vbYes, QStringLiteral("effacer ce message"), [&] {
        zelto::db::Database(hprim + QStringLiteral("Resultat.mdb"))
            .exec(QStringLiteral("DELETE FROM RESULTAT WHERE Compteur = ?"), {kept});
        window->MinutesToNextCheck = 1;
        window->Timer2_Timer();
    });
    scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("« Bilan précédent » n'est plus dans la base des résultats"));
    QTest::keyClick(window->lvMessages, Qt::Key_Delete);
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(ids(ConnResultat, "SELECT Compteur FROM RESULTAT ORDER BY Compteur"), QList<qint64>{albert});
    EXPECT_EQ(ids(ConnPJ, "SELECT CompteurResultat FROM PJ ORDER BY CompteurResultat"), QList<qint64>{albert});
}

// SIGTERM (a shutdown, a logout) while "Etes-vous sûr de vouloir effacer ce message ?" is up,
// after Escape and the title bar's ✕ left it there: the box goes with no answer and the program
// ends; the result and its attachment stay (results have no deleted items).
TEST_F(Program, SigtermAtTheDeleteQuestionDeletesNothing)
{
    const qint64 result = addResult(QStringLiteral("BERNARD"), QStringLiteral("Łukasz"), QStringLiteral("01/02/1950"), me,
                                    false, QStringLiteral("Glycémie ≥ 5 µg/l, œdème"));
    addAttachment(result, QStringLiteral("bilan.pdf"), "pdf", 0);
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    zelto::dialogs::setProgramEnding(false);
    // The termination handler lives as long as the program's instance.
    SingleInstance instance;
    ASSERT_EQ(Start(window, instance), StartOutcome::Running);
    QList<int> ended;
    const Forms::Ender previous = Forms::SetEnder([&ended](int code) { ended << code; });
    const auto restore = qScopeGuard([&previous] {
        Forms::SetEnder(previous);
        EndingUnasked = false;
    });
    bool stayed = false;
    zelto::testing::RealBoxes boxes([&stayed](QMessageBox *box, int looks) {
        if (looks == 0) {
            QTest::keyClick(box, Qt::Key_Escape);
            zelto::testing::closeFromTitleBar(box);
            return false;
        }
        stayed = box->isVisible();
        ::raise(SIGTERM);
        return true;
    });
    window->DeleteResult(0);
    ASSERT_TRUE(QTest::qWaitFor([&ended] { return !ended.isEmpty(); }, 60000));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(boxes.seen, QStringList{QStringLiteral("Etes-vous sûr de vouloir effacer ce message ?")});
    EXPECT_EQ(ended, QList<int>{0});
    zelto::db::Database results(hprim + QStringLiteral("Resultat.mdb")), attachments(hprim + QStringLiteral("PJ.mdb"));
    EXPECT_EQ(results.scalar(QStringLiteral("SELECT COUNT(*) FROM RESULTAT")).toInt(), 1);
    EXPECT_EQ(attachments.scalar(QStringLiteral("SELECT COUNT(*) FROM PJ")).toInt(), 1);
}

// The boxes of ZeltoMessage that delete, answered by nobody (closed by the program's end):
// nothing is deleted.
TEST_F(Program, DeletingQuestionsLeftUnansweredDeleteNothing)
{
    const qint64 result = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me);
    addAttachment(result, QStringLiteral("a.txt"), "a", 0);
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    const QString exported = hprim + QStringLiteral("MARTIN Paul/msg00001.txt");
    QDir().mkpath(QFileInfo(exported).absolutePath());
    zelto::testing::writeAll(exported, "H|DUPONT");
    scriptedDialogs().answerMessage(dialogs::NoAnswer, QStringLiteral("effacer ce message"));
    window->DeleteResult(0);
    scriptedDialogs().answerMessage(dialogs::NoAnswer, QStringLiteral("Voulez-vous poursuivre ?"));
    window->mnuViderHPRIM->trigger();
    EXPECT_EQ(ConnResultat.scalar(QStringLiteral("SELECT COUNT(*) FROM RESULTAT")).toInt(), 1);
    EXPECT_EQ(ConnPJ.scalar(QStringLiteral("SELECT COUNT(*) FROM PJ")).toInt(), 1);
    EXPECT_EQ(listed(), QStringList{QStringLiteral("Résultats")});
    EXPECT_TRUE(QFile::exists(exported));
}

TEST_F(Program, EmptyingTheExportFolderTouchesOnlyTheUsersFolder)
{
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    for (const char *path : {"MARTIN Paul/msg00001.txt", "MARTIN Paul/msg00002.txt", "AUTRE Marc/msg00003.txt"}) {
        const QString file = hprim + QString::fromUtf8(path);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    scriptedDialogs().answerMessage(dialogs::vbNo, QStringLiteral("MARTIN Paul\r\n\r\nNe poursuivez pas"));
    window->mnuViderHPRIM->trigger();
    EXPECT_EQ(QDir(hprim + QStringLiteral("MARTIN Paul")).entryList(QDir::Files).size(), 2);
    scriptedDialogs().answerMessage(dialogs::vbYes, QStringLiteral("Voulez-vous poursuivre ?"));
    window->mnuViderHPRIM->trigger();
    EXPECT_TRUE(QDir(hprim + QStringLiteral("MARTIN Paul")).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(QDir(hprim + QStringLiteral("AUTRE Marc")).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(hprim + QStringLiteral("Resultat.mdb")));

    // A name that is no plain folder name empties nothing.
    EmptyUserExportFolder(hprim, QStringLiteral("../x"));
    EmptyUserExportFolder(hprim, QString());
    EXPECT_TRUE(QFileInfo::exists(hprim + QStringLiteral("Resultat.mdb")));
}

TEST_F(Program, SavingAnAttachmentFollowsTheSecurityOptions)
{
    const qint64 a = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me);
    addAttachment(a, QStringLiteral("report.pdf.apz"), "pdf bytes", 0);
    addAttachment(a, QStringLiteral("empty.txt"), QByteArray(), 0);
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    auto choose = [&](int index) {
        emit window->lvAttachments->itemClicked(window->lvAttachments->topLevelItem(index), 0);
        window->TXTextPreview->FinishLoading(); // an RTF text is read off the window's thread
    };
    const QString folder = zelto::testing::tempDir() + u'/';

    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("UltraSensible"), QStringLiteral("2"));
    choose(0);
    scriptedDialogs().answerFile({folder + QStringLiteral("report.exe")});
    scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("Vos options de sécurité empêchent"));
    window->cmdSave->click();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("report.exe")));
    EXPECT_EQ(scriptedDialogs().shown().at(scriptedDialogs().shown().size() - 2).kind, zelto::testing::ShownBox::File);

    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("UltraSensible"), QStringLiteral("1"));
    scriptedDialogs().answerFile({folder + QStringLiteral("report.exe")});
    window->cmdSave->click();
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("report.exe")).size(), 9);

    // Cancel writes nothing and says nothing; empty data cannot be saved.
    scriptedDialogs().answerFile({});
    window->cmdSave->click();
    choose(1);
    scriptedDialogs().answerFile({folder + QStringLiteral("empty.txt")});
    scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("Cette pièce jointe ne peut être décodée"));
    window->cmdSave->click();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("empty.txt")));

    const struct {
        const char *stored, *proposed;
    } names[] = {{"report.pdf.apz", "REPORT.PDF"}, {"Report.PDF.Apz", "REPORT.PDF"}, {"Lettre.pdf", "Lettre.pdf"}, {"a\r\nb.txt", "ab.txt"}};
    for (const auto &n : names)
        EXPECT_EQ(frmMain::ProposedName(QString::fromUtf8(n.stored)), QString::fromUtf8(n.proposed));
}

TEST_F(Program, PostingTheOutboxNeedsAnAccount)
{
    class Capture : public zelto::process::Launcher {
    public:
        bool start(const QString &program, const QStringList &args, bool) override
        {
            starts << QStringList{QFileInfo(program).fileName()} + args;
            return true;
        }
        QList<QStringList> starts;
    } launcher;
    QFile composer(program + QStringLiteral("/ZeltoSendMail"));
    ASSERT_TRUE(composer.open(QIODevice::WriteOnly));
    composer.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    zelto::process::setLauncher(&launcher);
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);

    EXPECT_EQ(OwnAddresses, QStringLiteral("§"));
    // Without an account neither posting nor a new message starts the composer.
    for (QPushButton *button : {window->Image1, window->imgQuery}) {
        scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("Vous n'avez pas encore créé de compte e-mail !"));
        button->click();
        EXPECT_EQ(scriptedDialogs().shown().last().icon(), dialogs::vbExclamation);
    }
    EXPECT_TRUE(launcher.starts.isEmpty());
    OwnAddresses = QStringLiteral("§me@example.org§");
    window->Image1->click();
    window->imgQuery->click();
    bool bookShown = false;
    scriptedDialogs().answerDialog(QStringLiteral("PhoneBook"), [&](QDialog *) {
        bookShown = true;
        return int(QDialog::Rejected);
    });
    window->imgPrevious->click();
    EXPECT_TRUE(bookShown);
    EXPECT_EQ(launcher.starts, (QList<QStringList>{{"ZeltoSendMail", "SENDALL"}, {"ZeltoSendMail", "NEW"}}));
    zelto::process::setLauncher(nullptr);
}

TEST_F(Program, ViewOptionsAtTheFirstActivation)
{
    addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me);
    const QString app = QStringLiteral("Zelto_Message");
    // Never answered: the HTML view is offered with its warning; Cancel stores "0".
    zelto::settings::deleteSetting(app, QStringLiteral("Account"), QStringLiteral("DisplayHTML"));
    zelto::settings::saveSetting(app, QStringLiteral("Account"), QStringLiteral("Courier"), QStringLiteral("1"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    scriptedDialogs().answerMessage(dialogs::vbCancel, QStringLiteral("Attention : L'affichage sous format HTML"));
    ASSERT_EQ(start(), StartOutcome::Running);
    EXPECT_FALSE(window->CheckHTML->isChecked());
    EXPECT_TRUE(window->Fonte->isChecked());
    EXPECT_EQ(zelto::settings::getSetting(app, QStringLiteral("Account"), QStringLiteral("DisplayHTML")), QStringLiteral("0"));
    window.reset();
    ConnResultat.close();
    ConnPJ.close();
    Conn.close();

    zelto::settings::saveSetting(app, QStringLiteral("Account"), QStringLiteral("DisplayHTML"), QStringLiteral("2"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    EXPECT_FALSE(window->CheckHTML->isEnabled());
}

TEST_F(Program, QuittingOffersTheOutboxAndKeepsTheColumns)
{
    class Capture : public zelto::process::Launcher {
    public:
        bool start(const QString &, const QStringList &args, bool) override
        {
            starts << args;
            return true;
        }
        QList<QStringList> starts;
    } launcher;
    QFile composer(program + QStringLiteral("/ZeltoSendMail"));
    ASSERT_TRUE(composer.open(QIODevice::WriteOnly));
    composer.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    zelto::process::setLauncher(&launcher);
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("PostAndQuit"), QStringLiteral("1"));
    // Narrow enough for the list at the start size: a wider column would give room so that the
    // last columns stay in sight.
    // The mail client's widths are taken until this program has its own; its fourth column
    // is the size, which says nothing of the user column here.
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Columns"), QStringLiteral("2"), QStringLiteral("-900.5"));
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Columns"), QStringLiteral("4"), QStringLiteral("800"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    EXPECT_EQ(window->lvMessages->header()->sectionSize(1), 60);
    const int user = window->lvMessages->header()->sectionSize(3);
    EXPECT_GE(user, TextRoom::ColumnWidthFor(window->lvMessages, ListColumns::OwnerSample)) << "the user column is whole";

    // An empty outbox asks nothing. The widths are this program's own from now on.
    window->close();
    EXPECT_TRUE(launcher.starts.isEmpty());
    const auto stored = [](const char *app, const char *column) {
        return zelto::settings::getSetting(QLatin1String(app), QStringLiteral("Columns"), QLatin1String(column));
    };
    EXPECT_EQ(stored("Zelto_Messages", "2"), QStringLiteral("900"));
    EXPECT_EQ(stored("Zelto_Messages", "4"), QString::number(user * 15));
    EXPECT_EQ(stored("Zelto_Mail", "2"), QStringLiteral("-900.5"));
    EXPECT_EQ(stored("Zelto_Mail", "4"), QStringLiteral("800"));

    Conn.open(program + QStringLiteral("/data.mdb"));
    Conn.exec(QStringLiteral("INSERT INTO OutBox ([To], [From]) VALUES ('a@b', 'a@b')"));
    scriptedDialogs().answerMessage(dialogs::vbYes, QStringLiteral("Vous-avez des messages dans votre boite d'envoi"));
    window->show();
    window->close();
    EXPECT_EQ(launcher.starts, QList<QStringList>{{"SENDALL"}});
    zelto::process::setLauncher(nullptr);
}

TEST_F(Program, LaboratoryTableInUserDatabase)
{
    const QString text = QStringLiteral("Bonjour\r\n****LAB****\r\nRES|Glycemie|GLY|N|5.5|mmol/l|4|6|N|F\r\n"
                                        "RES|Sodium|NA|A|140\r\nRES|Potassium|K|n|6.1|mmol/l|3.5|5|H|F\r\n****FIN****\r\n"
                                        "RES|Apres|X|N|1\r\n");
    addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me, false,
              QStringLiteral("-=> Bilan"), {}, {}, text);
    zelto::settings::saveSetting(QStringLiteral("Zelto_Message"), QStringLiteral("Account"), QStringLiteral("Courier"), QStringLiteral("1"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);

    int tab = -1;
    QString caption;
    scriptedDialogs().answerDialog(QStringLiteral("frmTableur"), [&](QDialog *d) {
        tab = d->findChild<QTabWidget *>(QStringLiteral("SSTab1"))->currentIndex();
        caption = d->windowTitle();
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(window->Tableur_Click(1));
    EXPECT_EQ(tab, 1);
    EXPECT_EQ(caption, QStringLiteral("Tableau des valeurs biologiques :  Bilan"));
    zelto::db::Database users(hprim + QStringLiteral("User.mdb"));
    EXPECT_EQ(users.columns(QStringLiteral("HPRIM2")).size(), 13);
    QStringList labels;
    for (const QSqlRecord &r : users.query(QStringLiteral("SELECT Libelle FROM HPRIM2")))
        labels << r.value(0).toString();
    EXPECT_EQ(labels, (QStringList{"Glycemie", "Potassium"}));

    // Another result without a laboratory block: the table is emptied, no window.
    ConnResultat.exec(QStringLiteral("UPDATE RESULTAT SET TEXTE = 'no block'"));
    window->lvMessages_DblClick(window->lvMessages->topLevelItem(0));
    EXPECT_FALSE(window->Tableur_Click(0));
    EXPECT_EQ(users.scalar(QStringLiteral("SELECT COUNT(*) FROM HPRIM2")).toInt(), 0);
}

TEST_F(Program, AResultKeepsItsBlanksInEveryViewAndCopy)
{
    // A result an earlier version stored: TEXTE and the RTF copy hold its lines folded, its page
    // holds them whole.
    const QString columns = QStringLiteral("LAB001     LABO CENTRAL\r\nDR0001     DR TEST\r\n"
                                           "   Glycémie \t 1,02   g/l  ≥ 5 µg/l  \r\nDose\u00a0: 5\u00a0mg/l ; « texte »");
    addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me, false,
              QStringLiteral("-=> Bilan"), QStringLiteral("{\\rtf1\\ansi LAB001 LABO CENTRAL\\par DR0001 DR TEST\\par}"),
              TextToHTMLPage(columns), QStringLiteral("LAB001 LABO CENTRAL\r\nDR0001 DR TEST"));
    zelto::settings::saveSetting(QStringLiteral("Zelto_Message"), QStringLiteral("Account"), QStringLiteral("Courier"), QStringLiteral("0"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    const auto shown = [this] { return window->HtmlMailText->Text().replace(QChar(11), QStringLiteral("\r\n")); };
    // Copy gives what is shown, no-break spaces included.
    const auto copied = [this] {
        QGuiApplication::clipboard()->clear();
        window->mnuSelectAll_Click();
        window->mnuCopy_Click();
        return QGuiApplication::clipboard()->text();
    };
    const QString lines = QString(columns).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(shown(), columns);
    EXPECT_EQ(copied(), lines);
    window->Fonte->click();
    EXPECT_EQ(shown(), columns);
    EXPECT_EQ(familyAtEnd(*window->HtmlMailText), QStringLiteral("Courier New"));
    window->CheckHTML->click();
    ASSERT_TRUE(window->CheckHTML->isChecked());
    // (Qt's own plain text turns the no-break spaces into spaces.)
    EXPECT_EQ(window->HtmlMail->toPlainText(), QString(lines).replace(QChar(0xa0), QLatin1Char(' ')));
    EXPECT_EQ(copied(), lines);

    const QString target = zelto::testing::tempDir() + QStringLiteral("/colonnes.txt");
    scriptedDialogs().answerFile({target});
    window->m_SaveMessage->trigger();
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // "≥" is beyond Windows-1252: the file is UTF-8, marked so, with every character kept.
    const QByteArray bytes = saved.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.endsWith("\r\n\r\n" + columns.toUtf8()));
}

// Each result is shown in its own look and the view's settings, whatever was shown before; a
// result stored without its RTF copy shows its own page, never the result before it.
TEST_F(Program, EachResultShowsInItsOwnLookWhateverCameBefore)
{
    const QString result = QStringLiteral("LAB002     LABO CENTRAL\r\n   Glycémie\t1,02 g/l   0,70-1,10");
    const QString courier = QStringLiteral("Courier New 11");
    const struct Step {
        const char *name;
        QString rtf, html, texte;
        bool fixedFont;
        QString text; // what either view shows
        QStringList textView, webView;
    } steps[] = {
        {"a page beginning with a heading, without its RTF copy", {},
         QStringLiteral("<h1>Titre</h1>\r\n<p>Suite</p>"), QStringLiteral("Titre\r\nSuite"), false,
         QStringLiteral("Titre\nSuite"), {"w700 +3", ""}, {"w700 +3", ""}},
        {"a plain text", {}, TextToHTMLPage(QStringLiteral("Texte simple")), QStringLiteral("Texte simple"), false,
         QStringLiteral("Texte simple"), {""}, {""}},
        {"a laboratory result in Courier", {}, TextToHTMLPage(result), result, true,
         QString(result).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), {courier}, {""}},
        {"a plain text after it", {}, TextToHTMLPage(QStringLiteral("Suivant")), QStringLiteral("Suivant"), false,
         QStringLiteral("Suivant"), {""}, {""}},
        {"a bold word in RTF and HTML", QStringLiteral("{\\rtf1\\ansi Un {\\b mot} gras}"),
         QStringLiteral("<p>Un <b>mot</b> gras</p>"), QStringLiteral("Un mot gras"), false, QStringLiteral("Un mot gras"),
         {"", "w700", ""}, {"", "w700", ""}},
    };
    for (const Step &step : steps)
        addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me, false, QString::fromUtf8(step.name),
                  step.rtf, step.html, step.texte);
    zelto::settings::saveSetting(QStringLiteral("Zelto_Message"), QStringLiteral("Account"), QStringLiteral("Courier"), QStringLiteral("0"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    for (const bool web : {false, true}) {
        SCOPED_TRACE(web ? "web view" : "text view");
        window->CheckHTML->setChecked(web);
        for (int row = 0; row < int(std::size(steps)); ++row) {
            const Step &step = steps[row];
            SCOPED_TRACE(step.name);
            window->Fonte->setChecked(step.fixedFont);
            window->lvMessages_DblClick(window->lvMessages->topLevelItem(row));
            // A page is read and built off the window's thread.
            window->HtmlMailText->FinishLoading();
            window->HtmlMail->FinishLoading();
            QTextEdit *view = web ? static_cast<QTextEdit *>(window->HtmlMail) : window->HtmlMailText;
            EXPECT_EQ(window->Views->currentWidget(), view);
            EXPECT_EQ(view->toPlainText(), step.text);
            EXPECT_EQ(zelto::testing::documentLook(*view->document()), web ? step.webView : step.textView);
        }
    }
}

TEST_F(Program, CommandsOnALargeResultWaitForTheWholeText)
{
    QString text = QStringLiteral("Début ≥ 5 µg/l\r\n");
    for (int i = 0; text.size() <= zelto::LargePageChars * 3 / 2; ++i)
        text += QStringLiteral("Ligne %1 :   créatinine\t9 mg/l\r\n").arg(i);
    const QString end = QStringLiteral("Fin : œdème, Łukasz, 25 €, 🎉");
    text += QStringLiteral("****LAB****\r\nRES|Glycemie|GLY|N|5.5|mmol/l|4|6|N|F\r\n****FIN****\r\n") + end;
    addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me, false,
              QStringLiteral("-=> Bilan"), {}, TextToHTMLPage(text), text);
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    // The result stays on show however long the commands take: no read mark refills the lists.
    CheckReadOn = false;
    window->HtmlMailText->FinishLoading();
    window->HtmlMail->FinishLoading();

    // The whole is built only once the window's thread runs its events again: a command that
    // does not wait for it acts on the beginning.
    const zelto::testing::HeldPageBuilds builds(zelto::testing::HeldPageBuilds::Until::EventsRun);
    const QString folder = zelto::testing::tempDir() + u'/';
    const auto pages = [](const QString &pdf) {
        QFile f(pdf);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count("/Type /Page\n") : qsizetype(-1);
    };
    const auto print = [&](const QString &name) {
        QPdfWriter pdf(folder + name);
        window->PrinterOverride = &pdf;
        window->cmdPrintMessage_Click();
        window->PrinterOverride = nullptr;
    };
    int printed = 0;
    // Printed during the build and again once it is in: the same pages, the whole text's.
    const auto printsWhole = [&](const std::function<void()> &finish) {
        const QString name = QStringLiteral("large%1.pdf").arg(++printed);
        print(name);
        finish();
        print(name + QStringLiteral("-after"));
        return pages(folder + name) > 10 && pages(folder + name) == pages(folder + name + QStringLiteral("-after"));
    };
    const struct {
        const char *name;
        bool html;
        std::function<bool()> done; // the command on the whole text
    } cases[] = {
        {"select all", false,
         [&] {
             window->mnuSelectAll_Click();
             window->HtmlMailText->FinishLoading();
             return window->HtmlMailText->textCursor().selectedText().endsWith(end);
         }},
        {"select all, HTML view", true,
         [&] {
             window->mnuSelectAll_Click();
             window->HtmlMail->FinishLoading();
             return window->HtmlMail->textCursor().selectedText().endsWith(end);
         }},
        {"copy of all the beginning", false,
         [&] {
             window->HtmlMailText->selectAll();
             window->mnuCopy_Click();
             window->HtmlMailText->FinishLoading();
             return QGuiApplication::clipboard()->text().endsWith(end);
         }},
        {"copy, HTML view", true,
         [&] {
             window->HtmlMail->selectAll();
             window->mnuCopy_Click();
             window->HtmlMail->FinishLoading();
             return QGuiApplication::clipboard()->text().endsWith(end);
         }},
        {"laboratory table", false,
         [&] {
             scriptedDialogs().answerDialog(QStringLiteral("frmTableur"), [](QDialog *) { return int(QDialog::Accepted); });
             const bool shownTable = window->Tableur_Click(0);
             if (!shownTable)
                 scriptedDialogs().reset(); // the table never opened
             return shownTable;
         }},
        {"print", false, [&] { return printsWhole([&] { window->HtmlMailText->FinishLoading(); }); }},
        {"print, HTML view", true, [&] { return printsWhole([&] { window->HtmlMail->FinishLoading(); }); }},
        {"Courier on the whole text", false,
         [&] {
             window->Fonte->click(); // shows the result again in Courier
             window->HtmlMailText->FinishLoading();
             const QTextBlock last = window->HtmlMailText->document()->lastBlock();
             const bool courier = last.text() == end && familyAtEnd(*window->HtmlMailText) == QStringLiteral("Courier New");
             window->Fonte->click();
             return courier;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            const QSignalBlocker quiet(window->CheckHTML);
            window->CheckHTML->setChecked(c.html);
        }
        window->lvMessages_DblClick(window->lvMessages->topLevelItem(0));
        EXPECT_TRUE((c.html ? window->HtmlMail->document() : window->HtmlMailText->document())->toPlainText().size() <
                    text.size())
            << "the beginning is on show";
        EXPECT_TRUE(c.done());
        window->HtmlMailText->FinishLoading();
        window->HtmlMail->FinishLoading();
    }
}

TEST_F(Program, SavingTheTextOfTheResult)
{
    addResult(QStringLiteral("P"), QStringLiteral("Q"), {}, QStringLiteral("-"), false, QStringLiteral("Text"), {}, {}, QStringLiteral("le texte é"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    const QString folder = zelto::testing::tempDir() + u'/';
    auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    const struct {
        const char *texte, *html;
        QByteArray saved; // empty: refused
    } cases[] = {
        {"le texte é", "<p>h</p>", "From: labo@example.org\r\nTo: - \r\nSubject: Text\r\n\r\nle texte \xe9"},
        {"", "<p>h</p>", "From: labo@example.org\r\nTo: - \r\nSubject: Text\r\n\r\n<p>h</p>"},
        {"", "", {}},
    };
    int n = 0;
    for (const auto &c : cases) {
        ConnResultat.exec(QStringLiteral("UPDATE RESULTAT SET TEXTE = ?, HtmlMessage = ?"),
                          {QString::fromUtf8(c.texte), QString::fromUtf8(c.html)});
        const QString target = folder + QStringLiteral("saved%1.txt").arg(++n);
        if (c.saved.isEmpty()) {
            scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("Désolé, impossible de sauvegarder le message!"));
        } else {
            scriptedDialogs().answerFile({target});
        }
        window->m_SaveMessage->trigger();
        EXPECT_EQ(read(target), c.saved.isEmpty() ? QByteArray("<none>") : c.saved) << n;
    }
    // Cancel writes nothing.
    ConnResultat.exec(QStringLiteral("UPDATE RESULTAT SET TEXTE = 'x'"));
    scriptedDialogs().answerFile({});
    window->m_SaveMessage->trigger();
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("Mail.txt")));

    // Printing draws the header and the shown text.
    QPdfWriter pdf(folder + QStringLiteral("printed.pdf"));
    window->PrinterOverride = &pdf;
    window->cmdPrintMessage->trigger();
    window->PrinterOverride = nullptr;
    EXPECT_GT(QFileInfo(folder + QStringLiteral("printed.pdf")).size(), 0);

    // With no printer installed the default one takes no job, and the user is told.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("Erreur d'impression : "));
        window->cmdPrintMessage->trigger();
    }
}

// A result whose page, and whose enclosed message, name the user's own files in every way:
// shown in both views, previewed and printed from each, nothing of the user's is opened.
TEST_F(Program, AResultOpensNoFileOfTheUser)
{
    zelto::testing::BaitFolder bait(zelto::testing::tempDir() + QStringLiteral("/dossiers du cabinet"));
    ASSERT_TRUE(bait.watching());
    const QByteArray page = bait.page("Compte rendu \xc5\x93" "d\xc3\xa8me \xe2\x89\xa5 5 \xc2\xb5g/l");
    const qint64 a = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me, false,
                               QStringLiteral("Résultats"), {}, QString::fromUtf8(page), QStringLiteral("Texte du résultat"));
    addAttachment(a, QStringLiteral("joint.eml"),
                  "From: labo@labo-central.fr\r\nSubject: Joint\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + page, 0);
    const QString previous = QDir::currentPath();
    QDir::setCurrent(bait.path());
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    window->resize(1200, 800);
    window->show();
    const QString folder = zelto::testing::tempDir() + u'/';
    for (const bool html : {false, true}) {
        SCOPED_TRACE(html ? "HTML view" : "text view");
        if (window->CheckHTML->isChecked() != html)
            window->CheckHTML->click();
        window->HtmlMailText->FinishLoading();
        window->HtmlMail->FinishLoading();
        if (html)
            EXPECT_TRUE(window->HtmlMail->toPlainText().contains(QStringLiteral("me ≥ 5 µg/l"))) << window->HtmlMail->toPlainText().toStdString();
        window->grab();
        const QString printed = folder + QStringLiteral("bait-%1.pdf").arg(html ? "html" : "text");
        QPdfWriter pdf(printed);
        window->PrinterOverride = &pdf;
        window->cmdPrintMessage_Click();
        window->PrinterOverride = nullptr;
        EXPECT_GT(QFileInfo(printed).size(), 0);
    }
    window->TabStrip1->setCurrentIndex(1);
    window->TabStrip1_Click();
    emit window->lvAttachments->itemClicked(window->lvAttachments->topLevelItem(0), 0);
    EXPECT_TRUE(window->TXTextPreview->Text().contains(QStringLiteral("Compte rendu œdème ≥ 5 µg/l"))) << window->TXTextPreview->Text().toStdString();
    QDir::setCurrent(previous);
    EXPECT_EQ(bait.opened(), QStringList());
}

TEST_F(Program, OptionsSaveAndApply)
{
    addUser(QStringLiteral("DURAND"), QStringLiteral("Eve"), QStringLiteral("pw"));
    // A second user of the practice logs in.
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("DURAND"), QStringLiteral("Eve"), QStringLiteral("pw")));
    ASSERT_EQ(start(), StartOutcome::Running);
    zelto::settings::saveSetting(QStringLiteral("Zelto_Message"), QStringLiteral("Account"), QStringLiteral("DisplayHTML"), QStringLiteral("3"));

    const auto get = [](const char *app, const char *key) {
        return zelto::settings::getSetting(QLatin1String(app), QStringLiteral("Account"), QLatin1String(key));
    };
    QStringList users;
    scriptedDialogs().answerDialog(QStringLiteral("frmOptionsGeneral"), [&](QDialog *d) {
        auto *list = d->findChild<QListWidget *>(QStringLiteral("List5"));
        EXPECT_FALSE(d->findChild<QGroupBox *>(QStringLiteral("Frame10"))->isHidden());
        EXPECT_TRUE(d->findChild<QLabel *>(QStringLiteral("Label7"))->isHidden());
        for (int i = 0; i < list->count(); ++i)
            users << list->item(i)->text().section(u'§', 0, 0).trimmed();
        d->findChild<QCheckBox *>(QStringLiteral("CheckRead"))->setChecked(true);
        auto *sec = d->findChild<QLineEdit *>(QStringLiteral("sec"));
        sec->clear();
        QTest::keyClicks(sec, QStringLiteral("75"));
        EXPECT_EQ(sec->text(), QStringLiteral("5"));
        sec->setText(QStringLiteral("60"));
        // The users are for information only: they are removed in the mail client.
        list->setCurrentRow(0);
        auto *remove = d->findChild<QPushButton *>(QStringLiteral("Command2"));
        EXPECT_FALSE(remove->isEnabled());
        EXPECT_FALSE(d->findChild<QPushButton *>(QStringLiteral("Command1"))->isEnabled());
        QTest::mouseClick(remove, Qt::LeftButton);
        EXPECT_EQ(list->count(), 2);
        // Whatever the login window opened from here does, the current user stays.
        auto *options = static_cast<frmOptionsGeneral *>(d);
        scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), [](QDialog *l) {
            l->findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
            return l->result();
        });
        options->Command1_Click();
        scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
        options->Command1_Click();
        EXPECT_EQ(CurrentUser, QStringLiteral("DURAND Eve"));
        // The connection options are shown, not changed.
        auto *tabs = d->findChild<QTabWidget *>(QStringLiteral("SSTab1"));
        EXPECT_EQ(tabs->tabText(2), QStringLiteral("Connection "));
        EXPECT_TRUE(d->findChild<QCheckBox *>(QStringLiteral("AutoConnect"))->isChecked());
        EXPECT_FALSE(d->findChild<QGroupBox *>(QStringLiteral("Frame5"))->isEnabled());
        d->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        return d->result();
    });
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("AutoConnect"), QStringLiteral("1"));
    window->mnuOptions->trigger();
    EXPECT_EQ(users, (QStringList{"MARTIN Paul", "DURAND Eve"}));
    {
        zelto::db::Database stored(hprim + QStringLiteral("User.mdb"));
        EXPECT_EQ(stored.scalar(QStringLiteral("SELECT COUNT(*) FROM [User]")).toInt(), 2);
    }
    EXPECT_EQ(get("Zelto_Mail", "AutoConnect"), QStringLiteral("1"));
    EXPECT_EQ(get("Zelto_Mail", "CloseConnectAndQuit"), QStringLiteral("0"));
    EXPECT_EQ(get("Zelto_Messages", "CheckReadSec"), QStringLiteral("60"));
    EXPECT_EQ(get("Zelto_Message", "DisplayHTML"), QStringLiteral("3")) << "no option chosen";
    EXPECT_EQ(get("Zelto_Mail", "SendOut"), QStringLiteral("0"));
    EXPECT_TRUE(CheckReadOn);
    EXPECT_EQ(window->Timer1.interval(), 5000);
    EXPECT_TRUE(window->Timer1.isActive());

    // "Interdit": the HTML box is unticked and disabled; an emptied folder forgets the archive.
    scriptedDialogs().answerDialog(QStringLiteral("frmOptionsGeneral"), [&](QDialog *d) {
        d->findChild<QRadioButton *>(QStringLiteral("HTML_2"))->setChecked(true);
        d->findChild<QLineEdit *>(QStringLiteral("HPRIMPath"))->clear();
        d->findChild<QPushButton *>(QStringLiteral("cmdApply"))->click();
        EXPECT_TRUE(d->findChild<QGroupBox *>(QStringLiteral("Frame10"))->isHidden());
        EXPECT_FALSE(d->findChild<QLabel *>(QStringLiteral("Label7"))->isHidden());
        d->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        return d->result();
    });
    window->mnuOptions->trigger();
    EXPECT_FALSE(window->CheckHTML->isEnabled());
    EXPECT_FALSE(ArchiveFound);
    CheckReadOn = false;
}

TEST_F(Program, AttachmentPreviewByKind)
{
    const qint64 a = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me);
    QByteArray png;
    {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    addAttachment(a, QStringLiteral("note.txt"), "compte rendu", 0);
    addAttachment(a, QStringLiteral("photo.png"), png, 0);
    addAttachment(a, QStringLiteral("tool.exe"), png, 0);
    addAttachment(a, QStringLiteral("bilan.pdf"), "damaged, not zlib", 5000);
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("UltraSensible"), QStringLiteral("2"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    auto choose = [&](int index) {
        emit window->lvAttachments->itemClicked(window->lvAttachments->topLevelItem(index), 0);
        window->TXTextPreview->FinishLoading(); // an RTF text is read off the window's thread
    };

    choose(0);
    EXPECT_FALSE(window->TXTextPreview->isHidden());
    EXPECT_EQ(window->TXTextPreview->Text(), QStringLiteral("compte rendu"));
    choose(1);
    EXPECT_TRUE(window->TXTextPreview->isHidden());
    EXPECT_FALSE(window->PreView1->isHidden()) << "a picture is shown fitted";
    EXPECT_EQ(window->Preview->pixmap().size(), QSize(4, 3));
    choose(2);
    EXPECT_TRUE(window->Preview->isHidden()) << "a forbidden class is not previewed";
    EXPECT_TRUE(window->PreView1->isHidden());
    EXPECT_TRUE(window->TXTextPreview->isHidden());

    // A double click opens the written file in the viewer; a forbidden class is refused.
    scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("Vérifiez vos options de sécurité"));
    window->lvAttachments_DblClick();
    QString viewed;
    scriptedDialogs().answerDialog(QStringLiteral("Explorer"), [&](QDialog *) {
        viewed = ExplorerTarget;
        return int(QDialog::Rejected);
    });
    choose(0);
    window->lvAttachments_DblClick();
    EXPECT_EQ(viewed, window->shown().attachments.at(0).file);

    // A damaged attachment is listed, and says it cannot be opened.
    ASSERT_EQ(window->lvAttachments->topLevelItemCount(), 4);
    QTreeWidgetItem *damaged = window->lvAttachments->topLevelItem(3);
    EXPECT_EQ(damaged->text(0), QStringLiteral("bilan.pdf"));
    EXPECT_EQ(damaged->text(1), QStringLiteral("endommagée"));
    choose(3);
    EXPECT_FALSE(window->TXTextPreview->isHidden());
    EXPECT_EQ(window->TXTextPreview->Text(), DamagedAttachmentNote);
    scriptedDialogs().answerMessage(dialogs::vbOK, DamagedAttachmentNote);
    window->lvAttachments_DblClick();
    EXPECT_FALSE(window->mnuAide->isEnabled()) << "no help in this program folder";
}

TEST_F(Program, PreviewFitsPicturesAndReadsDocuments)
{
    const qint64 a = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me);
    QByteArray png;
    {
        QImage image(1600, 1200, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    addAttachment(a, QStringLiteral("photo.png"), png, 0);
    addAttachment(a, QStringLiteral("bilan.Xml"), "<r><p>glycemie normale</p></r>", 0);
    addAttachment(a, QStringLiteral("scan.DCM"), "pas une image", 0);
    addAttachment(a, QStringLiteral("README"), "texte", 0);
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    window->resize(1200, 800);
    window->show();
    window->TabStrip1->setCurrentIndex(1);
    window->TabStrip1_Click();
    auto choose = [&](int index) {
        emit window->lvAttachments->itemClicked(window->lvAttachments->topLevelItem(index), 0);
        window->TXTextPreview->FinishLoading(); // an RTF text is read off the window's thread
    };

    // A picture is fitted to the area at once, its proportions kept; unticking shows it at
    // its own size up to the screen's, as the mail client's preview does.
    choose(0);
    EXPECT_FALSE(window->Check1->isHidden());
    EXPECT_TRUE(window->Check1->isChecked());
    EXPECT_TRUE(window->Preview->isHidden());
    ASSERT_FALSE(window->PreView1->isHidden());
    const QSize fitted = window->PreView1->pixmap().size();
    EXPECT_NE(fitted, QSize(1600, 1200));
    EXPECT_NEAR(fitted.width() * 3, fitted.height() * 4, 4);
    window->Check1->click();
    EXPECT_TRUE(window->PreView1->isHidden());
    EXPECT_FALSE(window->Preview->isHidden());
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    EXPECT_EQ(window->Preview->pixmap().size(), QSize(1600, 1200).boundedTo(QSize(1600, 1200).scaled(screen, Qt::KeepAspectRatio)));

    // A document's text, the extension compared in upper case.
    choose(1);
    EXPECT_FALSE(window->TXTextPreview->isHidden());
    EXPECT_TRUE(window->TXTextPreview->Text().contains(QStringLiteral("glycemie normale")));
    EXPECT_FALSE(window->Check1->isChecked());
    EXPECT_FALSE(window->Check1->isHidden());

    // An unreadable DICOM file: the viewer shows its message, fitted, and the box stays hidden.
    choose(2);
    EXPECT_FALSE(window->ezDICOMX1->isHidden());
    EXPECT_TRUE(window->ezDICOMX1->FitToWindow());
    EXPECT_TRUE(window->Check1->isHidden());
    EXPECT_TRUE(window->TXTextPreview->isHidden());

    // No extension: the picture branch, which fails quietly.
    choose(3);
    EXPECT_TRUE(window->Preview->isHidden());
    EXPECT_TRUE(window->ezDICOMX1->isHidden());
    EXPECT_TRUE(window->Check1->isHidden());
}

TEST_F(Program, OptionsSecurityLevelsAndLists)
{
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("Sensible"), QStringLiteral("1"));
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("AlertMIN"), QStringLiteral(".PNG§.BMP"));
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("DisplayHTML"), QStringLiteral("2"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    zelto::settings::saveSetting(QStringLiteral("Zelto_Message"), QStringLiteral("Account"), QStringLiteral("DisplayHTML"), QStringLiteral("1"));
    const auto get = [](const char *app, const char *key) {
        return zelto::settings::getSetting(QLatin1String(app), QStringLiteral("Account"), QLatin1String(key));
    };

    // Level 0 keeps the stored choices, the HTML one being this program's own; a new extension
    // is upper-cased with its dot; apply writes the classes and lists.
    scriptedDialogs().answerDialog(QStringLiteral("frmOptionsGeneral"), [&](QDialog *d) {
        auto *options = static_cast<frmOptionsGeneral *>(d);
        EXPECT_TRUE(options->Security->Sensible[1]->isChecked());
        EXPECT_TRUE(options->HTML_1->isChecked());
        EXPECT_EQ(options->Security->List4->count(), 2);
        scriptedDialogs().answerInput(QStringLiteral("tif"), QStringLiteral("Veuillez saisir l'extension"));
        options->Security->Plus[3]->click();
        options->cmdApply->click();
        options->reject();
        return int(QDialog::Rejected);
    });
    window->mnuOptions->trigger();
    EXPECT_EQ(get("Zelto_Mail", "Sensible"), QStringLiteral("1"));
    EXPECT_EQ(get("Zelto_Message", "DisplayHTML"), QStringLiteral("1"));
    EXPECT_EQ(get("Zelto_Mail", "DisplayHTML"), QStringLiteral("2")) << "the mail client's own choice is left alone";
    EXPECT_EQ(get("Zelto_Mail", "AlertMIN"), QStringLiteral(".BMP§.PNG§.TIF"));
    EXPECT_EQ(get("Zelto_Mail", "Slider"), QStringLiteral("0"));

    // The highest level forbids every class and the HTML view.
    scriptedDialogs().answerDialog(QStringLiteral("frmOptionsGeneral"), [&](QDialog *d) {
        auto *options = static_cast<frmOptionsGeneral *>(d);
        options->Security->Slider1->setValue(4);
        EXPECT_FALSE(options->Security->NoRisk[0]->isEnabled());
        options->cmdOK->click();
        return d->result();
    });
    window->mnuOptions->trigger();
    EXPECT_EQ(get("Zelto_Mail", "Slider"), QStringLiteral("4"));
    for (const char *key : {"UltraSensible", "Sensible", "Fichiers", "NoRisk"})
        EXPECT_EQ(get("Zelto_Mail", key), QStringLiteral("2")) << key;
    EXPECT_EQ(get("Zelto_Message", "DisplayHTML"), QStringLiteral("2"));
    EXPECT_FALSE(window->CheckHTML->isEnabled());
}

TEST_F(Program, MenusAndTheNotificationArea)
{
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    window->show();
    EXPECT_EQ(SystemTray::instance().menu(), window->mnuSystray);

    QStringList titles;
    for (QAction *a : window->mnuMenu->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&Fichier", "&Edition", "&Messages", "&Outils", "&?"}));

    // F11, on its release wherever the focus is, pops up the main menu.
    window->TextSearch->setFocus();
    QTest::keyRelease(window->TextSearch, Qt::Key_F11);
    EXPECT_TRUE(window->mnuMenu->isVisible());
    window->mnuMenu->hide();
    // The right button over the tab strip gives the main menu, elsewhere the message menu.
    const QPoint tabs = window->TabStrip1->mapToGlobal(window->TabStrip1->rect().center());
    QContextMenuEvent overTabs(QContextMenuEvent::Mouse, window->mapFromGlobal(tabs), tabs);
    QCoreApplication::sendEvent(window.get(), &overTabs);
    EXPECT_TRUE(window->mnuMenu->isVisible());
    window->mnuMenu->hide();
    const QPoint list = window->lvMessages->mapToGlobal(window->lvMessages->rect().center());
    QContextMenuEvent overList(QContextMenuEvent::Mouse, window->mapFromGlobal(list), list);
    QCoreApplication::sendEvent(window.get(), &overList);
    EXPECT_TRUE(window->m_Messages->isVisible());
    window->m_Messages->hide();

    // Minimised, the window leaves for the notification area; "Afficher..." brings it back
    // in the normal state even when it was maximised.
    window->TrayAvailable = [] { return false; };
    window->setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isHidden()) << "without a notification area the window stays reachable";
    window->setWindowState(Qt::WindowNoState);
    window->TrayAvailable = [] { return true; };
    window->setWindowState(Qt::WindowMaximized | Qt::WindowMinimized);
    EXPECT_TRUE(tray.shown);
    QTRY_VERIFY_WITH_TIMEOUT(window->isHidden(), 60000);
    window->mnuShow->trigger();
    EXPECT_FALSE(window->isHidden());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_FALSE(window->isMaximized());

    // Quitting from the icon's menu takes the icon away.
    window->mnuQuitter->trigger();
    EXPECT_FALSE(tray.shown);
    EXPECT_FALSE(SystemTray::isLoaded());
}

TEST_F(Program, PictureButtonsLightUnderTheMouse)
{
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    QPushButton *const buttons[] = {window->imgQuery, window->Image1, window->imgPrevious};
    EXPECT_TRUE(window->PNG3.isNull()) << "no rsc folder: the buttons stay blank";
    const auto tags = [&] {
        QStringList out;
        for (QPushButton *b : buttons)
            out << b->property("Tag").toString();
        return out;
    };
    EXPECT_EQ(tags(), (QStringList{"NB", "NB", "NB"})) << "at rest after the start";

    // One button at a time is lit: entering another puts the first back to rest.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(window->Image1, &enter);
    EXPECT_EQ(tags(), (QStringList{"NB", "", "NB"}));
    EXPECT_EQ(window->Image1->palette().color(QPalette::ButtonText), QColor(0, 0, 255));
    QCoreApplication::sendEvent(window->imgPrevious, &enter);
    EXPECT_EQ(tags(), (QStringList{"NB", "NB", ""}));
    EXPECT_EQ(window->Image1->palette().color(QPalette::ButtonText), QColor(128, 128, 128));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window->imgPrevious, &leave);
    EXPECT_EQ(tags(), (QStringList{"NB", "NB", "NB"}));
}

TEST_F(Program, ColumnSortAndPeriodicRefresh)
{
    for (const char *subject : {"b", "c", "a"})
        addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me, false, QString::fromUtf8(subject));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    const QString shown = CurrentMessageId;
    // Every click flips the order, the first one included.
    window->lvMessages_ColumnClick(1);
    EXPECT_EQ(listed(), (QStringList{"c", "b", "a"}));
    window->lvMessages_ColumnClick(1);
    EXPECT_EQ(listed(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(window->lvMessages->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    // The shown result keeps its place: clicking it shows nothing new.
    window->lvMessages_ItemClick(window->lvMessages->topLevelItem(0));
    EXPECT_EQ(CurrentMessageId, shown);
    // A refill keeps the sort.
    window->Option1_2->click();
    EXPECT_EQ(listed(), (QStringList{"a", "b", "c"}));

    // The refresh comes back to the unread results when the period has passed.
    VerifMessagePeriod = QStringLiteral("2");
    window->MinutesToNextCheck = 2;
    window->Timer2_Timer();
    EXPECT_TRUE(window->Option1_2->isChecked());
    window->Timer2_Timer();
    EXPECT_TRUE(window->Option1_0->isChecked());
    EXPECT_EQ(window->MinutesToNextCheck, 2);
}

TEST_F(Program, AccountsWindowRefreshesTheOwnAddresses)
{
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    EXPECT_EQ(OwnAddresses, QStringLiteral("§"));
    scriptedDialogs().answerDialog(QStringLiteral("frmOptions"), [](QDialog *) {
        Conn.exec(QStringLiteral("INSERT INTO Accounts (Compte, Email) VALUES ('Cabinet', 'cab@example.org')"));
        return int(QDialog::Accepted);
    });
    window->mnuGestionCompte->trigger();
    EXPECT_TRUE(OwnAddresses.contains(QStringLiteral("cab@example.org")));
}

TEST_F(Program, AccountsWindowConsultsFirst)
{
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    const auto buttonsShown = [](const frmOptions &w) {
        return !w.NewAccount->isHidden() && !w.ModifAccounts->isHidden() && !w.DeleteAccount->isHidden();
    };
    // No account: a new one is started at once, without the auto-configuration.
    scriptedDialogs().answerDialog(QStringLiteral("frmOptions"), [&](QDialog *d) {
        auto *w = static_cast<frmOptions *>(d);
        EXPECT_EQ(w->Data1->lblCaption->text(), QStringLiteral("    Pour créer ou modifier, utiliser ZeltoMail "));
        w->Form_Activate();
        EXPECT_TRUE(w->editing());
        EXPECT_TRUE(w->AutoConfig->isHidden());
        w->TxtAccountName->setText(QStringLiteral("Cabinet"));
        w->txtfromname->setText(QStringLiteral("Dr Martin"));
        w->txtfromaddress->setText(QStringLiteral("cab@example.org"));
        w->cmdOK_Click();
        EXPECT_FALSE(w->editing());
        EXPECT_TRUE(buttonsShown(*w)) << "OK brings the buttons back";
        return int(QDialog::Accepted);
    });
    window->mnuGestionCompte->trigger();
    EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT COUNT(*) FROM Accounts WHERE Compte = 'Cabinet'")).toInt(), 1);
    scriptedDialogs().answerDialog(QStringLiteral("frmOptions"), [&](QDialog *d) {
        EXPECT_TRUE(buttonsShown(*static_cast<frmOptions *>(d))) << "for the rest of the window's life";
        return int(QDialog::Rejected);
    });
    window->mnuGestionCompte->trigger();
}

TEST_F(Program, AccountsWindowHidesItsButtonsAtFirst)
{
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    Conn.exec(QStringLiteral("INSERT INTO Accounts (Compte, Email, lastname) VALUES ('Cabinet', 'cab@example.org', 'Dr')"));
    scriptedDialogs().answerDialog(QStringLiteral("frmOptions"), [&](QDialog *d) {
        auto *w = static_cast<frmOptions *>(d);
        w->Form_Activate();
        EXPECT_FALSE(w->editing());
        EXPECT_TRUE(w->NewAccount->isHidden());
        EXPECT_TRUE(w->ModifAccounts->isHidden());
        EXPECT_TRUE(w->DeleteAccount->isHidden());
        w->cmdCancel_Click();
        EXPECT_FALSE(w->NewAccount->isHidden()) << "Retour brings them back";
        return int(QDialog::Rejected);
    });
    window->mnuGestionCompte->trigger();
}

TEST_F(Program, AddressBookOfTheArchiveClient)
{
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    const QString gone = zelto::testing::tempDir() + QStringLiteral("/gone.adr");
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("AdressBook"), QStringLiteral("Path"), gone);
    scriptedDialogs().answerDialog(QStringLiteral("PhoneBook"), [&](QDialog *d) {
        auto *book = static_cast<PhoneBook *>(d);
        EXPECT_EQ(book->BookPath, program + QStringLiteral("/adressbook.adr"));
        EXPECT_TRUE(book->Command2->isHidden()) << "no directory import";
        EXPECT_EQ(book->lblPers[2]->text(), QStringLiteral("Société"));
        // An empty e-mail box is refused on leaving it and on saving, the Apicrypt address
        // standing in for nothing.
        book->cmdEdit_Click(3);
        book->txtPers[0]->setText(QStringLiteral("DUPONT"));
        book->txtPers[1]->setText(QStringLiteral("Jean"));
        book->Apicrypt->setText(QStringLiteral("dupont@apicrypt.example"));
        scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("L'adresse e-mail n'est pas conforme"));
        book->txtPers_LostFocus(9);
        scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("Veuillez entrer un e-mail !"));
        book->cmdEdit_Click(0);
        EXPECT_TRUE(book->txtPers[9]->text().isEmpty());
        EXPECT_TRUE(book->editing());
        return int(QDialog::Rejected);
    });
    window->imgPrevious->click();
    EXPECT_EQ(zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("AdressBook"), QStringLiteral("Path")), gone)
        << "the setting keeps the path held, the program folder's book standing in";
}

TEST_F(Program, ZoomOfTheTextView)
{
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Dysplay"), QStringLiteral("Zoom"), QStringLiteral("20"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    EXPECT_EQ(window->Slider1->value(), 20);
    EXPECT_EQ(window->Zoom->text(), QStringLiteral("70%"));
    EXPECT_EQ(window->HtmlMailText->zoom(), 70);
    window->Slider1->setValue(100);
    EXPECT_EQ(window->HtmlMailText->zoom(), 150);
    EXPECT_EQ(zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Dysplay"), QStringLiteral("Zoom")), QStringLiteral("100"));
    // The HTML view has no zoom.
    window->CheckHTML->click();
    EXPECT_FALSE(window->Slider1->isEnabled());
    EXPECT_TRUE(window->Zoom->isHidden());
    window->CheckHTML->click();
    EXPECT_TRUE(window->Slider1->isEnabled());
}

TEST_F(Program, PlacementIsKeptInTwips)
{
    // The mail client's placement is taken until this program has its own.
    const auto get = [](const char *key) {
        return zelto::settings::getSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Window"), QLatin1String(key));
    };
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Window"), QStringLiteral("Maximized"), QStringLiteral("0"));
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Window"), QStringLiteral("Width"), QStringLiteral("15000"));
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Window"), QStringLiteral("Height"), QStringLiteral("9000"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    EXPECT_EQ(window->size(), QSize(1000, 600));
    // Never smaller than the minimum; each size is remembered.
    window->resize(300, 200);
    QCoreApplication::processEvents();
    // The designed minimum, widened where the captions need it.
    const QSize least = window->size();
    EXPECT_GE(least.width(), 806);
    EXPECT_GE(least.height(), 548);
    EXPECT_EQ(least, window->minimumSize().expandedTo(window->minimumSizeHint()).expandedTo(QSize(806, 548)));
    EXPECT_EQ(get("Width"), QString::number(least.width() * 15));
    EXPECT_EQ(get("Height"), QString::number(least.height() * 15));
    EXPECT_EQ(get("Maximized"), QStringLiteral("0"));
    EXPECT_EQ(zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Window"), QStringLiteral("Width")),
              QStringLiteral("15000"))
        << "the mail client's placement is its own";
}

TEST_F(Program, NobodyLogsIn)
{
    // A wrong password is told and the window stays; Cancel then ends the start.
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), [](QDialog *d) {
        d->findChild<QLineEdit *>(QStringLiteral("txtUserName"))->setText(QStringLiteral("MARTIN"));
        d->findChild<QLineEdit *>(QStringLiteral("txtUserPrenom"))->setText(QStringLiteral("Paul"));
        d->findChild<QLineEdit *>(QStringLiteral("txtPassword_0"))->setText(QStringLiteral("SECRET"));
        scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("Nous n'avons pas été correctement présenté"));
        d->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        EXPECT_EQ(d->result(), 0);
        d->findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
        return d->result();
    });
    EXPECT_EQ(start(), StartOutcome::NoLogin);
    EXPECT_TRUE(CurrentUser.isEmpty());
    EXPECT_FALSE(window);
}

TEST_F(Program, ArchiveFolderAskedWhenMissing)
{
    zelto::settings::saveSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Account"), QStringLiteral("HPRIMPath"), {});
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("HPRIMPath"),
                                 QStringLiteral("/nowhere"));
    // Proposed: the mail client's folder. A wrong folder is told; the full path of
    // Resultat.mdb then gives its folder.
    scriptedDialogs().answerDialog(QStringLiteral("frmPath"), [this](QDialog *d) {
        auto *text = d->findChild<QLineEdit *>(QStringLiteral("Text1"));
        EXPECT_EQ(text->text(), QStringLiteral("/nowhere"));
        scriptedDialogs().answerMessage(dialogs::vbYes, QStringLiteral("voulez vous faire une nouvelle recherche"));
        d->findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
        EXPECT_EQ(text->text(), QStringLiteral("/nowhere/"));
        text->setText(hprim + QStringLiteral("Resultat.mdb"));
        d->findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
        return d->result();
    });
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    EXPECT_EQ(start(), StartOutcome::Running);
    EXPECT_EQ(zelto::settings::getSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Account"), QStringLiteral("HPRIMPath")),
              hprim);
}

// Enter in the folder box confirms the proposed folder; it never opens the file dialog
// (a file dialog nobody scripted would fail the test).
TEST_F(Program, EnterConfirmsTheProposedArchiveFolder)
{
    zelto::settings::saveSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Account"), QStringLiteral("HPRIMPath"), {});
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("HPRIMPath"), hprim);
    scriptedDialogs().answerDialog(QStringLiteral("frmPath"), [](QDialog *d) {
        d->show();
        auto *text = d->findChild<QLineEdit *>(QStringLiteral("Text1"));
        text->setFocus();
        QTest::keyClick(text, Qt::Key_Return);
        return d->result();
    });
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    EXPECT_EQ(start(), StartOutcome::Running);
    EXPECT_EQ(zelto::settings::getSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Account"), QStringLiteral("HPRIMPath")),
              hprim);
}

// User.mdb keeps names and passwords in Windows-1252, letters it lacks in their nearest
// form, as every earlier version kept them: the name as typed at creation, or as kept, logs
// in, and the user is the kept name that owns the results.
TEST_F(Program, NamesBeyondTheCodePageLogInAsTyped)
{
    addUser(QStringLiteral("Łukasiewicz"), QStringLiteral("Zoë"), QStringLiteral("mot-de-passe-Łódź"));
    {
        // As an earlier version stored it: the cipher of the Windows-1252 bytes.
        EnCryptX cipher;
        const QString key = EnCryptX::BuiltInKey();
        zelto::db::Database users(hprim + QStringLiteral("User.mdb"));
        users.exec(QStringLiteral("INSERT INTO [User] (Nom, Prenom, PassWord) VALUES (?, ?, ?)"),
                   {cipher.EncryptString(QStringLiteral("Dvořák"), key), cipher.EncryptString(QStringLiteral("Ana"), key),
                    cipher.EncryptString(QStringLiteral("ancien"), key)});
    }
    const QString kept = QStringLiteral("Lukasiewicz Zoë");
    addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), kept, false, QStringLiteral("à lui"));
    HprimFolder = hprim;
    LoadUsers();
    const struct {
        const char *nom, *prenom, *password, *user;
    } cases[] = {
        {"Łukasiewicz", "Zoë", "mot-de-passe-Łódź", "Lukasiewicz Zoë"},
        {"Lukasiewicz", "Zoë", "mot-de-passe-Lódz", "Lukasiewicz Zoë"},
        {"Łukasiewicz", "Zoe\u0308", "mot-de-passe-Łódź", "Lukasiewicz Zoë"}, // the same letters, decomposed
        {"Łukasiewicz", "Zoë", "mot-de-passe", ""},
        {"Łukasiewicz", "Zoe", "mot-de-passe-Łódź", ""},
        {"Dvořák", "Ana", "ancien", "Dvorák Ana"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchUser(QString::fromUtf8(c.nom), QString::fromUtf8(c.prenom), QString::fromUtf8(c.password)),
                  QString::fromUtf8(c.user))
            << c.nom << " " << c.prenom << " " << c.password;

    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"),
                                   login(QStringLiteral("Łukasiewicz"), QStringLiteral("Zoë"), QStringLiteral("mot-de-passe-Łódź")));
    ASSERT_EQ(start(), StartOutcome::Running);
    EXPECT_EQ(CurrentUser, kept);
    EXPECT_EQ(listed(), QStringList{QStringLiteral("à lui")});
    EXPECT_EQ(zelto::settings::getSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Login"), QStringLiteral("Nom")),
              QStringLiteral("Łukasiewicz")) << "the name is proposed again as it was typed";
}

TEST_F(Program, NoArchiveEndsWithItsMessage)
{
    zelto::settings::saveSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Account"), QStringLiteral("HPRIMPath"),
                                 QStringLiteral("/nowhere/"));
    scriptedDialogs().answerDialog(QStringLiteral("frmPath"), [](QDialog *d) {
        d->findChild<QPushButton *>(QStringLiteral("CancelButton"))->click();
        return d->result();
    });
    scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("La base de messages n'a pas été trouvée."));
    EXPECT_EQ(start(), StartOutcome::NoArchive);
    EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("Erreur d'ouverture de la base de messages"));
    EXPECT_EQ(zelto::settings::getSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Account"), QStringLiteral("HPRIMPath")),
              QStringLiteral("/nowhere/")) << "Cancel saves nothing";
}

TEST_F(Program, ASecondStartBringsTheFirstForward)
{
    SingleInstance first;
    ASSERT_TRUE(first.Listen());
    QSignalSpy raised(&first, &SingleInstance::RaiseRequested);
    EXPECT_EQ(start(), StartOutcome::AlreadyRunning);
    EXPECT_TRUE(raised.wait(60000));
    EXPECT_FALSE(window);
}

TEST(ArchivePath, FileNameFormsRemoved)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"/a/Resultat.mdb", "/a/"}, {"/a/resultat.mdb", "/a/"}, {"/a/RESULTAT.MDB", "/a/"},
        {"/a/Resultat.Mdb", "/a/Resultat.Mdb"}, {"/a/RESULTAT.mdb", "/a/RESULTAT.mdb"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(frmPath::WithoutFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
}

} // namespace

TEST_F(Program, TitleBandStripsFollowTheTabs)
{
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    const auto raised = [&] {
        QStringList out;
        for (QToolButton *b : {window->MsgTool[4], window->EditTools[3], window->OptionTool[3]})
            if (b->y() == Forms::toPixels(495))
                out << b->objectName().section(QLatin1Char('_'), 0, 0);
            else
                EXPECT_EQ(b->y(), Forms::toPixels(5000)) << qPrintable(b->objectName());
        return out;
    };
    EXPECT_EQ(raised(), QStringList{"MsgTool"}) << "the first tab's strip at start";
    const struct {
        int previous, selected;
        QStringList raised;
    } cases[] = {
        {1, 2, {"EditTools"}},
        {2, 2, {"EditTools"}}, // the tab already selected keeps its strip
        {2, 3, {"OptionTool"}},
        {0, 1, {"MsgTool", "OptionTool"}}, // a previous tab outside 1 to 3 moves nothing down
        {1, 3, {"OptionTool"}},
    };
    for (const auto &c : cases) {
        {
            QSignalBlocker quiet(window->ZeltoTab1);
            window->ZeltoTab1->setSelectedTab(c.selected);
        }
        window->ZeltoTab1_TabPressed(c.previous);
        EXPECT_EQ(raised(), c.raised) << c.previous << " -> " << c.selected;
    }

    // Kept entries of the mail client are there but not offered; the rules are.
    for (const char *name : {"DeleteTrash", "mnuPurge", "MnuDeleteFolder"})
        EXPECT_FALSE(window->mnuMenu->findChild<QAction *>(QLatin1String(name))->isVisible()) << name;
    EXPECT_FALSE(window->MnuInbox->menuAction()->isVisible());
    EXPECT_FALSE(window->cmdCheckMailbox->menuAction()->isVisible());
    EXPECT_TRUE(window->mnuRules->isVisible());
    // The rules window opens over the archive window and closing it ends the command.
    bool rulesShown = false;
    scriptedDialogs().answerDialog(QStringLiteral("FrmRules"), [&](QDialog *) {
        rulesShown = true;
        return int(QDialog::Rejected);
    });
    window->mnuRules->trigger();
    EXPECT_TRUE(rulesShown);

    // The folder manager works on this program's own data.mdb, not the mail client's data folder.
    Conn.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES ('Laboratoires')"));
    const QString mailData = zelto::testing::tempDir() + QStringLiteral("/no-mail-data/");
    const QString keptDataFolder = std::exchange(DataFolder, mailData);
    QStringList folders;
    scriptedDialogs().answerDialog(QStringLiteral("frmDossiers"), [&](QDialog *d) {
        folders = static_cast<frmDossiers *>(d)->Folders();
        return int(QDialog::Rejected);
    });
    window->MnuFolder->trigger();
    EXPECT_TRUE(folders.contains(QStringLiteral("Laboratoires"))) << folders.join(u',').toStdString();
    EXPECT_EQ(DataFolder, mailData);
    DataFolder = keptDataFolder;

    // Emptying the trash asks first; only a yes empties it.
    Conn.exec(QStringLiteral("INSERT INTO Trash ([To], [From], Box) VALUES ('a@b', 'a@b', '§')"));
    for (const int answer : {int(dialogs::vbNo), int(dialogs::vbYes)}) {
        scriptedDialogs().answerMessage(answer, QStringLiteral("Etes-vous sûr de vouloir effacer les messages de la corbeille"));
        window->EditTools[3]->click();
        EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT COUNT(*) FROM Trash")).toInt(), answer == dialogs::vbYes ? 0 : 1);
    }
}

TEST_F(Program, UserAndAccountMenusFollowTheirTables)
{
    addUser(QStringLiteral("DURAND"), QStringLiteral("Eve"), QStringLiteral("pw"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    const auto captions = [](const QList<QAction *> &entries) {
        QStringList out;
        for (QAction *a : entries)
            out << a->text() + (a->isChecked() ? QStringLiteral(" [x]") : QString());
        return out;
    };
    EXPECT_EQ(captions(window->mnuUser), QStringList{"-> Vers tous les utilisateurs "});

    // The options window's user list gives the user menu, rebuilt rather than added to.
    for (int round = 0; round < 2; ++round) {
        scriptedDialogs().answerDialog(QStringLiteral("frmOptionsGeneral"), [](QDialog *) { return int(QDialog::Rejected); });
        window->mnuOptions->trigger();
        const QStringList users = captions(window->mnuUser);
        EXPECT_EQ(users.size(), 3) << users.join(u'|').toStdString();
        EXPECT_TRUE(users.contains(QStringLiteral("DURAND Eve")));
        EXPECT_TRUE(users.contains(me));
    }

    // The accounts menu follows Accounts after the accounts window, ticked when synchronised;
    // its entries do nothing.
    const struct {
        const char *sql;
        QStringList menu;
    } steps[] = {
        {"INSERT INTO Accounts (Compte, Email, Synchro) VALUES ('Cabinet', 'cab@example.org', -1), ('Perso', 'p@example.org', 0)",
         {"de tous les comptes", "Cabinet [x]", "Perso"}},
        {"DELETE FROM Accounts WHERE Compte = 'Cabinet'", {"de tous les comptes", "Perso"}},
    };
    for (const auto &s : steps) {
        scriptedDialogs().answerDialog(QStringLiteral("frmOptions"), [&](QDialog *) {
            Conn.exec(QString::fromUtf8(s.sql));
            return int(QDialog::Accepted);
        });
        window->mnuGestionCompte->trigger();
        EXPECT_EQ(captions(window->mnuEmail), s.menu);
    }
    const qsizetype boxes = scriptedDialogs().shown().size();
    for (QAction *a : window->mnuEmail)
        a->trigger();
    EXPECT_EQ(scriptedDialogs().shown().size(), boxes);
}

// The keyboard in the result list shows what it moves to, as a click does, and every
// command acts on the result on display.
TEST_F(Program, KeyboardMovesShowAndCommandsTakeTheShownResult)
{
    const qint64 first = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me,
                                   false, QStringLiteral("first"));
    const qint64 second = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me,
                                    false, QStringLiteral("second"));
    const qint64 third = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me,
                                   false, QStringLiteral("third"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    ASSERT_EQ(CurrentMessageId, QString::number(third));

    window->lvMessages->setFocus();
    QTest::keyClick(window->lvMessages, Qt::Key_Up);
    EXPECT_EQ(CurrentMessageId, QString::number(second));
    EXPECT_EQ(window->shown().sujet, QStringLiteral("second"));
    QTest::keyClick(window->lvMessages, Qt::Key_Up);
    EXPECT_EQ(CurrentMessageId, QString::number(first));

    // Delete takes the shown result.
    scriptedDialogs().answerMessage(dialogs::vbYes, QStringLiteral("Etes-vous sûr"));
    QTest::keyClick(window->lvMessages, Qt::Key_Delete);
    const auto left = [] { return ConnResultat.scalar(QStringLiteral("SELECT GROUP_CONCAT(Sujet) FROM RESULTAT")).toString(); };
    EXPECT_EQ(left(), QStringLiteral("second,third"));
    EXPECT_EQ(listed(), (QStringList{"second", "third"}));
    EXPECT_EQ(CurrentMessageId, QString::number(third)) << "the list shows its newest again";

    // A row highlighted without being shown (a row set by code) is not what the commands take.
    {
        const QSignalBlocker quiet(window->lvMessages);
        window->lvMessages->setCurrentItem(window->lvMessages->topLevelItem(0));
    }
    scriptedDialogs().answerMessage(dialogs::vbYes, QStringLiteral("Etes-vous sûr"));
    window->Command2[4]->click();
    EXPECT_EQ(left(), QStringLiteral("second"));
}

TEST_F(Program, ALockedResultDatabaseLeavesTheListsAndTheProgram)
{
    addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me, false, QStringLiteral("unread"));
    addResult(QStringLiteral("AUTRE"), QStringLiteral("Zoe"), QStringLiteral("01/02/1990"), me, true, QStringLiteral("read"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    ASSERT_EQ(window->ResultatList->rowCount(), 1);

    // Another program holds Resultat.mdb in a write transaction beyond the wait.
    zelto::db::Database other(hprim + QStringLiteral("Resultat.mdb"));
    other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    other.exec(QStringLiteral("UPDATE RESULTAT SET Sujet = Sujet"));
    scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("La liste des résultats n'a pas pu être lue"));
    window->Option1_2->click();
    EXPECT_EQ(scriptedDialogs().shown().last().icon(), dialogs::vbExclamation);
    EXPECT_EQ(window->ResultatList->rowCount(), 1);
    EXPECT_EQ(window->ResultatList->item(0, 0)->text(), QStringLiteral("DUPONT"));
    EXPECT_EQ(listed(), QStringList{"unread"});
    EXPECT_TRUE(window->Option1_0->isChecked()) << "the button says what the lists show";
    EXPECT_EQ(ReadFilter, ReadFilters.at(0));

    other.exec(QStringLiteral("ROLLBACK"));
    window->Option1_2->click();
    EXPECT_EQ(window->ResultatList->rowCount(), 2);
}

TEST_F(Program, CommandsOfTheWindowHiddenAndReachable)
{
    addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me, false, QStringLiteral("A"),
              QStringLiteral("{\\rtf1\\ansi Glyc\\'e9mie normale\\par}"), {}, QStringLiteral("Glycémie normale"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    window->show();

    QStringList entries;
    for (QAction *a : window->m_Messages->actions())
        entries << a->objectName() + (a->isVisible() ? QString() : QStringLiteral(" (hidden)"));
    EXPECT_EQ(entries, (QStringList{"cmdCheckMailbox (hidden)", "cmdnewMail", "m_SaveMessage", "cmdDelselMessage",
                                    "cmdReplyMessage", "cmgReplyAll (hidden)", "mnuLu", "mnuNonLu", "cmdPrintMessage"}));
    ASSERT_NE(window->mView, nullptr);
    EXPECT_FALSE(window->mView->menuAction()->isVisible());
    EXPECT_EQ(window->mView->title(), QStringLiteral("&View"));
    EXPECT_EQ(window->m_MailHeader->text(), QStringLiteral("Show Rfc822 Header"));
    auto *language = window->mView->findChild<QMenu *>(QStringLiteral("m_language"));
    ASSERT_NE(language, nullptr);
    EXPECT_FALSE(language->menuAction()->isVisible());
    EXPECT_EQ(window->mnuCopy->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
    EXPECT_EQ(window->mnuSelectAll->shortcut(), QKeySequence(QStringLiteral("Ctrl+A")));

    // Command1 shows the accounts menu on its own.
    window->Command1->click();
    EXPECT_TRUE(window->cmdCheckMailbox->isVisible());
    window->cmdCheckMailbox->hide();

    // The hidden reply to all answers the result's sender, as the reply does.
    class Capture : public zelto::process::Launcher {
    public:
        bool start(const QString &program, const QStringList &args, bool) override
        {
            // The fields, read from the hand-over file they travel in.
            QStringList request{QFileInfo(program).fileName()};
            for (const QString &arg : args)
                request << ComposeRequest::Received(arg).value_or(QString());
            starts << request;
            return true;
        }
        QList<QStringList> starts;
    } launcher;
    zelto::process::setLauncher(&launcher);
    window->cmgReplyAll->trigger();
    window->cmdReplyMessage->trigger();
    zelto::process::setLauncher(nullptr);
    ASSERT_EQ(launcher.starts.size(), 2);
    EXPECT_EQ(launcher.starts[0], launcher.starts[1]);

    // The shortcuts work from the window, wherever the focus is.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->lvMessages->setFocus();
    QApplication::clipboard()->clear();
    QTest::keyClick(window->lvMessages, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(window->HtmlMailText->textCursor().selectedText().contains(QStringLiteral("Glycémie normale")));
    window->lvMessages->setFocus();
    QTest::keyClick(window->lvMessages, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("Glycémie normale")))
        << QApplication::clipboard()->text().toStdString();
}

// Every window of the archive client left without OK, each way it offers, after the user
// typed in it: settings, databases and files stay as they were, and the caller acts on nothing.
TEST_F(Program, EveryWayOutButOKChangesNothing)
{
    using zelto::testing::TypedBeyondAnsi;
    const QString noArchive = zelto::testing::tempDir() + u'/';
    const auto typeEverywhere = [](QDialog *d) {
        for (QLineEdit *box : d->findChildren<QLineEdit *>())
            if (box->isEnabled() && !box->isReadOnly())
                box->setText(TypedBeyondAnsi);
    };
    const auto setArchiveFolder = [](const QString &folder) {
        zelto::settings::saveSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Account"),
                                     QStringLiteral("HPRIMPath"), folder);
    };
    setArchiveFolder(noArchive);
    zelto::testing::leaveEachWay({{"archive folder asked at start", "frmPath", "CancelButton", typeEverywhere,
                                   [&] {
                                       scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("n'a pas été trouvée"));
                                       EXPECT_EQ(start(), StartOutcome::NoArchive);
                                   }}},
                                 {program, hprim, noArchive});
    setArchiveFolder(hprim);
    zelto::testing::leaveEachWay({{"login at start", "frmLogin", "cmdCancel", typeEverywhere,
                                   [&] {
                                       EXPECT_EQ(start(), StartOutcome::NoLogin);
                                       EXPECT_TRUE(CurrentUser.isEmpty());
                                   }}},
                                 {program, hprim});

    // The running program's windows.
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), login(QStringLiteral("MARTIN"), QStringLiteral("Paul"),
                                                                    QStringLiteral("secret")));
    ASSERT_EQ(start(), StartOutcome::Running);
    const std::vector<zelto::testing::CancelRoad> running = {
        {"options", "frmOptionsGeneral", "cmdCancel",
         [](QDialog *d) {
             auto *w = static_cast<frmOptionsGeneral *>(d);
             w->CheckRead->setChecked(!w->CheckRead->isChecked());
             w->PostAndQuit->setChecked(!w->PostAndQuit->isChecked());
             w->HPRIMPath->setText(TypedBeyondAnsi);
             w->ApiCryptPath->setText(TypedBeyondAnsi);
         },
         [&] {
             const bool checkRead = CheckReadOn;
             window->mnuOptions->trigger();
             EXPECT_EQ(CheckReadOn, checkRead);
             EXPECT_TRUE(ArchiveFound);
             EXPECT_TRUE(window->CheckHTML->isEnabled());
         }},
        {"login from the options", "frmLogin", "cmdCancel", typeEverywhere,
         [&] {
             frmOptionsGeneral options(window.get());
             options.Form_Load();
             options.Command1_Click();
             EXPECT_EQ(CurrentUser, me);
         }},
    };
    zelto::testing::leaveEachWay(running, {program, hprim});
}
