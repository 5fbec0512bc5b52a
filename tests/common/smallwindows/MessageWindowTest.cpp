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
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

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

TEST_F(MessageWindow, ModalNoticeEndsOnAClick)
{
    frmAfficheMessage &m = frmAfficheMessage::instance();
    m.Tag.clear();
    QTimer::singleShot(0, &m, [&m] { QTest::mouseClick(m.MessageCmd, Qt::LeftButton); });
    m.exec();
    EXPECT_FALSE(frmAfficheMessage::isLoaded());
}

// A notice of many lines (the files an export wrote, what it split) shows all of them; a
// one-line notice keeps the window's own size.
TEST_F(MessageWindow, NoticeIsAsLargeAsItsLines)
{
    const QString path = QStringLiteral("/cabinet/hprim/DURAND Paul/msg00042.txt");
    const QString many = QStringList(12, path).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n") + QString(300, u'≥');
    QSize oneLine;
    for (const QString &text : {QStringLiteral("Export terminé"), many}) {
        frmAfficheMessage &m = frmAfficheMessage::instance();
        m.Tag.clear();
        m.MessageCmd->setText(text);
        m.show();
        if (oneLine.isEmpty()) {
            oneLine = m.size();
        } else {
            QString lines = text;
            const QSize needed = m.MessageCmd->fontMetrics().boundingRect(QRect(), 0, lines.remove(u'\r')).size();
            EXPECT_GE(m.height(), needed.height());
            EXPECT_GE(m.width(), needed.width());
        }
        EXPECT_EQ(m.MessageCmd->size(), m.size());
        frmAfficheMessage::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(oneLine, QSize(Forms::toPixels(10590), Forms::toPixels(735)));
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
