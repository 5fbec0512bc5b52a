#include "practice/PracticeFixture.h"
#include "practice/hprim/HprimText.h"

#include <gtest/gtest.h>

using namespace practice_test;

namespace {

TEST(HprimLines, CutLines)
{
    const struct {
        const char *text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\nb", {"ab"}},
        {"a\r\n", {"a", ""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        // A "§" of the text is kept as it is.
        {"a§§b\r\nc§", {"a§§b", "c§"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HprimText::CutLines(QString::fromUtf8(c.text)), c.lines) << c.text;
    EXPECT_EQ(HprimText::CutLinesAtLineFeeds(QStringLiteral("a\r\nb\nc")), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(HprimText::CutLinesAtLineFeeds(QString()), QStringList());
}

TEST(HprimLines, ParseDate)
{
    const struct {
        const char *text;
        QDate date; // invalid: not a date
    } cases[] = {
        {"07/03/2024", QDate(2024, 3, 7)},  {"7/3/2024", QDate(2024, 3, 7)},   {" 07-03-2024 ", QDate(2024, 3, 7)},
        {"07.03.2024", QDate(2024, 3, 7)},  {"05/11/62", QDate(1962, 11, 5)},  {"05/11/29", QDate(2029, 11, 5)},
        {"07/03/2024 10:15", QDate(2024, 3, 7)}, {"31/02/1950", {}},           {"1962-11-05", {}},
        {"07/03-2024", {}},                 {"Résultat", {}},                  {"", {}},
        {"0/0/0", {}},                      {"07/03/202", {}},                 {"07/03/2024 25:00", {}},
        {"01/01/0012", {}},
    };
    for (const auto &c : cases) {
        const auto d = HprimText::ParseDate(QString::fromUtf8(c.text));
        EXPECT_EQ(d.value_or(QDate()), c.date) << c.text;
    }
}

TEST(HprimLines, WhereAResultsBodyEnds)
{
    const QStringList head = header("DUPONT", "Jean", "05/11/1962");
    const QStringList second = header("MARTIN", "Paul", "01/02/1950");
    const QStringList headerless = {"Second", "sans entete", "", "", "", "", "", "", "", "pas une date"};
    const struct {
        const char *name;
        QStringList after; // the lines after "body" and "*FIN"
        int end;           // one past the body, counted from the "*FIN" line
        bool last;
    } cases[] = {
        {"the text ends", {}, 1, true},
        {"a last empty line", {""}, 1, true},
        {"end of the file", {"*FIN FICHIER", "x", "y"}, 1, true},
        {"a result with its own header", second + QStringList{"b", "*FIN"}, 1, false},
        {"a result without header, closed by its own *FIN", headerless + QStringList{"*FIN"}, 1, false},
        {"a signature", {"--", "Dr Biologiste", "", ""}, 3, true},
        {"one trailing line", {"Dr Biologiste"}, 2, true},
        {"a footer before the end of the file", {"Laboratoire", "*FINFICHIER", "x"}, 2, true},
    };
    for (const auto &c : cases) {
        const QStringList lines = head + QStringList{"body", "*FIN"} + c.after;
        const HprimText::ResultBody body = HprimText::BodyOf(lines, 12);
        EXPECT_EQ(body.end, 13 + c.end) << c.name;
        EXPECT_EQ(body.last, c.last) << c.name;
    }
    const QStringList noFin = head + QStringList{"body", "more"};
    EXPECT_EQ(HprimText::BodyOf(noFin, 12).end, 14) << "no *FIN: to the end";
    EXPECT_TRUE(HprimText::BodyOf(noFin, 12).last);
}

TEST(HprimLines, Recognition)
{
    const QStringList thirteen = header("DUPONT", "Jean", "05/11/1962") << QStringLiteral("body");
    EXPECT_TRUE(HprimText::IsHprimText(thirteen));
    EXPECT_FALSE(HprimText::IsHprimText(thirteen.mid(0, 12))) << "twelve lines";
    QStringList noDate = thirteen;
    noDate[9] = QStringLiteral("Résultat");
    EXPECT_FALSE(HprimText::IsHprimText(noDate));
    noDate[9].clear();
    EXPECT_FALSE(HprimText::IsHprimText(noDate));
    // Lines ended by LF alone make one line.
    EXPECT_FALSE(HprimText::IsHprimText(HprimText::CutLines(thirteen.join(QLatin1Char('\n')))));
    // A blank line among the header lines shifts line 9.
    QStringList shifted = thirteen;
    shifted.insert(3, QString());
    EXPECT_FALSE(HprimText::IsHprimText(shifted));
}

TEST(HprimLines, HeaderAndBody)
{
    const QStringList lines = header("DUPONT", "Jean", "05/11/1962") << "Glycemie" << "*FIN";
    const QString h = HprimText::HeaderText(lines, 0);
    EXPECT_EQ(h.count(QStringLiteral("\r\n")), 12);
    EXPECT_TRUE(h.startsWith(QStringLiteral("CODE01\r\nDUPONT\r\n")));
    EXPECT_EQ(HprimText::BodyText(lines, 12), QStringLiteral("Glycemie\r\n*FIN\r\n"));
    EXPECT_EQ(HprimText::HeaderText(lines, 10), QStringLiteral("LAB001     LABO CENTRAL\r\nDR0001     DR MEDECIN\r\n"
                                                           "Glycemie\r\n*FIN\r\n"));
}

TEST(HprimLines, HprimDate)
{
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    const struct {
        const char *text;
        QDate date; // invalid: today
        const char *after;
    } cases[] = {
        {"2024/03/07 10:15:00", QDate(2024, 3, 7), "07/03/2024"},
        // A date text keeps its date (a later result of the same message).
        {"07/03/2024", QDate(2024, 3, 7), "07/03/2024"},
        {"7/3/2024", QDate(2024, 3, 7), "07/03/2024"},
        {"", {}, nullptr},
        {"pas une date du tout", {}, nullptr},
    };
    for (const auto &c : cases) {
        QString text = QString::fromUtf8(c.text);
        const QDate d = HprimText::HprimDate(text);
        EXPECT_EQ(d, c.date.isValid() ? c.date : QDate::currentDate()) << c.text;
        EXPECT_EQ(text, c.after ? QString::fromLatin1(c.after) : today) << c.text;
    }
}

QStringList withLab(const QStringList &body)
{
    return header("DUPONT", "Jean", "05/11/1962") + body;
}

TEST(HprimLaboratory, Rows)
{
    const QString glucose = QStringLiteral("RES|Glucose|GLY|N|5,2|mmol/l|4,1|5,9|N|F|");
    const QString longName = QStringLiteral("RES|") + QString(70, u'x') + QStringLiteral("|GLY|N|5,2");
    const struct {
        const char *name;
        QStringList body;
        QStringList libelles; // one per row
    } cases[] = {
        {"numeric record", {"*LAB*", glucose, "*FIN"}, {"Glucose"}},
        {"other types and lower case", {"*LAB*", "RES|Aspect|ASP|A|clair|||||F", "res|Glucose|GLY|N|5,2",
                                        "RES|Urée|URE|n|5,2", "RES|Court|C", "RES", "*FIN"}, {"Urée"}},
        {"records outside the block", {"RES|Avant|A|N|1", "*LAB*", "RES|Dedans|D|N|2", "*FIN", "RES|Apres|P|N|3"},
         {"Dedans"}},
        {"record on the *FIN line", {"*LAB*", "RES|Fin|F|N|4|*FIN"}, {"Fin"}},
        {"no block", {glucose}, {}},
        {"other delimiter", {"*LAB*", "RES;Sodium;NA;N;140", "*FIN"}, {"Sodium"}},
        {"too wide for its column", {"*LAB*", longName, "*FIN"}, {""}},
    };
    for (const auto &c : cases) {
        const QList<HprimText::LabRow> rows = HprimText::LaboratoryRows(withLab(c.body));
        QStringList libelles;
        for (const auto &r : rows)
            libelles << r.values[0].toString();
        EXPECT_EQ(libelles, c.libelles) << c.name;
    }

    const HprimText::LabRow row = HprimText::LaboratoryRows(withLab({"*LAB*", glucose})).value(0);
    EXPECT_EQ(row.values[3].toString(), QStringLiteral("5,2"));
    EXPECT_EQ(row.values[7].toString(), QStringLiteral("N"));
    EXPECT_EQ(row.values[8].toString(), QStringLiteral("F"));
    EXPECT_TRUE(row.values[9].toString().isEmpty());
    EXPECT_TRUE(row.values[10].isNull()) << "a column without a field stays without value";

    const HprimText::LabRow wide = HprimText::LaboratoryRows(withLab({"*LAB*", longName})).value(0);
    EXPECT_FALSE(wide.values[0].isNull());
    EXPECT_EQ(wide.values[1].toString(), QStringLiteral("GLY"));
}

TEST(HprimLaboratory, FillReplacesTheTable)
{
    const Folders f = Folders::make();
    zelto::db::Database mail(f.mail());
    HprimText::FillLaboratoryValues(mail, withLab({"*LAB*", "RES|Glucose|GLY|N|5,2|mmol/l|4,1|5,9|N|F|",
                                               "RES|Potassium|K|N|6,1|mmol/l|3,5|5,0|H|F|", "*FIN"}));
    EXPECT_EQ(mail.scalar(QStringLiteral("SELECT COUNT(*) FROM HPRIM2")).toInt(), 2);
    const auto high = mail.query(QStringLiteral("SELECT * FROM HPRIM2 WHERE Normal NOT LIKE 'N' AND Normal <> ''"));
    ASSERT_EQ(high.size(), 1);
    EXPECT_EQ(high[0].value(QStringLiteral("Libelle")).toString(), QStringLiteral("Potassium"));
    EXPECT_EQ(high[0].value(QStringLiteral("Unité")).toString(), QStringLiteral("mmol/l"));

    HprimText::FillLaboratoryValues(mail, withLab({"*LAB*", "RES|Sodium|NA|N|140|mmol/l|135|145|N|F|", "*FIN"}));
    const auto after = mail.query(QStringLiteral("SELECT Libelle FROM HPRIM2"));
    ASSERT_EQ(after.size(), 1) << "each fill begins with an empty table";
    EXPECT_EQ(after[0].value(0).toString(), QStringLiteral("Sodium"));

    HprimText::FillLaboratoryValues(mail, {});
    EXPECT_EQ(mail.scalar(QStringLiteral("SELECT COUNT(*) FROM HPRIM2")).toInt(), 0);
}

} // namespace
