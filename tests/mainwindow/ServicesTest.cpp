/*
 * Checks the services frmMain sets up when it starts: settings read at the first activation, the
 * Pravena and HPRIM side with its user menu, the emptying of the display's work folder, and the
 * status list with the Apicrypt attachment cleanup. Each test writes settings, files or rows first
 * and then calls the fixture's start() or frmMain::Form_Initialize(). It then reads widgets,
 * timers and globals such as Conn, MinutesToNextCheck or OwnAddresses. Table-driven tests loop
 * over cases, and each case's results are checked against its own row.
 */
#include "MainWindowFixture.h"
#include "crypt/EnCryptX.h"
#include "mainwindow/display/WorkFolder.h"
#include "platform/db/Template.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

// DisplayHTML drives CheckHTML: "2" disables it, "0" enables and ticks it, and "1" enables it
// unticked. Each case starts the window again so that the previous case's state is gone.
TEST_F(MainWindow, SettingsShapeTheFirstActivation)
{
    const struct {
        const char *displayHtml;
        bool htmlEnabled;
        bool htmlTicked;
    } cases[] = {{"2", false, false}, {"0", true, true}, {"1", true, false}};
    for (const auto &c : cases) {
        // The fixture's SetUp and TearDown are called by hand around each case so that every start
        // sees only that case's settings.
        SetUp();
        setting("Account", "DisplayHTML", QLatin1String(c.displayHtml));
        setting("Account", "AutoExport", QStringLiteral("1"));
        setting("Account", "VerifMessage", QStringLiteral("1"));
        // A period of 0 minutes is raised to one minute, so MinutesToNextCheck ends at 1 and
        // Timer2 ticks every 60000 ms.
        setting("Account", "VerifMessageMn", QStringLiteral("0"));
        setting("Account", "CheckReadSec", QStringLiteral("60"));
        setting("Account", "Courier", QStringLiteral("1"));
        // A fractional twips width is stored for the message list. The check on columnWidth(1)
        // below expects the column to be sized to the space the other columns leave.
        setting("Columns", "2", QStringLiteral("2505.7"));
        setting("Dysplay", "Zoom", QStringLiteral("120"));
        // With CompactDB set, the base is compacted before Conn is opened, and the start still
        // ends with the connection open.
        setting("Account", "CompactDB", QStringLiteral("1"));
        frmMain &w = start();
        EXPECT_TRUE(Conn.isOpen()) << "compacted at start, then opened";
        EXPECT_EQ(w.CheckHTML->isEnabled(), c.htmlEnabled) << c.displayHtml;
        EXPECT_EQ(w.CheckHTML->isChecked(), c.htmlTicked) << c.displayHtml;
        EXPECT_TRUE(w.Command3->isVisible());
        EXPECT_TRUE(w.Timer2.isActive());
        EXPECT_EQ(w.Timer2.interval(), 60000);
        EXPECT_EQ(MinutesToNextCheck, 1) << "a period below one minute is one minute";
        EXPECT_EQ(w.Timer1.interval(), 5000);
        EXPECT_TRUE(w.Fonte->isChecked());
        // A message shown is set in the fixed font.
        Conn.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, Size, Box, NotRead) "
                                 "VALUES ('Cabinet', 'moi', 'labo@example.org', '2024/03/01 10:00:00', 'Bilan', "
                                 "'Texte', 5, '§', 0)"));
        // "Inbox1-§" is the inbox node. Clicking it lists the mails whose Box is '§' and shows the
        // first one in HtmlMailText.
        w.TV1_NodeClick(w.TV1_Node(QStringLiteral("Inbox1-§")));
        QTextCursor shown(w.HtmlMailText->document());
        // Position 1 is after the first character, so charFormat() gives the format of the first
        // shown character.
        shown.setPosition(1);
        EXPECT_EQ(shown.charFormat().font().family(), QStringLiteral("Courier New"));
        EXPECT_EQ(w.lvMessages->columnWidth(1), w.lvMessages->viewport()->width() - w.lvMessages->columnWidth(0) -
                                                    w.lvMessages->columnWidth(2) - w.lvMessages->columnWidth(3))
            << "the subject gives room to the whole sender, date and size";
        EXPECT_EQ(w.Slider1->value(), 120);
        TearDown();
    }
}

TEST_F(MainWindow, PracticeSideIsPreparedAndTheUserMenuBuiltAtStart)
{
    // These are the Pravena install folder and the HPRIM folder, each given with a trailing slash
    // because file names are appended to them directly.
    const QString pravena = zelto::testing::tempDir() + QLatin1Char('/');
    const QString hprim = zelto::testing::tempDir() + QLatin1Char('/');
    // The start reads the Pravena Path from this CRLF-separated file in the folder named by
    // ZELTO_WINDOWS_DIR.
    QFile reg(qEnvironmentVariable("ZELTO_WINDOWS_DIR") + QStringLiteral("/Zeltoreg.reg"));
    ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
    reg.write(QStringLiteral("[Pravena]\r\nPath=%1\r\n").arg(pravena).toUtf8());
    reg.close();
    // This file is expected to be copied to System/Mails/Mails inside the Pravena folder.
    QFile launcherFile(programDir() + QStringLiteral("/Mails"));
    ASSERT_TRUE(launcherFile.open(QIODevice::WriteOnly));
    launcherFile.write("launcher");
    launcherFile.close();

    zelto::db::createFromTemplate(programDir() + QStringLiteral("/User.sys"), hprim + QStringLiteral("User.mdb"));
    {
        // Scoped so that this connection to User.mdb is closed before the window opens the same
        // file.
        zelto::db::Database users(hprim + QStringLiteral("User.mdb"));
        // Nom and Prenom are stored encrypted with the built-in key, and the menu shows them
        // decrypted as "Nom Prenom".
        EnCryptX cipher;
        users.exec(QStringLiteral("INSERT INTO [User] (Nom, Prenom, Compte) VALUES (?, ?, 'dm')"),
                   {cipher.EncryptString(QStringLiteral("Martin"), EnCryptX::BuiltInKey()),
                    cipher.EncryptString(QStringLiteral("Anne"), EnCryptX::BuiltInKey())});
    }
    setting("Account", "HPRIMPath", hprim);

    frmMain &w = start();
    EXPECT_TRUE(PravenaInstalled);
    EXPECT_TRUE(QFile::exists(pravena + QStringLiteral("System/Mails/OutBox.nb")));
    EXPECT_TRUE(QFile::exists(pravena + QStringLiteral("System/Mails/Mails")));
    EXPECT_TRUE(HprimDbOk);
    EXPECT_TRUE(w.MsgTool[9]->isVisibleTo(&w));
    // The menu holds the all-users entry first, then one entry per row of [User].
    ASSERT_EQ(w.mnuUser.size(), 2);
    EXPECT_EQ(w.mnuUser[0]->text(), QStringLiteral("-> Vers tous les utilisateurs "));
    EXPECT_EQ(w.mnuUser[1]->text(), QStringLiteral("Martin Anne"));
    ASSERT_TRUE(w.Data2.isOpen());
    EXPECT_TRUE(w.Data2.columns(QStringLiteral("RESULTAT")).contains(QStringLiteral("HtmlMessage")));
    // Data2 stays open after the menu is built, with an HtmlMessage column in RESULTAT, while the
    // user base is closed again.
    EXPECT_FALSE(w.DataUser.isOpen());

    // These files sit outside the temporary folder, so they are removed by hand.
    reg.remove();
    launcherFile.remove();
}

// A program killed leaves the shown message's work files (decrypted results among them): the
// next start empties the display's work folder while it loads, before the first activation
// shows or asks anything. The archive client's folder within it is its own.
TEST_F(MainWindow, AStartEmptiesTheWorkFolderOfTheDisplay)
{
    const QString work = WorkFolder::Path();
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("Archive")));
    for (const char *name : {"Temp.html", "Temp.rtf", "resultat DUPONT.pdf", "Archive/Temp.html"})
        zelto::testing::writeAll(work + QLatin1String(name), "ancien");
    // Started is returned while the window has not been activated yet, so the emptying checked
    // below happens during loading.
    ASSERT_EQ(frmMain::Form_Initialize(), frmMain::StartResult::Started);
    EXPECT_FALSE(MainWindowActivated);
    EXPECT_EQ(QDir(work).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    // The first activation happens later in the event loop; the wait is at most 60 s.
    ASSERT_TRUE(QTest::qWaitFor([] { return MainWindowActivated; }, 60000));
    EXPECT_TRUE(QFileInfo::exists(work + QStringLiteral("Archive/Temp.html")));
}

TEST_F(MainWindow, StatusLinesAndTheApicryptWorkFolder)
{
    frmMain &w = start();
    const struct {
        const char *text;
        QStringList lines;
    } steps[] = {{"Connexion au serveur", {QStringLiteral("Connexion au serveur")}},
                 {"", {QStringLiteral("Connexion au serveur")}},
                 {"Réception 1/3", {QStringLiteral("Connexion au serveur"), QStringLiteral("Réception 1/3")}},
                 {"=> Réception 2/3", {QStringLiteral("Connexion au serveur"), QStringLiteral("=> Réception 2/3")}}};
    for (const auto &s : steps) {
        // Trace: the first text adds a line, an empty text changes nothing, "Réception 1/3" adds a
        // second line, and "=> Réception 2/3" replaces that second line.
        w.Mime_Pop3Status(QString::fromUtf8(s.text));
        QStringList lines;
        for (int i = 0; i < w.lstStatus->count(); ++i)
            lines << w.lstStatus->item(i)->text();
        EXPECT_EQ(lines, s.lines) << s.text;
    }

    // Cases: an own-address list of "§" alone keeps the attachment, an address with one outbox
    // mail waiting keeps it, and an address with an empty outbox removes it.
    const QString apicrypt = zelto::testing::tempDir() + QLatin1Char('/');
    QDir().mkpath(apicrypt + QStringLiteral("PJ"));
    const QString work = apicrypt + QStringLiteral("PJ/piece.pdf");
    // The attachment is written again before each case, so each case judges only its own removal.
    auto makeWork = [&] {
        QFile f(work);
        f.open(QIODevice::WriteOnly);
        f.write("x");
    };
    ApicryptFolder = apicrypt;
    const struct {
        const char *own;
        int waiting;
        bool removed;
    } cases[] = {{"§", 0, false}, {"§a@b§", 1, false}, {"§a@b§", 0, true}};
    for (const auto &c : cases) {
        makeWork();
        OwnAddresses = QString::fromUtf8(c.own);
        // The outbox is emptied first so that it holds exactly c.waiting mails.
        Conn.exec(QStringLiteral("DELETE FROM OutBox"));
        for (int i = 0; i < c.waiting; ++i)
            Conn.exec(QStringLiteral("INSERT INTO OutBox ([From]) VALUES ('x@y')"));
        w.EffaceApicryptPJ();
        EXPECT_EQ(!QFile::exists(work), c.removed) << c.own << c.waiting;
    }
    // Not configured: nothing is touched, whatever the current folder holds.
    ApicryptFolder.clear();
    // No check follows: the call only has to return without touching the current folder.
    w.EffaceApicryptPJ();
}
