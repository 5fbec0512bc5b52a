/*
 * Tests how a mail-sorting rule is turned into text, into an exact stored form, into an SQL string
 * and into a statement with bound values, and how it is read back from each form. The first three
 * tests only compare strings and rules. RuleStatementTest instead opens a fresh database file per
 * test, with a Mails table, runs each statement on it and checks which mails changed folder. The
 * last test lists rules for which no statement is built.
 */
#include "mailstore/rules/RuleText.h"

#include "platform/db/Database.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace Rules;

namespace {

// Brace-initializes a Rule from its conditions, kept in the given order, and its target folder, so
// each case can be written as one literal.
Rule rule(std::initializer_list<Condition> conditions, const QString &folder)
{
    return Rule{QList<Condition>(conditions), folder};
}

// Each condition is written as link°field°value, conditions are ended by "#", and the folder
// follows "¤"; for example, one condition Si/Expéditeur/labo into Labo gives
// "Si°Expéditeur°labo#¤Labo".
TEST(RuleText, TextAndStoredStatementOfTheEditor)
{
    struct Case {
        Rule rule;
        QString text;
        QString sql;
    };
    const Case cases[] = {
        {rule({{"Si", "Expéditeur", "labo"}}, "Labo"), "Si°Expéditeur°labo#¤Labo",
         "UPDATE Mails SET Box = 'Labo' WHERE ([From] LIKE '%labo%')"},
        {rule({{"Si", "Expéditeur", "labo"}, {"Et", "Sujet du message", "bilan"}}, "Labo"),
         "Si°Expéditeur°labo#Et°Sujet du message°bilan#¤Labo",
         "UPDATE Mails SET Box = 'Labo' WHERE ([From] LIKE '%labo%' AND [Subject] LIKE '%bilan%')"},
        {rule({{"Si", "Sujet du message", "a"}, {"Ou", "Sujet du message", "b"}, {"Et", "Destinataire", "c"}}, "F"),
         "Si°Sujet du message°a#Ou°Sujet du message°b#Et°Destinataire°c#¤F",
         "UPDATE Mails SET Box = 'F' WHERE ([Subject] LIKE '%a%' OR [Subject] LIKE '%b%' AND [To] LIKE '%c%')"},
        {rule({{"Si", "Nom du compte", "x"}, {"", "", ""}}, "F"), "Si°Nom du compte°x#°°#¤F",
         "UPDATE Mails SET Box = 'F' WHERE ([Owner] LIKE '%x%' LIKE '%%')"},
        {rule({{"Si", "Corps du message", "l'an"}, {"Puis", "Autre", "v"}}, "D'eux"),
         "Si°Corps du message°l'an#Puis°Autre°v#¤D'eux",
         "UPDATE Mails SET Box = 'D'eux' WHERE ([Message] LIKE '%l'an%' LIKE '%v%')"},
    };
    // Each case is checked three ways: both builders against the expected strings, and parsing the
    // expected text back into the same rule.
    for (const Case &c : cases) {
        EXPECT_EQ(BuildRuleText(c.rule), c.text);
        EXPECT_EQ(BuildRuleSql(c.rule), c.sql);
        EXPECT_EQ(ParseRuleText(c.text), c.rule) << c.text.toStdString();
    }
}

// Parsing must give a rule for any text, however broken. "" gives no conditions and no folder.
// "¤Labo", which has no "#", becomes one condition whose link is the whole text.
TEST(RuleText, MalformedTextsReadWithoutFailing)
{
    const struct {
        QString text;
        Rule rule;
    } cases[] = {
        {"", rule({}, "")},
        {"¤Labo", rule({{"¤Labo", "", ""}}, "")},
        {"Si°Expéditeur#¤Labo", rule({{"Si", "Expéditeur", ""}}, "Labo")},
        // A value runs to the end of its condition; a "#" not followed by a condition is
        // part of it.
        {"Si°Expéditeur°labo°extra#¤Labo#¤more", rule({{"Si", "Expéditeur", "labo°extra"}}, "Labo")},
        {"Si°Expéditeur°a#b#¤Labo", rule({{"Si", "Expéditeur", "a#b"}}, "Labo")},
        {"Si°Sujet du message°N° 12#Et°Expéditeur°#labo#¤L",
         rule({{"Si", "Sujet du message", "N° 12"}, {"Et", "Expéditeur", "#labo"}}, "L")},
    };
    // Traced example: in "Si°Expéditeur°labo°extra#¤Labo#¤more" the value is "labo°extra", the
    // folder is "Labo", and "#¤more" is dropped.
    for (const auto &c : cases)
        EXPECT_EQ(ParseRuleText(c.text), c.rule) << c.text.toStdString();
}

TEST(RuleText, TheExactFormKeepsEveryValueAndFolder)
{
    const Rule tricky = rule({{"Si", "Sujet du message", "N° 12 #5 ¤ \"a\" 'b' %_\\"},
                              {"Ou", "Corps du message", "x#¤y°z"}},
                             "Dossier #1 ¤°");
    // The exact form must return every character of the values and the folder, including the "#",
    // "¤" and "°" separators, quotes, "%", "_" and backslash.
    EXPECT_EQ(ParseRuleData(BuildRuleData(tricky)), tricky);
    // The inequality is expected: the text form breaks on the separator characters inside the
    // values.
    EXPECT_NE(ParseRuleText(BuildRuleText(tricky)), tricky) << "what the text alone cannot carry";
    // When the exact form reads back, StoredRule uses it rather than the text.
    EXPECT_EQ(StoredRule(BuildRuleText(tricky), BuildRuleData(tricky)), tricky);
    // Each of these must give nullopt: an empty string, a JSON array, a condition with one field,
    // and text that is not JSON.
    for (const char *bad : {"", "[]", "{\"conditions\":[[\"Si\"]],\"folder\":\"F\"}", "not json"})
        EXPECT_EQ(ParseRuleData(QString::fromUtf8(bad)), std::nullopt) << bad;
    // Without a readable exact form, the text.
    EXPECT_EQ(StoredRule(u"Si°Expéditeur°labo#¤Labo", u"{"), rule({{"Si", "Expéditeur", "labo"}}, "Labo"));
}

// The bound statement is checked by what it does to a table of mails.
class RuleStatementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The serial number gives each test its own empty database file, so no rows carry over
        // between tests.
        const QString path = QDir(zelto::testing::tempDir()).filePath(QStringLiteral("rules%1.mdb").arg(++serial));
        QFile f(path);
        // If the file cannot be created, the ASSERT leaves SetUp before the database is opened.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        db.open(path);
        db.exec("CREATE TABLE Mails (id INTEGER PRIMARY KEY, Owner TEXT COLLATE JETTEXT, [To] TEXT COLLATE JETTEXT,"
                " [From] TEXT COLLATE JETTEXT, Subject TEXT COLLATE JETTEXT, Message TEXT COLLATE JETTEXT,"
                " Box TEXT COLLATE JETTEXT NOT NULL)");
    }
    // By default a mail has body "corps" and lies in the "@" folder, the marker that moved()
    // passes to RuleStatement.
    void add(int id, const QString &from, const QString &subject, const QString &to = "moi@x.fr",
             const QVariant &message = QString("corps"), const QString &box = "@")
    {
        db.exec("INSERT INTO Mails (id, Owner, [To], [From], Subject, Message, Box) VALUES (?,?,?,?,?,?,?)",
                {id, "Compte", to, from, subject, message, box});
    }
    // Ids of the mails the rule moved out of "@".
    QList<int> moved(const Rule &r)
    {
        // Runs the rule on mails marked "@" and collects the ids now in the rule's folder. It then
        // puts them back in "@", so each case starts from the same table.
        const auto st = RuleStatement(r, "@");
        EXPECT_TRUE(st.has_value());
        if (!st)
            return {};
        db.exec(st->sql, st->values);
        QList<int> ids;
        for (const auto &row : db.query("SELECT id FROM Mails WHERE Box = ? ORDER BY id", {r.folder}))
            ids.append(row.value(0).toInt());
        db.exec("UPDATE Mails SET Box = '@' WHERE Box = ?", {r.folder});
        return ids;
    }
    static inline int serial = 0;
    zelto::db::Database db;
};

// The value is matched as plain text in any case: "50%" matches mail 2 but not 4, "a_b" matches 3
// but not "axb", and "BILAN" matches "Bilan".
TEST_F(RuleStatementTest, MatchesContainedTextLiterallyInAnyCase)
{
    // Each mail is built so one condition tells it apart: the "50%", "a_b" and "c:\dossier"
    // subjects each have a look-alike with another character in its place, and mail 6 has no body
    // at all.
    add(1, "LABO@Biolab.fr", "Bilan");
    add(2, "moi@labo.fr", "50% de remise");
    add(3, "o'brien@x.fr", "a_b");
    add(4, "autre@x.fr", "axb 50 de remise");
    add(5, "x@y.fr", "c:\\dossier");
    add(6, "x@y.fr", "cxdossier", "moi@x.fr", QVariant());
    const struct {
        Rule rule;
        QList<int> ids;
    } cases[] = {
        {rule({{"Si", "Expéditeur", "labo"}}, "L"), {1, 2}},
        {rule({{"Si", "Sujet du message", "50%"}}, "L"), {2}},
        {rule({{"Si", "Sujet du message", "a_b"}}, "L"), {3}},
        {rule({{"Si", "Expéditeur", "o'brien"}}, "L"), {3}},
        {rule({{"Si", "Sujet du message", "c:\\d"}}, "L"), {5}},
        {rule({{"Si", "Sujet du message", "BILAN"}}, "L'été"), {1}},
        // An empty value matches any text, but not a missing one.
        {rule({{"Si", "Corps du message", ""}}, "L"), {1, 2, 3, 4, 5}},
        // AND binds before OR: (subject a AND to nobody) OR from labo.
        {rule({{"Si", "Sujet du message", "a"}, {"Et", "Destinataire", "personne"}, {"Ou", "Expéditeur", "labo"}},
              "L"),
         {1, 2}},
        {rule({{"Si", "Sujet du message", "remise"}, {"Et", "Expéditeur", "autre"}}, "L"), {4}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(moved(c.rule), c.ids) << BuildRuleText(c.rule).toStdString();
}

// Mails 1 and 3 also come from labo, but only mail 2 carries the "§" marker, so exactly one row is
// changed.
TEST_F(RuleStatementTest, TouchesOnlyTheGivenFolderMarker)
{
    add(1, "labo@x.fr", "s", "moi@x.fr", "corps", "@");
    add(2, "labo@x.fr", "s", "moi@x.fr", "corps", "§");
    add(3, "labo@x.fr", "s", "moi@x.fr", "corps", "Autre");
    const auto st = RuleStatement(rule({{"Si", "Expéditeur", "labo"}}, "L"), "§");
    ASSERT_TRUE(st);
    EXPECT_EQ(db.exec(st->sql, st->values), 1);
    EXPECT_EQ(db.scalar("SELECT Box FROM Mails WHERE id = 2").toString(), "L");
}

// The rejected rules are: no conditions, an empty folder, the field "Pièce jointe", a blank
// condition, a first link other than "Si", and the link "Puis".
TEST(RuleStatement, NoneForRulesTheStoredFormCouldNotRun)
{
    const Rule cases[] = {
        rule({}, "L"),
        rule({{"Si", "Expéditeur", "a"}}, ""),
        rule({{"Si", "Pièce jointe", "a"}}, "L"),
        rule({{"Si", "Expéditeur", "a"}, {"", "", ""}}, "L"),
        rule({{"Et", "Expéditeur", "a"}}, "L"),
        rule({{"Si", "Expéditeur", "a"}, {"Puis", "Sujet du message", "b"}}, "L"),
    };
    for (const Rule &r : cases)
        EXPECT_FALSE(RuleStatement(r, "@").has_value()) << BuildRuleText(r).toStdString();
}

} // namespace
