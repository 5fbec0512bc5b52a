/*
 * A gtest fixture that runs the ZeltoMail main window inside the test process. programDir copies
 * the build's .sys files and rsc folder once; SetUp points ZELTO_PROGRAM_DIR at that copy, clears
 * the Zelto_Mail settings, gives each test a new data folder, resets the shared flags and installs
 * a recording tray, a launcher that only records and an ender that collects exit codes. Tests call
 * start() after SetUp, and TearDown quits the window and removes every hook.
 */
#pragma once
// ZeltoMail started in the test program: one program folder with the templates and the
// pictures for the whole run, a fresh data folder and settings for each test, the tray,
// the program starts and the end of the program captured.
#include "common/misc/Globals.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/SystemTray.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/startup/MailClientSettings.h"
#include "mailstore/startup/Startup.h"
#include "mainwindow/frmMain.h"
#include "platform/process/Process.h"
#include "platform/settings/Settings.h"
#include "support/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

class RecordingTray final : public TrayBackend {
public:
    // Every call is counted, refused ones too: while an icon is shown a second add fails and keeps
    // the first picture's cacheKey, so adds can be compared with what appeared.
    bool add(const QIcon &icon, const QString &) override
    {
        ++adds;
        if (shown)
            return false;
        shown = true;
        picture = icon.cacheKey();
        return true;
    }
    void remove() override { shown = false; }
    bool exists() const override { return shown; }
    bool shown = false;
    qint64 picture = 0;
    int adds = 0;
};

class CapturingLauncher final : public zelto::process::Launcher {
public:
    // Records the program and its arguments and reports success without running anything.
    bool start(const QString &program, const QStringList &args, bool) override
    {
        starts.append({program, args});
        return true;
    }
    QList<QPair<QString, QStringList>> starts;
};

class MainWindow : public ::testing::Test {
protected:
    static const QString &programDir()
    {
        // The static is built on the first call only, so every test of the run shares one folder
        // and anything a test writes there stays until it removes it.
        static const QString dir = [] {
            const QString d = zelto::testing::tempDir();
            const QDir build(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD));
            for (const QString &f : build.entryList({QStringLiteral("*.sys")}, QDir::Files))
                QFile::copy(build.filePath(f), d + QLatin1Char('/') + f);
            QDir().mkpath(d + QStringLiteral("/rsc"));
            const QDir rsc(build.filePath(QStringLiteral("rsc")));
            for (const QString &f : rsc.entryList(QDir::Files))
                QFile::copy(rsc.filePath(f), d + QStringLiteral("/rsc/") + f);
            return d;
        }();
        return dir;
    }

    void SetUp() override
    {
        qputenv("ZELTO_PROGRAM_DIR", QFile::encodeName(programDir()));
        // Removing the whole Zelto_Mail group keeps accounts and paths of an earlier test out; the
        // data path set next ends in '/'.
        zelto::settings::deleteSetting(QStringLiteral("Zelto_Mail"));
        dataDir = zelto::testing::tempDir() + QLatin1Char('/');
        setting("Database", "Path", dataDir);
        MainWindowActivated = false;
        SplashDone = false;
        NewMailIconShown = false;
        DatabaseChanged = false;
        WindowWasMaximized = false;
        CurrentTable.clear();
        SystemTray::setBackend(&tray);
        // Exit codes go into ended instead of ending the test process.
        Forms::SetEnder([this](int code) { ended.push_back(code); });
        zelto::process::setLauncher(&launcher);
        frmMain::setSplashWait(3000);
    }

    void TearDown() override
    {
        if (frmMain::isLoaded()) {
            // Quits with PostAndQuit off; the deferred deletes are flushed next so the window's
            // widgets are gone before Conn closes.
            setting("Account", "PostAndQuit", QStringLiteral("0"));
            frmMain::instance().m_Exit_Click();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Conn.close();
        zelto::process::setLauncher(nullptr);
        Forms::SetEnder({});
        SystemTray::setBackend(nullptr);
    }

    static void setting(const char *section, const char *key, const QString &value)
    {
        MailClientSettings::Save(QLatin1String(section), QLatin1String(key), value);
    }
    static QString setting(const char *section, const char *key)
    {
        return MailClientSettings::Get(QLatin1String(section), QLatin1String(key), QStringLiteral("<none>"));
    }

    // Starts ZeltoMail and waits for its first activation.
    frmMain &start()
    {
        // A program that has not decided to end, as each start is.
        zelto::dialogs::setProgramEnding(false);
        EXPECT_EQ(frmMain::Form_Initialize(), frmMain::StartResult::Started);
        EXPECT_TRUE(QTest::qWaitFor([] { return MainWindowActivated; }, 60000));
        return frmMain::instance();
    }

    QString dataDir;
    RecordingTray tray;
    CapturingLauncher launcher;
    std::vector<int> ended;
};
