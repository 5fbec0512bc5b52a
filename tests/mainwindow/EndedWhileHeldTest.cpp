// ZeltoMail as a process of its own, ended by a signal while a delete the user confirmed
// waits for data.mdb, held by another program. SIGTERM (a shutdown, a logout without a
// session manager) ends it as a session's end that may not ask; SIGKILL ends it at once.
// Either way the delete was written down when it was confirmed: the next start names it
// and, told "Oui", does it. A start whose question is ended the same way, nobody having
// answered it, leaves the delete for the start after.
#include "suite/ProgramDriver.h"

#include "mailstore/db/MailDatabase.h"
#include "mainwindow/frmMain.h"
#include "platform/db/Database.h"
#include "platform/db/Template.h"
#include "platform/settings/Settings.h"
#include "support/BaseHolder.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <csignal>

using suite_test::Program;
using suite_test::waitFor;

namespace {

// The ends that ask nothing: SIGTERM (a shutdown, a logout without a session manager) and
// SIGKILL.
const struct Ending {
    const char *what;
    int signal;
} Endings[] = {{"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}};

class EndedWhileHeld : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString root = zelto::testing::tempDir();
        // A program folder of its own: this test program's window, when another test
        // started it, answers as the running instance of its own folder only.
        program = root + QStringLiteral("/program");
        const QDir build(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD));
        QDir().mkpath(program + QStringLiteral("/rsc"));
        for (const QString &f : build.entryList({QStringLiteral("*.sys")}, QDir::Files))
            QFile::copy(build.filePath(f), program + QLatin1Char('/') + f);
        const QDir rsc(build.filePath(QStringLiteral("rsc")));
        for (const QString &f : rsc.entryList(QDir::Files))
            QFile::copy(rsc.filePath(f), program + QStringLiteral("/rsc/") + f);
        config = root + QStringLiteral("/config");
        runtime = root + QStringLiteral("/runtime");
        automation = root + QStringLiteral("/automation");
        data = root + QStringLiteral("/data/");
        for (const QString &folder : {config, runtime, automation, data})
            QDir().mkpath(folder);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        zelto::db::createFromTemplate(program + QStringLiteral("/data.sys"), data + QStringLiteral("data.mdb"));
        zelto::db::Database db(data + QStringLiteral("data.mdb"));
        MailDatabase::upgrade(db, QStringLiteral("2024-03-05"));
        for (const char *subject : {"Résultat ≥ 5 µg/l, œdème", "Compte rendu 🎉"})
            db.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, Header, Size, Box, "
                                   "NotRead, Priority) VALUES ('Cabinet', 'moi@cabinet.fr', 'labo@analyses.fr', "
                                   "'2024/03/01 10:00:00', ?, 'Texte', 'H', 12, ?, 0, 3)"),
                    {QString::fromUtf8(subject), QStringLiteral("§")});
        inUserSettings([this] {
            zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Database"),
                                         QStringLiteral("Path"), data);
        });
    }

    // `work` with the settings of the program's user.
    void inUserSettings(const std::function<void()> &work)
    {
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        work();
        qputenv("XDG_CONFIG_HOME", previous);
    }
    QString recorded(const char *key)
    {
        QString value;
        inUserSettings([&] {
            value = zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Quit"), QLatin1String(key));
        });
        return value;
    }
    int count(const char *table)
    {
        zelto::db::Database db(data + QStringLiteral("data.mdb"));
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)).toInt();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("ZELTO_PROGRAM_DIR"), program);
        env.insert(QStringLiteral("ZELTO_AUTOMATION"), automation);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    // The program ended that way; SIGTERM ends it as its own quit does.
    static void end(Program &p, const Ending &how)
    {
        const qint64 pid = p.pid();
        ASSERT_GT(pid, 0);
        ::kill(pid_t(pid), how.signal);
        ASSERT_TRUE(p.finished(120000));
        if (how.signal == SIGTERM) {
            EXPECT_EQ(p.exitCode(), 0) << "SIGTERM ends the program as its own quit does";
        }
    }
    static bool showing(Program &p, const QString &box)
    {
        return waitFor([&] { return p.boxes().contains(box); });
    }

    QString program, config, runtime, automation, data;
};

TEST_F(EndedWhileHeld, TheNextStartNamesTheConfirmedWorkAndDoesIt)
{
    for (const Ending &c : Endings) {
        SCOPED_TRACE(c.what);
        if (&c != Endings)
            SetUp();
        {
            Program client(automation, QStringLiteral(ZELTO_PROGRAM_DIR_BUILD), QStringLiteral("ZeltoMail"), {},
                           environment());
            ASSERT_TRUE(client.connect());
            ASSERT_TRUE(waitFor([&] { return client.visible(QStringLiteral("frmMain")) &&
                                             client.rows(QStringLiteral("lvMessages")) == 2; }));
            zelto::testing::BaseHolder other(data + QStringLiteral("data.mdb"));
            ASSERT_TRUE(other.held());
            ASSERT_TRUE(client.click(QStringLiteral("cmdDelselMessage")));
            ASSERT_TRUE(showing(client, QStringLiteral("Etes-vous sûr de vouloir effacer ce message ?")));
            client.answer(QStringLiteral("Yes"));
            // Kept for the base, said once; written down as soon as it was kept.
            ASSERT_TRUE(showing(client, frmMain::BaseHeldText));
            EXPECT_EQ(recorded("NotDone"), QStringLiteral("1 suppression de message"));

            ASSERT_NO_FATAL_FAILURE(end(client, c));
            EXPECT_EQ(recorded("NotDone"), QStringLiteral("1 suppression de message"));
        }
        EXPECT_EQ(count("Mails"), 2) << "nothing done while the base was held";

        // The base is free: the next start names the delete and does it.
        Program again(automation, QStringLiteral(ZELTO_PROGRAM_DIR_BUILD), QStringLiteral("ZeltoMail"), {},
                      environment());
        ASSERT_TRUE(again.connect());
        ASSERT_TRUE(showing(again, frmMain::NotDoneAtLastEndText.arg(QStringLiteral("1 suppression de message"))));
        EXPECT_EQ(again.answer(QStringLiteral("Yes")),
                  frmMain::NotDoneAtLastEndText.arg(QStringLiteral("1 suppression de message")));
        ASSERT_TRUE(waitFor([&] { return count("Trash") == 1; }));
        EXPECT_EQ(count("Mails"), 1);
        EXPECT_TRUE(waitFor([&] { return again.rows(QStringLiteral("lvMessages")) == 1; }));
        EXPECT_EQ(recorded("NotDone"), QString());
        EXPECT_EQ(recorded("NotDoneWork"), QString());
    }
}

// The question at the start ended by a signal before anyone answered (a shutdown while the
// user is away): the delete is still named at the next start, and done on "Oui".
TEST_F(EndedWhileHeld, AStartEndedBeforeItsQuestionIsAnsweredKeepsTheWork)
{
    const QString waiting = QStringLiteral("1 suppression de message");
    for (const Ending &c : Endings) {
        SCOPED_TRACE(c.what);
        if (&c != Endings)
            SetUp();
        // What an earlier end left undone: the delete of the oldest message.
        qint64 id = 0;
        {
            zelto::db::Database db(data + QStringLiteral("data.mdb"));
            id = db.scalar(QStringLiteral("SELECT MIN(id) FROM Mails")).toLongLong();
        }
        const QString work = QStringLiteral("[[\"delete\",\"Mails\",\"%1\"]]").arg(id);
        inUserSettings([&] {
            zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Quit"), QStringLiteral("NotDone"),
                                         waiting);
            zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Quit"),
                                         QStringLiteral("NotDoneWork"), work);
        });
        {
            Program client(automation, QStringLiteral(ZELTO_PROGRAM_DIR_BUILD), QStringLiteral("ZeltoMail"), {},
                           environment());
            ASSERT_TRUE(client.connect());
            ASSERT_TRUE(showing(client, frmMain::NotDoneAtLastEndText.arg(waiting)));
            ASSERT_NO_FATAL_FAILURE(end(client, c));
        }
        EXPECT_EQ(recorded("NotDone"), waiting);
        EXPECT_EQ(recorded("NotDoneWork"), work);
        EXPECT_EQ(count("Mails"), 2) << "nothing done without an answer";

        Program again(automation, QStringLiteral(ZELTO_PROGRAM_DIR_BUILD), QStringLiteral("ZeltoMail"), {},
                      environment());
        ASSERT_TRUE(again.connect());
        ASSERT_TRUE(showing(again, frmMain::NotDoneAtLastEndText.arg(waiting)));
        again.answer(QStringLiteral("Yes"));
        ASSERT_TRUE(waitFor([&] { return count("Trash") == 1; }));
        EXPECT_EQ(count("Mails"), 1);
        EXPECT_TRUE(waitFor([&] { return recorded("NotDoneWork").isEmpty(); }));
        EXPECT_EQ(recorded("NotDone"), QString());
    }
}

} // namespace
