/*
 * Checks how received mail is written to the base and then filed by the message rules, on a fresh
 * upgraded base for each test. Records are built with record() and attachment() and handed to
 * ReceivedMail::StoreRecords with the fixed receipt time now. The tests then read the Mails and
 * attachments tables back with SQL and compare them with the result's kept, stored, duplicates,
 * errors, stop and rulesWithoutFolder fields. RulesTest adds rows to Regles and InBox and checks
 * where RèglesMessages, RèglesMessages2 or the store's own filing put each mail.
 */
#include "mailstore/receive/ReceivedMail.h"
#include "mailstore/receive/RulesOnReceipt.h"
#include "mailstore/rules/RuleText.h"
#include "platform/error/VbError.h"

#include "MailBase.h"
#include "support/RuleValueCases.h"

#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

using receive_testing::newMailBase;
using zelto::testing::scriptedDialogs;

namespace {

// Pairs a name with a raw part whose header declares a base64 octet stream; the name goes
// unescaped into the quoted name parameter, so names holding quotes or slashes reach the store
// exactly as given.
MailAttachment attachment(const QString &name, const QByteArray &base64Body)
{
    return {name, "Content-Type: application/octet-stream; name=\"" + name.toUtf8()
                      + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Body + "\r\n"};
}

// The defaults give a Header of From and Subject lines, a date already in the stored "yyyy/MM/dd
// hh:mm:ss" form, and Box "@". The rules tests treat "@" as newly received mail that is not yet
// filed.
MailRecord record(const QString &from, const QString &subject, const QString &date = "2024/03/15 14:05:09")
{
    MailRecord r;
    r.Header = "From: " + from + "\r\nSubject: " + subject;
    r.From = from;
    r.To = "moi@cabinet.fr";
    r.Date = date;
    r.Subject = subject;
    r.Message = "Bonjour";
    r.Size = 1234;
    r.Box = "@";
    r.Priority = 3;
    return r;
}

// Each test opens the data.mdb of its own folder from newMailBase, so no rows carry over between
// tests. now is the receipt time from which the tests derive 2024/05/02 09:08:07 for replaced
// dates and 2024-05-02 00:00:00 for RecievedDate.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { db.open(newMailBase() + "data.mdb"); }
    // The column name is spliced into the SQL between brackets, while the subject is bound as a
    // parameter. Subjects are kept distinct within a test so that one row answers.
    QVariant mailValue(const QString &column, const QString &subject)
    {
        return db.scalar("SELECT [" + column + "] FROM Mails WHERE Subject = ?", {subject});
    }
    zelto::db::Database db;
    const QDateTime now{QDate(2024, 5, 2), QTime(9, 8, 7)};
};

TEST_F(StoreTest, EveryColumnOfAStoredMail)
{
    MailRecord full = record("labo@bio.fr", "Résultats");
    // 300 characters: the To column is expected to hold the first 255, and ToFull all 300.
    full.To = QString(300, 'a');
    full.Priority = 1;
    full.HTMLMessage = "<p>x</p>";
    // With no date and no plain text, the stored date becomes now, and Message is derived from the
    // HTML. For "<p>caf&eacute;&nbsp;cr&egrave;me</p>", each tag and the &nbsp; turn into a space
    // and the entities are decoded, which gives " café crème ".
    MailRecord htmlOnly = record("a@b.fr", "html", "");
    htmlOnly.Message.clear();
    htmlOnly.HTMLMessage = "<p>caf&eacute;&nbsp;cr&egrave;me</p>";
    MailRecord badDate = record("a@b.fr", "date", "lundi 00:00:00-");
    // A default-constructed record with only a subject still has to be stored; its Box is expected
    // to read "@".
    MailRecord unparsed;
    unparsed.Subject = "unparsed";
    // Dates of the stored form that are no dates are replaced too; a leap day is kept.
    QList<MailRecord> dates;
    // Each date breaks one rule: the 30th of February, a 29th of February in a non-leap year,
    // month 13, hour 24, minute 60, year 0, dashes, a letter among the seconds, and a trailing
    // space. Only the final one, a real leap day, is kept as given.
    for (const char *date : {"2024/02/30 10:00:00", "2023/02/29 10:00:00", "2024/13/01 10:00:00",
                             "2024/03/15 24:00:00", "2024/03/15 14:60:00", "0000/01/01 00:00:00",
                             "2024-03-15 14:05:09", "2024/03/15 14:05:0x", "2024/03/15 14:05:09 ",
                             "2024/02/29 23:59:59"})
        dates.append(record("a@b.fr", QStringLiteral("date ") + QLatin1String(date), QLatin1String(date)));

    // One call stores the whole list; kept holds one flag per record, in input order.
    const auto result =
        ReceivedMail::StoreRecords(db, QList<MailRecord>{full, htmlOnly, badDate, unparsed} + dates, "Cabinet", now);
    EXPECT_EQ(result.kept, QList<bool>(4 + dates.size(), true));
    EXPECT_EQ(result.stored, 4 + dates.size());
    EXPECT_TRUE(result.errors.isEmpty());

    const struct {
        QString subject, column;
        QVariant value;
    } cases[] = {
        {"Résultats", "Owner", "Cabinet"},
        {"Résultats", "To", QString(255, 'a')},
        {"Résultats", "ToFull", QString(300, 'a')},
        {"Résultats", "From", "labo@bio.fr"},
        {"Résultats", "Date", "2024/03/15 14:05:09"},
        {"Résultats", "Size", 1234},
        {"Résultats", "Message", "Bonjour"},
        {"Résultats", "HTMLMessage", "<p>x</p>"},
        {"Résultats", "Header", "From: labo@bio.fr\r\nSubject: Résultats"},
        {"Résultats", "Priority", 1},
        {"Résultats", "Box", "@"},
        {"Résultats", "NotRead", -1},
        {"Résultats", "RecievedDate", "2024-05-02 00:00:00"},
        {"Résultats", "HPRIMExported", 0},
        {"html", "Message", " café crème "},
        {"html", "HTMLMessage", "<p>caf&eacute;&nbsp;cr&egrave;me</p>"},
        {"html", "Date", "2024/05/02 09:08:07"},
        {"date", "Date", "2024/05/02 09:08:07"},
        {"unparsed", "Box", "@"},
    };
    // Both sides are compared as strings, so integer columns such as Size and NotRead match their
    // numbers in the table.
    for (const auto &c : cases)
        EXPECT_EQ(mailValue(c.column, c.subject).toString(), c.value.toString())
            << c.subject.toStdString() << " " << c.column.toStdString();
    // Every malformed date becomes now in stored form; only "2024/02/29 23:59:59" is expected back
    // unchanged.
    for (const MailRecord &d : dates)
        EXPECT_EQ(mailValue("Date", d.Subject).toString(),
                  d.Date == "2024/02/29 23:59:59" ? d.Date : QStringLiteral("2024/05/02 09:08:07"))
            << d.Date.toStdString();
}

TEST_F(StoreTest, AttachmentsAreDecodedUnderAPlainName)
{
    MailRecord r = record("a@b.fr", "pj");
    r.Attachments = {attachment("scan.bin", "AAEC/w=="), attachment("\u200F\u2066", "QUJD"),
                     attachment("../../etc/pass:wd", "QUJD"), attachment("a\\b*?<>|\".txt", "QUJD")};
    // The Content-ID by which the page names a part is kept with it.
    r.Attachments[1].ContentId = QStringLiteral("171050.42@labo-central.fr");
    ReceivedMail::StoreRecords(db, {r}, "Cabinet", now);
    // Every attachment row's email column must point to the id of this one mail.
    const qint64 id = mailValue("id", "pj").toLongLong();
    const auto rows = db.query("SELECT email, filename, filedata, contentid FROM attachments ORDER BY id");
    ASSERT_EQ(rows.size(), 4);
    for (const auto &row : rows)
        EXPECT_EQ(row.value(0).toLongLong(), id);
    EXPECT_EQ(rows[0].value(1).toString(), "scan.bin");
    // The expected bytes are given with an explicit length of 4, so the leading 0x00 is part of
    // the comparison.
    EXPECT_EQ(rows[0].value(2).toByteArray(), QByteArray("\x00\x01\x02\xff", 4));
    // A name made only of what does not show: the file is kept under a name of its own.
    EXPECT_EQ(rows[1].value(1).toString(), "piece-jointe");
    EXPECT_EQ(rows[1].value(2).toByteArray(), "ABC");
    EXPECT_EQ(rows[1].value(3).toString(), "171050.42@labo-central.fr");
    EXPECT_TRUE(rows[0].value(3).isNull()) << "none where the part had none";
    EXPECT_EQ(rows[2].value(1).toString(), ".._.._etc_pass_wd");
    EXPECT_EQ(rows[3].value(1).toString(), "a_b______.txt");
    EXPECT_EQ(rows[3].value(2).toByteArray(), "ABC");
}

TEST_F(StoreTest, AMessageAlreadyStoredIsKeptWithoutASecondRow)
{
    const QList<MailRecord> records = {record("a@b.fr", "un"), record("a@b.fr", "deux")};
    ReceivedMail::StoreRecords(db, records, "Cabinet", now);
    // Again, with a copy inside the batch and one new message; the same mail under
    // another account is a different row.
    const auto again = ReceivedMail::StoreRecords(db, records + QList<MailRecord>{record("a@b.fr", "trois"),
                                                                                record("a@b.fr", "trois")},
                                                  "Cabinet", now);
    // A message already in the base counts as kept. The trace: un and deux were stored before, and
    // the second trois repeats the first within the batch, so 3 duplicates and 1 stored.
    EXPECT_EQ(again.kept, QList<bool>({true, true, true, true}));
    EXPECT_EQ(again.stored, 1);
    EXPECT_EQ(again.duplicates, 3);
    EXPECT_TRUE(again.errors.isEmpty());
    // Under the account Autre the same two messages are new, which gives 2 + 1 + 2 = 5 rows.
    EXPECT_EQ(ReceivedMail::StoreRecords(db, records, "Autre", now).stored, 2);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Mails").toInt(), 5);
}

TEST_F(StoreTest, MessagesSharingAccountAddressesDateAndSubjectAreEachStoredOnce)
{
    // One batch of a laboratory: one sender, one subject, one second.
    auto result = [](const QByteArray &messageId, const QByteArray &digest) {
        MailRecord r = record("labo@bio.fr", "Résultats");
        if (!messageId.isEmpty())
            r.Header += "\r\nMessage-ID: " + QString::fromLatin1(messageId);
        r.Digest = digest;
        r.Message = QString::fromLatin1(messageId + digest);
        return r;
    };
    // All four records share account, sender, date and subject. Two are told apart by Message-ID
    // and two only by digest, and the first call must store all four.
    const QList<MailRecord> batch = {result("<1@bio.fr>", "d1"), result("<2@bio.fr>", "d2"), result({}, "d3"),
                                     result({}, "d4")};
    auto first = ReceivedMail::StoreRecords(db, batch, "Cabinet", now);
    EXPECT_EQ(first.kept, QList<bool>({true, true, true, true}));
    EXPECT_EQ(first.stored, 4);
    EXPECT_TRUE(first.errors.isEmpty());

    // The same messages again; a laboratory that reuses one Message-ID for a new result;
    // a row that an older program stored without a key, and one keyed by its Message-ID
    // alone: there the same header is the same message.
    db.exec("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Header) VALUES "
            "('Cabinet', 'moi@cabinet.fr', 'ancien@bio.fr', '2024/03/15 14:05:09', 'Ancien', ?)",
            {record("ancien@bio.fr", "Ancien").Header});
    MailRecord old = record("ancien@bio.fr", "Ancien");
    old.Digest = "d5";
    MailRecord otherOld = old;
    otherOld.Header += "\r\nX-Autre: 1";
    // Stored once with no digest, so its key is the Message-ID alone.
    MailRecord idOnly = result("<9@bio.fr>", {});
    ReceivedMail::StoreRecords(db, {idOnly}, "Cabinet", now);
    idOnly.Digest = "d9";
    // Trace: <1>/d1, d3, old (same header as the keyless row) and idOnly (its stored key has only
    // the Message-ID) are the 4 duplicates. <1>/changed (same Message-ID, other digest) and
    // otherOld (header with an extra line) are the 2 stored.
    const auto again = ReceivedMail::StoreRecords(
        db, {result("<1@bio.fr>", "d1"), result("<1@bio.fr>", "changed"), result({}, "d3"), old, otherOld, idOnly},
        "Cabinet", now);
    EXPECT_EQ(again.kept, QList<bool>({true, true, true, true, true, true}));
    EXPECT_EQ(again.duplicates, 4);
    EXPECT_EQ(again.stored, 2);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Mails WHERE Subject = 'Résultats'").toInt(), 6);
    // The keys, in id order, read "mid:<id> raw:<digest>" when a record has both parts and one
    // part alone otherwise. The reused Message-ID with a new digest forms a key of its own.
    EXPECT_EQ(db.scalar("SELECT group_concat(MessageKey, ' ') FROM "
                        "(SELECT MessageKey FROM Mails WHERE Subject = 'Résultats' ORDER BY id)")
                  .toString(),
              "mid:<1@bio.fr> raw:d1 mid:<2@bio.fr> raw:d2 raw:d3 raw:d4 mid:<9@bio.fr> mid:<1@bio.fr> raw:changed");
}

TEST_F(StoreTest, StoringAMessageDoesNotReadTheSendersEarlierMail)
{
    // SQLite's work (virtual machine steps) to store one result into a base that holds few
    // or many earlier results of the same sender and subject.
    auto stepsToStore = [&](int earlier) {
        db.exec("DELETE FROM Mails");
        // One transaction, so the 3000 inserts are committed once.
        zelto::db::Transaction t(db);
        for (int i = 0; i < earlier; ++i)
            db.exec("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Header, MessageKey) "
                    "VALUES ('C', 'moi@cabinet.fr', 'labo@bio.fr', ?, 'Résultats', 'h', ?)",
                    {QString::number(i), "mid:<" + QString::number(i) + "@bio.fr> raw:" + QString::number(i)});
        t.commit();
        MailRecord r = record("labo@bio.fr", "Résultats");
        r.Header += "\r\nMessage-ID: <new@bio.fr>";
        r.Digest = "new";
        long steps = 0;
        // The handler runs every single virtual-machine step and returns 0, so SQLite never
        // interrupts the statement.
        sqlite3_progress_handler(db.handle(), 1, [](void *n) { return ++*static_cast<long *>(n), 0; }, &steps);
        EXPECT_EQ(ReceivedMail::StoreRecords(db, {r}, "C", now).stored, 1);
        // It is removed before returning because it points at steps, a local of this lambda that
        // dies on return.
        sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
        return steps;
    };
    const long few = stepsToStore(10);
    const long many = stepsToStore(3000);
    // A store that visited each earlier row of the sender would grow with the 3000 rows and exceed
    // twice the cost of the store with 10.
    EXPECT_LT(many, few * 2) << few << " steps with 10 earlier results, " << many << " with 3000";
}

TEST_F(StoreTest, AnUndatedMessageIsStoredOnceUnderItsFirstReceipt)
{
    MailRecord undated = record("a@b.fr", "sans date", "");
    undated.Digest = "d";
    for (int minute = 0; minute < 3; ++minute) {
        // Each receipt comes a minute later; the later ones must find the first row instead of
        // storing the message under a new date.
        const auto r = ReceivedMail::StoreRecords(db, {undated}, "Cabinet", now.addSecs(60 * minute));
        EXPECT_EQ(r.kept, QList<bool>({true}));
    }
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Mails").toInt(), 1);
    EXPECT_EQ(mailValue("Date", "sans date").toString(), "2024/05/02 09:08:07");
}

TEST_F(StoreTest, TheOlderIndexRefusingAnotherMessageLeavesItOnTheServer)
{
    // The older unique index covers only account, addresses, date and subject. Two messages that
    // differ only in digest then collide, and the second is reported instead of kept.
    db.exec("DROP INDEX IdxRecievedMessage");
    db.exec("CREATE UNIQUE INDEX IdxRecievedMessage ON Mails ([Owner], [To], [From], [Date], [Subject])");
    MailRecord one = record("a@b.fr", "lot");
    one.Digest = "1";
    MailRecord two = one;
    two.Digest = "2";
    const auto r = ReceivedMail::StoreRecords(db, {one, two}, "Cabinet", now);
    EXPECT_EQ(r.kept, QList<bool>({true, false}));
    EXPECT_EQ(r.errors.size(), 1);
}

TEST_F(StoreTest, ARefusedMessageIsNotKeptAndLeavesNoPartBehind)
{
    // The trigger aborts on the second attachment, after the mail row and the first attachment
    // were inserted.
    db.exec("CREATE TRIGGER refuse BEFORE INSERT ON attachments WHEN NEW.filename = 'bad.bin' "
            "BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    MailRecord bad = record("a@b.fr", "refusé");
    bad.Attachments = {attachment("good.bin", "QUJD"), attachment("bad.bin", "QUJD")};
    const auto result =
        ReceivedMail::StoreRecords(db, {record("a@b.fr", "avant"), bad, record("a@b.fr", "après")}, "Cabinet", now);
    // Only the refused mail is lost: its row and its first attachment are both gone, while the
    // mails before and after it are stored.
    EXPECT_EQ(result.kept, QList<bool>({true, false, true}));
    ASSERT_EQ(result.errors.size(), 1);
    // The refusal is told in French, not in the base's own words.
    EXPECT_TRUE(result.errors[0].contains("Une valeur ne respecte pas les règles de la table.")) << result.errors[0].toStdString();
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Mails WHERE Subject = 'refusé'").toInt(), 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM attachments").toInt(), 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Mails").toInt(), 2);

    // Scripts the OK answer for the box expected to carry that French text.
    scriptedDialogs().answerMessage(zelto::dialogs::vbOK, "Une valeur ne respecte pas");
    ReceivedMail::ReportFailures(result);
    ASSERT_EQ(scriptedDialogs().shown().size(), 1);
    EXPECT_TRUE(scriptedDialogs().shown()[0].text.startsWith("Erreur lors de la sauvegarde des E-Mails!\r\n"));
    // The failure box is shown with icon 0.
    EXPECT_EQ(scriptedDialogs().shown()[0].icon(), 0);
}

TEST_F(StoreTest, NothingIsKeptWhenTheReceiveCannotBeCommitted)
{
    // A deferred constraint fails only at the commit.
    db.exec("PRAGMA foreign_keys = ON");
    db.exec("CREATE TABLE Parent (id INTEGER PRIMARY KEY)");
    db.exec("CREATE TABLE Child (p INTEGER REFERENCES Parent(id) DEFERRABLE INITIALLY DEFERRED)");
    db.exec("CREATE TRIGGER orphan AFTER INSERT ON Mails WHEN NEW.Subject = 'deux' "
            "BEGIN INSERT INTO Child VALUES (42); END");
    const auto result = ReceivedMail::StoreRecords(db, {record("a@b.fr", "un"), record("a@b.fr", "deux")}, "C", now);
    // The commit covers the whole batch, so "un", stored before the failing row, is not kept
    // either.
    EXPECT_EQ(result.kept, QList<bool>({false, false}));
    EXPECT_EQ(result.stored, 0);
    EXPECT_FALSE(result.errors.isEmpty());
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Mails").toInt(), 0);
    // The connection is usable afterwards.
    EXPECT_EQ(ReceivedMail::StoreRecords(db, {record("a@b.fr", "un")}, "C", now).stored, 1);
}

TEST_F(StoreTest, AFullDiskStopsTheStoreWithNothingOfItCommitted)
{
    ASSERT_EQ(ReceivedMail::StoreRecords(db, {record("a@b.fr", "avant")}, "C", now).stored, 1);
    // A base that may grow by a few pages only, as on a full disk.
    db.exec("PRAGMA max_page_count = " + QString::number(db.scalar("PRAGMA page_count").toInt() + 8));
    QList<MailRecord> batch;
    for (int i = 0; i < 40; ++i) {
        batch.append(record("a@b.fr", "lot " + QString::number(i)));
        batch.last().Message = QString(4000, QChar(u'é'));
    }
    const auto r = ReceivedMail::StoreRecords(db, batch, "C", now);
    EXPECT_TRUE(r.stop);
    EXPECT_EQ(r.kept, QList<bool>(40, false));
    EXPECT_EQ(r.stored, 0);
    // A full disk is reported by the one DiskIsFull text, with stop set, instead of one error per
    // message.
    EXPECT_EQ(r.errors, QStringList({ReceivedMail::DiskIsFull}));
    EXPECT_NE(sqlite3_get_autocommit(db.handle()), 0) << "the transaction is closed";
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Mails").toInt(), 1) << "no message committed on its own";
}

TEST_F(StoreTest, ABaseHeldElsewhereIsWaitedForWithEventsRunningThenTheStoreStops)
{
    // A program writing holds the base from the start; one reading holds it at the commit.
    for (const char *hold : {"BEGIN IMMEDIATE", "BEGIN"}) {
        SCOPED_TRACE(hold);
        zelto::db::Database other(db.path());
        other.exec(hold);
        // This read is what makes the plain BEGIN take its lock.
        other.scalar("SELECT COUNT(*) FROM Mails");
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        // A wait budget in milliseconds, passed by pointer: StoreRecords spends it, leaving it at
        // or below 0, so later calls in the same receive do not wait again.
        int wait = 300;
        const auto r = ReceivedMail::StoreRecords(db, {record("a@b.fr", "un"), record("a@b.fr", "deux")}, "C", now,
                                                  &wait);
        EXPECT_TRUE(r.stop);
        EXPECT_EQ(r.kept, QList<bool>({false, false}));
        EXPECT_EQ(r.errors, QStringList({ReceivedMail::BaseInUse}));
        EXPECT_GT(ticks, 0) << "the window answers while the store waits";
        EXPECT_LE(wait, 0);
        // The receive's wait is spent: the next batch does not wait again.
        ticks = 0;
        EXPECT_TRUE(ReceivedMail::StoreRecords(db, {record("a@b.fr", "trois")}, "C", now, &wait).stop);
        EXPECT_EQ(ticks, 0);
        other.rollback();
        // Nothing was committed while the other connection held the base.
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Mails").toInt(), 0);
    }
    // Let go, the base takes the messages.
    EXPECT_EQ(ReceivedMail::StoreRecords(db, {record("a@b.fr", "un")}, "C", now).stored, 1);
}

class RulesTest : public StoreTest {
protected:
    // With no sql given, RuleSql is built from the text through ParseRuleText and BuildRuleSql. A
    // test can pass its own sql to store a RuleSql that differs from the text; the check is
    // isNull, so an empty string would be stored as it is.
    void addRule(int order, const QString &name, const QString &text, const QString &sql = {})
    {
        db.exec("INSERT INTO Regles (Ordre, Nom, Rule, RuleSql) VALUES (?, ?, ?, ?)",
                {order, name, text, sql.isNull() ? Rules::BuildRuleSql(Rules::ParseRuleText(text)) : sql});
    }
    // Stores one mail under a chosen Box: "@" makes it new mail for the rules, any other box
    // leaves it already filed.
    void addMail(const QString &from, const QString &subject, const QString &box)
    {
        MailRecord r = record(from, subject);
        r.Box = box;
        ReceivedMail::StoreRecords(db, {r}, "Cabinet", now);
    }
    QString boxOf(const QString &subject) { return mailValue("Box", subject).toString(); }
    // INSERT OR IGNORE lets a folder already in InBox, or listed twice, be added without error.
    void addFolders(const QStringList &folders)
    {
        for (const QString &f : folders)
            db.exec("INSERT OR IGNORE INTO InBox (Box) VALUES (?)", {f});
    }
};

TEST_F(RulesTest, FirstMatchingRuleFilesNewMailAndTheRestGoesToTheInbox)
{
    // Rules are applied by Ordre, not by insertion: "bilan sanguin" matches both labo (2) and
    // bilan (1) and goes to Bilans.
    addRule(2, "labo", "Si°Expéditeur°labo#¤Labo");
    addRule(1, "bilan", "Si°Sujet du message°bilan#¤Bilans");
    addRule(3, "cassée", "Si°Pièce jointe°x#¤Nulle part");
    addRule(4, "quote", "Si°Sujet du message°l'été#¤Été");
    // Its RuleSql is "DROP TABLE Mails". The test still expects the pirate mail in X and the table
    // in place afterwards, so this mail is filed according to the rule text.
    addRule(5, "injection", "Si°Expéditeur°pirate#¤X", "DROP TABLE Mails");
    addFolders({"Labo", "Bilans", "Été", "X"});
    addMail("labo@bio.fr", "bilan sanguin", "@");
    addMail("labo@bio.fr", "résultat", "@");
    addMail("ami@x.fr", "photos de l'été", "@");
    addMail("pirate@x.fr", "pièce", "@");
    addMail("ami@x.fr", "autre", "@");
    addMail("labo@bio.fr", "ancien", "Archives");
    addMail("labo@bio.fr", "lu", "§");

    QStringList status;
    RèglesMessages(db, [&](const QString &s) { status.append(s); });
    // The callback receives one line when filing starts and "*****" at its end.
    EXPECT_EQ(status, QStringList({"Application des règles de messages...", "*****"}));
    const struct {
        QString subject, box;
    } cases[] = {
        {"bilan sanguin", "Bilans"}, {"résultat", "Labo"}, {"photos de l'été", "Été"}, {"pièce", "X"},
        {"autre", "§"},              {"ancien", "Archives"}, {"lu", "§"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(boxOf(c.subject), c.box) << c.subject.toStdString();
}

TEST_F(RulesTest, AReceivedBatchIsFiledBeforeItsCommit)
{
    addRule(1, "labo", "Si°Expéditeur°labo#¤Labo");
    addFolders({"Labo"});
    // Left unsorted by an earlier receive that could not file it.
    addMail("ami@x.fr", "d'avant", "@");
    db.exec("CREATE TRIGGER refuse BEFORE INSERT ON Mails WHEN NEW.Subject = 'refusé' "
            "BEGIN SELECT RAISE(ABORT, 'refusé'); END");
    const auto r = ReceivedMail::StoreRecords(
        db, {record("labo@bio.fr", "≥ 5 µg/l, 25 €"), record("x@y.fr", "refusé"), record("ami@x.fr", "œdème 🎉")},
        "Cabinet", now, nullptr, true);
    EXPECT_EQ(r.kept, QList<bool>({true, false, true}));
    EXPECT_EQ(r.errors.size(), 1);
    EXPECT_EQ(boxOf("≥ 5 µg/l, 25 €"), "Labo");
    EXPECT_EQ(boxOf("œdème 🎉"), "§");
    // Mail left at "@" by an earlier receive is filed too, so no "@" row remains.
    EXPECT_EQ(boxOf("d'avant"), "§");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Mails WHERE Box = '@'").toInt(), 0);
}

TEST_F(RulesTest, ValuesHoldingSeparatorsQuotesAndWildcardsMatchAsTyped)
{
    QList<qint64> ids;
    for (const rule_cases::Case &c : rule_cases::cases())
        addFolders({c.folder});
    for (const rule_cases::Mail &m : rule_cases::mails()) {
        ASSERT_EQ(ReceivedMail::StoreRecords(db, {rule_cases::received(m)}, "Cabinet", now).stored, 1);
        // ids keeps the order of rule_cases::mails(), which c.moved indexes.
        ids.append(db.lastInsertId());
    }
    // Each case runs twice: once with RuleData holding the exact form, and once from the rule text
    // alone. The second run happens only for cases whose text reads back to the same values.
    for (const bool exact : {true, false}) {
        for (const rule_cases::Case &c : rule_cases::cases()) {
            if (!exact && !c.textReadsBack)
                continue;
            SCOPED_TRACE((c.value + (exact ? " (exact form)" : " (rule text only)")).toStdString());
            const Rules::Rule rule = rule_cases::ruleOf(c);
            db.exec("DELETE FROM Regles");
            db.exec("INSERT INTO Regles (Ordre, Nom, Rule, RuleSql, RuleData) VALUES (1, 'r', ?, ?, ?)",
                    {Rules::BuildRuleText(rule), Rules::BuildRuleSql(rule),
                     exact ? QVariant(Rules::BuildRuleData(rule)) : QVariant()});
            // Every mail is reset to "@", so each case starts from unfiled mail.
            db.exec("UPDATE Mails SET Box = '@'");
            RèglesMessages(db);
            for (qsizetype i = 0; i < ids.size(); ++i)
                EXPECT_EQ(db.scalar("SELECT Box FROM Mails WHERE id = ?", {ids[i]}).toString(),
                          c.moved.contains(int(i)) ? c.folder : QStringLiteral("§"))
                    << rule_cases::mails()[i].subject.toStdString() << " / " << rule_cases::mails()[i].body.toStdString();
        }
    }
}

TEST_F(RulesTest, WithoutRulesOrRuleTableMailGoesToTheInbox)
{
    addMail("a@b.fr", "un", "@");
    RèglesMessages(db);
    EXPECT_EQ(boxOf("un"), "§");
    // Without the Regles table, filing still moves new mail to the inbox instead of failing.
    db.exec("DROP TABLE Regles");
    addMail("a@b.fr", "deux", "@");
    RèglesMessages(db);
    EXPECT_EQ(boxOf("deux"), "§");
}

TEST_F(RulesTest, ARuleRunFromTheRulesWindowMovesInboxMailOnly)
{
    addMail("labo@bio.fr", "inbox", "§");
    addMail("labo@bio.fr", "new", "@");
    addMail("labo@bio.fr", "folder", "Archives");
    addFolders({"Labo"});
    RèglesMessages2(db, "Si°Expéditeur°LABO#¤Labo");
    EXPECT_EQ(boxOf("inbox"), "Labo");
    EXPECT_EQ(boxOf("new"), "@");
    EXPECT_EQ(boxOf("folder"), "Archives");
    // A malformed rule text is refused with a VbError.
    EXPECT_THROW(RèglesMessages2(db, "Si°Expéditeur°x#°°#¤Labo"), zelto::VbError);
}

// No mail is filed where the folder tree shows nothing. A rule whose folder is gone still
// takes what it matches, so that no later rule does, but into the inbox, and is named when it
// took some; folder names compare as the base compares them. From the rules window, such a
// rule is refused and moves nothing.
TEST_F(RulesTest, ARuleWhoseFolderIsGoneFilesIntoTheInboxAndIsNamed)
{
    // The folder "ÉTÉ" exists while rule 3 names "été". The base compares the two as equal, and
    // the mail is then filed under the rule's own spelling.
    addFolders({"Bilans", "ÉTÉ"});
    addRule(1, "Résultats labo", "Si°Expéditeur°labo#¤Labo");
    addRule(2, "tout", "Si°Sujet du message°bilan#¤Bilans");
    addRule(3, "vacances", "Si°Sujet du message°photos#¤été");
    // Its folder is also missing, but it matches no mail, so it is not named.
    addRule(4, "perdue", "Si°Sujet du message°jamais#¤Perdu");
    for (const bool inStore : {false, true}) {
        SCOPED_TRACE(inStore ? "in the store's transaction" : "after the receive");
        db.exec("DELETE FROM Mails");
        const QList<MailRecord> mail{record("labo@bio.fr", "bilan ≥ 5 µg/l"), record("ami@x.fr", "bilan annuel"),
                                     record("ami@x.fr", "photos 🎉")};
        QList<RuleWithoutFolder> named;
        if (inStore) {
            named = ReceivedMail::StoreRecords(db, mail, "Cabinet", now, nullptr, true).rulesWithoutFolder;
        } else {
            ReceivedMail::StoreRecords(db, mail, "Cabinet", now);
            named = RèglesMessages(db);
        }
        // Rule 1 takes the labo mail into the inbox; rule 2 matches "bilan" in its subject too,
        // but does not get it.
        EXPECT_EQ(boxOf("bilan ≥ 5 µg/l"), "§");
        EXPECT_EQ(boxOf("bilan annuel"), "Bilans");
        EXPECT_EQ(boxOf("photos 🎉"), "été");
        EXPECT_EQ(named, QList<RuleWithoutFolder>({{"Résultats labo", "Labo"}}));
    }
    addMail("labo@bio.fr", "lu", "§");
    try {
        // From the rules window, a rule whose folder is missing is refused with a VbError that
        // names the folder, and the mail in "§" stays there.
        RèglesMessages2(db, "Si°Expéditeur°labo#¤Labo");
        ADD_FAILURE() << "a rule to a folder that is gone ran";
    } catch (const zelto::VbError &e) {
        EXPECT_TRUE(e.description().contains("« Labo » n'existe plus")) << e.description().toStdString();
    }
    EXPECT_EQ(boxOf("lu"), "§");
}

} // namespace
