#include "common/misc/Globals.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/frmAfficheMessage.h"
#include "mailstore/db/MailDatabase.h"
#include "platform/db/Database.h"
#include "support/ScriptedDialogs.h"

#include <QCloseEvent>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using zelto::testing::scriptedDialogs;

namespace {

// The main window as the compaction sees it: its unloading closes the connection.
class MainStandIn : public QWidget {
public:
    MainStandIn(bool closesConn, bool &unloaded) : closesConn_(closesConn), unloaded_(unloaded)
    {
        setObjectName(QStringLiteral("frmMain"));
    }

protected:
    void closeEvent(QCloseEvent *e) override
    {
        unloaded_ = true;
        if (closesConn_)
            Conn.close();
        e->accept();
    }

private:
    bool closesConn_;
    bool &unloaded_;
};

class MessageWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        Forms::SetEnder([this](int code) { ended.push_back(code); });
    }
    void TearDown() override
    {
        frmAfficheMessage::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Forms::SetEnder({});
        Conn.close();
        AutoExportOn = false;
    }
    // A data folder holding data.mdb with some mail, and a stale tempbase.mdb.
    void makeDataFolder()
    {
        DataFolder = zelto::testing::tempDir() + QStringLiteral("/");
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD "/data.sys"), DataFolder + QStringLiteral("data.mdb")));
        QFile::setPermissions(DataFolder + QStringLiteral("data.mdb"), QFile::ReadOwner | QFile::WriteOwner);
        QFile stale(DataFolder + QStringLiteral("tempbase.mdb"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("left by an interrupted compaction");
        stale.close();
        Conn.open(DataFolder + QStringLiteral("data.mdb"));
        Conn.exec(QStringLiteral("CREATE TABLE Probe (x TEXT)"));
        Conn.exec(QStringLiteral("INSERT INTO Probe VALUES ('kept')"));
    }
    std::vector<int> ended;
};

} // namespace

TEST_F(MessageWindow, NoticeClosesItselfAfterHalfASecondOrThreeSeconds)
{
    const struct {
        const char *tag;
        bool autoExport;
        int interval;
    } cases[] = {{"", true, 500}, {"", false, 3000}, {"manual", false, 3000}, {"Other", true, 500}};
    for (const auto &c : cases) {
        AutoExportOn = c.autoExport;
        frmAfficheMessage &m = frmAfficheMessage::instance();
        m.Tag = QString::fromLatin1(c.tag);
        m.MessageCmd->setText(QStringLiteral("Export terminé"));
        m.Form_Activate();
        EXPECT_TRUE(m.Timer1.isActive()) << c.tag;
        EXPECT_EQ(m.Timer1.interval(), c.interval) << c.tag;
        m.Timer1.start(1); // its firing, without the wait
        EXPECT_TRUE(QTest::qWaitFor([] { return !frmAfficheMessage::isLoaded(); }, 60000)) << c.tag;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(ended.empty());
}

// A notice ends on its own (its time, a click) while its caller still holds it, as the
// export reads back what it said: the caller reads a live window, and the next notice starts
// afresh in it.
TEST_F(MessageWindow, NoticeThatEndsWhileHeldStaysReadable)
{
    const QString caption = QStringLiteral("Résultat ≥ 5 µg/l, œdème : DURAND Łukasz 🎉");
    const QStringList files{QStringLiteral("/cabinet/hprim/DURAND Łukasz/msg00001.txt")};
    const std::function<void(frmAfficheMessage &)> ends[] = {
        [](frmAfficheMessage &m) { m.Timer1.start(1); }, // its time, without the wait
        [](frmAfficheMessage &m) { QTest::mouseClick(m.MessageCmd, Qt::LeftButton); },
        [](frmAfficheMessage &m) { m.close(); },
    };
    for (const auto &end : ends) {
        frmAfficheMessage &m = frmAfficheMessage::instance();
        m.Tag = QStringLiteral("Export");
        m.SetNotice(caption, files);
        m.show();
        end(m);
        ASSERT_TRUE(QTest::qWaitFor([] { return !frmAfficheMessage::isLoaded(); }, 60000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(m.isVisible());
        EXPECT_EQ(m.Text(), caption + QStringLiteral("\r\n") + files.first());

        frmAfficheMessage &next = frmAfficheMessage::instance();
        EXPECT_TRUE(frmAfficheMessage::isLoaded());
        EXPECT_TRUE(next.Tag.isEmpty());
        EXPECT_TRUE(next.Text().isEmpty());
        EXPECT_FALSE(next.Timer1.isActive());
    }
}

TEST_F(MessageWindow, ModalNoticeEndsOnAClick)
{
    frmAfficheMessage &m = frmAfficheMessage::instance();
    m.Tag.clear();
    QTimer::singleShot(0, &m, [&m] { QTest::mouseClick(m.MessageCmd, Qt::LeftButton); });
    m.exec();
    EXPECT_FALSE(frmAfficheMessage::isLoaded());
}

// A notice is as large as what it says, within the screen: a one-line notice keeps the
// window's own size, a few lines show whole, the files of a laboratory's daily file scroll
// under the message, which comes first, and a sentence wider than the screen wraps.
TEST_F(MessageWindow, NoticeIsAsLargeAsItsLinesWithinTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QString path = QStringLiteral("/cabinet/hprim/DURAND Paul/msg00042.txt");
    const QString sentence = QStringLiteral("L'exportation  été faite dans la bases de données /srv/hprim/Resultat.mdb");
    QStringList many{QStringLiteral("Le fichier « RESULTATS DU 16-12-2026.HPR » contenait les résultats de 500 patients : "
                                    "il a été partagé, chaque dossier n'en a reçu que la partie de son patient."),
                     QString()};
    for (int i = 1; i <= 500; ++i)
        many << QStringLiteral("/cabinet/hprim/Messages/msg%1.txt").arg(i, 5, 10, QLatin1Char('0'));
    const struct {
        const char *name;
        QString caption;
        QStringList list;
        bool scrolls;
    } cases[] = {
        {"one line", QStringLiteral("Export terminé"), {}, false},
        // Right after a notice without a list: it is shown from its top, what was shared first
        {"the files of 500 patients", sentence, many, true},
        {"a few files", sentence, QStringList(12, path), false},
        {"a sentence wider than the screen", QString(300, u'≥') + u' ' + sentence, {}, false},
        {"a name of a megabyte", QStringLiteral("Le fichier « ") + QString(1 << 20, u'\u0153') + QStringLiteral(" »"),
         QStringList(3, path), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        frmAfficheMessage &m = frmAfficheMessage::instance();
        m.Tag.clear();
        m.SetNotice(c.caption, c.list);
        m.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(m.Text(), c.list.isEmpty() ? c.caption : c.caption + QStringLiteral("\r\n") + c.list.join(QStringLiteral("\r\n")));
        EXPECT_TRUE(screen.contains(m.geometry())) << "within the screen";
        EXPECT_EQ(m.MessageCmd->pos(), QPoint(0, 0)) << "the message first";
        // Whether its time ran out meanwhile or not, the notice is read as it was laid out.
        if (c.list.isEmpty()) {
            EXPECT_EQ(m.MessageCmd->size(), m.size());
            EXPECT_FALSE(m.MessageList->isVisibleTo(&m));
        } else {
            EXPECT_TRUE(m.MessageList->isVisibleTo(&m));
            EXPECT_EQ(m.MessageList->y(), m.MessageCmd->height()) << "the list under it";
            EXPECT_EQ(m.MessageList->verticalScrollBar()->maximum() > 0, c.scrolls);
            EXPECT_EQ(m.MessageList->verticalScrollBar()->value(), 0) << "the list shown from its top";
            EXPECT_GE(m.MessageList->height(), 3 * m.MessageList->fontMetrics().lineSpacing());
        }
        if (c.caption.size() > 200)
            EXPECT_GE(m.MessageCmd->height(), 3 * m.MessageCmd->fontMetrics().lineSpacing()) << "wrapped";
        if (c.caption == QLatin1String("Export terminé"))
            EXPECT_EQ(m.size(), QSize(Forms::toPixels(10590), Forms::toPixels(735)));
        EXPECT_FALSE(m.Stays);
        EXPECT_FALSE(m.CloseButton->isVisibleTo(&m));
        // The next notice in the same window, as a program shows one after another.
        m.hide();
    }
    frmAfficheMessage::Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A notice that says something to read (a file shared between patients) waits for the user,
// even during the automatic export: a click on it, its "Fermer" or Escape closes it.
TEST_F(MessageWindow, NoticeThatStaysWaitsForTheUser)
{
    AutoExportOn = true;
    const std::function<void(frmAfficheMessage &)> ways[] = {
        [](frmAfficheMessage &m) { QTest::mouseClick(m.MessageCmd, Qt::LeftButton); },
        [](frmAfficheMessage &m) { QTest::mouseClick(m.CloseButton, Qt::LeftButton); },
        [](frmAfficheMessage &m) { QTest::keyClick(&m, Qt::Key_Escape); },
    };
    for (const auto &leave : ways) {
        frmAfficheMessage &m = frmAfficheMessage::instance();
        m.Tag.clear();
        m.SetNotice(QStringLiteral("Exporté"), {QStringLiteral("Le fichier « deux.txt » a été partagé.")}, true);
        m.show();
        m.Form_Activate();
        QCoreApplication::processEvents();
        EXPECT_FALSE(m.Timer1.isActive());
        EXPECT_TRUE(m.CloseButton->isVisible());
        EXPECT_TRUE(frmAfficheMessage::isLoaded());
        leave(m);
        EXPECT_FALSE(frmAfficheMessage::isLoaded());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MessageWindow, NoticeDeletedWhileItsActivationRunsEventsIsLeftAlone)
{
    // The activation lets events run; among them the notice's time runs out and the window
    // is unloaded and deleted (as a busy program does) before the activation returns.
    frmAfficheMessage &m = frmAfficheMessage::instance();
    m.Tag.clear();
    m.show();
    QTimer::singleShot(0, [] {
        frmAfficheMessage::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    // Qt's own activation, which sends the window more events after WindowActivate.
    QApplication::setActiveWindow(&m);
    for (int i = 0; i < 100 && frmAfficheMessage::isLoaded(); ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(frmAfficheMessage::isLoaded());
}

TEST_F(MessageWindow, ManualCompactsAfterUnloadingTheMainWindowAndEndsTheProgram)
{
    makeDataFolder();
    bool mainUnloaded = false;
    (new MainStandIn(true, mainUnloaded))->show();
    scriptedDialogs().answerMessage(zelto::dialogs::vbOK, QStringLiteral("vient d'être compactée"));

    frmAfficheMessage &m = frmAfficheMessage::instance();
    m.MessageCmd->setText(QString::fromUtf8(frmAfficheMessage::CompactionCaption));
    m.Tag = QStringLiteral("Manual");
    m.Compaction = [] { MailDatabase::compact(DataFolder); };
    m.showNoWait();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !ended.empty(); }, 60000)) << "the program ends";

    EXPECT_TRUE(mainUnloaded);
    ASSERT_EQ(ended, std::vector<int>{0});
    EXPECT_FALSE(frmAfficheMessage::isLoaded());
    EXPECT_FALSE(QFile::exists(DataFolder + QStringLiteral("tempbase.mdb")));
    zelto::db::Database reopened(DataFolder + QStringLiteral("data.mdb"));
    EXPECT_EQ(reopened.scalar(QStringLiteral("SELECT x FROM Probe")).toString(), QStringLiteral("kept"));
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

TEST_F(MessageWindow, FailedCompactionLeavesTheBaseAndSaysSo)
{
    makeDataFolder();
    // The main window's unloading leaves the connection open: the base is in use.
    bool mainUnloaded = false;
    (new MainStandIn(false, mainUnloaded))->show();
    scriptedDialogs().answerMessage(zelto::dialogs::vbOK, QStringLiteral("n'a pas pu être compactée"));

    frmAfficheMessage &m = frmAfficheMessage::instance();
    m.Tag = QStringLiteral("Manual");
    m.Compaction = [] { MailDatabase::compact(DataFolder); };
    m.Form_Activate();

    ASSERT_EQ(ended, std::vector<int>{0});
    EXPECT_TRUE(mainUnloaded);
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT x FROM Probe")).toString(), QStringLiteral("kept"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
