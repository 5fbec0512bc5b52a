// The main window's commands on messages: replies and forward handed to ZeltoSendMail,
// read marks, delete, empty, archive and filing by dragging onto the folder tree.
#include "MainWindowFixture.h"
#include "common/compose/ComposeRequest.h"
#include "mainwindow/MailMoves.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/TextControl.h"
#include "support/BaseHolder.h"
#include "support/CancelRoads.h"
#include "support/HeldPageBuilds.h"
#include "support/SqliteSleeps.h"
#include <QHeaderView>
#include <QScrollBar>
#include "support/Planted.h"
#include "support/RealBoxes.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QHeaderView>
#include <QMenu>
#include <QCheckBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QMouseEvent>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using zelto::dialogs::vbNo;
using zelto::dialogs::vbOK;
using zelto::dialogs::vbYes;
using zelto::testing::scriptedDialogs;

namespace {

struct Message {
    QString from = QStringLiteral("Jean Dupont <jean@labo.fr>");
    QString to = QStringLiteral("moi@cabinet.fr");
    QString toFull = QString();
    QString date = QStringLiteral("2024/03/01 10:00:00");
    QString subject = QStringLiteral("Bilan");
    QString message = QStringLiteral("Texte du message");
    QString box = QStringLiteral("§");
    int notRead = 0;
    QString patient = QString();
    QString html = QString();
};

class Actions : public MainWindow {
protected:
    static qint64 addMessage(const Message &m)
    {
        Conn.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], ToFull, [From], [Date], Subject, Message, HTMLMessage, "
                                 "Header, Size, Box, NotRead, Priority, Patient, RecievedDate) "
                                 "VALUES ('Cabinet', ?, ?, ?, ?, ?, ?, ?, 'H', 12, ?, ?, 3, ?, '2024-03-01 00:00:00')"),
                  {m.to, m.toFull, m.from, m.date, m.subject, m.message, m.html, m.box, m.notRead, m.patient});
        return Conn.lastInsertId();
    }
    static void addAttachment(qint64 mail, const QString &name)
    {
        Conn.exec(QStringLiteral("INSERT INTO attachments (email, filename, filedata) VALUES (?, ?, X'0102')"), {mail, name});
    }
    static void addFolder(frmMain &w, const QString &name)
    {
        Conn.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES (?)"), {name});
        w.TV1_Set();
    }
    static void choose(frmMain &w, const QString &key) { w.TV1_NodeClick(w.TV1_Node(key)); }
    static void click(frmMain &w, int row) { w.lvMessages->setCurrentIndex(w.lvMessagesModel->index(row, 1)); }
    // Until the display under way (its row read, its page built) has ended.
    static void displayEnded(frmMain &w)
    {
        QDeadlineTimer deadline(120000);
        while (w.DisplayUnderWay() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    static int count(const QString &sql, const zelto::db::Values &values = {})
    {
        return Conn.scalar(sql, values).toInt();
    }
    static QVariant value(const QString &sql, const zelto::db::Values &values = {}) { return Conn.scalar(sql, values); }
    static bool rowBold(frmMain &w, int row)
    {
        return w.lvMessagesModel->index(row, 1).data(Qt::FontRole).value<QFont>().bold();
    }
    static QString handOverText()
    {
        zelto::TextControl reader;
        reader.Load(zelto::paths::programDir() + QStringLiteral("/Tmp/Temp.rtf"), zelto::TextControl::Format::Rtf);
        return reader.Text();
    }
    QStringList started()
    {
        QStringList lines;
        for (const auto &s : launcher.starts) {
            EXPECT_TRUE(s.first.endsWith(QLatin1String("/ZeltoSendMail"))) << s.first.toStdString();
            // Escaped field lists are compared as the fields they carry, joined by "§".
            const QString line = ComposeRequest::Received(s.second.join(QLatin1Char(' '))).value_or(QString());
            const std::optional<QStringList> fields = ComposeRequest::Decode(line);
            lines << (fields ? fields->join(QChar(0xA7)) : line);
        }
        launcher.starts.clear();
        return lines;
    }
    // The shown message deleted ("Oui") while data.mdb is held: the delete waits for the base.
    static void deleteWhileHeld(frmMain &w)
    {
        scriptedDialogs().answerMessage(vbYes, QStringLiteral("effacer ce message"));
        scriptedDialogs().answerMessage(vbOK, QStringLiteral("utilisée par un autre programme"));
        w.cmdDelselMessage_Click();
        ASSERT_TRUE(QTest::qWaitFor([] { return scriptedDialogs().allAnswered(); }, 30000));
        EXPECT_EQ(w.confirmedHeldWork(), QStringLiteral("1 suppression de message"));
    }
    // A reply to all starts the composer once its copy list is made, away from the window's
    // thread: the start it gives.
    QStringList repliedToAll(frmMain &w)
    {
        const qsizetype before = launcher.starts.size();
        w.cmgReplyAll_Click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return launcher.starts.size() > before; }, 30000));
        return started();
    }
    QPoint nodeCentre(frmMain &w, const char *key)
    {
        return w.TV1->visualItemRect(w.TV1_Node(QString::fromUtf8(key))).center();
    }
    // The message of list row `row` dragged onto the node: over it, then released.
    void drop(frmMain &w, int row, const char *key)
    {
        click(w, row);
        w.TV1_DragOver(nodeCentre(w, key), 0);
        // Passing over a node may open or close the inbox: the pointer follows the node.
        const QPoint at = nodeCentre(w, key);
        w.TV1_DragOver(at, 2);
        w.TV1_DragDrop(at);
    }
};

} // namespace

TEST_F(Actions, RepliesAndForwardHandTheMessageToTheComposer)
{
    frmMain &w = start();
    OwnAddresses = QStringLiteral("§moi@cabinet.fr§");
    addMessage({.toFull = QStringLiteral("Moi <moi@cabinet.fr>, Paul <paul@x.org>"),
                .subject = QStringLiteral("Re: Bilan\tdu\r\njour")});
    choose(w, QStringLiteral("Inbox1-§"));
    ASSERT_EQ(w.ShownItemIndex, 0);

    struct Case {
        void (frmMain::*command)();
        const char *line;
        const char *header;
    } cases[] = {
        {&frmMain::cmdReplyMessage_Click, "jean@labo.fr§§§Re: Re: Bilandujour§#", "-----Message Original--------:"},
        {&frmMain::cmgReplyAll_Click, "jean@labo.fr§paul@x.org§§Re: Re: Bilandujour§#", "-----Message Original--------:"},
        {&frmMain::cmdTranfertMessage_Click, "§§§Tr: Re: Bilandujour§#", "--------Message Transféré--------:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        if (c.command == &frmMain::cmgReplyAll_Click) {
            EXPECT_EQ(repliedToAll(w), QStringList{QString::fromUtf8(c.line)});
        } else {
            (w.*c.command)();
            EXPECT_EQ(started(), QStringList{QString::fromUtf8(c.line)});
        }
        const QString body = handOverText();
        EXPECT_TRUE(body.contains(QString::fromUtf8(c.header))) << body.toStdString();
        EXPECT_TRUE(body.contains(QStringLiteral("Texte du message"))) << "the message follows the header";
        EXPECT_LT(body.indexOf(QString::fromUtf8(c.header)), body.indexOf(QStringLiteral("Texte du message")));
    }
    const QString forwarded = handOverText();
    for (const char *line : {"Message de : Jean Dupont <jean@labo.fr>", "Adressé à : moi@cabinet.fr",
                             "Sujet : Re: Bilan"})
        EXPECT_TRUE(forwarded.contains(QString::fromUtf8(line))) << line;
    // Two blanks before the colon: what the file holds (a reader may show one).
    QFile raw(zelto::paths::programDir() + QStringLiteral("/Tmp/Temp.rtf"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().contains("le  : "));
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

// A reply on a plain text whose letters bear thousands of combining marks opens its composer,
// also when given while the text is read for the view (it runs once the message is on show),
// and hands the whole text over; the view lays out 30 marks a letter.
TEST_F(Actions, AReplyOnAMailOfMarksOpensItsComposerWithTheWholeText)
{
    frmMain &w = start();
    const QString acute(QChar(0x301));
    QString text = QStringLiteral("R\u00e9sultats \u2265 5 \u00b5g/l, \u0153d\u00e8me, \u0141ukasz, \U0001F389\r\n");
    for (int i = 0; i < 15; ++i)
        text += QChar(u'a' + i) + acute.repeated(3000) + QStringLiteral("\r\n");
    addMessage({.subject = QStringLiteral("Lettres et accents"), .message = text});
    zelto::testing::HeldPageBuilds builds(zelto::testing::HeldPageBuilds::Until::EventsRun);
    choose(w, QStringLiteral("Inbox1-\u00a7"));
    ASSERT_TRUE(builds.begun()) << "the text is read off the window's thread";
    w.cmdReplyMessage_Click();
    EXPECT_TRUE(started().isEmpty()) << "the reply waits for the message on show";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher.starts.isEmpty(); }, 60000)) << "the composer is started";
    EXPECT_EQ(started().size(), 1);
    QFile handOver(zelto::paths::programDir() + QStringLiteral("/Tmp/Temp.rtf"));
    ASSERT_TRUE(handOver.open(QIODevice::ReadOnly));
    const std::unique_ptr<QTextDocument> quoted =
        zelto::WholeDocument(zelto::PageContent::of(zelto::RtfPage(zelto::fromAnsi(handOver.readAll())), true));
    EXPECT_EQ(quoted->toPlainText().count(acute), 15 * 3000) << "the quote is whole";
    EXPECT_TRUE(quoted->toPlainText().contains(QStringLiteral("\u0141ukasz, \U0001F389")));
    EXPECT_EQ(w.HtmlMailText->Text(), text);
    EXPECT_EQ(w.HtmlMailText->document()->toPlainText().count(acute), 15 * 30);
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

// The hand-over folder decides what the composer sends: a link planted in it changes
// nothing, and a folder that belongs to someone else is not used at all.
TEST_F(Actions, ReplyFollowsNoPlantedLinkAndRefusesSomeoneElsesFolder)
{
    frmMain &w = start();
    addMessage({.subject = QStringLiteral("Bilan ≥ 5 µg/l")});
    choose(w, QStringLiteral("Inbox1-§"));
    const QString tmp = zelto::paths::programDir() + QStringLiteral("/Tmp");
    const QString victim = zelto::testing::tempDir() + QStringLiteral("/victim.rtf");
    zelto::testing::writeAll(victim, "{\\rtf1 25 \\'80}");
    QFile::remove(tmp + QStringLiteral("/Temp.rtf"));
    ASSERT_TRUE(QFile::link(victim, tmp + QStringLiteral("/Temp.rtf")));
    w.cmdReplyMessage_Click();
    EXPECT_EQ(started().size(), 1);
    EXPECT_EQ(zelto::testing::readAll(victim), QByteArray("{\\rtf1 25 \\'80}"));
    EXPECT_TRUE(handOverText().contains(QStringLiteral("Texte du message")));
    EXPECT_FALSE(QFileInfo(tmp + QStringLiteral("/Temp.rtf")).isSymLink());

    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder away";
    ASSERT_EQ(::chown(QFile::encodeName(tmp).constData(), 65534, 65534), 0);
    scriptedDialogs().answerMessage(vbOK);
    w.cmdReplyMessage_Click();
    EXPECT_TRUE(started().isEmpty()) << "no composer for a body someone else could change";
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    ::chown(QFile::encodeName(tmp).constData(), 0, 0);
}

// Whatever was left at a work file while the folder was open to others (the start's page
// in Tmp, the display's page, the composer's hand-over) neither holds the start nor leads
// anywhere: it is taken away and the file made anew, and a link's target stays as it was.
// A base with a pipe at its name is refused at once, and said.
TEST_F(Actions, PlantedWorkFilesHoldNothingAndLeadNowhere)
{
    using zelto::testing::Planted;
    using zelto::testing::regularFile;
    const QString tmp = zelto::paths::programDir() + QStringLiteral("/Tmp");
    const QString display = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/zelto/Tmp");
    const QString victim = zelto::testing::tempDir() + QStringLiteral("/victim.html");
    for (const Planted kind : {Planted::Pipe, Planted::Link, Planted::Folder}) {
        SCOPED_TRACE(zelto::testing::plantedName(kind));
        if (kind != Planted::Pipe)
            SetUp();
        zelto::testing::writeAll(victim, "<p>leur page</p>");
        ASSERT_TRUE(QDir().mkpath(tmp));
        ASSERT_TRUE(QDir().mkpath(display));
        ::chmod(QFile::encodeName(tmp).constData(), 0777); // a shared install
        for (const QString &work : {tmp + QStringLiteral("/Temp.html"), tmp + QStringLiteral("/Temp.rtf"),
                                    display + QStringLiteral("/Temp.html")})
            zelto::testing::plant(work, kind, victim);

        frmMain &w = start();
        EXPECT_TRUE(regularFile(tmp + QStringLiteral("/Temp.html")));
        EXPECT_EQ(QFileInfo(tmp).permissions() & 0x0077, QFileDevice::Permissions()) << "Tmp is the user's alone";

        addMessage({.subject = QStringLiteral("Bilan"), .message = QStringLiteral("Œdème ≥ 5 µg/l, Łukasz 🎉")});
        choose(w, QStringLiteral("Inbox1-§"));
        EXPECT_TRUE(w.HtmlMailText->toPlainText().contains(QStringLiteral("Œdème ≥ 5 µg/l, Łukasz 🎉")))
            << w.HtmlMailText->toPlainText().toStdString();

        w.cmdReplyMessage_Click();
        EXPECT_EQ(started().size(), 1);
        EXPECT_TRUE(regularFile(tmp + QStringLiteral("/Temp.rtf")));
        EXPECT_TRUE(handOverText().contains(QStringLiteral("Œdème ≥ 5 µg/l")));
        EXPECT_EQ(zelto::testing::readAll(victim), QByteArray("<p>leur page</p>"));
        EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
        if (kind != Planted::Folder)
            TearDown();
    }
}

TEST_F(MainWindow, APipeAtTheBaseIsRefusedAtOnce)
{
    zelto::testing::plant(dataDir + QStringLiteral("data.mdb"), zelto::testing::Planted::Pipe);
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("ne peut ouvrir la base de données"));
    EXPECT_NE(frmMain::Form_Initialize(), frmMain::StartResult::Started);
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

TEST_F(Actions, EveryCharacterSurvivesDisplayReplyAndForward)
{
    frmMain &w = start();
    const QString text = QStringLiteral("Taux \u2264 5 \u00b5g/l, \u03a9, 25 \u20ac, \u0153d\u00e8me, \u0141ukasz, \U0001F389");
    addMessage({.subject = text, .message = text + QStringLiteral("\r\nfin")});
    choose(w, QStringLiteral("Inbox1-\u00a7"));
    ASSERT_EQ(w.ShownItemIndex, 0);
    bool listed = false;
    for (int column = 0; column < w.lvMessagesModel->columnCount(); ++column)
        listed = listed || w.lvMessagesModel->index(0, column).data().toString().contains(text);
    EXPECT_TRUE(listed) << "the list shows the subject whole";
    EXPECT_TRUE(w.HtmlMailText->Text().contains(text)) << w.HtmlMailText->Text().toStdString();
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("format HTML pur"));
    w.CheckHTML->setChecked(true);
    ASSERT_TRUE(w.HtmlMail->isVisibleTo(&w));
    EXPECT_TRUE(w.HtmlMail->toPlainText().contains(text)) << w.HtmlMail->toPlainText().toStdString();
    for (auto command : {&frmMain::cmdReplyMessage_Click, &frmMain::cmdTranfertMessage_Click}) {
        (w.*command)();
        const QStringList lines = started();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].contains(text)) << lines[0].toStdString();
        EXPECT_TRUE(handOverText().contains(text)) << handOverText().toStdString();
    }
}

TEST_F(Actions, ReplyTakesTheSendersAddressAndLeavesOwnAddressesOut)
{
    frmMain &w = start();
    OwnAddresses = QStringLiteral("§moi@cabinet.fr§");
    const qint64 id = addMessage({});
    choose(w, QStringLiteral("Inbox1-§"));
    struct Case {
        const char *from;
        const char *toFull;
        const char *header; // nullptr: a reply to the sender only
        const char *line;
    } cases[] = {
        {"jean@labo.fr", "", nullptr, "jean@labo.fr§§§Re: Bilan§#"},
        {"Jean <jean@labo.fr>", "", nullptr, "jean@labo.fr§§§Re: Bilan§#"},
        {"jean@labo.fr (Jean)", "", nullptr, "jean@labo.fr§§§Re: Bilan§#"},
        {"Jean <jean@labo.fr> ", "", nullptr, "jean@labo.fr§§§Re: Bilan§#"},
        {"Jean <jean@labo.fr> …", "", nullptr, "jean@labo.fr§§§Re: Bilan§#"},
        {"\"$(touch x\" <jean@labo.fr>", "", nullptr, "jean@labo.fr§§§Re: Bilan§#"},
        {"\"jean dupont\"@labo.fr", "", nullptr, "\"jean dupont\"@labo.fr§§§Re: Bilan§#"},
        // Reply to all: only the user's own address among the recipients leaves no copy.
        {"jean@labo.fr", "Moi <moi@cabinet.fr>", "", "jean@labo.fr§§§Re: Bilan§#"},
        {"jean@labo.fr", "A <a@x.org>; B <b@y.org>", "", "jean@labo.fr§a@x.org;b@y.org§§Re: Bilan§#"},
        // Own addresses are whole and ignore case: "i@cabinet.fr" is somebody else.
        {"jean@labo.fr", "Moi <Moi@Cabinet.FR>, I <i@cabinet.fr>", "", "jean@labo.fr§i@cabinet.fr§§Re: Bilan§#"},
        // A bare address beside bracketed ones, and everyone in Cc (folded over two lines).
        {"Jean <jean@labo.fr>", "Moi <moi@cabinet.fr>, b@y.org, Łukasz <l@z.org>",
         "From: Jean <jean@labo.fr>\r\nCc: \"Dupont, Marie\" <marie@x.org>,\r\n\tmoi@cabinet.fr, jean@labo.fr\r\n"
         "CC: paul@w.org\r\nSubject: Bilan",
         "jean@labo.fr§b@y.org;l@z.org;marie@x.org;paul@w.org§§Re: Bilan§#"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        Conn.exec(QStringLiteral("UPDATE Mails SET [From] = ?, ToFull = ?, Header = ? WHERE id = ?"),
                  {QString::fromUtf8(c.from), QString::fromUtf8(c.toFull), QString::fromUtf8(c.header ? c.header : ""), id});
        if (!c.header) {
            w.cmdReplyMessage_Click();
            EXPECT_EQ(started(), QStringList{QString::fromUtf8(c.line)});
        } else {
            EXPECT_EQ(repliedToAll(w), QStringList{QString::fromUtf8(c.line)});
        }
    }
}

// A reply to all makes its copy list away from the window's thread (100,000 recipients are
// megabytes): the window answers meanwhile, and what the user asks next waits for the
// composer's start and then runs, in its order.
TEST_F(Actions, ReplyToAllMakesItsListAwayFromTheWindowAndTheNextCommandsWait)
{
    frmMain &w = start();
    OwnAddresses = QStringLiteral("§moi@cabinet.fr§");
    QString many;
    for (int i = 0; i < 2000; ++i)
        many += QStringLiteral("\"Patient, n° %1\" <patient.%1@labo.fr>, ").arg(i);
    const qint64 list = addMessage({.toFull = many + QStringLiteral("Moi <moi@cabinet.fr>"), .subject = QStringLiteral("Liste")});
    const qint64 other = addMessage({.date = QStringLiteral("2024/02/01 10:00:00"), .subject = QStringLiteral("Autre")});
    choose(w, QStringLiteral("Inbox1-§"));
    click(w, w.lvMessagesModel->rowOfId(list));
    ASSERT_EQ(w.ShownMessageId(), list);
    QThread *const window = QThread::currentThread();
    std::atomic<int> onWindow{0};
    QSemaphore held, resume;
    frmMain::SetReplyAllHook([&] {
        if (QThread::currentThread() == window) {
            ++onWindow;
            return;
        }
        held.release();
        resume.acquire();
    });
    const auto unhook = qScopeGuard([] { frmMain::SetReplyAllHook({}); });
    w.cmgReplyAll_Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.available() > 0 || onWindow > 0; }, 30000));
    ASSERT_EQ(onWindow, 0);
    bool answered = false;
    QTimer::singleShot(0, [&] { answered = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 30000)) << "the window answers meanwhile";
    // Chosen and asked for meanwhile: they wait for the composer's start.
    click(w, w.lvMessagesModel->rowOfId(other));
    w.cmdReplyMessage_Click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(launcher.starts.isEmpty());
    EXPECT_EQ(w.ShownMessageId(), list);
    resume.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher.starts.size() == 2; }, 30000));
    const QStringList lines = started();
    ASSERT_EQ(lines.size(), 2);
    const QStringList fields = lines[0].split(QChar(0xA7));
    EXPECT_EQ(fields.value(3), QStringLiteral("Re: Liste"));
    const QStringList copies = fields.value(1).split(u';');
    EXPECT_EQ(copies.size(), 2000);
    EXPECT_EQ(copies.first(), QStringLiteral("patient.0@labo.fr"));
    EXPECT_EQ(copies.last(), QStringLiteral("patient.1999@labo.fr"));
    EXPECT_EQ(lines[1], QStringLiteral("jean@labo.fr§§§Re: Autre§#")) << "then the reply to the message chosen meanwhile";
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

TEST_F(Actions, OnlyForwardWorksOutsideReceivedMailAndNoMessageIsReported)
{
    frmMain &w = start();
    Conn.exec(QStringLiteral("INSERT INTO Sent ([From], [To], Subject, Message, [Date], Size) VALUES "
                             "('dest@x.org', 'dest@x.org', 'Parti', 'Corps envoyé', '2024-05-07 07:08:09', 3)"));
    choose(w, QStringLiteral("Sent1"));
    w.cmdReplyMessage_Click();
    w.cmgReplyAll_Click();
    EXPECT_TRUE(launcher.starts.isEmpty());
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());

    w.cmdTranfertMessage_Click();
    EXPECT_EQ(started(), QStringList{QStringLiteral("§§§Tr: Parti§#")});
    EXPECT_TRUE(handOverText().contains(QStringLiteral("Corps envoyé"))) << "the body as the text view shows it";

    // An empty list: nothing is shown, nothing is started.
    choose(w, QStringLiteral("Outbox1"));
    scriptedDialogs().answerMessage(vbOK);
    w.cmdTranfertMessage_Click();
    EXPECT_TRUE(launcher.starts.isEmpty());
    ASSERT_EQ(scriptedDialogs().shown().size(), 1);
    EXPECT_EQ(scriptedDialogs().shown()[0].text, QStringLiteral("Pas de message sélectionné..."));
    EXPECT_EQ(scriptedDialogs().shown()[0].title, QStringLiteral("Erreur..."));
    EXPECT_EQ(scriptedDialogs().shown()[0].icon(), zelto::dialogs::vbExclamation);
}

TEST_F(Actions, AnEmptyOrZeroReadDelayStopsTheReadMarkingTimer)
{
    for (const char *delay : {"", "0", "abc", "-3"}) {
        SCOPED_TRACE(delay);
        SetUp();
        setting("Account", "CheckRead", QStringLiteral("1"));
        setting("Account", "CheckReadSec", QLatin1String(delay));
        frmMain &w = start();
        const qint64 id = addMessage({});
        Conn.exec(QStringLiteral("UPDATE Mails SET NotRead = -1"));
        choose(w, QStringLiteral("Inbox1-§"));
        // What a display does: the countdown starts unless it runs.
        w.Timer1.start();
        EXPECT_FALSE(w.Timer1.isActive()) << "an interval of 0 is no timer";
        QTest::qWait(50);
        EXPECT_EQ(value(QStringLiteral("SELECT NotRead FROM Mails WHERE id = ?"), {id}).toInt(), -1)
            << "not marked read at once";
        TearDown();
    }
}

TEST_F(Actions, MarksChangeTheShownMessageAndTheFolderMarks)
{
    frmMain &w = start();
    const qint64 id = addMessage({});
    choose(w, QStringLiteral("Inbox1-§"));
    CheckReadOn = true;
    w.Timer1.start();

    w.mnuNonLu_Click();
    EXPECT_EQ(value(QStringLiteral("SELECT NotRead FROM Mails WHERE id = ?"), {id}).toInt(), -1);
    EXPECT_TRUE(rowBold(w, 0));
    EXPECT_TRUE(w.TV1_Node(QStringLiteral("Inbox1-§"))->font(0).bold());
    EXPECT_FALSE(w.Timer1.isActive()) << "the countdown would mark it read again";

    w.mnulu_Click();
    EXPECT_EQ(value(QStringLiteral("SELECT NotRead FROM Mails WHERE id = ?"), {id}).toInt(), 0);
    EXPECT_FALSE(rowBold(w, 0));
    EXPECT_FALSE(w.TV1_Node(QStringLiteral("Inbox1-§"))->font(0).bold());

    // The tick marks the message shown at that moment; with the option off it does nothing.
    Conn.exec(QStringLiteral("UPDATE Mails SET NotRead = -1"));
    CheckReadOn = false;
    w.Timer1.start();
    w.Timer1_Timer();
    EXPECT_TRUE(w.Timer1.isActive());
    EXPECT_EQ(value(QStringLiteral("SELECT NotRead FROM Mails WHERE id = ?"), {id}).toInt(), -1);
    CheckReadOn = true;
    w.Timer1_Timer();
    EXPECT_FALSE(w.Timer1.isActive());
    EXPECT_EQ(value(QStringLiteral("SELECT NotRead FROM Mails WHERE id = ?"), {id}).toInt(), 0);
    EXPECT_FALSE(rowBold(w, 0));
    CheckReadOn = false;

    // An empty folder shows nothing: the marks and the timer touch no message, and the
    // pane no longer shows the one of the other folder.
    for (const char *empty : {"Trash1", "Inbox-Archives"}) {
        SCOPED_TRACE(empty);
        choose(w, QString::fromUtf8(empty));
        EXPECT_TRUE(w.HtmlMailText->Text().isEmpty());
        EXPECT_EQ(w.ShownItemIndex, -1);
        w.mnuNonLu_Click();
        EXPECT_EQ(value(QStringLiteral("SELECT NotRead FROM Mails WHERE id = ?"), {id}).toInt(), 0);
        Conn.exec(QStringLiteral("UPDATE Mails SET NotRead = -1"));
        CheckReadOn = true;
        w.Timer1_Timer();
        CheckReadOn = false;
        EXPECT_EQ(value(QStringLiteral("SELECT NotRead FROM Mails WHERE id = ?"), {id}).toInt(), -1);
        Conn.exec(QStringLiteral("UPDATE Mails SET NotRead = 0"));
    }
}

TEST_F(Actions, MarkAllActsOnTheListedFolderOnly)
{
    frmMain &w = start();
    // Quote and pattern characters in a folder name are plain text.
    addFolder(w, QStringLiteral("L'abo_%"));
    addFolder(w, QStringLiteral("LXabo12"));
    addMessage({.subject = QStringLiteral("1"), .box = QStringLiteral("L'abo_%")});
    addMessage({.subject = QStringLiteral("2"), .box = QStringLiteral("LXabo12")});
    addMessage({.subject = QStringLiteral("3"), .box = QStringLiteral("§")});
    choose(w, QStringLiteral("Inbox-L'abo_%"));

    scriptedDialogs().answerMessage(vbNo);
    w.mnuLuNotAll_Click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE NotRead <> 0")), 0);

    scriptedDialogs().answerMessage(vbYes);
    w.mnuLuNotAll_Click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE NotRead <> 0")), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT Box FROM Mails WHERE NotRead <> 0")).toString(), QStringLiteral("L'abo_%"));
    EXPECT_TRUE(rowBold(w, 0)) << "the folder is listed again";
    EXPECT_EQ(w.DropHighlightKey, QStringLiteral("Inbox-L'abo_%"));

    choose(w, QStringLiteral("Inbox1-§"));
    scriptedDialogs().answerMessage(vbYes);
    w.mnuLuAll_Click();
    const auto &shown = scriptedDialogs().shown();
    EXPECT_EQ(shown.last().text,
              QStringLiteral("Êtes-vous sûr de vouloir marquer comme lus les messages de la Boite de réception  ? "));
    EXPECT_EQ(shown.last().title, QStringLiteral("Marquer les messages comme lus..."));
    EXPECT_EQ(shown.last().style, zelto::dialogs::vbYesNo | zelto::dialogs::vbQuestion);
}

TEST_F(Actions, DeletingReceivedMailKeepsItWholeInTheDeletedItems)
{
    frmMain &w = start();
    const qint64 id = addMessage({.notRead = -1, .patient = QStringLiteral("DUPONT Jean")});
    addAttachment(id, QStringLiteral("a.txt"));
    const qint64 next = addMessage({.date = QStringLiteral("2024/02/01 10:00:00"), .subject = QStringLiteral("Autre")});
    choose(w, QStringLiteral("Inbox1-§"));
    ASSERT_EQ(w.lvMessagesModel->idAt(w.ShownItemIndex), id);

    scriptedDialogs().answerMessage(vbNo);
    w.cmdDelselMessage_Click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails")), 2);

    scriptedDialogs().answerMessage(vbYes);
    QTest::keyClick(w.lvMessages, Qt::Key_Delete);
    EXPECT_EQ(scriptedDialogs().shown().last().text, QStringLiteral("Etes-vous sûr de vouloir effacer ce message ?"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE id = ?"), {id}), 0);
    const QSqlRecord trash = Conn.query(QStringLiteral("SELECT * FROM Trash WHERE id = ?"), {id}).value(0);
    EXPECT_EQ(trash.value(QStringLiteral("NotRead")).toInt(), -1);
    EXPECT_EQ(trash.value(QStringLiteral("Patient")).toString(), QStringLiteral("DUPONT Jean"));
    EXPECT_EQ(trash.value(QStringLiteral("ToFull")).toString(), QString());
    EXPECT_EQ(trash.value(QStringLiteral("RecievedDate")).toString(), QStringLiteral("2024-03-01 00:00:00"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attachments WHERE email = ?"), {id}), 1);
    EXPECT_EQ(w.lvMessagesModel->rowCount(), 1);
    EXPECT_EQ(w.lvMessagesModel->idAt(0), next);
    EXPECT_EQ(w.lvMessagesModel->index(0, 1).data().toString(), QStringLiteral("Autre"));
    EXPECT_EQ(w.lvAttachments->topLevelItemCount(), 0);
    EXPECT_TRUE(w.HtmlMailText->Text().isEmpty());

    // Nothing is shown now: a second Delete does not take the next message unseen.
    scriptedDialogs().answerMessage(vbYes);
    scriptedDialogs().answerMessage(vbOK);
    w.cmdDelselMessage_Click();
    EXPECT_EQ(scriptedDialogs().shown().last().text, QStringLiteral("Impossible d'effacer le message!"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE id = ?"), {next}), 1);
    // A click on the row now at the deleted one's place shows it.
    click(w, 0);
    EXPECT_EQ(w.CurrentMessageId, QString::number(next));

    // From the deleted items a message goes for good, with its attachments.
    choose(w, QStringLiteral("Trash1"));
    scriptedDialogs().answerMessage(vbYes);
    w.cmdDelselMessage_Click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Trash")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attachments")), 0);
}

// SIGTERM (a shutdown, a logout) while "Etes-vous sûr de vouloir effacer ce message ?" is up:
// the box, a real one, goes with no answer, nothing is deleted, and the program ends.
TEST_F(Actions, SigtermAtTheDeleteQuestionDeletesNothing)
{
    frmMain &w = start();
    const qint64 id = addMessage({.subject = QStringLiteral("Résultat ≥ 5 µg/l, œdème, Łukasz 🎉")});
    choose(w, QStringLiteral("Inbox1-§"));
    zelto::testing::RealBoxes boxes([](QMessageBox *, int) {
        ::raise(SIGTERM);
        return true;
    });
    w.cmdDelselMessage_Click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !ended.empty(); }, 60000));
    EXPECT_EQ(boxes.seen, QStringList{QStringLiteral("Etes-vous sûr de vouloir effacer ce message ?")});
    zelto::db::Database base(dataDir + QStringLiteral("data.mdb"));
    EXPECT_EQ(base.scalar(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE id = ?"), {id}).toInt(), 1);
    EXPECT_EQ(base.scalar(QStringLiteral("SELECT COUNT(*) FROM Trash")).toInt(), 0);
}

TEST_F(Actions, AMessageWhoseCopyIsRefusedStaysWhereItIs)
{
    frmMain &w = start();
    const qint64 id = addMessage({});
    Conn.exec(QStringLiteral("INSERT INTO Trash (id, [From], Subject, Box) VALUES (?, 'autre', 'Autre', '§')"), {id});
    choose(w, QStringLiteral("Inbox1-§"));
    scriptedDialogs().answerMessage(vbYes);
    scriptedDialogs().answerMessage(vbOK);
    w.cmdDelselMessage_Click();
    EXPECT_EQ(scriptedDialogs().shown().last().text, QStringLiteral("Impossible d'effacer le message!"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE id = ?"), {id}), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT Subject FROM Trash WHERE id = ?"), {id}).toString(), QStringLiteral("Autre"));
    EXPECT_EQ(w.lvMessagesModel->rowCount(), 1);
}

TEST_F(Actions, OutboxAndSentRowsAreDeletedOutright)
{
    frmMain &w = start();
    const QString practice = zelto::testing::tempDir() + QLatin1Char('/');
    QDir().mkpath(practice + QStringLiteral("System/Mails"));
    PravenaFolder32 = practice;
    for (const char *table : {"OutBox", "Sent"})
        for (int i = 0; i < 2; ++i)
            Conn.exec(QStringLiteral("INSERT INTO %1 ([From], Subject, [Date], Size) VALUES ('d@x.org', 'S', "
                                     "'2024-05-06 07:08:09', 3)")
                          .arg(QLatin1String(table)));
    struct Case {
        const char *key;
        const char *table;
        bool practiceInstalled;
        const char *countFile;
    } cases[] = {
        {"Outbox1", "OutBox", false, nullptr},
        {"Outbox1", "OutBox", true, "0\r\n"},
        {"Sent1", "Sent", true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        QFile::remove(practice + QStringLiteral("System/Mails/OutBox.nb"));
        PravenaInstalled = c.practiceInstalled;
        choose(w, QString::fromUtf8(c.key));
        const int before = w.lvMessagesModel->rowCount();
        scriptedDialogs().answerMessage(vbYes);
        w.cmdDelselMessage_Click();
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(c.table))), before - 1);
        EXPECT_EQ(w.lvMessagesModel->rowCount(), before - 1);
        QFile f(practice + QStringLiteral("System/Mails/OutBox.nb"));
        if (c.countFile) {
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray(c.countFile));
        } else {
            EXPECT_FALSE(f.exists());
        }
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Trash")), 0);
    PravenaInstalled = false;
    PravenaFolder32.clear();
}

TEST_F(Actions, EmptyingTheDeletedAndSentMessages)
{
    frmMain &w = start();
    const qint64 kept = addMessage({});
    addAttachment(kept, QStringLiteral("garde.txt"));
    Conn.exec(QStringLiteral("INSERT INTO Trash (id, [From], Subject, Box) VALUES (9001, 'x', 'Jeté', '§')"));
    addAttachment(9001, QStringLiteral("jete.txt"));
    Conn.exec(QStringLiteral("INSERT INTO Sent ([From], Subject, [Date]) VALUES ('d@x.org', 'S', '2024-05-06 07:08:09')"));
    choose(w, QStringLiteral("Trash1"));

    scriptedDialogs().answerMessage(vbYes);
    w.DeleteTrash_Click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Trash")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attachments")), 1) << "received mail keeps its attachments";
    EXPECT_EQ(w.lvMessagesModel->rowCount(), 0);

    // The second question's No keeps every sent message.
    scriptedDialogs().answerMessage(vbYes);
    scriptedDialogs().answerMessage(vbNo);
    w.DeleteSent_Click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Sent")), 1);
    EXPECT_TRUE(scriptedDialogs().shown().last().text.startsWith(
        QStringLiteral("ATTENTION, vous n'aurez plus trace de la totalité des messages envoyés ?   \r\n")));
    scriptedDialogs().answerMessage(vbYes);
    scriptedDialogs().answerMessage(vbYes);
    w.DeleteSent_Click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Sent")), 0);
}

TEST_F(Actions, ArchivingMovesTheReadMessagesOfTheFolder)
{
    frmMain &w = start();
    addFolder(w, QStringLiteral("Lab%"));
    addMessage({.subject = QStringLiteral("lu")});
    addMessage({.subject = QStringLiteral("non lu"), .notRead = -1});
    addMessage({.subject = QStringLiteral("autre dossier"), .box = QStringLiteral("Lab%")});
    choose(w, QStringLiteral("Inbox1-§"));

    scriptedDialogs().answerMessage(vbYes);
    w.mnuArchiveLu_Click();
    EXPECT_EQ(scriptedDialogs().shown().last().text,
              QStringLiteral("Êtes-vous sûr de vouloir archiver les messages lus de la Boite de réception  ? "));
    EXPECT_EQ(value(QStringLiteral("SELECT Box FROM Mails WHERE Subject = 'lu'")).toString(), QStringLiteral("Archives"));
    EXPECT_EQ(value(QStringLiteral("SELECT Box FROM Mails WHERE Subject = 'non lu'")).toString(), QStringLiteral("§"));
    EXPECT_EQ(value(QStringLiteral("SELECT Box FROM Mails WHERE Subject = 'autre dossier'")).toString(),
              QStringLiteral("Lab%"));
    EXPECT_EQ(w.lvMessagesModel->rowCount(), 1);

    choose(w, QStringLiteral("Inbox-Archives"));
    scriptedDialogs().answerMessage(vbOK);
    w.mnuArchiverLuGeneral_Click();
    EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("Oups !"));
}

TEST_F(Actions, DeletingTheArchivesMovesThemToTheDeletedItems)
{
    frmMain &w = start();
    const qint64 a = addMessage({.box = QStringLiteral("Archives")});
    const qint64 b = addMessage({.subject = QStringLiteral("B"), .box = QStringLiteral("Archives")});
    addMessage({.subject = QStringLiteral("C")});
    // b's id is taken in the deleted items: b must stay.
    Conn.exec(QStringLiteral("INSERT INTO Trash (id, Subject, Box) VALUES (?, 'ancien', '§')"), {b});
    choose(w, QStringLiteral("Inbox-Archives"));

    scriptedDialogs().answerMessage(vbNo);
    w.mnuArchiveDelete_Click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails")), 3);
    EXPECT_EQ(w.DropHighlightKey, QStringLiteral("Inbox-Archives")) << "listed again after either answer";

    scriptedDialogs().answerMessage(vbYes);
    w.mnuArchiveDelete_Click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Trash WHERE id = ?"), {a}), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE id = ?"), {a}), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE id = ?"), {b}), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE Subject = 'C'")), 1);
    EXPECT_EQ(w.lvMessagesModel->rowCount(), 1);
}

TEST_F(Actions, DroppingOnTheTreeFilesRestoresOrDeletes)
{
    frmMain &w = start();
    addFolder(w, QStringLiteral("Labo"));
    const qint64 id = addMessage({.notRead = -1, .patient = QStringLiteral("DUPONT Jean")});
    addAttachment(id, QStringLiteral("a.txt"));
    int beeps = 0;
    w.Beep = [&beeps] { ++beeps; };
    choose(w, QStringLiteral("Inbox1-§"));

    drop(w, 0, "Inbox-Labo");
    EXPECT_EQ(value(QStringLiteral("SELECT Box FROM Mails WHERE id = ?"), {id}).toString(), QStringLiteral("Labo"));
    EXPECT_EQ(w.lvMessagesModel->rowCount(), 0) << "the inbox is listed again";

    choose(w, QStringLiteral("Inbox-Labo"));
    drop(w, 0, "Sent1");
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(w.DragPicture, 2);

    scriptedDialogs().answerMessage(vbYes);
    drop(w, 0, "Trash1");
    EXPECT_EQ(CurrentTable, QStringLiteral("Trash"));
    EXPECT_EQ(w.CurrentFolderKey, QStringLiteral("Trash1"));
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Trash WHERE id = ?"), {id}), 1);

    // Back to the inbox whole: marks, patient and attachments.
    drop(w, 0, "Inbox1-§");
    EXPECT_EQ(w.DragPicture, 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Trash")), 0);
    const QSqlRecord back = Conn.query(QStringLiteral("SELECT * FROM Mails WHERE id = ?"), {id}).value(0);
    EXPECT_EQ(back.value(QStringLiteral("Box")).toString(), QStringLiteral("§"));
    EXPECT_EQ(back.value(QStringLiteral("NotRead")).toInt(), -1);
    EXPECT_EQ(back.value(QStringLiteral("Patient")).toString(), QStringLiteral("DUPONT Jean"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attachments WHERE email = ?"), {id}), 1);

    // The same message in Mails already: the restore is refused and nothing is lost.
    Conn.exec(QStringLiteral("INSERT INTO Trash SELECT * FROM Mails WHERE id = ?"), {id});
    Conn.exec(QStringLiteral("UPDATE Mails SET id = id + 1000 WHERE id = ?"), {id});
    choose(w, QStringLiteral("Trash1"));
    drop(w, 0, "Inbox1-§");
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Trash WHERE id = ?"), {id}), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails")), 1);
}

TEST_F(Actions, DragPicturesFollowTheNodeAndTheListsTable)
{
    frmMain &w = start();
    addMessage({});
    Conn.exec(QStringLiteral("INSERT INTO OutBox ([From], Subject, [Date], Size) VALUES ('d@x.org', 'S', "
                             "'2024-05-06 07:08:09', 3)"));
    struct Case {
        const char *list;
        const char *over;
        int picture;
        bool inboxOpen;
    } cases[] = {
        {"Inbox1-§", "Sent1", 2, false}, {"Inbox1-§", "Trash1", 1, false}, {"Inbox1-§", "Inbox1-§", 1, true},
        {"Inbox1-§", "main", 1, true},   {"Outbox1", "Inbox1-§", 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.list) + " over " + c.over);
        choose(w, QString::fromUtf8(c.list));
        w.TV1_Node(QStringLiteral("Inbox1-§"))->setExpanded(true);
        w.TV1_DragOver(nodeCentre(w, c.over), 0);
        EXPECT_EQ(w.DragPicture, c.picture);
        EXPECT_EQ(w.DropHighlightKey, QString::fromUtf8(c.over));
        EXPECT_EQ(w.TV1->selectedItems(), QList<QTreeWidgetItem *>{w.TV1_Node(QString::fromUtf8(c.over))});
        EXPECT_EQ(w.CurrentFolderKey, QString::fromUtf8(c.list)) << "passing over a node does not list it";
        EXPECT_EQ(w.TV1_Node(QStringLiteral("Inbox1-§"))->isExpanded(), c.inboxOpen);
        w.TV1_DragOver({}, 1);
        EXPECT_EQ(w.DragPicture, 2);
        EXPECT_TRUE(w.DropHighlightKey.isEmpty());
    }
}

TEST_F(Actions, TheListsOwnDragEndsInADropOnTheTree)
{
    frmMain &w = start();
    addFolder(w, QStringLiteral("Labo"));
    const qint64 id = addMessage({});
    choose(w, QStringLiteral("Inbox1-§"));
    click(w, 0);
    QWidget *list = w.lvMessages->viewport();
    const QPoint inList = w.lvMessages->visualRect(w.lvMessagesModel->index(0, 1)).center();
    const QPoint overNode = w.TV1->viewport()->mapToGlobal(nodeCentre(w, "Inbox-Labo"));
    auto send = [list](QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons) {
        QMouseEvent e(type, list->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &e);
    };
    send(QEvent::MouseMove, list->mapToGlobal(inList), Qt::LeftButton);
    send(QEvent::MouseMove, overNode, Qt::LeftButton);
    EXPECT_EQ(w.DropHighlightKey, QStringLiteral("Inbox-Labo"));
    send(QEvent::MouseButtonRelease, overNode, Qt::NoButton);
    EXPECT_EQ(value(QStringLiteral("SELECT Box FROM Mails WHERE id = ?"), {id}).toString(), QStringLiteral("Labo"));
    EXPECT_FALSE(w.ListDragging);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A right press on a node lists it and opens the folder menu.
    QTest::mousePress(w.TV1->viewport(), Qt::RightButton, {}, nodeCentre(w, "Inbox-Labo"));
    EXPECT_EQ(w.CurrentFolderKey, QStringLiteral("Inbox-Labo"));
    EXPECT_EQ(w.lvMessagesModel->rowCount(), 1);
    EXPECT_TRUE(w.MnuInbox->isVisible());
    w.MnuInbox->hide();
    QTest::mouseClick(w.TV1->viewport(), Qt::LeftButton, {}, nodeCentre(w, "Inbox-Labo"));
    EXPECT_TRUE(w.DropHighlightKey.isEmpty());
}

// ---------------------------------------------------------------------- one message on show
// Whatever the mouse, the keyboard and the timers do, the pane, the list's selection and
// every command agree on one message.

namespace {

QPoint rowCentre(frmMain &w, int row)
{
    return w.lvMessages->visualRect(w.lvMessagesModel->index(row, 1)).center();
}

qint64 shownId(frmMain &w)
{
    return w.ShownItemIndex < 0 ? 0 : w.lvMessagesModel->idAt(w.ShownItemIndex);
}

// The message the list paints as chosen: its one selected row (0 when none or several).
qint64 selectedId(frmMain &w)
{
    const QModelIndexList rows = w.lvMessages->selectionModel()->selectedRows();
    return rows.size() == 1 ? w.lvMessagesModel->idAt(rows.first().row()) : 0;
}

// The folder the tree paints as chosen: the key of its one selected node ("" none or several).
QString selectedFolder(frmMain &w)
{
    const QList<QTreeWidgetItem *> nodes = w.TV1->selectedItems();
    return nodes.size() == 1 ? nodes.first()->data(0, Qt::UserRole).toString() : QString();
}

// Gives `action` to the window while the next display runs, as input that arrives then: the
// display hides the text view first, and the action is queued at that moment. No events run
// inside a display, so it runs once the display has ended; ran() says it did, after it.
class DuringNextDisplay final : public QObject {
public:
    DuringNextDisplay(frmMain &w, std::function<void()> action) : w_(w), action_(std::move(action))
    {
        w.HtmlMailText->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Hide && action_) {
            w_.HtmlMailText->removeEventFilter(this);
            QTimer::singleShot(0, &w_, [this] {
                ran_ = !(w_.HtmlMailText->isHidden() && w_.HtmlMail->isHidden());
                std::exchange(action_, nullptr)();
            });
        }
        return false;
    }
    // The window's loop runs the action, once the display is over.
    bool ran()
    {
        QCoreApplication::processEvents();
        return ran_;
    }

private:
    frmMain &w_;
    std::function<void()> action_;
    bool ran_ = false;
};

} // namespace

TEST_F(Actions, ADragCarriesThePressedMessageAndNothingElseMoves)
{
    frmMain &w = start();
    addFolder(w, QStringLiteral("Labo"));
    const qint64 a = addMessage({.date = QStringLiteral("2024/03/01 10:00:00"), .subject = QStringLiteral("A")});
    const qint64 b = addMessage({.date = QStringLiteral("2024/03/02 10:00:00"), .subject = QStringLiteral("B")});
    const qint64 c = addMessage({.date = QStringLiteral("2024/03/03 10:00:00"), .subject = QStringLiteral("C")});
    // Listed as at start, before any folder is chosen.
    w.ShowMail(QStringLiteral("Inbox1-"));
    ASSERT_TRUE(w.CurrentFolderKey.isEmpty());
    ASSERT_EQ(shownId(w), c);

    QWidget *list = w.lvMessages->viewport();
    QTest::mousePress(list, Qt::LeftButton, {}, rowCentre(w, 0));
    ASSERT_EQ(shownId(w), a) << "the press chooses and shows the row";
    // Down over the other rows: nothing is chosen or shown on the way.
    for (int row : {1, 2, 1}) {
        SCOPED_TRACE(row);
        QTest::mouseMove(list, rowCentre(w, row));
        EXPECT_TRUE(w.ListDragging);
        EXPECT_EQ(shownId(w), a);
        EXPECT_EQ(selectedId(w), a);
        EXPECT_EQ(w.ClickedItemIndex, w.lvMessagesModel->rowOfId(a));
    }
    const QPoint overNode = list->mapFromGlobal(w.TV1->viewport()->mapToGlobal(nodeCentre(w, "Inbox-Labo")));
    QTest::mouseMove(list, overNode);
    EXPECT_EQ(w.DropHighlightKey, QStringLiteral("Inbox-Labo"));
    EXPECT_EQ(w.DragPicture, 1);
    QTest::mouseRelease(list, Qt::LeftButton, {}, overNode);

    EXPECT_FALSE(w.ListDragging);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(value(QStringLiteral("SELECT Box FROM Mails WHERE id = ?"), {a}).toString(), QStringLiteral("Labo"));
    for (qint64 stays : {b, c})
        EXPECT_EQ(value(QStringLiteral("SELECT Box FROM Mails WHERE id = ?"), {stays}).toString(), QStringLiteral("§"));
    EXPECT_EQ(w.lvMessagesModel->rowCount(), 2) << "the inbox is listed again without it";

    // Onto the deleted items: the question is about the dragged message, and it goes.
    QTest::mousePress(list, Qt::LeftButton, {}, rowCentre(w, 0));
    ASSERT_EQ(shownId(w), b);
    QTest::mouseMove(list, rowCentre(w, 1));
    // Passing over the deleted items closes the inbox: the pointer follows the node.
    const auto overTrash = [&] { return list->mapFromGlobal(w.TV1->viewport()->mapToGlobal(nodeCentre(w, "Trash1"))); };
    QTest::mouseMove(list, overTrash());
    QTest::mouseMove(list, overTrash());
    EXPECT_EQ(w.DropHighlightKey, QStringLiteral("Trash1"));
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("effacer ce message"));
    QTest::mouseRelease(list, Qt::LeftButton, {}, overTrash());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Trash WHERE id = ?"), {b}), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE id = ?"), {c}), 1);
}

TEST_F(Actions, AFolderClickOrARefreshDuringADisplayWaitsForIt)
{
    frmMain &w = start();
    OwnAddresses = QStringLiteral("§moi@cabinet.fr§");
    addFolder(w, QStringLiteral("Labo"));
    const qint64 a = addMessage({.from = QStringLiteral("a@labo.fr"), .date = QStringLiteral("2024/03/01 10:00:00"),
                                 .subject = QStringLiteral("A"), .message = QStringLiteral("Texte de A")});
    const qint64 b = addMessage({.from = QStringLiteral("b@labo.fr"), .date = QStringLiteral("2024/03/02 10:00:00"),
                                 .subject = QStringLiteral("B"), .message = QStringLiteral("Texte de B")});
    const qint64 d = addMessage({.from = QStringLiteral("d@autre.fr"), .subject = QStringLiteral("D"),
                                 .message = QStringLiteral("Texte de D"), .box = QStringLiteral("Labo")});
    choose(w, QStringLiteral("Inbox1-§"));
    ASSERT_EQ(shownId(w), b);

    // The user clicks the folder while A is being shown: it comes after it.
    DuringNextDisplay folderClick(w, [&] {
        QTest::mouseClick(w.TV1->viewport(), Qt::LeftButton, {}, nodeCentre(w, "Inbox-Labo"));
    });
    QTest::mouseClick(w.lvMessages->viewport(), Qt::LeftButton, {}, rowCentre(w, 0));
    ASSERT_TRUE(folderClick.ran());

    EXPECT_EQ(w.CurrentFolderKey, QStringLiteral("Inbox-Labo"));
    EXPECT_EQ(shownId(w), d);
    EXPECT_EQ(selectedId(w), d);
    EXPECT_EQ(w.CurrentMessageId, QString::number(d));
    EXPECT_TRUE(w.HtmlMailText->Text().contains(QStringLiteral("Texte de D")));
    w.cmdReplyMessage_Click();
    EXPECT_EQ(started(), QStringList{QStringLiteral("d@autre.fr§§§Re: D§#")});
    EXPECT_TRUE(handOverText().contains(QStringLiteral("Texte de D"))) << handOverText().toStdString();
    EXPECT_FALSE(handOverText().contains(QStringLiteral("Texte de A")));
    scriptedDialogs().answerMessage(vbYes);
    w.cmdDelselMessage_Click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Trash WHERE id = ?"), {d}), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE id IN (?, ?)"), {a, b}), 2);

    // A receive ends while B is being shown, with a new message in the inbox: the refresh
    // comes after the display and keeps B on show.
    choose(w, QStringLiteral("Inbox1-§"));
    click(w, 0);
    ASSERT_EQ(shownId(w), a);
    qint64 fresh = 0;
    DuringNextDisplay refresh(w, [&] {
        fresh = addMessage({.from = QStringLiteral("n@labo.fr"), .date = QStringLiteral("2024/03/09 10:00:00"),
                            .subject = QStringLiteral("N")});
        w.Mime_ReceivedSuccesful();
    });
    QTest::mouseClick(w.lvMessages->viewport(), Qt::LeftButton, {}, rowCentre(w, 1));
    ASSERT_TRUE(refresh.ran());
    EXPECT_EQ(w.lvMessagesModel->rowOfId(fresh), 2) << "the refresh listed the new message";
    EXPECT_EQ(shownId(w), b);
    EXPECT_EQ(selectedId(w), b);
    EXPECT_TRUE(w.HtmlMailText->Text().contains(QStringLiteral("Texte de B")));
    w.cmdReplyMessage_Click();
    EXPECT_EQ(started(), QStringList{QStringLiteral("b@labo.fr§§§Re: B§#")});
    EXPECT_TRUE(handOverText().contains(QStringLiteral("Texte de B")));
    scriptedDialogs().answerMessage(vbYes);
    QTest::keyClick(w.lvMessages, Qt::Key_Delete);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Trash WHERE id = ?"), {b}), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE id IN (?, ?)"), {a, fresh}), 2);
}

// Input that changes the list while a message is being shown: it waits for the display,
// which, and every command after it, keeps to the message chosen.
TEST_F(Actions, InputThatChangesTheListWaitsForTheDisplay)
{
    frmMain &w = start();
    OwnAddresses = QStringLiteral("§moi@cabinet.fr§");
    // A laboratory result for DUPONT Jean between two other messages, by date and by subject.
    const QString result = QStringLiteral("12345\r\nDUPONT\r\nJean\r\n1 rue X\r\n\r\n75000 PARIS\r\n01/01/1950\r\n\r\n\r\n"
                                          "12/03/2008\r\n\r\nDr MARTIN\r\nGLYCEMIE 1,02 g/l");
    const qint64 mu = addMessage({.from = QStringLiteral("mu@labo.fr"), .date = QStringLiteral("2024/03/01 10:00:00"),
                                  .subject = QStringLiteral("Mu"), .message = QStringLiteral("Texte de Mu")});
    const qint64 alpha = addMessage({.from = QStringLiteral("alpha@labo.fr"), .date = QStringLiteral("2024/03/02 10:00:00"),
                                     .subject = QStringLiteral("Alpha"), .message = result});
    const qint64 zeta = addMessage({.from = QStringLiteral("zeta@labo.fr"), .date = QStringLiteral("2024/03/03 10:00:00"),
                                    .subject = QStringLiteral("Zeta"), .message = QStringLiteral("Texte de Zeta")});
    const QMap<qint64, QString> subjects{{mu, QStringLiteral("Mu")}, {alpha, QStringLiteral("Alpha")},
                                         {zeta, QStringLiteral("Zeta")}};
    const QMap<qint64, QString> texts{{mu, QStringLiteral("Texte de Mu")}, {alpha, QStringLiteral("GLYCEMIE")},
                                      {zeta, QStringLiteral("Texte de Zeta")}};

    struct Road {
        const char *name;
        std::function<void()> input;
        qint64 shown; // the message on show once the input has been handled
    } roads[] = {
        {"a click on the subject header",
         [&] {
             QHeaderView *header = w.lvMessages->horizontalHeader();
             const QPoint at(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2);
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
         },
         alpha},
        {"the down key in the list", [&] { QTest::keyClick(w.lvMessages, Qt::Key_Down); }, 0},
        {"a click on the date header, then one on another row",
         [&] {
             QHeaderView *header = w.lvMessages->horizontalHeader();
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                               QPoint(header->sectionViewportPosition(2) + 4, header->height() / 2));
             QTest::mouseClick(w.lvMessages->viewport(), Qt::LeftButton, {},
                               rowCentre(w, w.lvMessagesModel->rowOfId(mu)));
         },
         mu},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        Conn.exec(QStringLiteral("UPDATE Mails SET Patient = '' "));
        Conn.exec(QStringLiteral("DELETE FROM Trash"));
        choose(w, QStringLiteral("Inbox1-§"));
        click(w, w.lvMessagesModel->rowOfId(mu));
        const int alphaRow = w.lvMessagesModel->rowOfId(alpha);
        // The row after Alpha's in the list as it stands when the key is pressed.
        const qint64 below = w.lvMessagesModel->idAt(alphaRow + 1 < w.lvMessagesModel->rowCount() ? alphaRow + 1 : alphaRow);
        const qint64 expected = road.shown ? road.shown : below;
        DuringNextDisplay input(w, road.input);
        QTest::mouseClick(w.lvMessages->viewport(), Qt::LeftButton, {}, rowCentre(w, alphaRow));
        ASSERT_TRUE(input.ran());

        EXPECT_EQ(shownId(w), expected);
        EXPECT_EQ(selectedId(w), expected);
        EXPECT_EQ(w.CurrentMessageId, QString::number(expected));
        EXPECT_TRUE(w.HtmlMailText->Text().contains(texts[expected])) << w.HtmlMailText->Text().toStdString();
        // The patient prefix is on Alpha's row and on no other.
        for (const auto &[id, subject] : subjects.asKeyValueRange()) {
            const QString listed = w.lvMessagesModel->index(w.lvMessagesModel->rowOfId(id), 1).data().toString();
            EXPECT_EQ(listed.startsWith(QLatin1String("-=> DUPONT Jean")), id == alpha) << listed.toStdString();
        }
        w.cmdReplyMessage_Click();
        const QStringList replies = started();
        ASSERT_EQ(replies.size(), 1);
        EXPECT_TRUE(replies[0].contains(QStringLiteral("Re: ") + subjects[expected])) << replies[0].toStdString();
        for (const auto &[id, text] : texts.asKeyValueRange())
            EXPECT_EQ(handOverText().contains(text), id == expected) << text.toStdString();
        scriptedDialogs().answerMessage(vbYes);
        w.cmdDelselMessage_Click();
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Trash")), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Trash WHERE id = ?"), {expected}), 1);
        // Back where it was for the next road.
        MailMoves::MoveRow(Conn, QStringLiteral("Trash"), QStringLiteral("Mails"), expected);
    }
}

// A folder chosen while the display of another folder's message runs is listed after it,
// whole: its table, caption and buttons, never the two folders mixed.
TEST_F(Actions, AFolderChosenDuringAFoldersDisplayIsListedWhole)
{
    frmMain &w = start();
    addFolder(w, QStringLiteral("Labo"));
    addMessage({.subject = QStringLiteral("Au labo"), .box = QStringLiteral("Labo")});
    Conn.exec(QStringLiteral("INSERT INTO OutBox ([From], Subject, Message, [Date]) VALUES ('d@x.fr', 'En attente', "
                             "'corps en attente', '2024-01-01 00:00:00')"));
    struct Road {
        const char *name;
        Qt::MouseButton button;
    } roads[] = {{"a left click on the node", Qt::LeftButton}, {"a right press on the node", Qt::RightButton}};
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        choose(w, QStringLiteral("Inbox1-§"));
        DuringNextDisplay outbox(w, [&] {
            if (road.button == Qt::LeftButton)
                QTest::mouseClick(w.TV1->viewport(), Qt::LeftButton, {}, nodeCentre(w, "Outbox1"));
            else
                QTest::mousePress(w.TV1->viewport(), Qt::RightButton, {}, nodeCentre(w, "Outbox1"));
        });
        QTest::mouseClick(w.TV1->viewport(), Qt::LeftButton, {}, nodeCentre(w, "Inbox-Labo"));
        ASSERT_TRUE(outbox.ran());
        w.MnuInbox->hide();

        EXPECT_EQ(w.CurrentFolderKey, QStringLiteral("Outbox1"));
        EXPECT_EQ(CurrentTable, QStringLiteral("Outbox"));
        EXPECT_EQ(w.lvMessagesModel->caption(0), QStringLiteral("A"));
        EXPECT_FALSE(w.cmdSave->isVisibleTo(&w)) << "the inbox's save button";
        EXPECT_FALSE(w.Fonte->isVisibleTo(&w));
        ASSERT_EQ(w.lvMessagesModel->rowCount(), 1);
        EXPECT_EQ(w.lvMessagesModel->index(0, 1).data().toString(), QStringLiteral("En attente"));
        EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("corps en attente"));
        EXPECT_EQ(selectedFolder(w), QStringLiteral("Outbox1"));
    }
}

// A large page shows its beginning while the whole is built off the window's thread: input
// given meanwhile reaches the window, and input that changes the list waits for the display.
TEST_F(Actions, TheWindowAnswersWhileALargeMessageIsBuilt)
{
    frmMain &w = start();
    OwnAddresses = QStringLiteral("§moi@cabinet.fr§");
    QString body;
    for (int i = 0; body.size() <= zelto::LargePageChars; ++i)
        body += QStringLiteral("<p>Ligne %1 : glycémie 1,02 g/l</p>\r\n").arg(i);
    const QString end = QStringLiteral("Fin : œdème, Łukasz, 25 €, 🎉");
    const qint64 mu = addMessage({.from = QStringLiteral("mu@labo.fr"), .date = QStringLiteral("2024/03/01 10:00:00"),
                                  .subject = QStringLiteral("Mu"), .message = QStringLiteral("Texte de Mu")});
    const qint64 big = addMessage({.from = QStringLiteral("grand@labo.fr"), .date = QStringLiteral("2024/03/02 10:00:00"),
                                   .subject = QStringLiteral("Résultats"), .message = QStringLiteral("Page"),
                                   .html = QStringLiteral("<html><body><p>Début ≥ 5 µg/l</p>") + body +
                                           QStringLiteral("<p>Fin : œdème, Łukasz, 25 €, &#127881;</p></body></html>")});
    choose(w, QStringLiteral("Inbox1-§"));
    // The folder shows its newest message, the large one: its display ends once it is whole.
    displayEnded(w);
    click(w, w.lvMessagesModel->rowOfId(mu));
    ASSERT_EQ(shownId(w), mu);
    ASSERT_EQ(w.lvMessagesModel->rowOfId(big), 1) << "listed by date";

    // The worker waits, before it builds, until the window has taken a click on the subject
    // header: a window that waited for the worker would never take it.
    std::atomic<bool> first = true;
    bool waited = false;
    bool previewShown = false;
    bool answered = false;
    QSemaphore taken;
    zelto::SetPageBuildHook([&] {
        if (!first.exchange(false))
            return;
        QMetaObject::invokeMethod(
            &w,
            [&] {
                const QString shown = w.HtmlMailText->Text();
                previewShown = w.HtmlMailText->isVisible() && shown.startsWith(QStringLiteral("Début ≥ 5 µg/l")) &&
                               !shown.contains(end);
                QHeaderView *header = w.lvMessages->horizontalHeader();
                QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                                  QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2,
                                         header->height() / 2));
                answered = true;
                taken.release();
            },
            Qt::QueuedConnection);
        waited = taken.tryAcquire(1, 120000);
    });
    QTest::mouseClick(w.lvMessages->viewport(), Qt::LeftButton, {}, rowCentre(w, 1));
    // The display ends once its row is read and its page whole, from the window's loop.
    displayEnded(w);
    zelto::SetPageBuildHook({});
    ASSERT_TRUE(answered);
    EXPECT_TRUE(waited);
    EXPECT_TRUE(previewShown) << "the beginning is on show while the whole is built";

    // The header click came after the display: by subject, descending, the large message is first.
    EXPECT_EQ(w.lvMessagesModel->rowOfId(big), 0);
    EXPECT_EQ(shownId(w), big);
    EXPECT_EQ(selectedId(w), big);
    EXPECT_EQ(w.CurrentMessageId, QString::number(big));
    EXPECT_TRUE(w.HtmlMailText->Text().endsWith(end)) << w.HtmlMailText->Text().right(40).toStdString();
    w.cmdReplyMessage_Click();
    const QStringList replies = started();
    ASSERT_EQ(replies.size(), 1);
    EXPECT_TRUE(replies[0].startsWith(QStringLiteral("grand@labo.fr§§§Re: Résultats"))) << replies[0].toStdString();
    EXPECT_TRUE(handOverText().contains(QStringLiteral("Ligne 0 : glyc"))) << handOverText().left(200).toStdString();
}

TEST_F(Actions, ARefreshLeavesTheMessageBeingReadAsItIs)
{
    frmMain &w = start();
    const qint64 a = addMessage({.date = QStringLiteral("2024/03/01 10:00:00"), .subject = QStringLiteral("A")});
    addAttachment(a, QStringLiteral("resultat.txt"));
    const qint64 b = addMessage({.date = QStringLiteral("2024/03/02 10:00:00"), .subject = QStringLiteral("B")});
    choose(w, QStringLiteral("Inbox1-§"));
    click(w, 0);
    ASSERT_EQ(shownId(w), a);
    CheckReadOn = true;
    w.Timer1.start();
    // Anything the display would redo shows: the view's text is replaced by a marker.
    w.HtmlMailText->setText(QStringLiteral("lu jusqu'ici"));

    addMessage({.date = QStringLiteral("2024/02/01 10:00:00"), .subject = QStringLiteral("plus ancien")});
    w.Mime_ReceivedSuccesful();
    EXPECT_EQ(w.lvMessagesModel->rowCount(), 3);
    EXPECT_EQ(shownId(w), a);
    EXPECT_EQ(selectedId(w), a);
    EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("lu jusqu'ici")) << "not shown anew";
    EXPECT_EQ(w.lvAttachments->topLevelItemCount(), 1);
    EXPECT_TRUE(w.Timer1.isActive()) << "its read-mark countdown goes on";
    CheckReadOn = false;

    // Gone from the folder meanwhile: the refresh shows the folder's newest message.
    Conn.exec(QStringLiteral("UPDATE Mails SET Box = 'Archives' WHERE id = ?"), {a});
    w.Mime_ReceivedSuccesful();
    EXPECT_EQ(shownId(w), b);
    EXPECT_EQ(selectedId(w), b);
    EXPECT_EQ(w.lvAttachments->topLevelItemCount(), 0);
}

TEST_F(Actions, TheMenusShortcutsWorkFromTheWindow)
{
    frmMain &w = start();
    addMessage({.message = QStringLiteral("Glycémie normale")});
    choose(w, QStringLiteral("Inbox1-§"));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.lvMessages->setFocus();
    QApplication::clipboard()->clear();

    QTest::keyClick(w.lvMessages, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(w.HtmlMailText->textCursor().selectedText().contains(QStringLiteral("Glycémie normale")));
    w.lvMessages->setFocus();
    QTest::keyClick(w.lvMessages, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("Glycémie normale")))
        << QApplication::clipboard()->text().toStdString();
}

// Two messages waiting in the outbox, the first to a@x.org.
static void queueTwoMessages()
{
    OwnAddresses = QStringLiteral("§moi@cabinet.fr§");
    for (const char *to : {"a@x.org", "Łukasz <l@y.org>"})
        Conn.exec(QStringLiteral("INSERT INTO Outbox ([To], [From], Subject, Message, [Date], Size) VALUES "
                                 "(?, ?, '≥ 5 µg/l 🎉', 'Corps', '2024-05-07 07:08:09', 3)"),
                  {QString::fromUtf8(to), QString::fromUtf8(to)});
}

TEST_F(Actions, TheOutboxListFollowsTheTableAfterPosting)
{
    frmMain &w = start();
    queueTwoMessages();
    choose(w, QStringLiteral("Outbox1"));
    ASSERT_EQ(w.lvMessagesModel->rowCount(), 2);

    w.Image1_Click();
    EXPECT_EQ(started(), QStringList{QStringLiteral("SENDALL")});
    // The composer sends one message, then closes: the window is active again.
    Conn.exec(QStringLiteral("DELETE FROM Outbox WHERE [To] = 'a@x.org'"));
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&w, &activate);
    ASSERT_EQ(w.lvMessagesModel->rowCount(), 1);
    EXPECT_EQ(w.lvMessagesModel->index(0, 0).data().toString(), QStringLiteral("Łukasz <l@y.org>"));

    // Everything sent: the list is empty.
    Conn.exec(QStringLiteral("DELETE FROM Outbox"));
    QCoreApplication::sendEvent(&w, &activate);
    EXPECT_EQ(w.lvMessagesModel->rowCount(), 0);
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

// The composer ends without this window being activated again (no window manager): the
// outbox list follows the table all the same.
TEST_F(Actions, TheOutboxListFollowsTheTableWhenTheComposerEnds)
{
    // The composer stands in as a program that has sent the outbox when it ends.
    class EndingComposer final : public zelto::process::Launcher {
    public:
        bool start(const QString &, const QStringList &, bool) override { return false; }
        bool startDetached(const QString &, const QStringList &args, qint64 *pid) override
        {
            starts << args.join(QLatin1Char(' '));
            Conn.exec(QStringLiteral("DELETE FROM Outbox WHERE [To] = 'a@x.org'"));
            return QProcess::startDetached(QStringLiteral("/bin/true"), {}, QString(), pid);
        }
        QStringList starts;
    } composer;
    frmMain &w = start();
    zelto::process::setLauncher(&composer);
    const auto back = qScopeGuard([this] { zelto::process::setLauncher(&launcher); });
    queueTwoMessages();
    choose(w, QStringLiteral("Outbox1"));
    ASSERT_EQ(w.lvMessagesModel->rowCount(), 2);

    w.Image1_Click();
    EXPECT_EQ(composer.starts, QStringList{QStringLiteral("SENDALL")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.lvMessagesModel->rowCount() == 1; }, 30000));
    EXPECT_EQ(w.lvMessagesModel->index(0, 0).data().toString(), QStringLiteral("Łukasz <l@y.org>"));
    EXPECT_EQ(selectedId(w), w.lvMessagesModel->idAt(0));

    // A new message written and queued, then the composer closed.
    Conn.exec(QStringLiteral("INSERT INTO Outbox ([To], [From], Subject, Message, [Date], Size) VALUES "
                             "('c@z.org', 'c@z.org', 'Nouveau', 'Corps', '2024-05-08 07:08:09', 3)"));
    w.lblQuery_Click();
    EXPECT_EQ(composer.starts.last(), QStringLiteral("NEW"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.lvMessagesModel->rowCount() == 2; }, 30000));
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

using zelto::testing::BaseHolder;

// With data.mdb held by another program, nothing of the window waits for it: activation,
// a receive's refresh, a read mark and a delete come back at once; what they could not do
// is said once and done, in its order, when the base is free.
TEST_F(Actions, AHeldBaseNeverFreezesTheWindowAndNothingIsLost)
{
    // SQLite's waits on the window's thread, counted whatever the machine's speed: a window
    // that waited for the base slept there five seconds a statement.
    zelto::testing::SqliteSleeps sleeps;
    frmMain &w = start();
    const qint64 older = addMessage({.date = QStringLiteral("2024/03/01 10:00:00"), .subject = QStringLiteral("Ancien"),
                                     .notRead = -1});
    const qint64 shown = addMessage({.date = QStringLiteral("2024/03/02 10:00:00"),
                                     .subject = QStringLiteral("Résultat ≥ 5 µg/l, œdème 🎉"), .notRead = -1});
    choose(w, QStringLiteral("Inbox1-§"));
    ASSERT_EQ(shownId(w), shown);

    // The window's own timer, and the longest its loop went without running it.
    QTimer ticker;
    QElapsedTimer since;
    qint64 longest = 0;
    int ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, &w, [&] {
        longest = std::max(longest, since.restart());
        ++ticks;
    });
    BaseHolder other(dataDir + QStringLiteral("data.mdb"));
    ASSERT_TRUE(other.held());
    sleeps.reset();
    since.start();
    ticker.start(10);

    CheckReadOn = true;
    w.Timer1_Timer(); // the read mark
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("effacer ce message"));
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("utilisée par un autre programme"));
    w.cmdDelselMessage_Click();
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&w, &activate);
    w.Mime_ReceivedSuccesful(); // the refresh after a receive
    EXPECT_TRUE(w.WaitingForBase());
    // Told once, while the base is still held.
    ASSERT_TRUE(QTest::qWaitFor([] { return scriptedDialogs().allAnswered(); }, 30000));
    QTest::qWait(300);
    ticker.stop();
    CheckReadOn = false;
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(sleeps.ms(), 0) << sleeps.sleeps() << " waits of SQLite for the held base";
    // The base stays held until released below: a window that waited for it some other way
    // would wait until then. The four steps take 4.4 s at most on a machine loaded at 50.
    EXPECT_LT(longest, 30000) << "the window waited for the held base";
    EXPECT_TRUE(w.WaitingForBase());

    other.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.WaitingForBase(); }, 30000));
    EXPECT_EQ(value(QStringLiteral("SELECT NotRead FROM Trash WHERE id = ?"), {shown}).toInt(), 0)
        << "marked read, then deleted";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE id = ?"), {older}), 1);
    ASSERT_EQ(w.lvMessagesModel->rowCount(), 1);
    EXPECT_EQ(w.lvMessagesModel->idAt(0), older);
    EXPECT_EQ(shownId(w), older);
    EXPECT_EQ(selectedId(w), older);
    EXPECT_TRUE(w.TV1_Node(QStringLiteral("Inbox1-§"))->font(0).bold()) << "the older message is still unread";
    int told = 0;
    for (const auto &box : scriptedDialogs().shown())
        told += box.text == frmMain::BaseHeldText;
    EXPECT_EQ(told, 1);
}

// A delete the user confirmed while data.mdb is held by another program waits for the base:
// every way out says so first. "Annuler" stays, and the delete is done when the base is
// free; "Non" quits at once without it (the question said it would not be done); "Oui" keeps
// the window answering, the delete is done once the base is free, and the program then ends
// by itself.
TEST_F(Actions, QuittingWhileAConfirmedDeleteWaitsForTheBaseAsksFirst)
{
    using zelto::dialogs::vbCancel;
    const struct {
        const char *road;
        std::function<void(frmMain &)> leave;
        int answer;
    } cases[] = {
        {"Fichier → Quitter", [](frmMain &w) { w.m_Exit->trigger(); }, vbCancel},
        {"the tray's Quitter", [](frmMain &w) { w.mnuQuitter->trigger(); }, vbCancel},
        {"Quitter ! of the ribbon", [](frmMain &w) { w.OptionTool[3]->click(); }, vbCancel},
        {"the band's close button", [](frmMain &w) { w.ReyCommand1_Click(); }, vbCancel},
        {"the title bar's ✕", [](frmMain &w) { zelto::testing::closeFromTitleBar(&w); }, vbCancel},
        {"Fichier → Quitter, without it", [](frmMain &w) { w.m_Exit->trigger(); }, vbNo},
        {"the band's close button, waiting", [](frmMain &w) { w.ReyCommand1_Click(); }, vbYes},
    };
    bool first = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.road);
        if (!std::exchange(first, false))
            SetUp();
        frmMain &w = start();
        const qint64 id = addMessage({.subject = QStringLiteral("Résultat ≥ 5 µg/l, œdème 🎉")});
        choose(w, QStringLiteral("Inbox1-§"));
        ASSERT_EQ(shownId(w), id);
        {
            BaseHolder other(dataDir + QStringLiteral("data.mdb"));
            ASSERT_TRUE(other.held());
            ASSERT_NO_FATAL_FAILURE(deleteWhileHeld(w));

            scriptedDialogs().answerMessage(c.answer, QStringLiteral("Attendre qu'elle soit libérée"));
            c.leave(w);
            EXPECT_TRUE(scriptedDialogs().allAnswered());
            const zelto::testing::ShownBox &asked = scriptedDialogs().shown().last();
            EXPECT_EQ(asked.text, frmMain::QuitWhileHeldText.arg(QStringLiteral("1 suppression de message")));
            EXPECT_EQ(asked.icon(), zelto::dialogs::vbExclamation);
            if (c.answer == vbNo) {
                EXPECT_EQ(ended, std::vector<int>{0});
                EXPECT_FALSE(frmMain::isLoaded());
                other.release();
                zelto::db::Database db(dataDir + QStringLiteral("data.mdb"));
                EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE id = ?"), {id}).toInt(), 1);
                TearDown();
                ended.clear();
                continue;
            }
            EXPECT_TRUE(ended.empty());
            ASSERT_TRUE(frmMain::isLoaded());
            EXPECT_TRUE(w.isVisible()) << "the question and the wait are the window's";
            EXPECT_EQ(w.QuitsWhenBaseFree(), c.answer == vbYes);
            // The window answers while it waits.
            bool ticked = false;
            QTimer::singleShot(10, &w, [&] { ticked = true; });
            EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 10000));
            EXPECT_TRUE(ended.empty());
        }
        // The window may be gone once its work is done: asked first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frmMain::isLoaded() || !w.WaitingForBase(); }, 30000));
        if (c.answer == vbYes) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.empty(); }, 30000));
            EXPECT_EQ(ended, std::vector<int>{0});
            EXPECT_FALSE(frmMain::isLoaded());
            zelto::db::Database db(dataDir + QStringLiteral("data.mdb"));
            EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Trash WHERE id = ?"), {id}).toInt(), 1);
        } else {
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Trash WHERE id = ?"), {id}), 1);
            EXPECT_TRUE(ended.empty());
            EXPECT_TRUE(frmMain::isLoaded());
        }
        TearDown();
        ended.clear();
    }
}

// The desktop's session ends while a confirmed delete waits for the held base. The delete
// is written down as soon as it is kept. A session that lets the program ask gets the quit's
// question (waiting or staying cancels its end; "Non" crosses the delete out); one that does
// not ends the program without it, and the next start names it and, told "Oui", does it.
TEST_F(Actions, ASessionEndWithWorkWaitingForTheBaseAsksOrIsToldAtTheNextStart)
{
    class Session final : public frmMain::SessionEnd {
    public:
        explicit Session(bool mayAsk) : mayAsk_(mayAsk) {}
        bool mayAsk() override { return mayAsk_; }
        void cancel() override { cancelled = true; }
        bool cancelled = false;

    private:
        bool mayAsk_;
    };
    const QString waiting = QStringLiteral("1 suppression de message");
    const struct {
        const char *what;
        bool mayAsk;
        int answer; // 0: no question
        bool cancelled;
        int atNextStart; // the answer to the next start's offer; -1: no offer
    } cases[] = {
        {"asks, the user waits", true, vbYes, true, -1},
        {"asks, the user stays", true, zelto::dialogs::vbCancel, true, -1},
        {"asks, the user lets it go", true, vbNo, false, -1},
        {"may not ask, done at the next start", false, 0, false, vbYes},
        {"may not ask, declined at the next start", false, 0, false, vbNo},
        // The box closed with no answer (its program's end): the question waits for the next start.
        {"may not ask, not answered at the next start", false, 0, false, zelto::dialogs::NoAnswer},
    };
    bool first = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!std::exchange(first, false))
            SetUp();
        frmMain &w = start();
        const qint64 id = addMessage({.subject = QStringLiteral("Résultat ≥ 5 µg/l")});
        choose(w, QStringLiteral("Inbox1-§"));
        BaseHolder other(dataDir + QStringLiteral("data.mdb"));
        ASSERT_TRUE(other.held());
        ASSERT_NO_FATAL_FAILURE(deleteWhileHeld(w));
        EXPECT_EQ(setting("Quit", "NotDone"), waiting);

        if (c.answer)
            scriptedDialogs().answerMessage(c.answer, QStringLiteral("Attendre qu'elle soit libérée"));
        Session session(c.mayAsk);
        w.sessionEnding(session);
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        EXPECT_EQ(session.cancelled, c.cancelled);
        EXPECT_EQ(setting("Quit", "NotDone"), c.answer == vbNo ? QStringLiteral("<none>") : waiting);
        if (!session.cancelled) {
            // The session's end unloads the window, the work with it.
            Forms::Unload(QStringLiteral("frmMain"));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            other.release();
            // The next start offers what was not done, once.
            MainWindowActivated = false;
            SplashDone = false;
            if (c.atNextStart >= 0)
                scriptedDialogs().answerMessage(c.atNextStart, QStringLiteral("ZeltoMail a été fermé alors que"));
            start();
            EXPECT_TRUE(scriptedDialogs().allAnswered());
            if (c.atNextStart >= 0) {
                const zelto::testing::ShownBox &offered = scriptedDialogs().shown().last();
                EXPECT_EQ(offered.text, frmMain::NotDoneAtLastEndText.arg(waiting));
                EXPECT_EQ(offered.buttons(), zelto::dialogs::vbYesNo);
            }
            const bool answered = c.atNextStart != zelto::dialogs::NoAnswer;
            EXPECT_EQ(setting("Quit", "NotDone"), answered ? QStringLiteral("<none>") : waiting);
            EXPECT_EQ(setting("Quit", "NotDoneWork") == QStringLiteral("<none>"), answered);
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE id = ?"), {id}),
                      c.atNextStart == vbYes ? 0 : 1);
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Trash WHERE id = ?"), {id}),
                      c.atNextStart == vbYes ? 1 : 0);
        } else {
            other.release();
            // Waiting, the program ends by itself once the delete is done; staying, it goes on.
            if (c.answer == vbYes)
                ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.empty(); }, 30000));
            else
                ASSERT_TRUE(QTest::qWaitFor([&] { return !w.WaitingForBase(); }, 30000));
            EXPECT_EQ(setting("Quit", "NotDone"), QStringLiteral("<none>")) << "done, crossed out";
        }
        TearDown();
        ended.clear();
    }
}

// Every confirmed command kept for a held base is written down as it is kept, in its order,
// and read back whole by the next start, which does each when told "Oui"; folder names
// beyond Windows-1252 survive the record.
TEST_F(Actions, EveryConfirmedCommandKeptIsWrittenDownAndDoneAtTheNextStart)
{
    frmMain &w = start();
    const QString folder = QStringLiteral("Łukasz ≥ 5 µg/l 🎉");
    addFolder(w, folder);
    const qint64 unread = addMessage({.subject = QStringLiteral("Non lu"), .notRead = -1});
    const qint64 moved = addMessage({.subject = QStringLiteral("À classer")});
    const qint64 read = addMessage({.subject = QStringLiteral("Lu")});
    choose(w, QStringLiteral("Inbox1-§"));
    BaseHolder other(dataDir + QStringLiteral("data.mdb"));
    ASSERT_TRUE(other.held());
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("utilisée par un autre programme"));
    w.RunConfirmed({QStringLiteral("mark"), QString::number(unread), QStringLiteral("1")});
    w.RunConfirmed({QStringLiteral("move"), QStringLiteral("Mails"), QString::number(moved), folder});
    w.RunConfirmed({QStringLiteral("archive"), QStringLiteral("§")});
    w.RunConfirmed({QStringLiteral("not a command")});
    ASSERT_TRUE(QTest::qWaitFor([] { return scriptedDialogs().allAnswered(); }, 30000));
    EXPECT_EQ(setting("Quit", "NotDone"),
              QStringLiteral("1 déplacement de message, 1 marque de lecture, 1 archivage des messages lus"));

    // The program is gone without a word (as after kill -9): only the record remains.
    class Signalled final : public frmMain::SessionEnd {
        bool mayAsk() override { return false; }
        void cancel() override {}
    } end;
    w.sessionEnding(end);
    Forms::Unload(QStringLiteral("frmMain"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    other.release();
    MainWindowActivated = false;
    SplashDone = false;
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("ZeltoMail a été fermé alors que"));
    start();
    ASSERT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(value(QStringLiteral("SELECT NotRead FROM Mails WHERE id = ?"), {unread}).toInt(), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT Box FROM Mails WHERE id = ?"), {moved}).toString(), folder);
    // In their order: the message marked read, then the read messages archived.
    EXPECT_EQ(value(QStringLiteral("SELECT Box FROM Mails WHERE id = ?"), {read}).toString(), QStringLiteral("Archives"));
    EXPECT_EQ(value(QStringLiteral("SELECT Box FROM Mails WHERE id = ?"), {unread}).toString(), QStringLiteral("Archives"));
    EXPECT_EQ(setting("Quit", "NotDone"), QStringLiteral("<none>"));
}

// A command that is not kept for later meets the held base: one box says it was refused,
// with one title and one icon, whichever command it was.
TEST_F(Actions, CommandsRefusedWhileTheBaseIsHeldShareOneBox)
{
    frmMain &w = start();
    addMessage({.date = QStringLiteral("2024/03/02 10:00:00"), .subject = QStringLiteral("Le plus récent")});
    const qint64 chosen = addMessage({.subject = QStringLiteral("Résultat ≥ 5 µg/l")});
    choose(w, QStringLiteral("Inbox1-§"));
    BaseHolder other(dataDir + QStringLiteral("data.mdb"));
    ASSERT_TRUE(other.held());
    // Chosen while held: its display waits for the base.
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("utilisée par un autre programme"));
    for (int row = 0; row < w.lvMessagesModel->rowCount(); ++row)
        if (w.lvMessagesModel->idAt(row) == chosen)
            click(w, row);
    ASSERT_TRUE(QTest::qWaitFor([] { return scriptedDialogs().allAnswered(); }, 30000));
    ASSERT_EQ(w.chosenWhileHeld(), chosen);

    const struct {
        const char *command;
        std::function<void()> run;
    } commands[] = {
        {"reply", [&] { w.cmdReplyMessage_Click(); }},
        {"forward", [&] { w.cmdTranfertMessage_Click(); }},
        {"print", [&] { w.cmdPrintMessage_Click(); }},
        {"save", [&] { w.m_SaveMessage_Click(); }},
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.command);
        scriptedDialogs().answerMessage(vbOK, frmMain::BaseRefusedText);
        c.run();
        ASSERT_TRUE(scriptedDialogs().allAnswered());
        const zelto::testing::ShownBox &box = scriptedDialogs().shown().last();
        EXPECT_EQ(box.text, frmMain::BaseRefusedText);
        EXPECT_EQ(box.title, QStringLiteral("ZeltoMail"));
        EXPECT_EQ(box.icon(), zelto::dialogs::vbExclamation);
        EXPECT_EQ(box.buttons(), zelto::dialogs::vbOKOnly);
    }
    EXPECT_TRUE(launcher.starts.isEmpty()) << "no composer for a message not read";
    other.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.WaitingForBase(); }, 30000));
}

// The refill after a receive that brings the list's scroll bar: the widths stored beside no
// scroll bar come back, and the size, right-aligned in the last column, must not run past
// the list's edge, where it would show its first digits without "…".
TEST_F(Actions, ARefillThatBringsTheScrollBarKeepsTheSizeInSight)
{
    frmMain &w = start();
    const auto add = [](int count, int day) {
        for (int i = 0; i < count; ++i)
            addMessage({.date = QStringLiteral("2024/03/%1 10:%2:00").arg(day).arg(i, 2, 10, QLatin1Char('0')),
                        .subject = QStringLiteral("Résultat ≥ 5 µg/l"), .notRead = -1});
    };
    add(3, 1);
    choose(w, QStringLiteral("Inbox1-§"));
    QTableView *list = w.lvMessages;
    QHeaderView *header = list->horizontalHeader();
    ASSERT_FALSE(list->verticalScrollBar()->isVisible());
    // The subject fills the list exactly, as a user leaves it.
    header->resizeSection(1, header->sectionSize(1) + list->viewport()->width() - header->length());
    const int size = header->sectionSize(3);

    add(40, 2);
    w.KeepSelection = true;
    w.Mime_ReceivedSuccesful();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.lvMessagesModel->rowCount() == 43 && list->verticalScrollBar()->isVisible(); },
                                60000));
    // Once the widths have followed the scroll bar (a loaded machine lays out late).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return header->sectionViewportPosition(3) + header->sectionSize(3) <= list->viewport()->width(); }, 30000))
        << "the size runs past the list's edge";
    EXPECT_EQ(header->sectionSize(3), size) << "the size stays whole; the subject gives the room";
}

// A message chosen while a large one is being built is shown at once and the large build is
// dropped: nothing of it comes back once its worker goes on. A command given before the
// choice keeps its place: it acts on the large message, whole, and the choice comes after it.
TEST_F(Actions, AChoiceWhileALargeMessageIsBuiltIsShownAtOnce)
{
    frmMain &w = start();
    OwnAddresses = QStringLiteral("§moi@cabinet.fr§");
    QString body;
    for (int i = 0; body.size() <= zelto::LargePageChars; ++i)
        body += QStringLiteral("<p>Ligne %1 : glycémie 1,02 g/l</p>\r\n").arg(i);
    const qint64 small = addMessage({.from = QStringLiteral("mu@labo.fr"), .date = QStringLiteral("2024/03/01 10:00:00"),
                                     .subject = QStringLiteral("Mu"), .message = QStringLiteral("Texte de Mu, œdème 25 €")});
    const qint64 large = addMessage({.from = QStringLiteral("grand@labo.fr"), .date = QStringLiteral("2024/03/02 10:00:00"),
                                     .subject = QStringLiteral("Résultats"), .message = QStringLiteral("Page"),
                                     .html = QStringLiteral("<html><body><p>Début ≥ 5 µg/l</p>") + body +
                                             QStringLiteral("<p>Fin : Łukasz</p></body></html>")});
    const qint64 other = addMessage({.from = QStringLiteral("zeta@labo.fr"), .date = QStringLiteral("2024/02/01 10:00:00"),
                                     .subject = QStringLiteral("Zeta"), .message = QStringLiteral("Texte de Zeta")});
    choose(w, QStringLiteral("Inbox1-§"));
    displayEnded(w);
    click(w, w.lvMessagesModel->rowOfId(other));
    ASSERT_EQ(shownId(w), other);
    const auto held = [](zelto::testing::HeldPageBuilds &builds) {
        QDeadlineTimer deadline(120000);
        bool begun = false;
        while (!(begun = builds.begun(20)) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return begun;
    };

    {
        zelto::testing::HeldPageBuilds builds;
        click(w, w.lvMessagesModel->rowOfId(large));
        ASSERT_TRUE(held(builds)) << "the large page is being built";
        ASSERT_TRUE(w.DisplayUnderWay());
        click(w, w.lvMessagesModel->rowOfId(small));
        // Shown while the large page's worker is still held.
        EXPECT_FALSE(w.DisplayUnderWay());
        EXPECT_EQ(shownId(w), small);
        EXPECT_EQ(selectedId(w), small);
        EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("Texte de Mu, œdème 25 €"));
        builds.releaseToEnd();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_FALSE(w.HtmlMailText->Loading());
        EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("Texte de Mu, œdème 25 €")) << "the large build is dropped";
        w.cmdReplyMessage_Click();
        const QStringList replies = started();
        ASSERT_EQ(replies.size(), 1);
        EXPECT_TRUE(replies[0].startsWith(QStringLiteral("mu@labo.fr§§§Re: Mu"))) << replies[0].toStdString();
    }

    {
        zelto::testing::HeldPageBuilds builds;
        click(w, w.lvMessagesModel->rowOfId(large));
        ASSERT_TRUE(held(builds));
        w.cmdReplyMessage_Click();
        click(w, w.lvMessagesModel->rowOfId(other));
        EXPECT_TRUE(w.DisplayUnderWay()) << "the choice waits for the reply, which waits for the whole";
        EXPECT_EQ(w.CurrentMessageId, QString::number(large));
        builds.release();
        displayEnded(w);
        const QStringList replies = started();
        ASSERT_EQ(replies.size(), 1);
        EXPECT_TRUE(replies[0].startsWith(QStringLiteral("grand@labo.fr§§§Re: Résultats"))) << replies[0].toStdString();
        EXPECT_TRUE(handOverText().contains(QStringLiteral("Ligne 0 : glyc"))) << handOverText().left(200).toStdString();
        EXPECT_EQ(shownId(w), other);
        EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("Texte de Zeta"));
    }
}

// A question acts on what it named, whatever the list shows once it is answered: a timed
// receive under the delete question lists two new messages above the one asked about, and
// "Oui" moves that one to the deleted items, not a new one; marking and archiving the read
// messages of a folder act on that folder, whatever is listed under the box. A message moved
// meanwhile by another program is told, and nothing else is deleted.
TEST_F(Actions, AQuestionActsOnWhatItNamedWhateverIsListedUnderItsBox)
{
    frmMain &w = start();
    const QString labo = QStringLiteral("Labo ≥ 5 µg/l");
    addFolder(w, labo);
    const qint64 asked = addMessage({.from = QStringLiteral("labo@bernard.fr"), .subject = QStringLiteral("Résultat BERNARD")});
    addAttachment(asked, QStringLiteral("bernard.pdf"));
    const qint64 filed = addMessage({.subject = QStringLiteral("Classé"), .box = labo, .notRead = -1});
    const qint64 inboxUnread =
        addMessage({.date = QStringLiteral("2024/01/01 10:00:00"), .subject = QStringLiteral("Non lu"), .notRead = -1});
    QList<qint64> received;
    // Two new messages, dated before the others: listed above them.
    const auto receive = [&] {
        for (const char *subject : {"Résultat ALBERT Jean", "Compte rendu CLAUDE Zoë"})
            received << addMessage({.from = QStringLiteral("labo@albert.fr"),
                                    .date = QStringLiteral("2024/02/%1 10:00:00").arg(received.size() + 1, 2, 10, QLatin1Char('0')),
                                    .subject = QString::fromUtf8(subject),
                                    .notRead = -1});
        w.Mime_ReceivedSuccesful();
        EXPECT_GE(w.lvMessagesModel->rowOfId(received.last()), 0) << "the receive's refresh listed them";
    };
    const auto listInbox = [&] { choose(w, QStringLiteral("Inbox1-§")); };
    const auto boxOf = [](qint64 id) { return value(QStringLiteral("SELECT Box FROM Mails WHERE id = ?"), {id}).toString(); };
    const auto notRead = [](qint64 id) {
        return value(QStringLiteral("SELECT NotRead FROM Mails WHERE id = ?"), {id}).toInt();
    };
    struct Case {
        const char *name;
        QString folder; // listed when asked
        const char *question;
        void (frmMain::*command)();
        std::function<void()> underTheBox;
        std::function<void()> check;
    } cases[] = {
        {"delete, a receive under the box", QStringLiteral("Inbox1-§"), "effacer ce message",
         &frmMain::cmdDelselMessage_Click,
         [&] {
             receive();
             EXPECT_LT(w.lvMessagesModel->rowOfId(received[1]), w.lvMessagesModel->rowOfId(asked)) << "above it";
         },
         [&] {
             EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Trash WHERE id = ?"), {asked}), 1);
             EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE id IN (?, ?)"), {received[0], received[1]}), 2);
             EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attachments WHERE email = ?"), {asked}), 1);
             EXPECT_EQ(w.lvMessagesModel->rowOfId(asked), -1);
             EXPECT_GE(w.lvMessagesModel->rowOfId(received[0]), 0);
             EXPECT_GE(w.lvMessagesModel->rowOfId(received[1]), 0);
         }},
        {"mark read, the inbox listed under the box", QStringLiteral("Inbox-") + labo, "marquer comme lus",
         &frmMain::mnuLuAll_Click, listInbox,
         [&] {
             EXPECT_EQ(notRead(filed), 0);
             EXPECT_EQ(notRead(inboxUnread), -1);
         }},
        {"archive read, the inbox listed under the box", QStringLiteral("Inbox-") + labo, "archiver les messages lus",
         &frmMain::mnuArchiveLu_Click, listInbox,
         [&] {
             EXPECT_EQ(boxOf(filed), QStringLiteral("Archives"));
             EXPECT_EQ(boxOf(inboxUnread), QStringLiteral("§"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        choose(w, c.folder);
        if (c.command == &frmMain::cmdDelselMessage_Click) {
            click(w, w.lvMessagesModel->rowOfId(asked));
            ASSERT_EQ(shownId(w), asked);
        }
        scriptedDialogs().answerMessage(vbYes, QString::fromUtf8(c.question), c.underTheBox);
        (w.*c.command)();
        ASSERT_TRUE(scriptedDialogs().allAnswered());
        c.check();
    }

    // Moved to the deleted items by another program while the box is up: told, nothing else goes.
    listInbox();
    click(w, w.lvMessagesModel->rowOfId(received[0]));
    ASSERT_EQ(shownId(w), received[0]);
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("effacer ce message"), [&] {
        zelto::db::Database other(dataDir + QStringLiteral("data.mdb"));
        MailMoves::MoveRow(other, QStringLiteral("Mails"), QStringLiteral("Trash"), received[0]);
        receive();
    });
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Ce message n'a pas été effacé : il n'est plus là où il était"));
    w.cmdDelselMessage_Click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE id IN (?, ?, ?)"), {received[1], received[2], received[3]}),
              3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Trash")), 2);
}
