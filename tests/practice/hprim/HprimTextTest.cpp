#include "practice/PracticeFixture.h"
#include "practice/hprim/HprimText.h"
#include "support/LabReports.h"

#include <gtest/gtest.h>

using namespace practice_test;
using zelto::testing::LabFile;
using zelto::testing::LabFileShape;
using zelto::testing::LabGap;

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
        {"a\nb", {"a", "b"}},
        {"a\r\nb\nc\rd\r\n", {"a", "b", "c", "d", ""}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\n", {"a", ""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        // A "§" of the text is kept as it is.
        {"a§§b\r\nc§", {"a§§b", "c§"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HprimText::CutLines(QString::fromUtf8(c.text)), c.lines) << c.text;
}

TEST(HprimLines, ParseDate)
{
    const struct {
        const char *text;
        QDate date;  // invalid: not a date
        QDate birth = {}; // as a birth date, when it differs
    } cases[] = {
        {"07/03/2024", QDate(2024, 3, 7)},  {"7/3/2024", QDate(2024, 3, 7)},   {" 07-03-2024 ", QDate(2024, 3, 7)},
        {"07.03.2024", QDate(2024, 3, 7)},  {"05/11/62", QDate(1962, 11, 5)},  {"05/11/29", QDate(2029, 11, 5)},
        {"07/03/2024 10:15", QDate(2024, 3, 7)}, {"31/02/1950", {}},           {"1962-11-05", QDate(1962, 11, 5)},
        {"2024-03-07 10:15", QDate(2024, 3, 7)}, {"1962-13-05", {}},           {"1962/11/05", {}},
        {"07/03-2024", {}},                 {"Résultat", {}},                  {"", {}},
        {"0/0/0", {}},                      {"07/03/202", {}},                 {"07/03/2024 25:00", {}},
        {"01/01/0012", {}},
        // Eight digits are a date only where a birth date stands.
        {"30121948", {}, QDate(1948, 12, 30)}, {" 01021960 ", {}, QDate(1960, 2, 1)},
        {"20240312", {}}, {"31021960", {}}, {"01010012", {}}, {"10079883", {}}, {"3012194", {}}, {"301219480", {}},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(HprimText::ParseDate(text).value_or(QDate()), c.date) << c.text;
        EXPECT_EQ(HprimText::ParseBirthDate(text).value_or(QDate()), c.birth.isValid() ? c.birth : c.date) << c.text;
    }
}

// Each result of a text as the walk files it: the name its header gives, its first and last
// lines, "?" when the user is asked whose it is.
QStringList walked(const QStringList &lines)
{
    QStringList out;
    for (const HprimText::ResultSpan &span : HprimText::ResultSpans(lines))
        out << lines.value(span.header + 1).trimmed() + u':' + lines.value(span.body()) + QStringLiteral("..") +
                   lines.value(span.end - 1) + (span.doubtful ? QStringLiteral("?") : QString()) + (span.uncertain ? QStringLiteral("!") : QString());
    return out;
}

// Whatever laboratories put between two patients' results, each result is filed under its own
// header; lines of no header are filed under the one before them only when nothing in them
// may be another patient's.
TEST(HprimLines, ResultsAreFoundByWhatTheyAre)
{
    const auto result = [](const QString &nom, const QString &born, const QString &value, const QString &fin = "*FIN") {
        QStringList lines = header(nom, QStringLiteral("Élise"), born) << value;
        if (!fin.isEmpty())
            lines << fin;
        return lines;
    };
    const QStringList b = result("BERNARD", "12/04/1979", "TSH 2,41");
    const QStringList p = result("PETIT", "30/12/1948", "Ferritine 18");
    QStringList pNoAddress = p;
    pNoAddress[3].clear();
    const QStringList footer = {"COMPTE RENDU VALIDÉ ÉLECTRONIQUEMENT", "LABO CENTRAL", "Tél 01 23 45 67 89"};
    const QStringList both = {"BERNARD:TSH 2,41..*FIN", "PETIT:Ferritine 18..*FIN"};
    QStringList blanks = header("BERNARD   ", "Élise  ", "12/04/1979");
    blanks << "TSH 2,41" << "*FIN";
    // Another patient's header out of shape (an address line too many): dates among lines of
    // no header of their own.
    QStringList shifted = header("PETIT", "René", "30/12/1948");
    shifted.insert(4, "Bâtiment B");
    const struct {
        const char *what;
        QStringList lines;
        QStringList results;
    } cases[] = {
        {"one after the other", b + p, both},
        {"a blank line", b + QStringList{""} + p, both},
        {"two blank lines", b + QStringList{"", "  "} + p, both},
        {"a form feed", b + QStringList{"\f"} + p, both},
        {"a line of dashes", b + QStringList{"----------"} + p, both},
        {"a line of equal signs", b + QStringList{"=========="} + p, both},
        {"a laboratory's footer after each", b + footer + p + footer,
         {"BERNARD:TSH 2,41..*FIN", "PETIT:Ferritine 18..Tél 01 23 45 67 89"}},
        {"a footer before a patient without address", b + footer + pNoAddress,
         {"BERNARD:TSH 2,41..*FIN", "PETIT:Ferritine 18..*FIN"}},
        {"a header of 13 lines", b + QStringList{"RÉSULTATS DU JOUR"} + p, both},
        {"*fin in lower case", result("BERNARD", "12/04/1979", "TSH 2,41", "*fin") + p,
         {"BERNARD:TSH 2,41..*fin", "PETIT:Ferritine 18..*FIN"}},
        {"no *FIN", result("BERNARD", "12/04/1979", "TSH 2,41", "") + QStringList{""} + p,
         {"BERNARD:TSH 2,41..TSH 2,41", "PETIT:Ferritine 18..*FIN"}},
        {"an early *FIN FICHIER", b + QStringList{"*FIN FICHIER"} + p + QStringList{"*FINFICHIER", "après la fin"}, both},
        {"blank lines before the first", QStringList{"", "\f"} + b + p, both},
        {"blanks after the names", blanks + p, {"BERNARD:TSH 2,41..*FIN", "PETIT:Ferritine 18..*FIN"}},
        {"a result without a header of its own", b + QStringList{"Second", "sans entete", "*FIN"} + p,
         {"BERNARD:TSH 2,41..*FIN", "BERNARD:Second..*FIN", "PETIT:Ferritine 18..*FIN"}},
        {"a header out of shape", b + shifted + QStringList{"Ferritine 18", "*FIN"},
         {"BERNARD:TSH 2,41..*FIN", "BERNARD:CODE01..*FIN?"}},
        {"a signature after the last", b + QStringList{"--", "Dr Biologiste", "", ""},
         {"BERNARD:TSH 2,41..Dr Biologiste"}},
        {"lines after the end of the file", b + QStringList{"Laboratoire", "*FINFICHIER", "après la fin"},
         {"BERNARD:TSH 2,41..Laboratoire"}},
        {"a \"*FIN\" alone", b + QStringList{"*FIN"} + p, both},
    };
    for (const auto &c : cases)
        EXPECT_EQ(walked(c.lines), c.results) << c.what;
}

// What the walk made of a laboratory file, against the file's model: each result one span,
// from its header to its end, and no other span (nothing asked, no header read from a body);
// one patient's results one key, two patients' two. Empty when it is right.
QString walkFault(const LabFile &file)
{
    const QList<HprimText::ResultSpan> spans = HprimText::ResultSpans(file.lines);
    QStringList faults;
    qsizetype s = 0;
    for (qsizetype r = 0; r < file.results.size(); ++r) {
        const auto &result = file.results[r];
        while (s < spans.size() && spans[s].first < result.first) {
            faults << QStringLiteral("a span of lines %1 to %2, filed under line %3").arg(spans[s].first).arg(spans[s].end).arg(spans[s].header);
            ++s;
        }
        if (s == spans.size() || spans[s].first != result.first) {
            faults << QStringLiteral("result %1 (line %2) has no span of its own").arg(r).arg(result.first);
            continue;
        }
        const HprimText::ResultSpan &span = spans[s++];
        // Blank lines at its end are nobody's.
        int end = result.end;
        while (end > result.first && file.lines[end - 1].trimmed().isEmpty())
            --end;
        const int next = r + 1 < file.results.size() ? file.results[r + 1].first : int(file.lines.size());
        if (span.end < end || span.end > next || span.doubtful || span.uncertain || !span.own())
            faults << QStringLiteral("result %1 (lines %2 to %3) walked as lines %4 to %5%6%7")
                          .arg(r).arg(result.first).arg(result.end).arg(span.first).arg(span.end)
                          .arg(span.doubtful ? QStringLiteral(", doubtful") : QString(), span.uncertain ? QStringLiteral(", uncertain") : QString());
    }
    for (; s < spans.size(); ++s)
        faults << QStringLiteral("a span of lines %1 to %2, filed under line %3").arg(spans[s].first).arg(spans[s].end).arg(spans[s].header);
    for (const auto &a : file.results) {
        for (const auto &b : file.results) {
            const bool same = HprimText::PatientKey(file.lines, a.first) == HprimText::PatientKey(file.lines, b.first);
            if (same != (a.patient == b.patient))
                faults << QStringLiteral("the results of lines %1 and %2 are %3 patient's").arg(a.first).arg(b.first).arg(same ? "one" : "two");
        }
    }
    return faults.join(u'\n');
}

// Laboratories' files, however their reports and their separators are written: every report
// whole under its own header, no header read from a report's body, nothing asked.
TEST(HprimWalk, LaboratoryFilesAreWalkedAsWritten)
{
    int faulty = 0;
    for (unsigned seed = 1; seed <= 600; ++seed) {
        LabFileShape shape;
        shape.results = 1 + int(seed % 5);
        shape.patients = seed % 3 == 0 ? std::max(1, shape.results - 2) : 0;
        shape.gap = LabGap(seed % int(LabGap::Count));
        shape.fin = seed % 7 != 0;
        shape.ansi = seed % 4 == 0;
        const LabFile file = zelto::testing::makeLabFile(seed, shape);
        const QString fault = walkFault(file);
        EXPECT_TRUE(fault.isEmpty()) << fault.toStdString() << "\n" << (faulty++ < 3 ? file.describe().toStdString() : std::string());
    }
}

// Twelve lines of a report's body that pass for a header by their dates and names alone (a
// signature, the prescriber's address, an antibiogram, a free-text report, earlier results):
// the report stays whole with its patient, closed by its "*FIN" or followed by the next one.
TEST(HprimWalk, AReportsBodyNamesNoPatient)
{
    const QStringList faure = header("FAURE", "Inès", "14/09/1971");
    const QStringList petit = header("PETIT", "René", "30/12/1948") << "Ferritine 18" << "*FIN";
    const struct {
        const char *what;
        QStringList body; // its lines 0 to 11 pass IsHeaderAt
    } bodies[] = {
        {"an antibiogram and a signature",
         {"Escherichia coli", "NITROFURANTOÏNE    I", "Fosfomycine    S", "Ofloxacine    S", "Cotrimoxazole    R",
          "S : sensible   I : intermédiaire   R : résistant", "", "Validé par :", "Dr Sylvie MARCHAND", "12/03/2024",
          "Biologiste médical", ""}},
        {"the prescriber's address and the collection date",
         {"Prescripteur :", "DOCTEUR SYLVIE MARCHAND", "Médecine générale", "14 rue des Écoles", "", "75005 PARIS", "",
          "Prélevé le :", "", "12/03/2024", "à 08:15", ""}},
        {"a free-text report ending with a date",
         {"COMPTE RENDU D'ÉCHOGRAPHIE", "INDICATION : DOULEURS", "Technique : sonde abdominale", "Foie normal.",
          "Pas d'épanchement.", "Conclusion : examen normal.", "", "Dr Sylvie MARCHAND", "Radiologue", "12/03/2024", "",
          "Résultats antérieurs"}},
        {"earlier results by date",
         {"Résultats antérieurs", "Hémoglobine", "Ferritine", "   13,1 g/dl", "   18 µg/l", "", "05/02/2024",
          "   12,8 g/dl", "   21 µg/l", "12/11/2023", "   12,5 g/dl", "   25 µg/l"}},
        {"a signature block, its title laid out like a code",
         {"Biologie", "Validé par :", "", "Dr Sylvie MARCHAND", "Biologiste médical", "", "", "Validé par :", "",
          "12/03/2024", "Biologiste médical", "Pharmacien biologiste"}},
    };
    for (const auto &c : bodies) {
        ASSERT_TRUE(HprimText::IsHeaderAt(c.body, 0)) << c.what;
        const QStringList report = faure + QStringList{"HÉMATOLOGIE", "   Hémoglobine   13,5 g/dl   (12,0 - 16,0)"} + c.body +
                                   QStringList{"Page 2/2"};
        EXPECT_EQ(walked(report + QStringList{"*FIN"} + petit),
                  (QStringList{"FAURE:HÉMATOLOGIE..*FIN", "PETIT:Ferritine 18..*FIN"}))
            << c.what;
        EXPECT_EQ(walked(report + QStringList{""} + petit), (QStringList{"FAURE:HÉMATOLOGIE..Page 2/2", "PETIT:Ferritine 18..*FIN"}))
            << c.what << ", no *FIN";
    }
}

// Inside a body that no "*FIN" has closed yet, a header is taken when it is certain: of the
// form of the text's first header and naming a correspondent already met. One of that form
// naming others is uncertain (both readings are asked); one of another form stays in the
// body. After a "*FIN", where a header is expected, one of the form is taken; lines of another
// form are asked about. A header with an extra line is asked about, never read shifted.
TEST(HprimWalk, WhereAHeaderIsTaken)
{
    const QStringList b = header("BERNARD", "Élise", "12/04/1979") << "TSH 2,41";
    const QStringList fin = {"*FIN"};
    const QStringList p = header("PETIT", "René", "30/12/1948") << "Ferritine 18" << "*FIN";
    QStringList otherLab = p;
    otherLab[10] = "LAB999     AUTRE LABO";
    otherLab[11] = "DR0999     DR AUTRE";
    QStringList otherForm = p;
    otherForm[10] = "AUTRE LABORATOIRE";
    otherForm[11] = "DOCTEUR AUTRE";
    QStringList maidenName = p;
    maidenName.insert(3, "née DUBOIS");
    QStringList codedOne = header("P000000", "X0", "12/04/1979") << "TSH 2,41";
    QStringList codedTwo = header("P000001", "X1", "30/12/1948");
    codedTwo[0] = "CODE02";
    codedTwo.insert(3, "X1 BIS");
    codedTwo << "Ferritine 18" << "*FIN";
    QStringList codedThree = header("P000002", "X2", "01021960") << "Ferritine 18" << "*FIN";
    // A laboratory writing its correspondents' names without their codes.
    const auto named = [](QStringList lines, const char *lab, const char *recipient) {
        lines[10] = QString::fromUtf8(lab);
        lines[11] = QString::fromUtf8(recipient);
        return lines;
    };
    const QStringList bNamed = named(b, "LABO CENTRAL", "DR MEDECIN");
    const struct {
        const char *what;
        QStringList lines;
        QStringList results;
    } cases[] = {
        {"the same laboratory, no *FIN", b + p, {"BERNARD:TSH 2,41..TSH 2,41", "PETIT:Ferritine 18..*FIN"}},
        {"another laboratory and recipient, no *FIN", b + otherLab,
         {"BERNARD:TSH 2,41..TSH 2,41", "PETIT:Ferritine 18..*FIN!"}},
        {"another laboratory and recipient after a *FIN", b + fin + otherLab,
         {"BERNARD:TSH 2,41..*FIN", "PETIT:Ferritine 18..*FIN"}},
        {"lines of another form, no *FIN", b + otherForm, {"BERNARD:TSH 2,41..*FIN"}},
        {"lines of another form after a *FIN", b + fin + otherForm, {"BERNARD:TSH 2,41..*FIN", "BERNARD:CODE01..*FIN?"}},
        {"a maiden name line after a *FIN", b + fin + maidenName, {"BERNARD:TSH 2,41..*FIN", "BERNARD:CODE01..*FIN?"}},
        {"a maiden name line, no *FIN", b + maidenName, {"BERNARD:TSH 2,41..TSH 2,41", "BERNARD:CODE01..*FIN?"}},
        {"names without codes, no *FIN", bNamed + named(p, "LABO CENTRAL", "DR MEDECIN"),
         {"BERNARD:TSH 2,41..TSH 2,41", "PETIT:Ferritine 18..*FIN"}},
        {"names without codes, another laboratory", bNamed + named(p, "AUTRE LABO", "DR AUTRE"),
         {"BERNARD:TSH 2,41..TSH 2,41", "PETIT:Ferritine 18..*FIN!"}},
        {"coded names", codedOne + fin + codedThree, {"P000000:TSH 2,41..*FIN", "P000002:Ferritine 18..*FIN"}},
        {"coded names, no *FIN", codedOne + codedThree, {"P000000:TSH 2,41..TSH 2,41", "P000002:Ferritine 18..*FIN"}},
        {"coded names, a line too many", codedOne + codedTwo, {"P000000:TSH 2,41..TSH 2,41", "P000000:CODE02..*FIN?"}},
        {"a print footer after the last", b + fin + QStringList{"Compte rendu imprimé le : 12/03/2024 18:02"},
         {"BERNARD:TSH 2,41..Compte rendu imprimé le : 12/03/2024 18:02"}},
        {"a print footer, its date alone", b + fin + QStringList{"", "Imprimé le :", "12/03/2024 18:02", "*FIN FICHIER"},
         {"BERNARD:TSH 2,41..12/03/2024 18:02"}},
        {"a print footer between results", b + fin + QStringList{"Imprimé le :", "12/03/2024 18:02"} + p,
         {"BERNARD:TSH 2,41..*FIN", "PETIT:Ferritine 18..*FIN"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(walked(c.lines), c.results) << c.what;

    // A laboratory writing coded names: thirty results, thirty patients, nothing asked.
    LabFileShape shape;
    shape.results = 30;
    shape.fin = false;
    shape.coded = true;
    const LabFile coded = zelto::testing::makeLabFile(85, shape);
    EXPECT_EQ(walkFault(coded).toStdString(), std::string()) << coded.describe().toStdString();
}

// One patient's birth date in every form is one patient; without a birth date, the patient
// code tells two patients of one name apart.
TEST(HprimWalk, PatientKeys)
{
    const auto key = [](const char *born, const char *code = "CODE01", const char *prenom = "Élise") {
        QStringList lines = header("BERNARD", QString::fromUtf8(prenom), QString::fromUtf8(born));
        lines[0] = QString::fromUtf8(code);
        return HprimText::PatientKey(lines, 0);
    };
    for (const char *born : {"01021960", "1960-02-01", "01-02-1960", "01.02.1960", " 1/2/1960 ", "01/02/60"})
        EXPECT_EQ(key(born, "P2"), key("01/02/1960")) << born;
    EXPECT_NE(key("02/01/1960"), key("01/02/1960"));
    EXPECT_NE(key(""), key("01/02/1960"));
    EXPECT_NE(key("", "P001"), key("", "P002")) << "two patients of one name without birth dates";
    EXPECT_EQ(key("", "P001", "  ÉLISE "), key("", " P001", "elise"));
}

TEST(HprimLines, WhatAHeaderIs)
{
    const QStringList h = header("DUPONT", "Jean", "05/11/1962");
    EXPECT_TRUE(HprimText::IsHeaderAt(h, 0));
    const struct {
        const char *what;
        int line;
        QString value;
    } kept[] = {
        {"no birth date", 6, "  "}, {"a birth date of eight digits", 6, "30121948"}, {"a birth date year first", 6, "1948-12-30"},
        {"a coded name", 1, "P000000"}, {"a coded first name", 2, "X0"}, {"no first name", 2, ""},
    };
    for (const auto &c : kept) {
        QStringList lines = h;
        lines[c.line] = c.value;
        EXPECT_TRUE(HprimText::IsHeaderAt(lines, 0)) << c.what;
    }
    const struct {
        const char *what;
        int line;
        QString value;
    } broken[] = {
        {"line 9 no date", 9, "Résultat"}, {"line 9 a number", 9, "07032024"},
        {"line 6 neither date nor blank", 6, "12 rue des Lilas"}, {"line 6 a line of signs", 6, "-----"},
        {"no name", 1, ""}, {"a name that is a date", 1, "05/11/1962"}, {"a name of signs", 1, "-----"},
        {"an address for a first name", 2, "12 rue des Lilas"},
        {"a *FIN among its lines", 4, "*FIN"}, {"a laboratory block among its lines", 11, "*LAB*"},
    };
    for (const auto &c : broken) {
        QStringList lines = h;
        lines[c.line] = c.value;
        EXPECT_FALSE(HprimText::IsHeaderAt(lines, 0)) << c.what;
    }
    EXPECT_FALSE(HprimText::IsHeaderAt(h.mid(0, 11), 0)) << "eleven lines";
    for (const char *gap : {"", "   ", "\f", "-----", "= = = =", "****"})
        EXPECT_TRUE(HprimText::IsGapLine(QString::fromUtf8(gap))) << gap;
    for (const char *line : {"*FIN", "- 5 -", "Dr X", "--> suite"})
        EXPECT_FALSE(HprimText::IsGapLine(QString::fromUtf8(line))) << line;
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
    // Lines ended by LF alone are lines as well.
    EXPECT_TRUE(HprimText::IsHprimText(HprimText::CutLines(thirteen.join(QLatin1Char('\n')))));
    // A blank line among the header lines shifts line 9.
    QStringList shifted = thirteen;
    shifted.insert(3, QString());
    EXPECT_FALSE(HprimText::IsHprimText(shifted));
    // Blank lines before it do not hide it.
    const QStringList after = QStringList{"", " ", "\f"} + thirteen;
    EXPECT_EQ(HprimText::FirstHeader(after), 3);
    EXPECT_FALSE(HprimText::IsHprimText(QStringList{"Bonjour,"} + thirteen)) << "a note before it";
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
        {"2024-03-07", QDate(2024, 3, 7), "07/03/2024"},
        // Eight digits are a number here, not a date.
        {"07032024", {}, nullptr},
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
