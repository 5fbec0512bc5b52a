/*
 * Exercises frmMain's start and quit paths: a first start on an empty folder, file modes, a failed
 * database open, compaction at start and from the menu, and window size in twips. It also covers
 * account migration, quitting with a waiting outbox, the options dialog and a second running
 * instance. Dialogs are answered through scriptedDialogs, with answers queued before the action
 * that opens them. allAnswered() then shows that every queued answer was used. Quitting paths are
 * checked through the fixture's ended codes and launcher starts, and through loaded-form flags
 * such as frmMain::isLoaded().
 */
#include "MainWindowFixture.h"
#include "common/smallwindows/frmAfficheMessage.h"
#include "common/smallwindows/frmSplash.h"
#include "mailstore/accounts/Accounts.h"
#include "mailstore/accounts/frmOptions.h"
#include "mailstore/db/MailDatabase.h"
#include "platform/db/Template.h"

#include "support/RealBoxes.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QProcess>
#include <QSignalBlocker>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using zelto::testing::scriptedDialogs;
using namespace zelto::dialogs;

namespace {

// QTreeWidgetItemIterator walks the tree depth-first, parents before children, so the list
// compares both the captions and their nesting order.
QStringList nodeCaptions(QTreeWidget *tree)
{
    QStringList captions;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        captions << (*it)->text(0);
    return captions;
}

} // namespace

TEST_F(MainWindow, FirstStartOnAnEmptyFolder)
{
    // Nothing configured: the data folder is the program folder.
    zelto::settings::deleteSetting(QStringLiteral("Zelto_Mail"));
    // Removing data.mdb makes the start create it in the program folder.
    QFile::remove(programDir() + QStringLiteral("/data.mdb"));

    frmMain &w = start();
    EXPECT_TRUE(QFile::exists(programDir() + QStringLiteral("/data.mdb")));
    EXPECT_EQ(DataFolder, programDir() + QLatin1Char('/'));
    // The data folder is used without being written back to the Path key.
    EXPECT_EQ(setting("Database", "Path"), QStringLiteral("<none>"));
    EXPECT_EQ(setting("Windows", "Handle"), w.Handle);
    EXPECT_NE(w.Handle, QStringLiteral("0"));
    EXPECT_TRUE(SplashDone);
    EXPECT_FALSE(frmSplash::isLoaded()) << "the first activation closes the splash";
    EXPECT_TRUE(tray.shown);
    // Pixmaps are compared by cacheKey, so the tray must carry exactly picture(1).
    EXPECT_EQ(tray.picture, SystemTray::instance().picture(1).cacheKey());
    EXPECT_TRUE(QDir(programDir() + QStringLiteral("/Archives")).exists());
    EXPECT_TRUE(QFile::exists(programDir() + QStringLiteral("/Tmp/Temp.html")));
    EXPECT_FALSE(w.mnuAide->isEnabled()) << "no Aide/Index.htm";
    // "§" alone is the own-address list with no address; addresses are later placed between §
    // marks.
    EXPECT_EQ(OwnAddresses, QStringLiteral("§"));
    EXPECT_EQ(CurrentTable, QStringLiteral("Mails"));
    EXPECT_FALSE(w.Timer2.isActive());
    EXPECT_FALSE(w.Command3->isVisible());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), QString());

    // The expected list is in depth-first order: the root "Messages", then its folders.
    EXPECT_EQ(nodeCaptions(w.TV1), (QStringList{QStringLiteral("Messages"), QStringLiteral("Boite de réception"),
                                                QStringLiteral("Archives"), QStringLiteral("Boite d'envoi"),
                                                QStringLiteral("Messages envoyés"), QStringLiteral("Eléments supprimés")}));
    EXPECT_EQ(w.TV1->currentItem(), w.TV1_Node(QStringLiteral("Inbox1-§")));
    EXPECT_EQ(w.lvMessages->model()->rowCount(), 0);
    ASSERT_EQ(w.mnuEmail.size(), 1);
    EXPECT_EQ(w.mnuEmail[0]->text(), QStringLiteral("de tous les comptes"));

    // The accounts window opens on a new account; the account menu follows what it saved.
    scriptedDialogs().answerDialog(QStringLiteral("frmOptions"), [](QDialog *d) {
        auto *accounts = static_cast<frmOptions *>(d);
        accounts->show();
        EXPECT_TRUE(accounts->editing());
        accounts->TxtAccountName->setText(QStringLiteral("Cabinet"));
        accounts->txtfromname->setText(QStringLiteral("Dr Martin"));
        accounts->txtfromaddress->setText(QStringLiteral("martin@example.org"));
        accounts->ChkMailSynchro->setChecked(true);
        accounts->cmdOK->click();
        accounts->cmdCancel->click();
        return int(QDialog::Rejected);
    });
    w.action(QStringLiteral("mnuGestionCompte"))->trigger();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    // Entry 0 is "de tous les comptes"; the saved account follows as mnuEmail_1 and is ticked.
    ASSERT_EQ(w.mnuEmail.size(), 2);
    EXPECT_EQ(w.mnuEmail[1]->objectName(), QStringLiteral("mnuEmail_1"));
    EXPECT_EQ(w.mnuEmail[1]->text(), QStringLiteral("Cabinet"));
    EXPECT_TRUE(w.mnuEmail[1]->isChecked());
    EXPECT_EQ(OwnAddresses, QStringLiteral("§martin@example.org§"));
}

// Another local user plants a link in the program folder's Tmp before the first start.
TEST_F(MainWindow, FirstStartKeepsItsFilesToTheUserAndFollowsNoPlantedLink)
{
    zelto::settings::deleteSetting(QStringLiteral("Zelto_Mail"));
    QFile::remove(programDir() + QStringLiteral("/data.mdb"));
    const QString tmp = programDir() + QStringLiteral("/Tmp");
    QDir(tmp).removeRecursively();
    ASSERT_TRUE(QDir().mkdir(tmp));
    ::chmod(QFile::encodeName(tmp).constData(), 0777);
    const QString victim = zelto::testing::tempDir() + QStringLiteral("/compte-rendu Łukasz.txt");
    zelto::testing::writeAll(victim, "œdème, ≥ 5 µg/l");
    // Temp.html is a link to a file outside the program folder; the start must leave that file's
    // content as it was.
    ASSERT_TRUE(QFile::link(victim, tmp + QStringLiteral("/Temp.html")));

    start();
    EXPECT_EQ(zelto::testing::readAll(victim), QByteArray("œdème, ≥ 5 µg/l"));
    const auto mode = [](const QString &path) {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        // lstat reads the entry itself rather than a link target, and 07777 keeps the permission
        // and special bits without the file type.
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(tmp), 0700u);
    EXPECT_EQ(mode(programDir() + QStringLiteral("/data.mdb")), 0600u);
    // Every file in the zelto settings folder must be readable and writable by its owner only.
    const QDir settings(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/zelto"));
    for (const QString &name : settings.entryList(QDir::Files))
        EXPECT_EQ(mode(settings.filePath(name)), 0600u) << name.toStdString();
}

TEST_F(MainWindow, AStartThatCannotOpenTheMailDatabaseLeavesNothingOpen)
{
    // The folder does not exist, so opening the mail base fails and an error box is answered with
    // OK.
    setting("Database", "Path", zelto::testing::tempDir() + QStringLiteral("/missing/folder/"));
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("ne peut ouvrir la base de données"));
    // After Failed, no form, splash, options window, tray or connection may remain.
    EXPECT_EQ(frmMain::Form_Initialize(), frmMain::StartResult::Failed);
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_FALSE(frmMain::isLoaded());
    EXPECT_FALSE(frmSplash::isLoaded());
    EXPECT_FALSE(frmOptions::isLoaded());
    EXPECT_FALSE(SystemTray::isLoaded());
    EXPECT_FALSE(Conn.isOpen());
    // Runs pending deleteLater deletions so the objects closed by the failed start are destroyed
    // within this test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A compaction that cannot be done (here the base is held by another program) is told,
// and the program starts on the base as it is.
TEST_F(MainWindow, AStartCompactionThatCannotBeDoneIsToldAndTheStartGoesOn)
{
    setting("Account", "CompactDB", QStringLiteral("1"));
    const QString base = dataDir + QStringLiteral("data.mdb");
    // The base must exist as a file before it can be locked.
    zelto::db::createFromTemplate(programDir() + QStringLiteral("/data.sys"), base);
    const int fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_CLOEXEC);
    // A shared flock stands for another program holding the base; O_CLOEXEC keeps the descriptor
    // out of child processes.
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Elle est ouverte par un autre programme."));
    frmMain &w = start();
    ::close(fd);
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_TRUE(Conn.isOpen());
    EXPECT_TRUE(w.isVisible());
    // A failed compaction leaves no tempbase.mdb behind.
    EXPECT_FALSE(QFileInfo::exists(dataDir + QStringLiteral("tempbase.mdb")));
}

// At the start, the box saying that the mail of a folder that no longer exists is in the
// inbox again is a real one that stays until its OK, whatever the start does meanwhile (the
// splash that goes as the box opens): it never opens over a window on its way out.
TEST_F(MainWindow, TheStartsBoxAboutMailOfAGoneFolderStaysUntilAnswered)
{
    {
        const QString base = dataDir + QStringLiteral("data.mdb");
        zelto::db::createFromTemplate(programDir() + QStringLiteral("/data.sys"), base);
        zelto::db::Database db(base);
        // Upgrading brings the base to the current schema; the mail is then filed in a box named
        // 'Labo', for which no folder exists.
        MailDatabase::upgrade(db, QStringLiteral("2024-03-05"));
        db.exec(QStringLiteral("INSERT INTO Mails (Owner, [From], [Date], Subject, Message, Box) VALUES ('Cabinet', "
                               "'labo@example.org', '2024/03/01 10:00:00', 'Glycémie ≥ 5 µg/l, œdème', 'Texte', 'Labo')"));
    }
    bool stayed = false;
    QWidget *owner = nullptr;
    // The callback sees the box twice. On the first look it records the parent, then runs events
    // and deferred deletions so the splash can go while the box is open, and keeps waiting. On the
    // second look it checks the box is still visible, then clicks OK.
    zelto::testing::RealBoxes boxes([&](QMessageBox *box, int looks) {
        if (looks == 0) {
            owner = box->parentWidget();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return false;
        }
        stayed = box->isVisible();
        zelto::testing::RealBoxes::click(box, QMessageBox::Ok);
        return true;
    });
    start();
    ASSERT_EQ(boxes.seen.size(), 1) << boxes.seen.join(u'|').toStdString();
    EXPECT_EQ(boxes.seen[0], QStringLiteral("Un message était classé dans le dossier « Labo », qui n'existe plus : aucun "
                                            "dossier ne le montrait. Il est de nouveau dans la boite de réception."));
    EXPECT_TRUE(stayed);
    // The splash is going away during the start, so the box must not have it as parent.
    EXPECT_NE(owner ? owner->objectName() : QString(), QStringLiteral("frmSplash"));
    // '§' is the inbox's Box value.
    EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT Box FROM Mails")).toString(), QStringLiteral("§"));
}

TEST_F(MainWindow, InboxShowsItsMailAndTheUnreadFoldersAreBold)
{
    frmMain &w = start();
    // NotRead -1 marks the mail unread, and this row, the one with Priority 1, is expected in red.
    Conn.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, Size, Box, NotRead, Priority) "
                             "VALUES ('Cabinet', 'moi', 'labo@example.org', '2024/03/01 10:00:00', 'Résultats', 'Texte', 12, '§', -1, 1)"));
    Conn.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, Size, Box, NotRead) "
                             "VALUES ('Cabinet', 'moi', 'a@example.org', '2024/03/02 10:00:00', 'Autre', 'Bonjour', 7, 'Archives', 0)"));
    // Only the '§' mail is listed; the Archives one belongs to another folder.
    w.TV1_NodeClick(w.TV1_Node(QStringLiteral("Inbox1-§")));
    ASSERT_EQ(w.lvMessages->model()->rowCount(), 1);
    const QModelIndex item = w.lvMessages->model()->index(0, 0);
    EXPECT_EQ(item.data().toString(), QStringLiteral("labo@example.org"));
    EXPECT_TRUE(item.siblingAtColumn(1).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(item.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(w.HtmlMailText->toPlainText(), QStringLiteral("Texte"));

    // IsNewMsg bolds each folder node holding unread mail.
    w.IsNewMsg();
    EXPECT_TRUE(w.TV1_Node(QStringLiteral("Inbox1-§"))->font(0).bold());
    EXPECT_FALSE(w.TV1_Node(QStringLiteral("Inbox-Archives"))->font(0).bold());

    // Read marking: the shown message is marked read when the timer fires.
    CheckReadOn = true;
    // Called directly rather than waiting for the interval, so the shown message is marked read
    // now.
    w.Timer1_Timer();
    w.IsNewMsg();
    EXPECT_FALSE(w.TV1_Node(QStringLiteral("Inbox1-§"))->font(0).bold());
}

TEST_F(MainWindow, StoredSizeIsReadAtLoadAndPlacementStoredOnlyAfterActivation)
{
    setting("Window", "Maximized", QStringLiteral("0"));
    setting("Window", "Width", QStringLiteral("13500"));
    setting("Window", "Height", QStringLiteral("9000"));
    frmMain &w = start();
    // 13500 x 9000 twips give 900 x 600 pixels, that is 15 twips per pixel here.
    EXPECT_EQ(w.size(), QSize(900, 600));

    // The Window section is deleted so any write made after this point can be seen.
    zelto::settings::deleteSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Window"));
    // Before activation, a resize must store nothing.
    MainWindowActivated = false;
    w.resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(setting("Window", "Width"), QStringLiteral("<none>"));

    MainWindowActivated = true;
    w.resize(960, 720);
    QCoreApplication::processEvents();
    // 960 x 720 pixels at 15 twips per pixel give 14400 x 10800 twips.
    EXPECT_EQ(setting("Window", "Width"), QStringLiteral("14400"));
    EXPECT_EQ(setting("Window", "Height"), QStringLiteral("10800"));
    EXPECT_EQ(setting("Window", "Maximized"), QStringLiteral("0"));
    EXPECT_NE(setting("Window", "Top"), QStringLiteral("<none>"));

    // Never smaller than 12090 x 8220 twips.
    w.resize(300, 200);
    QCoreApplication::processEvents();
    // 12090 / 15 = 806 and 8220 / 15 = 548 pixels.
    EXPECT_GE(w.width(), 806);
    EXPECT_GE(w.height(), 548);

    // The areas follow the inner size; the caption buttons sit at the right edge.
    EXPECT_EQ(w.ReyCommand1->x() + w.ReyCommand1->width(), w.width());
    // The four caption buttons share one width, so ReyCommand4 starts four widths from the right
    // edge.
    EXPECT_EQ(w.ReyCommand4->x(), w.width() - 4 * w.ReyCommand1->width());
    // When the window is not maximised, button 0 is shown and button 1 hidden; a maximised window
    // reverses this.
    EXPECT_TRUE(w.ReyCommand2[0]->isVisible());
    EXPECT_FALSE(w.ReyCommand2[1]->isVisible());
}

TEST_F(MainWindow, MaximisedWindowShowsItsCaptionAndComesBackMaximisedFromTheTray)
{
    setting("Window", "Maximized", QStringLiteral("1"));
    frmMain &w = start();
    EXPECT_TRUE(w.isMaximized());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("ZeltoMail"));
    EXPECT_TRUE(w.ReyCommand2[1]->isVisible());
    EXPECT_FALSE(w.ReyCommand2[0]->isVisible());
    EXPECT_TRUE(WindowWasMaximized);

    // Minimising keeps WindowWasMaximized, so mnuShow brings the window back maximised.
    w.ReyCommand3_Click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isMinimized());
    EXPECT_TRUE(WindowWasMaximized);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("ZeltoMail"));
    w.mnuShow->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isMaximized());

    // Restoring to normal clears the caption, stores Maximized as 0 and clears WindowWasMaximized.
    w.ReyCommand2_Click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isMaximized());
    EXPECT_EQ(w.windowTitle(), QString());
    EXPECT_EQ(setting("Window", "Maximized"), QStringLiteral("0"));
    EXPECT_FALSE(WindowWasMaximized);
}

TEST_F(MainWindow, OldAccountIsMigratedAndTheDefaultAccountSelected)
{
    // Old single-account keys under Account become one Accounts row and are selected in
    // frmOptions.
    setting("Account", "TxtAccountName", QStringLiteral("Cabinet"));
    setting("Account", "txtfromaddress", QStringLiteral("cabinet@example.org"));
    setting("Account", "ChkMailSynchro", QStringLiteral("1"));
    frmMain &w = start();
    EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT COUNT(*) FROM Accounts")).toInt(), 1);
    ASSERT_EQ(w.mnuEmail.size(), 2);
    EXPECT_EQ(w.mnuEmail[1]->text(), QStringLiteral("Cabinet"));
    EXPECT_EQ(frmOptions::instance().TxtAccountName->text(), QStringLiteral("Cabinet"));
}

TEST_F(MainWindow, QuitOffersTheOutboxAndStartsSendAllOnYes)
{
    const struct {
        const char *postAndQuit;
        int waiting;
        int answer; // 0: no question
        bool started;
    } cases[] = {{"0", 2, 0, false}, {"1", 0, 0, false}, {"1", 2, vbNo, false}, {"1", 2, vbYes, true}};
    for (const auto &c : cases) {
        SetUp();
        frmMain &w = start();
        for (int i = 0; i < c.waiting; ++i)
            Conn.exec(QStringLiteral("INSERT INTO OutBox ([From], Subject) VALUES ('dest@example.org', 'Compte rendu')"));
        setting("Account", "PostAndQuit", QLatin1String(c.postAndQuit));
        if (c.answer)
            scriptedDialogs().answerMessage(c.answer, QStringLiteral("voulez-vous les poster ?"));

        // The width is read in twips before quitting, because the window is gone afterwards.
        const QString dateWidth = QString::number(qint64(Forms::toTwips(w.lvMessages->columnWidth(1))));
        w.mnuQuitter->trigger();
        EXPECT_TRUE(scriptedDialogs().allAnswered()) << c.postAndQuit << c.waiting;
        // ended records the exit codes: one exit, with code 0.
        EXPECT_EQ(ended, std::vector<int>{0});
        EXPECT_FALSE(frmMain::isLoaded());
        EXPECT_FALSE(SystemTray::isLoaded());
        EXPECT_FALSE(frmOptions::isLoaded());
        EXPECT_FALSE(tray.shown);
        EXPECT_FALSE(Conn.isOpen());
        EXPECT_EQ(setting("Columns", "2"), dateWidth); // the widths as they are on screen
        EXPECT_NE(setting("Colonne1", "Position"), QStringLiteral("<none>"));
        ASSERT_EQ(launcher.starts.size(), c.started ? 1 : 0);
        if (c.started) {
            EXPECT_TRUE(launcher.starts[0].first.endsWith(QStringLiteral("/ZeltoSendMail")));
            EXPECT_EQ(launcher.starts[0].second, QStringList{QStringLiteral("SENDALL")});
        }
        TearDown();
        // Cleared so the next case counts its own exits and launches.
        ended.clear();
        launcher.starts.clear();
    }
}

TEST_F(MainWindow, MaintenanceCompactsOnlyWithAnEmptyOutboxAndEndsTheProgram)
{
    frmMain &w = start();
    Conn.exec(QStringLiteral("INSERT INTO OutBox ([From], Subject) VALUES ('dest@example.org', 'En attente')"));
    // A waiting mail stops the compaction: the box asks to empty the outbox first, and the window
    // stays.
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("avant de compacter"));
    w.action(QStringLiteral("mnuMaintenance"))->trigger();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_FALSE(frmAfficheMessage::isLoaded());
    EXPECT_TRUE(frmMain::isLoaded());

    Conn.exec(QStringLiteral("DELETE FROM OutBox"));
    // This row must still be there after compaction.
    Conn.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES ('Labo')"));
    // An old tempbase.mdb is left on purpose; it must be gone after compaction.
    QFile stale(dataDir + QStringLiteral("tempbase.mdb"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("Voulez-vous compacter"));
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("vient d'être compactée"));
    w.action(QStringLiteral("mnuMaintenance"))->trigger();
    // Compaction ends the program later in the event loop, so the test waits for an exit code for
    // up to 60 s.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !ended.empty(); }, 60000));
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_FALSE(frmMain::isLoaded());
    EXPECT_FALSE(Conn.isOpen());
    EXPECT_FALSE(QFile::exists(dataDir + QStringLiteral("tempbase.mdb")));
    zelto::db::Database compacted(dataDir + QStringLiteral("data.mdb"));
    EXPECT_EQ(compacted.scalar(QStringLiteral("SELECT COUNT(*) FROM InBox WHERE Box = 'Labo'")).toInt(), 1);
}

TEST_F(MainWindow, ClosedOptionsReapplyTheTimersAndAChangedFolderQuits)
{
    frmMain &w = start();
    // Builds a dialog answer that sets periodic checking, its minutes, read marking at 7 seconds
    // and, if given, a new data folder, then clicks OK and returns the dialog's result.
    auto options = [](bool periodic, const QString &minutes, const QString &folder) {
        return [=](QDialog *d) {
            d->findChild<QCheckBox *>(QStringLiteral("VerifMessage"))->setChecked(periodic);
            d->findChild<QLineEdit *>(QStringLiteral("mn"))->setText(minutes);
            d->findChild<QCheckBox *>(QStringLiteral("CheckRead"))->setChecked(true);
            d->findChild<QLineEdit *>(QStringLiteral("sec"))->setText(QStringLiteral("7"));
            if (!folder.isEmpty())
                d->findChild<QLineEdit *>(QStringLiteral("DataBasePathTxt"))->setText(folder);
            d->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
            return d->result();
        };
    };
    scriptedDialogs().answerDialog(QStringLiteral("frmOptionsGeneral"), options(true, QStringLiteral("15"), {}));
    w.action(QStringLiteral("mnuOptions"))->trigger();
    // Closing the options reapplies the timers: Timer2 every 15 minutes and Timer1 at 7 × 1000 ms.
    EXPECT_TRUE(w.Timer2.isActive());
    EXPECT_EQ(MinutesToNextCheck, 15);
    EXPECT_TRUE(w.Timer1.isActive());
    EXPECT_EQ(w.Timer1.interval(), 7000);
    EXPECT_TRUE(ended.empty());

    scriptedDialogs().answerDialog(QStringLiteral("frmOptionsGeneral"), options(false, QStringLiteral("15"), {}));
    // OptionTool[0] opens the same dialog; with periodic checking off, Timer2 stops.
    w.OptionTool[0]->click();
    EXPECT_FALSE(w.Timer2.isActive());

    // A changed data folder is told to take effect at the next launch, and the program then ends
    // with code 0.
    scriptedDialogs().answerDialog(QStringLiteral("frmOptionsGeneral"),
                                   options(true, QStringLiteral("5"), zelto::testing::tempDir() + QLatin1Char('/')));
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("sera effective au prochain lancement"));
    w.action(QStringLiteral("mnuOptions"))->trigger();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_FALSE(frmMain::isLoaded());
}

// The options change the view only through a choice the user changed in them.
TEST_F(MainWindow, OnlyAChangedHtmlChoiceChangesTheView)
{
    frmMain &w = start();
    ASSERT_FALSE(w.CheckHTML->isChecked());
    struct Case {
        const char *name;
        const char *stored; // nullptr: missing
        bool tickedBefore;
        const char *chosen; // the "Affichage HTML" button pressed, nullptr: none
        bool ticked;
        bool enabled;
    } cases[] = {
        {"missing, applied untouched", nullptr, false, nullptr, false, true},
        {"web view by default, switched off since", "0", false, nullptr, false, true},
        {"changed to the web view by default", "1", false, "HTML_0", true, true},
        {"changed to forbidden", "0", true, "HTML_2", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            setting("Account", "DisplayHTML", QString::fromUtf8(c.stored));
        else
            zelto::settings::deleteSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("DisplayHTML"));
        // Each case starts from an enabled box; QSignalBlocker sets the tick without running its
        // handler.
        w.CheckHTML->setEnabled(true);
        {
            const QSignalBlocker quiet(w.CheckHTML);
            w.CheckHTML->setChecked(c.tickedBefore);
        }
        // Apply and then OK are both pressed; only the case's radio button marks the HTML choice
        // as changed.
        scriptedDialogs().answerDialog(QStringLiteral("frmOptionsGeneral"), [&](QDialog *d) {
            if (c.chosen)
                d->findChild<QRadioButton *>(QString::fromUtf8(c.chosen))->click();
            d->findChild<QPushButton *>(QStringLiteral("cmdApply"))->click();
            d->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
            return d->result();
        });
        w.action(QStringLiteral("mnuOptions"))->trigger();
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        EXPECT_EQ(w.CheckHTML->isChecked(), c.ticked);
        EXPECT_EQ(w.CheckHTML->isEnabled(), c.enabled);
    }
}

TEST_F(MainWindow, ASecondInstanceBringsTheFirstForwardAndOpensNoDatabase)
{
    frmMain &w = start();
    // Minimised, so that being brought forward shows up as leaving the minimised state.
    w.showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.isMinimized());

    // The second start is the real program, on the same settings and program folder, with a
    // data folder that it would have to fill if it went on.
    const QString untouched = zelto::testing::tempDir() + QLatin1Char('/');
    // The second start would fill this empty folder if it went on, so it must stay empty.
    setting("Database", "Path", untouched);
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELTO_PROGRAM_DIR"), programDir());
    // The offscreen platform lets the second program run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD "/ZeltoMail"), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    // The second instance must end on its own, with a normal exit and code 0, within 60 s.
    ASSERT_TRUE(QTest::qWaitFor([&second] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QDir(untouched).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // The first window leaves the minimised state once the second instance has signalled it.
    EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.isMinimized(); }, 60000));
}
