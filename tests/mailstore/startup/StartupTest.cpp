/*
 * Checks the mail client's start-up steps against real temporary folders and databases. It covers
 * reading numbers and periods from setting texts, settling the data folder, loading start settings
 * and column widths, offering to send the outbox at quit, asking for compaction, migrating an old
 * single account, filling the user table and signalling between instances. The Settings fixture
 * clears the stored application settings and points ZELTO_PROGRAM_DIR at a fresh temporary folder
 * for each test. MailBase instead copies the template database into a temporary data folder, opens
 * and upgrades it, and installs a launcher that records program starts rather than running them.
 * Dialogs are answered from a scripted queue, so each test queues the answers it expects before
 * the call and then checks that every queued answer was used.
 */
#include "common/misc/Globals.h"
#include "crypt/EnCryptX.h"
#include "mailstore/accounts/Accounts.h"
#include "mailstore/db/MailDatabase.h"
#include "mailstore/startup/MailClientSettings.h"
#include "mailstore/startup/SingleInstance.h"
#include "mailstore/startup/Startup.h"
#include "platform/db/Template.h"
#include "platform/process/Process.h"
#include "platform/secrets/SecretStore.h"
#include "platform/settings/Settings.h"
#include "support/BaseHolder.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace S = MailClientSettings;
using zelto::testing::scriptedDialogs;
using namespace zelto::dialogs;

namespace {

// Application key under which every setting in these tests is stored; deleting it in SetUp gives
// each test the defaults.
const QString App = QStringLiteral("Zelto_Mail");

class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        zelto::settings::deleteSetting(App);
        programDir = zelto::testing::tempDir();
        // The code under test reads the program folder from this variable, so an unset data folder
        // falls back to this temporary folder.
        qputenv("ZELTO_PROGRAM_DIR", QFile::encodeName(programDir));
    }
    // Unset so that later tests which do not set the variable do not inherit this test's folder.
    void TearDown() override { qunsetenv("ZELTO_PROGRAM_DIR"); }
    QString programDir;
};

// Captures program starts instead of running them.
class CapturingLauncher final : public zelto::process::Launcher {
public:
    // Records the program and arguments and reports the succeed flag; the detached flag is
    // ignored, so tests can check what would start without starting anything.
    bool start(const QString &program, const QStringList &args, bool detached) override
    {
        starts.append({program, args});
        return succeed;
    }
    QList<QPair<QString, QStringList>> starts;
    // Set to false to make every start report failure, as the send-all failure test does.
    bool succeed = true;
};

class MailBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        zelto::settings::deleteSetting(App);
        // The trailing separator matters because file names such as data.sys and data.mdb are
        // appended to DataFolder directly.
        DataFolder = zelto::testing::tempDir() + QStringLiteral("/");
        // The template is copied into the temporary folder before open, which is given only the
        // folder, so the build's copy is not the one opened.
        QFile::copy(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD "/data.sys"), DataFolder + QStringLiteral("data.sys"));
        MailDatabase::open(Conn, DataFolder);
        // Upgraded before any test reads OutBox or Accounts from the copied base.
        MailDatabase::upgrade(Conn, QStringLiteral("2024-01-01"));
        // Installed once the base is ready and removed in TearDown before the connection closes,
        // so no test in this fixture starts a real program.
        zelto::process::setLauncher(&launcher);
    }
    void TearDown() override
    {
        zelto::process::setLauncher(nullptr);
        Conn.close();
    }
    // Inserts that many identical outbox rows; zero inserts none. Callers clear OutBox first when
    // they need an exact count.
    void queue(int messages)
    {
        for (int i = 0; i < messages; ++i)
            Conn.exec(QStringLiteral("INSERT INTO OutBox ([From], Subject) VALUES ('dest@example.org', 'Résultats')"));
    }
    CapturingLauncher launcher;
};

} // namespace

// Each row gives a text, its expected leading number and its expected whole number: leading spaces
// and a plus sign are accepted, trailing text is ignored, text without a leading number gives 0,
// and the whole value rounds, so 1440.5 gives 1441 while 2.4 gives 2.
TEST(SettingNumbers, LeadingNumberOfTheText)
{
    const struct {
        const char *text;
        double value;
        int whole;
    } cases[] = {{"", 0, 0},        {"abc", 0, 0},     {"15", 15, 15},   {" 7 minutes", 7, 7},
                 {"1440.5", 1440.5, 1441}, {"-60", -60, -60}, {"2.4x", 2.4, 2}, {"+3", 3, 3}};
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(S::Val(QString::fromLatin1(c.text)), c.value) << c.text;
        EXPECT_EQ(S::WholeVal(QString::fromLatin1(c.text)), c.whole) << c.text;
    }
}

// Empty, zero, negative and sub-minute periods all end at 1, while fractions above that round, so
// 1.6 gives 2.
TEST(SettingNumbers, PeriodOfAtLeastOneMinute)
{
    const struct {
        const char *period;
        short minutes;
    } cases[] = {{"15", 15}, {"60", 60}, {"0", 1}, {"", 1}, {"0.2", 1}, {"-5", 1}, {"1.6", 2}};
    for (const auto &c : cases) {
        // PeriodMinutes takes no argument and reads the global VerifMessagePeriod, so each case is
        // written there first.
        VerifMessagePeriod = QString::fromLatin1(c.period);
        EXPECT_EQ(S::PeriodMinutes(), c.minutes) << c.period;
    }
}

// The three stored states are traced in order (absent, empty, then a folder without its final
// separator), each call seeing the setting left by the step before.
TEST_F(Settings, DataFolderIsSettledOnceAndFindsDataMdbWithoutItsSeparator)
{
    const QString program = programDir + QStringLiteral("/");
    // Absent: the program folder, nothing stored.
    EXPECT_EQ(S::SettleDataFolder(), program);
    EXPECT_EQ(zelto::settings::getSetting(App, QStringLiteral("Database"), QStringLiteral("Path"), QStringLiteral("<none>")),
              QStringLiteral("<none>"));
    // Stored empty: the program folder, stored back.
    S::Save(QStringLiteral("Database"), QStringLiteral("Path"), QString());
    // An empty stored path is replaced by the program folder, separator included, and saved back.
    EXPECT_EQ(S::SettleDataFolder(), program);
    EXPECT_EQ(S::Get(QStringLiteral("Database"), QStringLiteral("Path")), program);
    // Stored without the final separator: the folder still holds data.mdb.
    const QString other = zelto::testing::tempDir();
    S::Save(QStringLiteral("Database"), QStringLiteral("Path"), other);
    // The returned folder gains a separator and is also written to the global DataFolder, while
    // the stored text keeps its original form.
    EXPECT_EQ(S::SettleDataFolder(), other + QStringLiteral("/"));
    EXPECT_EQ(DataFolder, other + QStringLiteral("/"));
    EXPECT_EQ(S::Get(QStringLiteral("Database"), QStringLiteral("Path")), other);
}

TEST_F(Settings, StartSettingsWithTheirDefaultsAndTheSixtySecondsRule)
{
    // Run on an empty settings key, so every global below shows its default; CheckReadIntervalMs
    // turns the delay text 5 into 5000 ms.
    S::ReadStartSettings();
    EXPECT_FALSE(CheckReadOn);
    EXPECT_EQ(CheckReadDelay, QStringLiteral("5"));
    EXPECT_FALSE(VerifMessageOn);
    EXPECT_EQ(VerifMessagePeriod, QStringLiteral("60"));
    EXPECT_FALSE(AutoExportOn);
    EXPECT_EQ(S::CheckReadIntervalMs(), 5000);

    const struct {
        const char *key;
        const char *value;
    } stored[] = {{"CheckRead", "1"},       {"CheckReadSec", "60"}, {"VerifMessage", "-1"}, {"VerifMessageMn", "15"},
                  {"HPRIM2", "0"},          {"AutoExport", "1"},    {"ApiCryptPath", "/opt/apicrypt/"},
                  {"AutoExportUser", "Dr B"}};
    for (const auto &s : stored)
        S::Save(QStringLiteral("Account"), QLatin1String(s.key), QString::fromUtf8(s.value));
    // A stored CheckReadSec of 60 is not taken into CheckReadDelay, which stays 5, although the
    // stored text itself stays 60.
    S::ReadStartSettings();
    EXPECT_TRUE(CheckReadOn);
    EXPECT_EQ(CheckReadDelay, QStringLiteral("5"));
    EXPECT_EQ(S::Get(QStringLiteral("Account"), QStringLiteral("CheckReadSec")), QStringLiteral("60"));
    // VerifMessage stored as -1 counts as on, while HPRIM2 stored as 0 leaves Hprim2On false.
    EXPECT_TRUE(VerifMessageOn);
    EXPECT_EQ(VerifMessagePeriod, QStringLiteral("15"));
    EXPECT_FALSE(Hprim2On);
    EXPECT_TRUE(AutoExportOn);
    EXPECT_EQ(ApicryptFolder, QStringLiteral("/opt/apicrypt/"));
    EXPECT_EQ(AutoExportUser, QStringLiteral("Dr B"));
}

TEST_F(Settings, ColumnWidthsAreWholeAndUnsigned)
{
    // Columns with nothing stored have fixed defaults, such as 1440 for column 1.
    EXPECT_EQ(S::ColumnWidth(1), 1440);
    EXPECT_EQ(S::ColumnWidth(2), 3000);
    EXPECT_EQ(S::ColumnWidth(4), 800);
    S::Save(QStringLiteral("Columns"), QStringLiteral("2"), QStringLiteral("-2500.9"));
    S::Save(QStringLiteral("Columns"), QStringLiteral("3"), QStringLiteral("x"));
    // A stored -2500.9 gives 2500: the sign is dropped and the fraction cut rather than rounded;
    // text with no number gives 0.
    EXPECT_EQ(S::ColumnWidth(2), 2500);
    EXPECT_EQ(S::ColumnWidth(3), 0);
}

// PostAndQuit absent or 0 asks nothing even with mail waiting; 1 with an empty outbox returns
// EmptyOutbox without a box; 1 with mail asks once, and only yes starts the send program.
TEST_F(MailBase, QuitOfferFollowsPostAndQuitAndTheOutbox)
{
    const struct {
        const char *postAndQuit; // nullptr: not stored
        int waiting;
        int answer; // 0: no question expected
        Startup::QuitOffer outcome;
        bool started;
    } cases[] = {
        {nullptr, 2, 0, Startup::QuitOffer::NotAsked, false},
        {"0", 2, 0, Startup::QuitOffer::NotAsked, false},
        {"1", 0, 0, Startup::QuitOffer::EmptyOutbox, false},
        {"1", 2, vbNo, Startup::QuitOffer::Declined, false},
        {"1", 2, vbYes, Startup::QuitOffer::Started, true},
    };
    for (const auto &c : cases) {
        // Cleared each round so that the outbox holds exactly this case's waiting messages.
        Conn.exec(QStringLiteral("DELETE FROM OutBox"));
        queue(c.waiting);
        if (c.postAndQuit)
            S::Save(QStringLiteral("Account"), QStringLiteral("PostAndQuit"), QLatin1String(c.postAndQuit));
        else
            zelto::settings::deleteSetting(App, QStringLiteral("Account"), QStringLiteral("PostAndQuit"));
        if (c.answer)
            scriptedDialogs().answerMessage(c.answer, QStringLiteral("voulez-vous les poster ?"));
        launcher.starts.clear();
        // Boxes shown so far are counted so that only this round's boxes are compared.
        const int boxes = int(scriptedDialogs().shown().size());
        EXPECT_EQ(Startup::OfferToSendOutbox(Conn), c.outcome) << c.postAndQuit << c.waiting;
        EXPECT_EQ(int(scriptedDialogs().shown().size()) - boxes, c.answer ? 1 : 0);
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        ASSERT_EQ(launcher.starts.size(), c.started ? 1 : 0);
        if (c.started) {
            EXPECT_TRUE(launcher.starts[0].first.endsWith(QStringLiteral("/ZeltoSendMail")));
            EXPECT_EQ(launcher.starts[0].second, QStringList{QStringLiteral("SENDALL")});
            // After a yes the only box this round added is the question, so its title is read from
            // the last box shown.
            EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("ZeltoMail"));
        }
        // The messages stay in the outbox whatever the answer.
        EXPECT_EQ(Startup::OutboxCount(Conn), c.waiting);
    }
}

TEST_F(MailBase, SendAllThatCannotStartIsToldAndTheQuitGoesOn)
{
    // Two answers are queued in order: yes to the question, then OK to the notice that the send
    // program could not start.
    queue(1);
    S::Save(QStringLiteral("Account"), QStringLiteral("PostAndQuit"), QStringLiteral("1"));
    launcher.succeed = false;
    scriptedDialogs().answerMessage(vbYes);
    // The user who said yes is told that nothing was sent.
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Impossible de démarrer ZeltoSendMail"));
    // A failed start after yes gives NotStarted rather than Started, and the failure box is shown.
    EXPECT_EQ(Startup::OfferToSendOutbox(Conn), Startup::QuitOffer::NotStarted);
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

TEST_F(MailBase, MaintenanceAsksOnlyWithAnEmptyOutbox)
{
    queue(1);
    // With any mail waiting, the user gets an exclamation warning, no compaction question, and a
    // false result.
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("avant de compacter"));
    EXPECT_FALSE(Startup::AskMaintenanceCompaction(Conn));
    EXPECT_EQ(scriptedDialogs().shown().last().icon(), vbExclamation);

    Conn.exec(QStringLiteral("DELETE FROM OutBox"));
    // With an empty outbox the answer alone decides the result: only yes gives true.
    for (int answer : {vbNo, vbYes}) {
        scriptedDialogs().answerMessage(answer, QStringLiteral("Voulez-vous compacter la base de données ?"));
        EXPECT_EQ(Startup::AskMaintenanceCompaction(Conn), answer == vbYes);
        EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("Maintenance de la base de données"));
    }
    // A base another program holds: its outbox cannot be read, and the user reads why.
    {
        // While other is in scope the data.mdb file is held, so the outbox read fails and the
        // refusal text is shown.
        zelto::testing::BaseHolder other(DataFolder + QStringLiteral("data.mdb"));
        ASSERT_TRUE(other.held());
        // A zero busy wait makes the read give up at once rather than wait for the hold to end.
        Conn.setBusyWaitMs(0);
        scriptedDialogs().answerMessage(vbOK, MailDatabase::HeldRefusal);
        EXPECT_FALSE(Startup::AskMaintenanceCompaction(Conn));
    }
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

TEST_F(MailBase, OldSingleAccountIsMigratedOnceIntoAnEmptyTable)
{
    // Nothing is stored under the old account keys yet, so there is nothing to migrate.
    EXPECT_FALSE(Startup::MigrateOldAccount(Conn)) << "no mirror: nothing to migrate";
    const struct {
        const char *key;
        QString value;
    } mirror[] = {{"TxtAccountName", QStringLiteral("Cabinet")},
                  {"txtPop3Server", QStringLiteral("pop.example.org")},
                  {"txtUserName", QStringLiteral("cabinet")},
                  {"txtPassword", QStringLiteral("en clair")},
                  {"txtfromaddress", QStringLiteral("cabinet@example.org")},
                  {"ChkMailSynchro", QStringLiteral("1")},
                  {"chkDelMails", QStringLiteral("0")}};
    for (const auto &m : mirror)
        S::Save(QStringLiteral("Account"), QLatin1String(m.key), m.value);

    // The old fields stored under the Account key become one row of the empty Accounts table.
    EXPECT_TRUE(Startup::MigrateOldAccount(Conn));
    std::optional<Accounts::Account> a = Accounts::ByName(Conn, QStringLiteral("Cabinet"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->pop3server, QStringLiteral("pop.example.org"));
    EXPECT_EQ(a->password, QStringLiteral("en clair"));
    // ByName returns the password in clear, while the raw column holds a protected form.
    EXPECT_TRUE(zelto::SecretStore::isProtected(Conn.scalar(QStringLiteral("SELECT password FROM Accounts")).toString()));
    // The stored check-box texts 1 and 0 become true and false.
    EXPECT_TRUE(a->Synchro);
    EXPECT_FALSE(a->DeleteMsg);

    // A second call finds the table no longer empty and adds nothing, leaving one row.
    EXPECT_FALSE(Startup::MigrateOldAccount(Conn));
    EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT COUNT(*) FROM Accounts")).toInt(), 1);
}

TEST(UserTable, AllUsersRowThenAtMostThirtyOneMenuEntries)
{
    const QString folder = zelto::testing::tempDir();
    const QString path = folder + QStringLiteral("/User.mdb");
    zelto::db::createFromTemplate(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD "/User.sys"), path);
    zelto::db::Database users(path);
    // The columns LoadUsers reads are added to the template's User table before it runs.
    users.exec(QStringLiteral("ALTER TABLE [User] ADD COLUMN ExportPath TEXT"));
    users.exec(QStringLiteral("ALTER TABLE [User] ADD COLUMN Other1 TEXT"));
    users.exec(QStringLiteral("ALTER TABLE [User] ADD COLUMN Other3 TEXT"));

    // With no users there are no captions, yet UserTable still holds the all-users row plus one
    // blank seven-column row.
    EXPECT_TRUE(Startup::LoadUsers(users).isEmpty());
    ASSERT_EQ(UserTable.size(), 2);
    EXPECT_EQ(UserTable[0][0], QStringLiteral("-> Vers tous les utilisateurs "));
    EXPECT_EQ(UserTable[1], QStringList(7, QString()));

    // Names are stored encrypted with the built-in key and come back decrypted in the captions and
    // the table rows.
    EnCryptX cipher;
    const QString key = EnCryptX::BuiltInKey();
    for (int i = 1; i <= 40; ++i)
        users.exec(QStringLiteral("INSERT INTO [User] (Nom, Prenom, Compte, ExportPath, Other1, Other3) VALUES (?, ?, ?, ?, NULL, ?)"),
                   {cipher.EncryptString(QStringLiteral("Nom%1").arg(i), key), cipher.EncryptString(QStringLiteral("Prénom"), key),
                    QStringLiteral("c%1").arg(i), QStringLiteral("/export/%1/").arg(i), QStringLiteral("cr%1.mdb").arg(i)});
    const QStringList captions = Startup::LoadUsers(users);
    // Forty users are stored, but captions stop at 31, the first and last being users 1 and 31.
    ASSERT_EQ(captions.size(), 31);
    EXPECT_EQ(captions.first(), QStringLiteral("Nom1 Prénom"));
    EXPECT_EQ(captions.last(), QStringLiteral("Nom31 Prénom"));
    ASSERT_EQ(UserTable.size(), 41);
    // A user row holds the decrypted name, the account, the export path, Other1 as empty for NULL,
    // Other3, and two empty columns.
    EXPECT_EQ(UserTable[2], (QStringList{QStringLiteral("Nom2 Prénom"), QStringLiteral("c2"), QStringLiteral("/export/2/"),
                                         QString(), QStringLiteral("cr2.mdb"), QString(), QString()}));
    // Rows 32 to 40 exist but stay blank, since only the first 31 users are loaded.
    for (int row = 32; row <= 40; ++row)
        EXPECT_EQ(UserTable[row], QStringList(7, QString())) << row;
}

TEST(SingleInstanceTest, ALaterInstanceAsksTheRunningOneToComeForward)
{
    qputenv("ZELTO_PROGRAM_DIR", QFile::encodeName(zelto::testing::tempDir()));
    {
        SingleInstance probe;
        // A probe made before any instance listens finds no other instance.
        EXPECT_FALSE(probe.OtherInstanceRuns(QStringLiteral("42"))) << "nobody runs yet";
    }
    SingleInstance running;
    ASSERT_TRUE(running.Listen());
    QSignalSpy restore(&running, &SingleInstance::RestoreRequested);

    SingleInstance later;
    // A later instance reports that another runs and sends its text, which the listening one emits
    // through RestoreRequested.
    EXPECT_TRUE(later.OtherInstanceRuns(QStringLiteral("12345")));
    // The signal arrives through the event loop, which wait runs; the long timeout only bounds a
    // failing run.
    ASSERT_TRUE(restore.wait(60000));
    EXPECT_EQ(restore.takeFirst().at(0).toString(), QStringLiteral("12345"));

    // No stored window: the later instance still ends, and nothing is asked.
    EXPECT_TRUE(later.OtherInstanceRuns(QStringLiteral("0")));
    // A short wait is enough to show that no request follows the text 0.
    EXPECT_FALSE(restore.wait(300));
    qunsetenv("ZELTO_PROGRAM_DIR");
}
