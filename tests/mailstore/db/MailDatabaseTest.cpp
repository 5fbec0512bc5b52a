#include "common/misc/Globals.h"
#include "mailstore/db/MailDatabase.h"
#include "platform/db/Template.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "ProgramFolder.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlRecord>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <csignal>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace zelto;
using namespace zelto::testing;
using zelto::db::Database;

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString today() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"); }

const QString kDuplicates = QStringLiteral("Il existe des messages en double dans votre base");
const QString kCannotOpen = QStringLiteral("Le programme ne peut ouvrir la base de données.");

class MailDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = makeProgramFolder();
        static int serial = 0;
        data = tempDir() + QStringLiteral("/data%1/").arg(++serial);
        QDir().mkpath(data);
        ASSERT_TRUE(QFile::copy(program + QStringLiteral("/data.sys"), data + QStringLiteral("data.sys")));
        DataFolder = data;
    }
    void TearDown() override { Conn.close(); }

    // data.mdb as the template gives it, before any upgrade, filled by `sql`.
    void makeOldBase(const QStringList &statements)
    {
        db::createFromTemplate(data + QStringLiteral("data.sys"), data + QStringLiteral("data.mdb"));
        Database base(data + QStringLiteral("data.mdb"));
        for (const QString &s : statements)
            base.exec(s);
    }
    QString program, data;
};

TEST_F(MailDatabaseTest, FreshTemplateUpgradesToTheFullSchema)
{
    ASSERT_TRUE(OpenConn());
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("data.mdb")));
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());

    const QStringList mails{"id",      "Owner",   "To",            "From",     "Date",        "Subject",
                            "Message", "HTMLMessage", "Header",    "Size",     "ToFull",      "NotRead",
                            "HPRIMExported", "Priority", "ReadConfirm", "Box", "RecievedDate", "Patient",
                            "MessageKey"};
    const QStringList outgoing{"id",      "To",           "From",   "CCLong",   "CCILong", "Subject",
                               "Message", "HTMLMessage",  "Attachements", "Date", "Priority", "Compte",
                               "Sent",    "Size",         "Header"};
    struct Table { const char *name; QStringList columns; } tables[] = {
        {"Mails", mails},
        {"Trash", mails},
        {"attachments", {"id", "email", "filename", "filedata", "contentid"}},
        {"OutBox", outgoing + QStringList{"ReadConfirm", "Envelope"}},
        {"Sent", outgoing + QStringList{"PReadConfirm", "Envelope"}},
        {"Accounts", {"lastname", "username", "password", "pop3server", "smtpserver", "Compte", "Email", "AuthSMTP",
                      "AuthPOP", "DeleteMsg", "Defaut", "Synchro", "Pop3Tls"}},
        {"InBox", {"Box"}},
        {"Regles", {"Ordre", "Nom", "Rule", "RuleSql", "RuleData"}},
        {"HPRIM2", {"Libelle", "Nomenclature", "Type", "Valeur", "Unité", "Inf", "Sup", "Normal", "Statut", "Valeur2",
                    "Unité2", "Inf2", "Sup2"}},
    };
    for (const Table &t : tables)
        EXPECT_EQ(Conn.columns(t.name), t.columns) << t.name;

    QStringList unique;
    for (const QSqlRecord &r : Conn.query("SELECT name FROM sqlite_master WHERE type = 'index' AND sql LIKE "
                                          "'CREATE UNIQUE%' ORDER BY name"))
        unique << r.value(0).toString();
    EXPECT_EQ(unique, (QStringList{"IdxAccounts", "IdxInBox", "IdxRecievedMessage", "IdxRegles"}));
    EXPECT_EQ(Conn.scalar("SELECT group_concat(Box) FROM InBox").toString(), QStringLiteral("Archives"));
}

TEST_F(MailDatabaseTest, FollowUpsRunOnTheRowsOfAnOldBase)
{
    makeOldBase({"INSERT INTO Accounts (lastname, username) VALUES ('Dr A', 'a'), ('Dr B', 'b')",
                 "INSERT INTO Mails (Owner, [To], [From], [Date], Subject) VALUES "
                 "('A', 'me@x.fr', 'lab@y.fr', '2020/01/02 03:04:05', 'one'), "
                 "('A', 'me@x.fr', 'lab@y.fr', '2020/01/02 03:04:06', 'two')"});
    ASSERT_TRUE(OpenConn());

    EXPECT_EQ(Conn.scalar("SELECT count(*) FROM Accounts WHERE Synchro = -1").toInt(), 2);
    EXPECT_EQ(Conn.scalar("SELECT count(*) FROM Mails WHERE Box = '§'").toInt(), 2);
    EXPECT_EQ(Conn.scalar("SELECT count(*) FROM Mails WHERE RecievedDate = ?", {today()}).toInt(), 2);
    EXPECT_EQ(Conn.scalar("SELECT count(*) FROM Mails WHERE NotRead = 0").toInt(), 2);
}

TEST_F(MailDatabaseTest, StoredMailGetsItsKeyAndTheUniqueIndexTakesIt)
{
    // Two results of one batch that the older index took for one message could not both
    // be there; rows of either table get the key of their Message-ID.
    makeOldBase({"INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Header) VALUES "
                 "('A', 'me@x.fr', 'lab@y.fr', '2020/01/02 03:04:05', 'one', "
                 "'From: lab@y.fr\r\nmessage-ID:  <1@y.fr> \r\nSubject: one'), "
                 "('A', 'me@x.fr', 'lab@y.fr', '2020/01/02 03:04:06', 'two', 'From: lab@y.fr')",
                 "INSERT INTO Trash (id, Owner, Subject, Header) VALUES (9, 'A', 'old', 'Message-Id: <9@y.fr>')"});
    ASSERT_TRUE(OpenConn());
    EXPECT_EQ(Conn.scalar("SELECT MessageKey FROM Mails WHERE Subject = 'one'").toString(), "mid:<1@y.fr>");
    EXPECT_EQ(Conn.scalar("SELECT MessageKey FROM Mails WHERE Subject = 'two'").toString(), "");
    EXPECT_EQ(Conn.scalar("SELECT MessageKey FROM Trash WHERE id = 9").toString(), "mid:<9@y.fr>");
    EXPECT_TRUE(Conn.scalar("SELECT sql FROM sqlite_master WHERE name = 'IdxRecievedMessage'")
                    .toString()
                    .contains("MessageKey"));
    // The receive's look-up has its index although the column came after the list ran.
    EXPECT_TRUE(Conn.scalar("SELECT sql FROM sqlite_master WHERE name = 'IdxMailsOwnerKey'").isValid());
    const QString insert = "INSERT INTO Mails (Owner, [To], [From], [Date], Subject, MessageKey) "
                           "VALUES ('A', 'me@x.fr', 'lab@y.fr', '2020/01/02 03:04:05', 'ONE', ?)";
    EXPECT_NO_THROW(Conn.exec(insert, {"mid:<2@y.fr>"}));
    EXPECT_THROW(Conn.exec(insert, {"mid:<1@y.fr>"}), VbError) << "the same message stays out";

    // The older statement of the index, as an older program runs it, changes nothing.
    EXPECT_THROW(Conn.exec("CREATE UNIQUE INDEX IdxRecievedMessage ON Mails ([Owner], [To], [From], [Date], "
                           "[Subject])"),
                 VbError);
    const QStringList first = dumpDatabase(Conn);
    Conn.close();
    ASSERT_TRUE(OpenConn());
    EXPECT_EQ(dumpDatabase(Conn), first);
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

TEST_F(MailDatabaseTest, SecondStartChangesNothing)
{
    makeOldBase({"INSERT INTO Accounts (lastname) VALUES ('Dr A')",
                 "INSERT INTO Mails (Owner, Subject, [Date]) VALUES ('A', 'one', '2020/01/02 03:04:05')",
                 "INSERT INTO attachments (email, filename, filedata) VALUES (1, 'a.pdf', x'00ff')"});
    ASSERT_TRUE(OpenConn());
    // What the account learnt of its server stays too.
    Conn.exec("UPDATE Accounts SET Synchro = 0, Pop3Tls = 1");
    const QStringList first = dumpDatabase(Conn);
    Conn.close();

    ASSERT_TRUE(OpenConn());
    EXPECT_EQ(dumpDatabase(Conn), first);
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

// Mail filed into folders that no longer exist, which no folder of the tree shows, is in the
// inbox again after the next start, and the user is told so once; folder names compare as
// the base compares them, and mail not sorted yet stays as it is.
TEST_F(MailDatabaseTest, MailOfAFolderThatIsGoneIsShownAgainInTheInbox)
{
    ASSERT_TRUE(OpenConn());
    Conn.exec("INSERT INTO InBox (Box) VALUES ('BILANS')");
    const struct {
        const char *subject, *box, *after;
    } mails[] = {
        {"bilan ≥ 5 µg/l", "Labo", "§"}, {"œdème", "Labo", "§"},         {"Łukasz 🎉", "Perdu", "§"},
        {"ancien", "archives", "archives"}, {"annuel", "Bilans", "Bilans"}, {"à trier", "@", "@"},
        {"lu", "§", "§"},
    };
    for (const auto &m : mails)
        Conn.exec("INSERT INTO Mails (Owner, Subject, Box) VALUES ('A', ?, ?)", {m.subject, m.box});
    Conn.close();
    scriptedDialogs().answerMessage(dialogs::vbOK);
    ASSERT_TRUE(OpenConn());
    ASSERT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(scriptedDialogs().shown().last().text,
              QStringLiteral("3 messages étaient classés dans les dossiers « Labo », « Perdu », qui n'existent plus : "
                             "aucun dossier ne les montrait. Ils sont de nouveau dans la boite de réception."));
    for (const auto &m : mails)
        EXPECT_EQ(Conn.scalar("SELECT Box FROM Mails WHERE Subject = ?", {m.subject}).toString(),
                  QString::fromUtf8(m.after))
            << m.subject;
    const QStringList first = dumpDatabase(Conn);
    Conn.close();
    scriptedDialogs().reset();
    ASSERT_TRUE(OpenConn());
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
    EXPECT_EQ(dumpDatabase(Conn), first);
}

TEST_F(MailDatabaseTest, DuplicateMessagesWarnAtEveryStartUntilRemoved)
{
    // Equal but for case: the index compares without regard to case, as Jet's did.
    makeOldBase({"INSERT INTO Mails (Owner, [To], [From], [Date], Subject) VALUES "
                 "('A', 'me@x.fr', 'lab@y.fr', '2020/01/02 03:04:05', 'Résultat'), "
                 "('A', 'me@x.fr', 'LAB@Y.FR', '2020/01/02 03:04:05', 'RÉSULTAT')"});
    for (int start = 0; start < 2; ++start) {
        scriptedDialogs().reset();
        scriptedDialogs().answerMessage(dialogs::vbOK, kDuplicates);
        ASSERT_TRUE(OpenConn()) << "the base still opens";
        ASSERT_EQ(scriptedDialogs().shown().size(), 1);
        EXPECT_EQ(scriptedDialogs().shown()[0].title, QStringLiteral("ZeltoMail"));
        EXPECT_EQ(scriptedDialogs().shown()[0].icon(), dialogs::vbInformation);
        EXPECT_EQ(Conn.scalar("SELECT count(*) FROM Mails").toInt(), 2);
        Conn.close();
    }
    {
        Database base(data + QStringLiteral("data.mdb"));
        base.exec("DELETE FROM Mails WHERE id = 2");
    }
    scriptedDialogs().reset();
    ASSERT_TRUE(OpenConn());
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
    EXPECT_THROW(Conn.exec("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Box) VALUES "
                           "('a', 'ME@X.FR', 'lab@y.fr', '2020/01/02 03:04:05', 'résultat', '@')"),
                 VbError);
}

TEST_F(MailDatabaseTest, AccountsLackingOnlySynchroAreAllSynchronised)
{
    ASSERT_TRUE(OpenConn());
    Conn.exec("DROP TRIGGER JetYesNo_Accounts_Synchro_ins");
    Conn.exec("DROP TRIGGER JetYesNo_Accounts_Synchro_upd");
    Conn.exec("ALTER TABLE Accounts DROP COLUMN Synchro");
    Conn.exec("INSERT INTO Accounts (Compte, Email) VALUES ('A', 'a@x.fr'), ('B', 'b@x.fr')");
    Conn.exec("INSERT INTO Mails (Owner, Subject, Box) VALUES ('A', 's', '§')");
    Conn.close();

    ASSERT_TRUE(OpenConn());
    EXPECT_EQ(Conn.scalar("SELECT count(*) FROM Accounts WHERE Synchro = -1").toInt(), 2);
    EXPECT_EQ(Conn.scalar("SELECT count(*) FROM Mails WHERE RecievedDate IS NOT NULL").toInt(), 0)
        << "the other follow-ups stay off: their statements failed";
}

TEST_F(MailDatabaseTest, YesNoColumnsReadBackAsJetDoes)
{
    ASSERT_TRUE(OpenConn());
    Conn.exec("INSERT INTO Mails (Owner, Subject, Box, NotRead, HPRIMExported) VALUES ('A', 's', '§', 1, NULL)");
    Conn.exec("UPDATE Mails SET HPRIMExported = 255");
    const db::Rows rows = Conn.query("SELECT NotRead, HPRIMExported, ReadConfirm FROM Mails");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(0).toInt(), -1);
    EXPECT_EQ(rows[0].value(1).toInt(), -1);
    EXPECT_EQ(rows[0].value(2).toInt(), 0);
    Conn.exec("INSERT INTO Accounts (Compte, Email, Synchro) VALUES ('A', 'a@x.fr', 255)");
    EXPECT_EQ(Conn.scalar("SELECT count(*) FROM Accounts WHERE Synchro = -1").toInt(), 1);
}

// A base whose yes/no column was written before its triggers existed is put right once;
// afterwards the triggers keep it right and no start reads the whole table again.
TEST_F(MailDatabaseTest, YesNoCheckOfTheWholeTableRunsOnce)
{
    ASSERT_TRUE(OpenConn());
    Conn.exec("DROP TRIGGER JetYesNo_Mails_NotRead_ins");
    Conn.exec("DROP TRIGGER JetYesNo_Mails_NotRead_upd");
    Conn.exec("INSERT INTO Mails (Owner, Subject, Box, NotRead) VALUES ('A', 'œdème 25 €', '§', 1), "
              "('A', 'Łukasz 🎉', '§', NULL)");
    Conn.close();

    const auto upgradeTraced = [this] {
        Database base(data + QStringLiteral("data.mdb"));
        QStringList statements;
        sqlite3_trace_v2(
            base.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void *list, void *, void *sql) {
                static_cast<QStringList *>(list)->append(QString::fromUtf8(static_cast<const char *>(sql)));
                return 0;
            },
            &statements);
        MailDatabase::upgrade(base, QStringLiteral("2026-01-01"));
        sqlite3_trace_v2(base.handle(), 0, nullptr, nullptr);
        return statements.filter(QRegularExpression(QStringLiteral("^UPDATE \\[Mails\\] SET")));
    };
    EXPECT_EQ(upgradeTraced().size(), 1) << "the column whose triggers were missing is checked";
    Database base(data + QStringLiteral("data.mdb"));
    EXPECT_EQ(base.query("SELECT NotRead FROM Mails WHERE NotRead NOT IN (0, -1) OR NotRead IS NULL").size(), 0);
    EXPECT_EQ(base.scalar("SELECT count(*) FROM Mails WHERE NotRead = -1").toInt(), 1);
    base.close();
    EXPECT_EQ(upgradeTraced(), QStringList()) << "nothing is checked again";
}

// The folders shown in bold come from the unread rows through their own index, on a new
// base as on one upgraded from the template.
TEST_F(MailDatabaseTest, UnreadFoldersAreReadThroughTheirIndex)
{
    ASSERT_TRUE(OpenConn());
    Conn.exec("INSERT INTO Mails (Owner, [Date], Subject, Box, NotRead) VALUES "
              "('A', '1', 's', '§', -1), ('A', '2', 's', '§', -1), ('A', '3', 's', 'Labo', 0), "
              "('A', '4', 's', 'Œdème µg', -1), ('A', '5', 's', 'œDÈME µG', -1), ('A', '6', 's', '@', 0)");
    QStringList boxes = MailDatabase::UnreadFolders(Conn);
    boxes.sort();
    EXPECT_EQ(boxes.size(), 2) << boxes.join(u'|').toStdString() << " (folder names match without case)";
    EXPECT_TRUE(boxes.contains(QStringLiteral("§")));
    Conn.exec("UPDATE Mails SET NotRead = 0 WHERE Box = '§'");
    EXPECT_EQ(MailDatabase::UnreadFolders(Conn).size(), 1);

    QStringList plan;
    for (const QSqlRecord &r : Conn.query(QStringLiteral("EXPLAIN QUERY PLAN ") + MailDatabase::UnreadFoldersSql))
        plan << r.value(QStringLiteral("detail")).toString();
    EXPECT_TRUE(plan.join(u'\n').contains(QStringLiteral("COVERING INDEX IdxMailsUnread"))) << plan.join(u'\n').toStdString();

    // Thousands of unread rows in a few folders: the count seeks once a folder and steps
    // through none of the rows (SQLite's own counters of the statement).
    Conn.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
              "INSERT INTO Mails (Owner, [Date], Subject, Box, NotRead) "
              "SELECT 'B', i, 's', CASE i % 3 WHEN 0 THEN '§' WHEN 1 THEN 'Labo' ELSE 'Œdème µg' END, -1 FROM n");
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = MailDatabase::UnreadFoldersSql.toUtf8();
    ASSERT_EQ(sqlite3_prepare_v2(Conn.handle(), sql.constData(), -1, &stmt, nullptr), SQLITE_OK);
    QStringList stepped;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        stepped << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    const int fullScanSteps = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
    const int vmSteps = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 0);
    sqlite3_finalize(stmt);
    stepped.sort();
    EXPECT_EQ(stepped, QStringList({"Labo", "§", "Œdème µg"}));
    EXPECT_EQ(fullScanSteps, 0);
    EXPECT_LT(vmSteps, 300) << "the steps follow the folders, not the 3000 unread rows";
}

// Only an upgrade that reads all the stored mail says so (on the splash), and only once.
TEST_F(MailDatabaseTest, UpgradeTellsOnlyWhenAnIndexIsBuiltOverStoredMail)
{
    const auto opened = [] {
        QStringList statuses;
        EXPECT_TRUE(OpenConn([&statuses](const QString &text) { statuses << text; }));
        Conn.close();
        return statuses;
    };
    EXPECT_EQ(opened(), QStringList()) << "a new base holds no mail";
    Database base(data + QStringLiteral("data.mdb"));
    base.exec("INSERT INTO Mails (Owner, Subject, Box, NotRead) VALUES ('A', '≥ 5 µg/l, 25 €, œdème', '§', -1)");
    base.exec("DROP INDEX IdxMailsUnread");
    base.close();

    const QStringList statuses = opened();
    ASSERT_EQ(statuses.size(), 2) << statuses.join(u'|').toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Mise à jour de la base de données \\(\\d+ Mo\\), une seule fois"))
                    .match(statuses[0])
                    .hasMatch())
        << statuses[0].toStdString();
    EXPECT_TRUE(statuses[1].isEmpty()) << "the splash line goes once it is over";
    EXPECT_EQ(opened(), QStringList()) << "the index stays";
}

TEST_F(MailDatabaseTest, RowsMoveBetweenMailsAndTrashColumnForColumn)
{
    ASSERT_TRUE(OpenConn());
    Conn.exec("INSERT INTO Mails (Owner, [To], Subject, Box, Patient) VALUES ('A', 'me', 's', 'Labo', 'DUPONT Jean')");
    Conn.exec("INSERT INTO Trash SELECT * FROM Mails");
    const db::Rows rows = Conn.query("SELECT Box, Patient, ToFull FROM Trash");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("Box").toString(), QStringLiteral("Labo"));
    EXPECT_EQ(rows[0].value("Patient").toString(), QStringLiteral("DUPONT Jean"));
    EXPECT_TRUE(rows[0].value("ToFull").isNull());
}

TEST_F(MailDatabaseTest, MissingBaseComesFromATemplateNeverOverAnExistingFile)
{
    struct Case {
        const char *what;
        bool dataSys;        // data.sys in the data folder
        bool programSys;     // data.sys in the program folder
        const char *existing; // content of an existing data.mdb, or null
        bool opens;
    } cases[] = {
        {"template of the data folder", true, true, nullptr, true},
        {"template of the program folder", false, true, nullptr, true},
        {"no template anywhere", false, false, nullptr, false},
        {"a data.mdb that is no database", true, true, "not a database at all", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Conn.close();
        scriptedDialogs().reset();
        QFile::remove(data + QStringLiteral("data.mdb"));
        if (!c.dataSys)
            QFile::remove(data + QStringLiteral("data.sys"));
        if (!c.programSys)
            QFile::remove(program + QStringLiteral("/data.sys"));
        if (c.existing) {
            QFile f(data + QStringLiteral("data.mdb"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.existing);
        }
        if (!c.opens)
            scriptedDialogs().answerMessage(dialogs::vbOK, kCannotOpen);
        EXPECT_EQ(OpenConn(), c.opens);
        if (c.existing)
            EXPECT_EQ(bytesOf(data + QStringLiteral("data.mdb")), QByteArray(c.existing));
        else
            EXPECT_EQ(QFileInfo::exists(data + QStringLiteral("data.mdb")), c.opens);
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        // Put the templates back for the next case.
        QFile::copy(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD "/data.sys"), data + QStringLiteral("data.sys"));
        QFile::copy(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD "/data.sys"), program + QStringLiteral("/data.sys"));
    }
}

class CompactDatabaseTest : public MailDatabaseTest {
protected:
    void SetUp() override
    {
        MailDatabaseTest::SetUp();
        ASSERT_TRUE(OpenConn());
        Conn.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
                  " INSERT INTO Mails (Owner, Subject, Box, Message) SELECT 'A', 'm' || i, '§', hex(zeroblob(3000))"
                  " FROM n");
        Conn.exec("DELETE FROM Mails WHERE id > 5");
        Conn.close();
        base = data + QStringLiteral("data.mdb");
    }
    QString base;
};

TEST_F(CompactDatabaseTest, CompactsThroughTempbase)
{
    {
        QFile stale(data + QStringLiteral("tempbase.mdb"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("left behind");
    }
    const qint64 before = QFileInfo(base).size();
    EXPECT_TRUE(CompactDatabase());
    EXPECT_LT(QFileInfo(base).size(), before);
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("tempbase.mdb")));
    ASSERT_TRUE(OpenConn());
    EXPECT_EQ(Conn.scalar("SELECT count(*) FROM Mails").toInt(), 5);
}

TEST_F(CompactDatabaseTest, OpenElsewhereOrFailingLeavesDataMdbAsItWas)
{
    const QByteArray original = bytesOf(base);
    struct Case {
        const char *what;
        std::function<std::function<void()>()> arrange; // returns the undo
    } cases[] = {
        {"held by another program",
         [&] {
             const int fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_CLOEXEC);
             EXPECT_EQ(::flock(fd, LOCK_SH), 0);
             return std::function<void()>([fd] { ::close(fd); });
         }},
        {"our own connection still open",
         [&] {
             EXPECT_TRUE(OpenConn());
             return std::function<void()>([] { Conn.close(); });
         }},
        {"the copy cannot be written past a few pages",
         [&] {
             struct rlimit old {};
             ::getrlimit(RLIMIT_FSIZE, &old);
             auto handler = std::signal(SIGXFSZ, SIG_IGN);
             struct rlimit small = old;
             small.rlim_cur = 8192;
             ::setrlimit(RLIMIT_FSIZE, &small);
             return std::function<void()>([old, handler] {
                 ::setrlimit(RLIMIT_FSIZE, &old);
                 std::signal(SIGXFSZ, handler);
             });
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scriptedDialogs().reset();
        scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("n'a pas pu être compactée"));
        const std::function<void()> undo = c.arrange();
        QStringList statuses;
        const bool done = CompactDatabase([&statuses](const QString &text) { statuses << text; });
        undo();
        EXPECT_FALSE(done);
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        ASSERT_EQ(scriptedDialogs().shown().size(), 1);
        EXPECT_TRUE(scriptedDialogs().shown()[0].text.endsWith(
            QStringLiteral("\r\n\r\nZeltoMail démarre sur la base telle qu'elle est.")));
        ASSERT_FALSE(statuses.isEmpty());
        EXPECT_TRUE(statuses.last().isEmpty()) << "the splash line goes once it is over";
        EXPECT_EQ(bytesOf(base), original);
        EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("tempbase.mdb")));
    }
}

TEST_F(CompactDatabaseTest, ProgressTellsTheSizeAndTheShareDone)
{
    QStringList statuses;
    EXPECT_TRUE(CompactDatabase([&statuses](const QString &text) { statuses << text; }));
    ASSERT_GE(statuses.size(), 2);
    EXPECT_EQ(statuses.first(), QStringLiteral("Compactage de la base de données..."));
    EXPECT_TRUE(statuses.last().isEmpty());
    int share = 0;
    for (const QString &s : statuses.mid(1, statuses.size() - 2)) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^Compactage de la base de données \\(\\d+ Mo\\) : (\\d+) %")).match(s);
        EXPECT_TRUE(m.hasMatch()) << s.toStdString();
        EXPECT_GE(m.captured(1).toInt(), share) << "the share never goes back";
        share = m.captured(1).toInt();
    }
    EXPECT_TRUE(statuses[statuses.size() - 2].endsWith(QStringLiteral(" : 100 %")))
        << "the last word before the line goes is the whole: " << statuses[statuses.size() - 2].toStdString();
}

// The time left is what is left of each kind of work at its cost: the rows at the pace the
// copy has had, the index entries still to come in their measured proportion to it (a step
// 80 bytes of rows), large values at 0.85/80 of an entry's step (0.85 bytes of rows while no
// entry is seen), a kind seen for long at its own cost. As the splash shows it: to the
// nearest second, in whole minutes from three minutes on (the nearest in proportion), "a few
// seconds" (0) under eight; nothing in the copy's first thirty-five seconds, nor once all is
// done. The time the copy waits for a processor is no cost of its work: it is counted at the
// share of the last seconds.
TEST(CompactPace, TellsWhatIsLeftOfEachKindAtItsCost)
{
    // A copy told every quarter second: rows at 70 MB/s (1,400 bytes a step), then index
    // entries (25 bytes a step), then large values; nothing done during `idle` seconds first.
    struct Copy {
        double idle = 0, rows = 0, entries = 0, values = 0; // seconds of each
        double entriesPerSecond = 1e6, valueBytesPerSecond = 1e8;
        qint64 rowSteps = 0, entrySteps = 0;             // the plan, as counted beforehand
        qint64 valueBytes = 0;                           // beside those of rows and entries
        // From `waitFrom` to `waitTo` seconds the copy waits for a processor as long as it
        // runs: its work goes at half its pace.
        double waitFrom = 0, waitTo = 0;
    };
    const struct {
        const char *name;
        Copy copy;
        double at; // seconds
        qint64 left;
    } cases[] = {
        {"rows at the pace of the copy", {0, 40, 0, 0, 1e6, 1e8, 5500000}, 40, 70},
        {"the counting before the copy does not count", {20, 40, 0, 0, 1e6, 1e8, 5500000}, 60, 70},
        {"nothing in the first thirty-five seconds", {0, 40, 0, 0, 1e6, 1e8, 5500000}, 34.75, -1},
        {"entries to come at 80 bytes of rows a step", {0, 40, 0, 0, 1e6, 1e8, 5500000, 10000000}, 40, 81},
        {"values to come at 0.85 of a byte of rows", {0, 40, 0, 0, 1e6, 1e8, 2000000, 0, 1000000000}, 40, 12},
        // Seen for a minute, the entries' own cost (1 µs a step) weighs two thirds.
        {"entries seen for long at their own cost", {0, 30, 60, 0, 1e6, 1e8, 1500000, 100000000}, 90, 41},
        // Entries at 4 µs a step, dearer than the rows told: the values follow them (23 s at
        // the copy's pace).
        {"values to come after the entries at their cost", {0, 30, 60, 0, 2.5e5, 1e8, 1500000, 15000000, 1000000000},
         90, 36},
        {"seconds under three minutes", {0, 40, 0, 0, 1e6, 1e8, 9450000}, 40, 149},
        // 208 s: "4 min" (1.15 of it) rather than "3 min" (0.87).
        {"whole minutes from three, nearest in proportion", {0, 40, 0, 0, 1e6, 1e8, 12400000}, 40, 240},
        {"under eight seconds, a few", {0, 40, 0, 0, 1e6, 1e8, 2150000}, 40, 0},
        {"all done", {0, 40, 0, 0, 1e6, 1e8, 2000000}, 40, -1},
        // 30 s of rows' work in 40 s, 70 s of it still to come on a processor now free.
        {"a processor freed: the work at its own pace", {0, 100, 0, 0, 1e6, 1e8, 5000000, 0, 0, 0, 20}, 40, 70},
        // 45 s of work in 60 s, 35 s still to come, waiting as long again on a busy processor.
        {"a processor now busy: the wait of the last seconds", {0, 100, 0, 0, 1e6, 1e8, 4000000, 0, 0, 30, 1e9},
         60, 70},
    };
    for (const auto &c : cases) {
        const Copy &p = c.copy;
        const qint64 rowBytes = p.rowSteps * 1400;
        MailDatabase::CompactProgressState state;
        state.bytes = rowBytes + p.entrySteps * 25 + p.valueBytes;
        state.rowSteps = p.rowSteps;
        state.entrySteps = p.entrySteps;
        MailDatabase::CompactPace pace;
        qint64 left = -2;
        for (qint64 ms = 0; ms <= qint64(c.at * 1000); ms += 250) {
            double t = double(ms) / 1000.0 - p.idle;
            const double waited = std::max(0.0, std::min(t, p.waitTo) - p.waitFrom) / 2;
            state.waitMs = qint64(waited * 1000);
            t -= waited;
            if (t > 0) {
                const double rows = std::min(t, p.rows);
                state.read = qint64(rows * 7e7);
                state.steps = qint64(rows * 5e4);
                t -= rows;
                const double entries = std::min(t, p.entries);
                state.read += qint64(entries * p.entriesPerSecond * 25);
                state.steps += qint64(entries * p.entriesPerSecond);
                state.read += qint64(std::min(t - entries, p.values) * p.valueBytesPerSecond);
            }
            state.elapsedMs = ms;
            state.done = std::min(1.0, double(state.read) / double(state.bytes));
            left = pace.secondsLeft(state);
        }
        EXPECT_EQ(left, c.left) << c.name;
    }
}

// Recorded compactions of a million messages, replayed: at each moment a figure is shown
// with two seconds or more still to go, it reads within 0.67 to 1.5 of the time the copy
// really took from there (the pace swings on a shared disk and a loaded processor, and the
// copy's phases go at paces of their own), and it never climbs back by more than a few
// seconds from one figure to the next (a minute in whole minutes).
TEST(CompactPace, StaysNearTheTruthOnRecordedCompactions)
{
    QFile file(QStringLiteral(ZELTO_COMPACT_PACE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    struct Recording {
        QString name;
        MailDatabase::CompactProgressState plan;
        std::vector<MailDatabase::CompactProgressState> seen;
    };
    std::vector<Recording> recordings;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'#') || line.isEmpty())
            continue;
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        if (f[0] == QStringLiteral("=")) {
            ASSERT_EQ(f.size(), 5) << line.toStdString();
            Recording r;
            r.name = f[1];
            r.plan.bytes = f[2].toLongLong();
            r.plan.rowSteps = f[3].toLongLong();
            r.plan.entrySteps = f[4].toLongLong();
            recordings.push_back(r);
            continue;
        }
        ASSERT_FALSE(recordings.empty());
        ASSERT_TRUE(f.size() == 4 || f.size() == 6) << line.toStdString();
        MailDatabase::CompactProgressState state = recordings.back().plan;
        state.elapsedMs = f[0].toLongLong();
        state.read = f[1].toLongLong();
        state.steps = f[2].toLongLong();
        state.done = f[3].toDouble();
        if (f.size() == 6) {
            state.runMs = f[4].toLongLong();
            state.waitMs = f[5].toLongLong();
        }
        recordings.back().seen.push_back(state);
    }
    ASSERT_FALSE(recordings.empty());
    for (const Recording &r : recordings) {
        ASSERT_FALSE(r.seen.empty()) << r.name.toStdString();
        const qint64 endMs = r.seen.back().elapsedMs;
        MailDatabase::CompactPace pace;
        int shown = 0;
        qint64 before = -1;
        for (const MailDatabase::CompactProgressState &state : r.seen) {
            const qint64 left = pace.secondsLeft(state);
            if (before > 0 && left > 0) {
                EXPECT_LE(left, before + (left >= 180 ? 60 : std::max<qint64>(3, before / 20)))
                    << r.name.toStdString() << " at " << state.elapsedMs << " ms";
            }
            before = left;
            const double real = double(endMs - state.elapsedMs) / 1000.0;
            if (left <= 0 || real < 2.0)
                continue;
            ++shown;
            EXPECT_GE(double(left) / real, 0.67) << r.name.toStdString() << " at " << state.elapsedMs << " ms: " << left << " s told, " << real << " s left";
            EXPECT_LE(double(left) / real, 1.5) << r.name.toStdString() << " at " << state.elapsedMs << " ms: " << left << " s told, " << real << " s left";
        }
        // A copy of a minute or more tells its time left for a while.
        if (endMs >= 60000)
            EXPECT_GT(shown, 0) << r.name.toStdString();
    }
}

TEST(CompactPace, TheTimeLeftInWords)
{
    const struct {
        qint64 seconds;
        const char *text;
    } cases[] = {{-1, ""}, {0, "encore quelques secondes"}, {7, "encore environ 7 s"},
                 {179, "encore environ 179 s"}, {180, "encore environ 3 min"}, {3540, "encore environ 59 min"}};
    for (const auto &c : cases)
        EXPECT_EQ(MailDatabase::TimeLeftText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(SizeText, MegabytesRoundUpGigabytesWithAFrenchDecimal)
{
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {{0, "0 Mo"}, {1, "1 Mo"}, {qint64(850) << 20, "850 Mo"},
                 {qint64(6700) << 20, "6,5 Go"}, {qint64(1) << 30, "1,0 Go"}};
    for (const auto &c : cases)
        EXPECT_EQ(MailDatabase::SizeText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST_F(CompactDatabaseTest, MissingBaseIsMadeFromTheTemplateThenCompacted)
{
    QFile::remove(base);
    EXPECT_TRUE(CompactDatabase());
    ASSERT_TRUE(OpenConn());
    EXPECT_EQ(Conn.scalar("SELECT count(*) FROM Mails").toInt(), 0);
}

} // namespace
