// ZeltoMail as a process of its own, ended by a signal while a delete the user confirmed
// waits for data.mdb, held by another program. SIGTERM (a shutdown, a logout without a
// session manager) ends it as a session's end that may not ask; SIGKILL ends it at once.
// Either way the delete was written down when it was confirmed: the next start names it
// and, told "Oui", does it.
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
    static bool showing(Program &p, const QString &box)
    {
        return waitFor([&] { return p.boxes().contains(box); });
    }

    QString program, config, runtime, automation, data;
};

TEST_F(EndedWhileHeld, TheNextStartNamesTheConfirmedWorkAndDoesIt)
{
    const struct {
        const char *what;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}};
    bool first = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!std::exchange(first, false))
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

            const qint64 pid = client.pid();
            ASSERT_GT(pid, 0);
            ::kill(pid_t(pid), c.signal);
            ASSERT_TRUE(client.finished(120000));
            if (c.signal == SIGTERM) {
                EXPECT_EQ(client.exitCode(), 0) << "SIGTERM ends the program as its own quit does";
            }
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

} // namespace
