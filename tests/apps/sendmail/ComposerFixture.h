/*
 * Gives every composer test a fresh program folder with the build's *.sys templates, a fresh data
 * folder and an emptied Zelto_Mail settings store, and resets the composer's globals. SetUp puts
 * in InstantClock, FixedConnection and an ender that records exit codes instead of ending the
 * program. TearDown unloads any open window, closes Conn, restores the previous clock and ender,
 * clears the connection state, and fails the test if a scripted dialog answer was left unused.
 * Tests add an account, a practice folder or an installation before calling start(). start()
 * initialises the window from a command line and runs its first activation.
 */
#pragma once
// ZeltoSendMail in the test program: a fresh program folder (templates, Tmp, PJ,
// ZeltoMail.ini), data folder and settings for each test; waits instant, the network
// "connected", the end of the program captured. Servers: aiosmtpd on port 25 of a loopback
// address of its own, slapd on a free port.
#include "addressbook/PhoneBook.h"
#include "apps/sendmail/frmMail.h"
#include "apps/sendmail/SendMailGlobals.h"
#include "common/misc/Globals.h"
#include "common/misc/Wait.h"
#include "common/smallwindows/Forms.h"
#include "crypt/ApiCrypt.h"
#include "crypt/frmPassword.h"
#include "mailstore/accounts/Accounts.h"
#include "mailstore/db/MailDatabase.h"
#include "mailstore/sockets/InetCheck.h"
#include "platform/db/Template.h"
#include "platform/settings/Settings.h"
#include "platform/text/Cp1252.h"
#include "support/FakeApicrypt.h"
#include "support/ScriptedDialogs.h"
#include "support/SmtpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace composer_test {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString &path, const QByteArray &data)
{
    // Missing parent folders are created first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // If the file cannot be opened, nothing is reported and the file is left as it was.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

// Every wait ends at once.
class InstantClock final : public Wait::Clock {
public:
    // Each read moves the clock on by a whole second without real time passing.
    qint64 nowMs() override { return now += 1000; }
    qint64 now = 0;
};

class FixedConnection final : public InetCheck::ConnectionState {
public:
    bool connected() override { return online; }
    // autodial always fails, so online alone decides whether the composer sees a connection.
    bool autodial(int) override { return false; }
    bool online = true;
};

using zelto::testing::SmtpServer;

class Composer : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = zelto::testing::tempDir();
        const QDir build(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD));
        // Only *.sys templates are copied; every other file a test needs, it writes itself.
        for (const QString &f : build.entryList({QStringLiteral("*.sys")}, QDir::Files))
            QFile::copy(build.filePath(f), program + QLatin1Char('/') + f);
        // Points ZELTO_PROGRAM_DIR at the fresh folder before any window starts.
        qputenv("ZELTO_PROGRAM_DIR", QFile::encodeName(program));
        data = zelto::testing::tempDir() + QLatin1Char('/');
        // Emptying the Zelto_Mail store drops earlier tests' settings; Database/Path is then the
        // only value set.
        zelto::settings::deleteSetting(QStringLiteral("Zelto_Mail"));
        setting("Database", "Path", data);
        // Without Zeltoreg.reg no practice software is found, unless a test calls addPractice.
        QFile::remove(QString::fromLocal8Bit(qgetenv("ZELTO_WINDOWS_DIR")) + QStringLiteral("/Zeltoreg.reg"));

        // The composer's globals outlive each window, so every one is reset; PriorityCode 3 is the
        // only value here that is not empty or false.
        StartCommand.clear();
        ActivationDone = CloseAfterSend = PravenaPresent = ApicryptInstalled = KeepOnTop = false;
        HprimHeader.clear();
        HprimRecipientName.clear();
        ZeltoCryptChosen = ApicryptChosen = MessageAlreadySent = SendingAll = false;
        PriorityCode = 3;
        PravenaFolder.clear();
        PravenaFolder32.clear();
        ApicryptFolder.clear();
        ApicryptUserId.clear();
        HprimFolder.clear();
        HprimDbOk = false;
        PassCode.clear();
        PassCodeAddress.clear();
        PhoneBookChoice.clear();

        previousClock = Wait::setClock(&clock);
        connection = std::make_shared<FixedConnection>();
        InetCheck::SetConnectionState(connection);
        // Exit codes go into endCodes, so the end of the composer does not end the test program.
        previousEnder = Forms::SetEnder([this](int code) { endCodes << code; });
    }

    void TearDown() override
    {
        // Unload alone leaves the window pending; flushing DeferredDelete finishes its removal
        // before the clock and ender are restored.
        if (frmMail::isLoaded()) {
            frmMail::Unload();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        Conn.close();
        Forms::SetEnder(previousEnder);
        InetCheck::SetConnectionState(nullptr);
        Wait::setClock(previousClock);
        EXPECT_TRUE(zelto::testing::scriptedDialogs().allAnswered());
    }

    static void setting(const char *section, const char *key, const QString &value)
    {
        zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QLatin1String(section), QLatin1String(key), value);
    }
    static QString getSetting(const char *section, const char *key)
    {
        return zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QLatin1String(section), QLatin1String(key));
    }

    // The mail database as a first start makes it (before the window opens it).
    void createMailDatabase(zelto::db::Database &db)
    {
        const QString base = data + QStringLiteral("data.mdb");
        // Only a newly created file gets the schema upgrade; an existing one is opened as it is.
        const bool fresh = !QFile::exists(base);
        if (fresh)
            zelto::db::createFromTemplate(program + QStringLiteral("/data.sys"), base);
        db.open(base);
        if (fresh)
            MailDatabase::upgrade(db, QStringLiteral("2024-03-05"));
    }

    // The mail database with one account (before the window opens it).
    void addAccount(const QString &name, const QString &server, const QString &email)
    {
        const QString base = data + QStringLiteral("data.mdb");
        zelto::db::Database db;
        createMailDatabase(db);
        Accounts::Account a;
        a.Compte = name;
        a.smtpserver = server;
        a.Email = email;
        a.lastname = QStringLiteral("Dr ") + name;
        Accounts::Save(db, a);
    }

    // A practice-software installation named by Zeltoreg.reg (32-bit edition).
    QString addPractice()
    {
        const QString folder = zelto::testing::tempDir() + QStringLiteral("/Pravena32/");
        QDir().mkpath(folder + QStringLiteral("System/Mails"));
        // The file names the folder under a [Pravena.32] section; the returned path ends with a
        // slash, so callers append System/Mails directly.
        writeAll(QString::fromLocal8Bit(qgetenv("ZELTO_WINDOWS_DIR")) + QStringLiteral("/Zeltoreg.reg"),
                 "[Pravena.32]\r\nPath=" + QFile::encodeName(folder) + "\r\n");
        return folder;
    }

    // An Apicrypt installation of the stand-in for user "dupont".
    QString addApicrypt()
    {
        const QString folder = zelto::testing::tempDir() + QStringLiteral("/Apicrypt");
        // The installation carries id dupont.125, while the settings hold its path and the id
        // dupont.
        zelto::testing::makeFakeApicrypt(folder, QStringLiteral("dupont.125"));
        setting("Account", "ApiCryptPath", folder);
        setting("Account", "ApicryptID", QStringLiteral("dupont"));
        return folder;
    }

    // Starts the program as its main() does and runs the first activation.
    frmMail &start(const QString &commandLine = {})
    {
        // A program that has not decided to end, as each start is.
        zelto::dialogs::setProgramEnding(false);
        // Form_Initialize reads the command line and Form_Activate runs the first activation, so a
        // test sees the window as it stands after starting.
        frmMail::Form_Initialize(commandLine);
        frmMail &w = frmMail::instance();
        w.Form_Activate();
        return w;
    }

    // Both read through Conn, which TearDown closes.
    zelto::db::Rows outbox() { return Conn.query(QStringLiteral("SELECT * FROM OutBox ORDER BY id")); }
    zelto::db::Rows sent() { return Conn.query(QStringLiteral("SELECT * FROM Sent ORDER BY id")); }

    zelto::testing::ScriptedDialogs &dialogs() { return zelto::testing::scriptedDialogs(); }

    QString program;
    QString data;
    InstantClock clock;
    Wait::Clock *previousClock = nullptr;
    std::shared_ptr<FixedConnection> connection;
    Forms::Ender previousEnder;
    QList<int> endCodes;
};

} // namespace composer_test
