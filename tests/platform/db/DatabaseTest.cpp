/*
 * Tests the Database wrapper over an SQLite file: opening rules, the case-insensitive JETTEXT
 * collation and LIKE, translation of DAO patterns, bound values, the mapping of SQLite results to
 * Jet error numbers and French texts, transactions, kept statements, bulk settings, lock waits,
 * creation from a template and identifier quoting. The fixture builds a People table with a unique
 * JETTEXT index on Name, in a file whose name holds a space, and opens db on it before every test.
 * expectJet runs one statement and returns the VbError number, or 0, so error cases can be
 * compared in tables.
 */
#include "platform/db/Database.h"
#include "platform/db/JetError.h"
#include "platform/db/JetText.h"
#include "platform/db/Statement.h"
#include "platform/db/Template.h"
#include "support/Planted.h"
#include "support/ScriptedDialogs.h"
#include "DbTestUtil.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

using namespace zelto;
using namespace zelto::db;
using zelto::db::testing::makeDatabase;

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The space in the file name exercises paths containing spaces, and the serial keeps each
        // test's file apart.
        path = QDir(zelto::testing::tempDir()).filePath(QStringLiteral("base %1.mdb").arg(++serial));
        makeDatabase(path, "CREATE TABLE People (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " Name TEXT COLLATE JETTEXT, Flag INTEGER, Born TEXT, Data BLOB);"
                           "CREATE UNIQUE INDEX IdxName ON People (Name);");
        db.open(path);
    }
    // Returns 0 when the statement ran; exceptions other than VbError pass through to the test.
    int expectJet(const QString &sql, const Values &values = {})
    {
        try {
            db.exec(sql, values);
        } catch (const VbError &e) {
            return e.number();
        }
        return 0;
    }
    static inline int serial = 0;
    QString path;
    Database db;
};

TEST_F(DatabaseTest, OpeningNeverCreatesAFile)
{
    const QString dir = zelto::testing::tempDir();
    // One missing file sits in an existing folder and one in a folder that does not exist; both
    // must fail with JetFileNotFound and leave nothing created.
    const QString cases[] = {dir + "/absent.mdb", dir + "/no such folder/absent.mdb"};
    for (const QString &missing : cases) {
        Database other;
        try {
            other.open(missing);
            ADD_FAILURE() << "opened " << missing.toStdString();
        } catch (const VbError &e) {
            EXPECT_EQ(e.number(), vberr::JetFileNotFound);
        }
        EXPECT_FALSE(QFileInfo::exists(missing));
        EXPECT_FALSE(other.isOpen());
    }
}

TEST_F(DatabaseTest, AFileThatIsNoDatabaseFailsAtOpen)
{
    const QString junk = zelto::testing::tempDir() + "/junk.mdb";
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' give a file that is no SQLite database, so the failure must come at open
    // rather than at the first query.
    f.write(QByteArray(4096, 'x'));
    f.close();
    Database other;
    EXPECT_THROW(other.open(junk), VbError);
    EXPECT_FALSE(other.isOpen());
}

// A base is a regular file of its own: a pipe planted at its name is refused at once (an
// open would wait for a writer and hold the start), a link is not followed even to a whole
// database, a folder is refused. The user is told, in the suite's words.
TEST_F(DatabaseTest, APlantedPipeLinkOrFolderIsRefusedAtOnce)
{
    const QString planted = zelto::testing::tempDir() + "/data.mdb";
    for (const auto kind : {zelto::testing::Planted::Pipe, zelto::testing::Planted::Link, zelto::testing::Planted::Folder}) {
        SCOPED_TRACE(zelto::testing::plantedName(kind));
        // path, the fixture's real database, is given as what the planted item refers to, so even
        // a link to a whole, valid base must be refused.
        zelto::testing::plant(planted, kind, path);
        Database other;
        try {
            other.open(planted);
            ADD_FAILURE() << "opened";
        } catch (const VbError &e) {
            EXPECT_EQ(e.number(), vberr::PathFileAccess);
            // The error must carry a description for the user, not just a number.
            EXPECT_FALSE(e.description().isEmpty());
        }
        EXPECT_FALSE(other.isOpen());
    }
}

TEST_F(DatabaseTest, PathsWithUriCharactersOpenTheRightFile)
{
    // The characters ?, # and %20 would change the meaning of an SQLite URI filename if passed
    // unescaped; reading back 7 proves the file opened is this one.
    const QString odd = zelto::testing::tempDir() + "/a?b#c%20d é.mdb";
    makeDatabase(odd, "CREATE TABLE T (x INTEGER); INSERT INTO T VALUES (7);");
    Database other(odd);
    EXPECT_EQ(other.scalar("SELECT x FROM T").toInt(), 7);
}

TEST_F(DatabaseTest, TextComparesWithoutRegardToCase)
{
    // The unequal pairs show that the collation ignores case but not accents ('e' against 'é') and
    // not length.
    struct Case { QString a, b; bool equal; } cases[] = {
        {"é", "É", true},          {"Dupont", "DUPONT", true}, {"œuvre", "ŒUVRE", true},
        {"ÿ", "Ÿ", true},          {"ç", "Ç", true},           {"e", "é", false},
        {"Dupont", "Dupond", false}, {"abc", "abcd", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(db.scalar("SELECT ? = ? COLLATE JETTEXT", {c.a, c.b}).toInt() == 1, c.equal)
            << c.a.toStdString() << " / " << c.b.toStdString();
        // compareText must agree with the SQL collation, returning 0 for exactly the same pairs.
        EXPECT_EQ(compareText(c.a, c.b) == 0, c.equal);
    }
}

TEST_F(DatabaseTest, TextColumnsUseTheCollationForLookupsUniquenessAndOrder)
{
    for (const char *n : {"Martin", "élise", "Dupont", "Zoé", "emile"})
        db.exec("INSERT INTO People (Name) VALUES (?)", {QString::fromUtf8(n)});
    EXPECT_EQ(db.scalar("SELECT count(*) FROM People WHERE Name = ?", {QStringLiteral("ÉLISE")}).toInt(), 1);
    // DUPONT equals the stored Dupont under JETTEXT, so the unique index rejects it.
    EXPECT_EQ(expectJet("INSERT INTO People (Name) VALUES (?)", {QStringLiteral("DUPONT")}), vberr::JetDuplicateKey);

    QStringList order;
    // The record is read with "name" while the column is Name, and still finds it: QSqlRecord
    // matches field names regardless of case.
    for (const QSqlRecord &r : db.query("SELECT Name FROM People ORDER BY Name"))
        order << r.value("name").toString();
    // Accented names sort beside their plain letters, so élise comes before emile and Zoé sorts
    // last rather than after every ASCII name.
    EXPECT_EQ(order, (QStringList{"Dupont", "élise", "emile", "Martin", "Zoé"}));
}

TEST_F(DatabaseTest, LikeIgnoresCaseOfAccentedLetters)
{
    // 'Élise' must fail to match 'e%', so LIKE folds case but keeps accents; the escaped cases
    // show that \% and \_ match only themselves.
    struct Case { QString text, pattern, escape; bool match; } cases[] = {
        {"Dupont", "dup%", {}, true},       {"Dupont", "DUPONT", {}, true},  {"Élise", "élise", {}, true},
        {"Élise", "e%", {}, false},         {"Hémato", "%ÉMA%", {}, true},   {"abc", "a_c", {}, true},
        {"abc", "a_", {}, false},           {"50%", "50\\%", "\\", true},    {"500", "50\\%", "\\", false},
        {"a_b", "a\\_b", "\\", true},       {"axb", "a\\_b", "\\", false},   {"", "%", {}, true},
        {"labo@x.fr", "%LABO%", {}, true},
    };
    for (const Case &c : cases) {
        const QVariant r = c.escape.isEmpty()
                               ? db.scalar("SELECT ? LIKE ?", {c.text, c.pattern})
                               : db.scalar("SELECT ? LIKE ? ESCAPE ?", {c.text, c.pattern, c.escape});
        EXPECT_EQ(r.toInt() == 1, c.match) << c.text.toStdString() << " LIKE " << c.pattern.toStdString();
    }
    // A NULL operand gives NULL, not 0.
    EXPECT_TRUE(db.scalar("SELECT NULL LIKE 'a'").isNull());
}

TEST_F(DatabaseTest, DaoPatternsTranslate)
{
    // DAO * and ? become % and _; literal %, _ and backslash gain a backslash, and # is left as it
    // is.
    struct Case { QString dao, like; } cases[] = {
        {"Dup*", "Dup%"}, {"D?pont", "D_pont"}, {"*@labo.fr", "%@labo.fr"},
        {"50%", "50\\%"}, {"a_b", "a\\_b"},     {"c:\\x", "c:\\\\x"}, {"#1", "#1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(likeFromDao(c.dao), c.like) << c.dao.toStdString();

    db.exec("INSERT INTO People (Name) VALUES (?), (?), (?)", {QStringLiteral("Dupont_Marie"),
                                                              QStringLiteral("DupontXMarie"), QStringLiteral("Dupond")});
    // dupont_* becomes dupont\_%, so only Dupont_Marie matches, since the escaped underscore no
    // longer matches the X in DupontXMarie.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM People WHERE Name LIKE ? ESCAPE '\\'", {likeFromDao(u"dupont_*")})
                  .toInt(),
              1);
    // DUPON? becomes DUPON_, which needs exactly one more character: Dupond matches, and the two
    // longer names do not.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM People WHERE Name LIKE ? ESCAPE '\\'", {likeFromDao(u"DUPON?")})
                  .toInt(),
              1);
}

TEST_F(DatabaseTest, LiteralPatternsMatchTheirTextOnly)
{
    // Unlike likeFromDao, this leaves *, ? and # literal and only puts a backslash before %, _ and
    // backslash; empty input gives an empty string.
    EXPECT_EQ(likeLiteral(u"50%_a\\b*?#"), QStringLiteral("50\\%\\_a\\\\b*?#"));
    EXPECT_EQ(likeLiteral(u""), QString());
    db.exec("INSERT INTO People (Name) VALUES (?), (?), (?)", {QStringLiteral("a_b%c\\d"), QStringLiteral("aXbYc\\d"),
                                                              QStringLiteral("a_b%c\\dz")});
    // The escaped pattern matches only its exact text, case aside: aXbYc\d fails on the literal _
    // and %, and the trailing z fails on length.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM People WHERE Name LIKE ? ESCAPE '\\'", {likeLiteral(u"A_B%C\\D")}).toInt(),
              1);
    // A % appended after the escaped part is a real wildcard, so both a_b%c\d and a_b%c\dz match.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM People WHERE Name LIKE ? ESCAPE '\\'",
                        {likeLiteral(u"a_b%c") + QLatin1Char('%')})
                  .toInt(),
              2);
}

TEST_F(DatabaseTest, BoundValuesKeepQuotesAndTypes)
{
    // Bound rather than spliced into the SQL, this text must come back unchanged, and the table
    // must survive.
    const QString hostile = QStringLiteral("O'Brien'); DROP TABLE People; --\"");
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
    const QByteArray bytes("\x00\x01'\xff", 4);
    db.exec("INSERT INTO People (Name, Flag, Born, Data) VALUES (?, ?, ?, ?)", {hostile, true, when, bytes});
    db.exec("INSERT INTO People (Name, Flag, Born) VALUES (?, ?, ?)", {QString(), false, QVariant()});

    const Rows rows = db.query("SELECT Name, Flag, Born, Data FROM People ORDER BY id");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("Name").toString(), hostile);
    // true is stored as -1.
    EXPECT_EQ(rows[0].value("Flag").toInt(), -1);
    // A QDateTime is stored as text in this format, with a space rather than T and no zone.
    EXPECT_EQ(rows[0].value("Born").toString(), QStringLiteral("2024-03-05 07:08:09"));
    EXPECT_EQ(rows[0].value("Data").toByteArray(), bytes);
    EXPECT_FALSE(rows[1].value("Name").isNull()) << "a null QString is the empty text";
    EXPECT_EQ(rows[1].value("Flag").toInt(), 0);
    EXPECT_TRUE(rows[1].value("Born").isNull());
    // hasTable ignores case; columns come back in declared order and declared spelling.
    EXPECT_TRUE(db.hasTable("people"));
    EXPECT_EQ(db.columns("People"), (QStringList{"id", "Name", "Flag", "Born", "Data"}));
}

TEST_F(DatabaseTest, SqliteResultsMapToJetOutcomes)
{
    db.exec("CREATE TABLE Keyed (k INTEGER PRIMARY KEY)");
    db.exec("INSERT INTO Keyed VALUES (1)");
    db.exec("INSERT INTO People (Name) VALUES ('a')");
    // Unique or primary key violations become JetDuplicateKey, a missing table JetTableNotFound, a
    // column name already used apart from case JetFieldExists, a table or index name already in
    // use JetObjectExists, and anything else JetGeneric.
    struct Case { const char *sql; int number; } cases[] = {
        {"INSERT INTO People (Name) VALUES ('A')", vberr::JetDuplicateKey},
        {"INSERT INTO Keyed VALUES (1)", vberr::JetDuplicateKey},
        {"SELECT * FROM Nowhere", vberr::JetTableNotFound},
        {"ALTER TABLE Nowhere ADD COLUMN x TEXT", vberr::JetTableNotFound},
        {"ALTER TABLE People ADD COLUMN name TEXT", vberr::JetFieldExists},
        {"CREATE TABLE people (x TEXT)", vberr::JetObjectExists},
        {"CREATE UNIQUE INDEX IdxName ON People (Flag)", vberr::JetObjectExists},
        {"SELEKT 1", vberr::JetGeneric},
    };
    for (const Case &c : cases)
        EXPECT_EQ(expectJet(c.sql), c.number) << c.sql;

    // A unique index that cannot be built over duplicate rows is a duplicate key too.
    db.exec("INSERT INTO People (Name, Flag) VALUES ('b', 1), ('c', 1)");
    EXPECT_EQ(expectJet("CREATE UNIQUE INDEX IdxFlag ON People (Flag)"), vberr::JetDuplicateKey);

    // jetNumber is fed codes directly for cases hard to cause from SQL: busy and shared-cache
    // locks both mean JetFileInUse, while a NOT NULL failure is not treated as a duplicate key.
    struct Code { int code; const char *message; int number; } codes[] = {
        {SQLITE_BUSY, "database is locked", vberr::JetFileInUse},
        {SQLITE_LOCKED_SHAREDCACHE, "database table is locked", vberr::JetFileInUse},
        {SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed", vberr::JetGeneric},
    };
    for (const Code &c : codes)
        EXPECT_EQ(jetNumber(c.code, c.message), c.number) << c.message;
}

TEST(JetError, DescriptionsReadInFrench)
{
    // Each text is "Erreur : ", the Jet number, CRLF and a French message; for instance a full
    // disk gives 61 and a read-only base 3000.
    struct Case { int code; const char *message; const char *text; } cases[] = {
        {SQLITE_FULL, "database or disk is full", "Erreur : 61\r\nDisque plein"},
        {SQLITE_BUSY, "database is locked", "Erreur : 3045\r\nFichier déjà utilisé."},
        {SQLITE_READONLY_DBMOVED, "attempt to write a readonly database",
         "Erreur : 3000\r\nLa base de données est en lecture seule."},
        {SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: People.Name",
         "Erreur : 3022\r\nLes modifications n'ont pas été effectuées car elles créeraient des doublons "
         "dans l'index, la clé primaire ou la relation."},
        {SQLITE_ERROR, "near \"SELEKT\": syntax error", "Erreur : 3000\r\nErreur de la base de données."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(jetError(c.code, QString::fromUtf8(c.message)).userText(), QString::fromUtf8(c.text)) << c.message;
}

TEST_F(DatabaseTest, TransactionRollsBackWhenLeftByAnError)
{
    try {
        // Leaving this scope through the exception without commit rolls back, so the first insert
        // is undone and the count below is 0.
        Transaction t(db);
        db.exec("INSERT INTO People (Name) VALUES ('kept?')");
        db.exec("INSERT INTO Nowhere VALUES (1)");
        t.commit();
    } catch (const VbError &) {
    }
    EXPECT_EQ(db.scalar("SELECT count(*) FROM People").toInt(), 0);
    {
        Transaction t(db);
        db.exec("INSERT INTO People (Name) VALUES ('kept')");
        t.commit();
    }
    EXPECT_EQ(db.scalar("SELECT count(*) FROM People").toInt(), 1);
}

TEST_F(DatabaseTest, ConnectionsAreIndependentAndShareOneLock)
{
    // Each Database opens its own named Qt connection to the same file.
    Database second(path);
    EXPECT_NE(second.connection().connectionName(), db.connection().connectionName());
    db.exec("INSERT INTO People (Name) VALUES ('seen')");
    EXPECT_EQ(second.scalar("SELECT count(*) FROM People").toInt(), 1);
    second.close();
    // isOpenInProcess stays true while any connection to the path remains open in this process.
    EXPECT_TRUE(isOpenInProcess(path));
    db.close();
    EXPECT_FALSE(isOpenInProcess(path));
}

TEST_F(DatabaseTest, AKeptStatementRunsAgainWithNewValuesAndHoldsNoLockBetweenRuns)
{
    Statement insert(db, "INSERT INTO People (Name, Flag) VALUES (?, ?)");
    Statement lookUp(db, "SELECT Flag FROM People WHERE Name = ?");
    Statement all(db, "SELECT Name FROM People ORDER BY Name");
    // exec returns the number of rows changed, so each insert gives 1.
    for (const auto &[name, flag] : {std::pair{"Łukasz", 1}, std::pair{"œdème", 2}, std::pair{"zoé", 3}})
        EXPECT_EQ(insert.exec({QString::fromUtf8(name), flag}), 1);
    EXPECT_EQ(lookUp.scalar({"ŁUKASZ"}).toInt(), 1);
    // A look-up that finds no row gives an invalid QVariant.
    EXPECT_FALSE(lookUp.scalar({"personne"}).isValid());
    EXPECT_EQ(all.query().size(), 3);
    // A look-up that stopped at its first row of several leaves no read open: another
    // connection can still write.
    EXPECT_TRUE(all.scalar().isValid());
    Database other(path);
    // With a zero busy timeout the delete would fail at once if a read were still open on the
    // first connection.
    sqlite3_busy_timeout(other.handle(), 0);
    EXPECT_NO_THROW(other.exec("DELETE FROM People WHERE Name = 'zoé'"));
    // A refused run raises and leaves the statement usable.
    EXPECT_THROW(insert.exec({"œdème", 4}), VbError);
    EXPECT_EQ(insert.exec({"Ana", 4}), 1);
    EXPECT_EQ(lookUp.scalar({"ana"}).toInt(), 4);
}

TEST_F(DatabaseTest, BulkWorkPutsTheConnectionsSettingsBack)
{
    // A negative cache_size is in KiB; this value must come back once the bulk scope ends.
    db.exec("PRAGMA cache_size = -1234");
    {
        const BulkWrite bulk(db);
        // While BulkWrite lives, the cache is 16384 KiB and temp_store 2 keeps temporary data in
        // memory.
        EXPECT_EQ(db.scalar("PRAGMA cache_size").toInt(), -16384);
        EXPECT_EQ(db.scalar("PRAGMA temp_store").toInt(), 2);
    }
    EXPECT_EQ(db.scalar("PRAGMA cache_size").toInt(), -1234);
    // temp_store returns to 0, SQLite's default.
    EXPECT_EQ(db.scalar("PRAGMA temp_store").toInt(), 0);
}

TEST_F(DatabaseTest, OpeningWaitsForAnExclusiveHolderThenGivesUp)
{
    db.close();
    // A separate descriptor holds an exclusive flock on the file, as another program would.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // With a 100 ms wait, open gives up with JetFileInUse; the wait is then set back to 10000 ms
    // so later opens are not cut short.
    setLockWait(std::chrono::milliseconds(100));
    try {
        db.open(path);
        ADD_FAILURE() << "opened a file held exclusively";
    } catch (const VbError &e) {
        EXPECT_EQ(e.number(), vberr::JetFileInUse);
    }
    ::close(fd);
    setLockWait(std::chrono::milliseconds(10000));
    EXPECT_NO_THROW(db.open(path));
}

TEST_F(DatabaseTest, CreationCopiesTheTemplateAndNeverReplacesAFile)
{
    db.exec("INSERT INTO People (Name) VALUES ('from the template')");
    db.close();
    const QString dir = zelto::testing::tempDir();
    const QString fresh = dir + QStringLiteral("/fresh%1.mdb").arg(serial);
    // fresh does not exist yet; the copy must carry the template's row.
    createFromTemplate(path, fresh);
    EXPECT_EQ(Database(fresh).scalar("SELECT Name FROM People").toString(), QStringLiteral("from the template"));

    // An existing target, a missing template and a missing folder each fail with their own number.
    struct Case { QString from, to; int number; } cases[] = {
        {path, fresh, vberr::FileAlreadyExists},
        {dir + "/no template.sys", dir + "/never.mdb", vberr::FileNotFound},
        {path, dir + "/no folder/never.mdb", vberr::PathNotFound},
    };
    const QByteArray before = zelto::db::testing::fileBytes(fresh);
    for (const Case &c : cases) {
        try {
            createFromTemplate(c.from, c.to);
            ADD_FAILURE() << "created " << c.to.toStdString();
        } catch (const VbError &e) {
            EXPECT_EQ(e.number(), c.number) << c.to.toStdString();
        }
    }
    // The refused overwrite left fresh unchanged, and none of the failed creations made a file.
    EXPECT_EQ(zelto::db::testing::fileBytes(fresh), before);
    EXPECT_FALSE(QFileInfo::exists(dir + "/never.mdb"));
}

TEST(QuoteIdentifier, AcceptsNamesOnly)
{
    // Names containing ], ;, quotes or a leading space, and the empty name, are refused rather
    // than quoted.
    struct Case { QString name; QString quoted; } cases[] = {
        {"Mails", "[Mails]"}, {"Date de Naissance", "[Date de Naissance]"}, {"Unité2", "[Unité2]"},
        {"a]b", {}},         {"x; DROP", {}},  {"", {}}, {"a'b", {}}, {" lead", {}}, {"t\"", {}},
    };
    for (const Case &c : cases) {
        if (c.quoted.isEmpty())
            EXPECT_THROW(quoteIdentifier(c.name), VbError) << c.name.toStdString();
        else
            EXPECT_EQ(quoteIdentifier(c.name), c.quoted);
    }
    // With a list given, the name must equal one of its entries ignoring case, and it is quoted as
    // given, not as listed.
    EXPECT_EQ(quoteIdentifier(u"OUTBOX", {"Mails", "OutBox"}), QStringLiteral("[OUTBOX]"));
    EXPECT_THROW(quoteIdentifier(u"Accounts", {"Mails", "OutBox"}), VbError);
}

} // namespace
