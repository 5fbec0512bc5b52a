/*
 * Tests HprimText, which reads laboratory text: CutLines splits raw text into lines, ParseDate and
 * its kin read dates, IsHeaderAt, FirstHeader and HeaderStart judge twelve-line patient headers,
 * ResultSpans walks a whole file into result spans filed under a header, and PatientKey folds a
 * header into a key that tells patients apart. The fixture's header() yields twelve lines (patient
 * code at index 0, name 1, first name 2, birth date 6, a date at 9, correspondents at 10 and 11),
 * and most cases alter one of them. The helpers walked and walkFault turn spans into strings or
 * fault lists, so tables and generated laboratory files can be checked against expected walks. The
 * last tests read RES records of "*LAB*" blocks into rows and store them in the HPRIM2 table.
 */
#include "practice/PracticeFixture.h"
#include "practice/hprim/HprimText.h"
#include "support/LabReports.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace practice_test;
using zelto::testing::LabFile;
using zelto::testing::LabFileShape;

namespace {

// Each of CR LF, CR and LF ends one line, so "\n\r" is two breaks with an empty line between them.
// A trailing break yields a final empty line, while empty text yields no lines at all.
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

// ParseDate reads day first with "/", "-" or "." and surrounding blanks. It reads year first only
// with dashes. A trailing time is allowed only if it is valid, so "25:00" fails the whole text.
// Two-digit years are placed in a century ("62" gives 1962, "29" gives 2029), and a year of 0012
// is refused.
TEST(HprimLines, ParseDate)
{
    const struct {
        const char *text;
        QDate date;  // invalid: not a date
        // An invalid birth entry means ParseBirthDate must agree with ParseDate, so every text
        // ParseDate reads is also read as a birth date with the same value.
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
        // value_or(QDate()) turns "no date" into an invalid QDate, which compares equal to the
        // table's empty entries.
        EXPECT_EQ(HprimText::ParseDate(text).value_or(QDate()), c.date) << c.text;
        // Eight digits pass only here, read as day, month and four-digit year forming a real date.
        // "30121948" gives 30/12/1948, while "31021960" (no 31 February), "20240312" (month 24)
        // and seven or nine digits are refused.
        EXPECT_EQ(HprimText::ParseBirthDate(text).value_or(QDate()), c.birth.isValid() ? c.birth : c.date) << c.text;
    }
}

// Each result of a text as the walk files it: the name its header gives, its first and last
// lines, "?" when the user is asked whose it is (with, in brackets, the name of the header its
// lines hold), "!" when its header is uncertain.
QStringList walked(const QStringList &lines)
{
    // The name is the line after span.header and body() is the span's first body line. end is
    // exclusive, so end - 1 is its last line. lines.value gives an empty string for an index out
    // of range.
    QStringList out;
    // headerLines is negative unless the span's lines hold a header the walk did not take; the
    // line after it is that header's name, shown in brackets.
    for (const HprimText::ResultSpan &span : HprimText::ResultSpans(lines))
        out << lines.value(span.header + 1).trimmed() + u':' + lines.value(span.body()) + QStringLiteral("..") +
                   lines.value(span.end - 1) + (span.doubtful ? QStringLiteral("?") : QString()) +
                   (span.headerLines >= 0 ? QStringLiteral("(%1)").arg(lines.value(span.headerLines + 1).trimmed()) : QString()) +
                   (span.uncertain ? QStringLiteral("!") : QString());
    return out;
}

// The header with its patient code left blank, as ZeltoSendMail writes it when "Code patient" is
// empty.
QStringList blankCode(QStringList lines)
{
    // Only index 0 is emptied; the other eleven lines stay, so the header still stands wherever a
    // blank code is allowed.
    lines[0].clear();
    return lines;
}

// Whatever laboratories put between two patients' results, each result is filed under its own
// header; lines of no header are filed under the one before them only when nothing in them
// may be another patient's.
TEST(HprimLines, ResultsAreFoundByWhatTheyAre)
{
    // Builds one patient's header, one value line and a closing line. An empty fin leaves the
    // result open, so the walk must find its end from what follows.
    const auto result = [](const QString &nom, const QString &born, const QString &value, const QString &fin = "*FIN") {
        QStringList lines = header(nom, QStringLiteral("Élise"), born) << value;
        if (!fin.isEmpty())
            lines << fin;
        return lines;
    };
    const QStringList b = result("BERNARD", "12/04/1979", "TSH 2,41");
    const QStringList p = result("PETIT", "30/12/1948", "Ferritine 18");
    QStringList pNoAddress = p;
    // Index 3 is an address line. Emptying it checks that a blank inside the header, after a
    // footer, is not taken as a gap between results.
    pNoAddress[3].clear();
    const QStringList footer = {"COMPTE RENDU VALIDÉ ÉLECTRONIQUEMENT", "LABO CENTRAL", "Tél 01 23 45 67 89"};
    const QStringList both = {"BERNARD:TSH 2,41..*FIN", "PETIT:Ferritine 18..*FIN"};
    // Blanks trail the name and first name; walked trims the name line, so the expected name
    // carries none.
    QStringList blanks = header("BERNARD   ", "Élise  ", "12/04/1979");
    blanks << "TSH 2,41" << "*FIN";
    // Another patient's header out of shape (an address line too many): dates among lines of
    // no header of their own.
    QStringList shifted = header("PETIT", "René", "30/12/1948");
    // Inserting at index 4 moves the date from index 9 to 10, so the twelve lines from the code
    // are no header. The expected "?" shows the walk files these lines under the first patient,
    // with the body starting at the code line.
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
        {"a blank patient code", b + blankCode(p), {"BERNARD:TSH 2,41..*FIN", "PETIT:Ferritine 18..*FIN"}},
        {"blank lines, then a blank patient code", b + QStringList{"", "  "} + blankCode(p) + QStringList{""} + blankCode(b),
         {"BERNARD:TSH 2,41..*FIN", "PETIT:Ferritine 18..*FIN", "BERNARD:TSH 2,41..*FIN"}},
        {"blank patient codes, no *FIN", blankCode(b).mid(0, 13) + blankCode(p),
         {"BERNARD:TSH 2,41..TSH 2,41", "PETIT:Ferritine 18..*FIN"}},
        {"dashes before each header", QStringList{"-----"} + b + QStringList{"-----"} + p, both},
    };
    // A footer between two results belongs to neither: in "a laboratory's footer after each", the
    // first result ends at its "*FIN", while the last footer joins the last result, which has no
    // following header to stop it. Lines closed by their own "*FIN" without a header become a
    // second span under the header before them.
    for (const auto &c : cases)
        EXPECT_EQ(walked(c.lines), c.results) << c.what;
}

// What the walk made of a laboratory file, against the file's model: each result one span,
// from its header to its end, and no other span (nothing asked, no header read from a body);
// one patient's results one key, two patients' two. Empty when it is right.
QString walkFault(const LabFile &file)
{
    // The merge below relies on spans and model results both being in line order, each result's
    // first being its header's code line.
    const QList<HprimText::ResultSpan> spans = HprimText::ResultSpans(file.lines);
    QStringList faults;
    // s walks the spans in step with the model's results; a span starting before the current
    // result is one the model has no result for.
    qsizetype s = 0;
    for (qsizetype r = 0; r < file.results.size(); ++r) {
        const auto &result = file.results[r];
        while (s < spans.size() && spans[s].first < result.first) {
            faults << QStringLiteral("a span of lines %1 to %2, filed under line %3").arg(spans[s].first).arg(spans[s].end).arg(spans[s].header);
            ++s;
        }
        // A missing or misplaced span only skips this result; s stays where it is, so the same
        // span is weighed against the next result.
        if (s == spans.size() || spans[s].first != result.first) {
            faults << QStringLiteral("result %1 (line %2) has no span of its own").arg(r).arg(result.first);
            continue;
        }
        const HprimText::ResultSpan &span = spans[s++];
        // Blank lines at its end are nobody's.
        int end = result.end;
        while (end > result.first && file.lines[end - 1].trimmed().isEmpty())
            --end;
        // The last result is bounded by the line count instead of a following header.
        const int next = r + 1 < file.results.size() ? file.results[r + 1].first : int(file.lines.size());
        // Doubt, uncertainty or !span.own() also count as faults, since every model result stands
        // under a header of its own and should be filed without asking.
        if (span.end < end || span.end > next || span.doubtful || span.uncertain || !span.own())
            faults << QStringLiteral("result %1 (lines %2 to %3) walked as lines %4 to %5%6%7")
                          .arg(r).arg(result.first).arg(result.end).arg(span.first).arg(span.end)
                          .arg(span.doubtful ? QStringLiteral(", doubtful") : QString(), span.uncertain ? QStringLiteral(", uncertain") : QString());
    }
    // Spans left after the last result match no result.
    for (; s < spans.size(); ++s)
        faults << QStringLiteral("a span of lines %1 to %2, filed under line %3").arg(spans[s].first).arg(spans[s].end).arg(spans[s].header);
    // Each patient one key, each key one patient.
    QHash<QString, int> patientOf;
    // patientOf and keyOf together demand a one-to-one match: a key already seen must map to the
    // same patient, and a patient already seen to the same key. The default values make a first
    // sighting match itself. Example: twins giving key K as patients 3 and 4, so at patient 4
    // patientOf.value(K, 4) returns 3 and the fault is reported.
    QHash<int, QString> keyOf;
    for (const auto &result : file.results) {
        const QString key = HprimText::PatientKey(file.lines, result.first);
        const int patient = patientOf.value(key, result.patient);
        const QString known = keyOf.value(result.patient, key);
        if (patient != result.patient || known != key)
            faults << QStringLiteral("the result of line %1 is another's: %2").arg(result.first).arg(QString(key).replace(u'\n', u'|'));
        patientOf.insert(key, result.patient);
        keyOf.insert(result.patient, key);
    }
    return faults.join(u'\n');
}

// The same file with the first header's patient code rewritten as the matching window writes
// it ("Pravena : 12"): the walk reads every other header as before.
QString correctedFault(const LabFile &file)
{
    // Only the first header's code line is rewritten. Each walk is summarised as
    // "first-end/header" per span, plus "?" and "!" for doubt, so any change in how later headers
    // are read shows as a differing summary.
    QStringList corrected = file.lines;
    corrected[file.results[0].first] = QStringLiteral("Pravena : 12");
    const auto summary = [](const QList<HprimText::ResultSpan> &spans) {
        QStringList out;
        for (const auto &s : spans)
            out << QStringLiteral("%1-%2/%3%4%5").arg(s.first).arg(s.end).arg(s.header).arg(s.doubtful ? "?" : "").arg(s.uncertain ? "!" : "");
        return out.join(u' ');
    };
    const QString before = summary(HprimText::ResultSpans(file.lines)), after = summary(HprimText::ResultSpans(corrected));
    // Empty when both walks agree; otherwise the corrected summary comes first, then the original.
    return before == after ? QString() : QStringLiteral("with its first code corrected: ") + after + QStringLiteral(" for ") + before;
}

// Laboratories' files as they write them, family by family: every report whole under its own
// header, no header read from a report's body, nothing asked, one key for each patient; the
// user's correction of the first header changes nothing in the rest.
TEST(HprimWalk, LaboratoryFilesAreWalkedAsWritten)
{
    // gtest evaluates the streamed message only when the expectation fails. faulty therefore
    // counts failures, and only the first three failing files print their full description.
    int faulty = 0;
    for (const zelto::testing::LabFamily &family : zelto::testing::labFamilies()) {
        // Each seed from 1 to family.seeds gives one file shaped by that family.
        for (unsigned seed = 1; seed <= family.seeds; ++seed) {
            LabFileShape shape;
            family.shape(shape, seed);
            const LabFile file = zelto::testing::makeLabFile(seed, shape);
            QString fault = walkFault(file);
            // The corrected-code check runs only on files the walk already gets right, so each
            // file reports a single kind of fault.
            if (fault.isEmpty())
                fault = correctedFault(file);
            EXPECT_TRUE(fault.isEmpty()) << family.what << ": " << fault.toStdString() << "\n"
                                         << (faulty++ < 3 ? file.describe().toStdString() : std::string());
        }
    }
}

// Hundreds of patients of one laboratory, one of whom has a header of another form.
TEST(HprimWalk, HundredsOfPatientsWithOneOddHeader)
{
    for (const int patients : {200, 600, 1000}) {
        LabFileShape shape;
        shape.results = patients;
        // shape.odd is patients / 3 + 7, which gives 73, 207 and 340. Only the 600-patient file is
        // written without "*FIN".
        shape.odd = patients / 3 + 7;
        shape.fin = patients != 600;
        // The patient count also serves as the seed.
        const LabFile file = zelto::testing::makeLabFile(unsigned(patients), shape);
        const QString fault = walkFault(file);
        // left(2000) caps the message, since one misread header can put faults on hundreds of
        // results.
        EXPECT_TRUE(fault.isEmpty()) << patients << " patients: " << fault.left(2000).toStdString();
    }
}

// Twelve lines of a report's body hold no header, whatever dates and names stand alone on
// their lines (a signature, the prescriber's address or name as line 11 writes it, an
// antibiogram, a free-text report, earlier results, section titles, a newborn's mother): the
// report stays whole with its patient, closed by its "*FIN" or followed by the next one.
TEST(HprimWalk, AReportsBodyNamesNoPatient)
{
    // faure is a header alone: each body is appended after a section title and one value line,
    // then closed by "Page 2/2".
    const QStringList faure = header("FAURE", "Inès", "14/09/1971");
    const QStringList petit = header("PETIT", "René", "30/12/1948") << "Ferritine 18" << "*FIN";
    const struct {
        const char *what;
        QStringList body;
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
        {"earlier results by date, naming their prescriber",
         {"Résultats antérieurs", "", "05/02/2024", "DR PERRIN HENRI", "   12,8 g/dl", "   21 µg/l", "12/11/2023",
          "DR PERRIN HENRI", "   12,5 g/dl", "12/03/2024", "DR PERRIN HENRI", "   25 µg/l"}},
        {"a signature block, its title laid out like a code",
         {"Biologie", "Validé par :", "", "Dr Sylvie MARCHAND", "Biologiste médical", "", "", "Validé par :", "",
          "12/03/2024", "Biologiste médical", "Pharmacien biologiste"}},
        {"section titles, values and the prescriber as line 11 writes him",
         {"HORMONOLOGIE", "BILAN RÉNAL", "", "Leucocytes 185,8 G/l", "", "75011 PARIS", "", "Résultats antérieurs", "",
          "12/03/2024", "Prescripteur :", "DR0001     DR MEDECIN"}},
        {"a newborn's mother, her names and birth date alone on their lines",
         {"", "Mère :", "MOREAU", "Élise", "Née le :", "12/03/1990", "Groupe sanguin maternel : O Rh+", "", "HÉMATOLOGIE",
          "12/03/2024", "Hémoglobine 18,5 g/dl", ""}},
    };
    for (const auto &c : bodies) {
        // Each body has twelve lines. Doubling it lets every start k from 0 to 11 see a full
        // window of twelve, including windows that run from the body's end into its start.
        for (int k = 0; k < 12; ++k)
            EXPECT_FALSE(HprimText::IsHeaderAt(c.body + c.body, k)) << c.what << ", from its line " << k;
        const QStringList report = faure + QStringList{"HÉMATOLOGIE", "   Hémoglobine   13,5 g/dl   (12,0 - 16,0)"} + c.body +
                                   QStringList{"Page 2/2"};
        // With a "*FIN" the report ends there and the next header starts its own span.
        EXPECT_EQ(walked(report + QStringList{"*FIN"} + petit),
                  (QStringList{"FAURE:HÉMATOLOGIE..*FIN", "PETIT:Ferritine 18..*FIN"}))
            << c.what;
        // Without "*FIN", the blank line before the next header is left out of the report, so its
        // span ends at "Page 2/2".
        EXPECT_EQ(walked(report + QStringList{""} + petit), (QStringList{"FAURE:HÉMATOLOGIE..Page 2/2", "PETIT:Ferritine 18..*FIN"}))
            << c.what << ", no *FIN";
    }
}

// Every header is judged by what its own twelve lines hold, whatever the form of its patient
// code and correspondent lines and whatever the headers before it held. After a "*FIN" a header
// is taken; inside an open body a whole header is taken, one with little that identifies it is
// uncertain, the patient's own header again (a page of theirs) stays in the report. A word
// before a header (a header of 13 lines) is asked about, its header's lines named.
TEST(HprimWalk, WhereAHeaderIsTaken)
{
    // b carries no "*FIN", so each case states whether one is added before the next header.
    const QStringList b = header("BERNARD", "Élise", "12/04/1979") << "TSH 2,41";
    const QStringList fin = {"*FIN"};
    const QStringList p = header("PETIT", "René", "30/12/1948") << "Ferritine 18" << "*FIN";
    // Takes the lines by value and overwrites the given indexes, leaving the original list
    // unchanged.
    const auto with = [](QStringList lines, std::initializer_list<std::pair<int, const char *>> changes) {
        for (const auto &[line, text] : changes)
            lines[line] = QString::fromUtf8(text);
        return lines;
    };
    // Different correspondents at indexes 10 and 11 change nothing: a header is not required to
    // match the laboratory of the headers before it.
    const QStringList otherLab = with(p, {{10, "LAB999     AUTRE LABO"}, {11, "DR0999     DR AUTRE"}});
    const QStringList otherForm = with(p, {{10, "AUTRE LABORATOIRE"}, {11, "DOCTEUR AUTRE"}});
    const QStringList letters = with(p, {{0, "PETREN"}, {10, ""}, {11, ""}});
    // Little identifies it: no code, postal code, social security or file number.
    const QStringList thin = with(p, {{0, ""}, {5, ""}, {7, ""}, {8, ""}, {10, "AUTRE LABO"}, {11, "DR AUTRE"}});
    QStringList maidenName = p;
    // The insertion makes the header thirteen lines long; walked shows "?" with the name of the
    // header the shifted lines hold.
    maidenName.insert(3, "née DUBOIS");
    // codedOne has code-like names. codedTwo gets another code and an inserted line, so it runs to
    // thirteen lines and is asked about. codedThree writes its birth date as eight digits.
    QStringList codedOne = header("P000000", "X0", "12/04/1979") << "TSH 2,41";
    QStringList codedTwo = header("P000001", "X1", "30/12/1948");
    codedTwo[0] = "CODE02";
    codedTwo.insert(3, "X1 BIS");
    codedTwo << "Ferritine 18" << "*FIN";
    QStringList codedThree = header("P000002", "X2", "01021960") << "Ferritine 18" << "*FIN";
    const QStringList bNamed = with(b, {{10, "LABO CENTRAL"}, {11, "DR MEDECIN"}});
    // BERNARD's header again at the top of her report's second page; her next result (another
    // file number).
    const QStringList bernard = header("BERNARD", "Élise", "12/04/1979");
    // paged reprints the first patient's header after a page break. Without "*FIN", that header
    // stays inside her report, so her span runs on to "Ferritine 18".
    const QStringList paged = b + QStringList{"Page 1/2", "\f"} + bernard + QStringList{"Page 2/2", "Ferritine 18"};
    // next changes only the file number at index 8; the walk still starts a new span for it, under
    // the same name.
    const QStringList next = with(bernard, {{8, "D2024-002"}}) << "Glycémie 5,2 mmol/l";
    // PETIT's code on a line of its own before his header, which is reprinted on his second page.
    const QStringList petit = header("PETIT", "René", "30/12/1948");
    // The extra code line makes a thirteen-line header, asked about. The header's reprint on the
    // second page stays in the same span.
    const QStringList codeAlone = QStringList{"CODE01"} + petit + QStringList{"Ferritine 18", "Page 1/2", "\f"} + petit +
                                  QStringList{"Page 2/2", "Glycémie 5,2 mmol/l", "*FIN"};
    // open: the first result, lacking "*FIN", ends at its value line; closed: it ends at its
    // "*FIN".
    const QStringList open = {"BERNARD:TSH 2,41..TSH 2,41", "PETIT:Ferritine 18..*FIN"};
    const QStringList closed = {"BERNARD:TSH 2,41..*FIN", "PETIT:Ferritine 18..*FIN"};
    const struct {
        const char *what;
        QStringList lines;
        QStringList results;
    } cases[] = {
        {"the same laboratory, no *FIN", b + p, open},
        {"another laboratory and recipient, no *FIN", b + otherLab, open},
        {"another laboratory and recipient after a *FIN", b + fin + otherLab, closed},
        {"correspondents named without codes, no *FIN", b + otherForm, open},
        {"correspondents named without codes after a *FIN", b + fin + otherForm, closed},
        {"a letter code and blank correspondents, no *FIN", b + letters, open},
        {"a letter code and blank correspondents after a *FIN", b + fin + letters, closed},
        {"a blank code after a *FIN", b + fin + QStringList{""} + blankCode(p), closed},
        {"names without codes, no *FIN", bNamed + with(p, {{10, "LABO CENTRAL"}, {11, "DR MEDECIN"}}), open},
        {"a header with little that identifies it, no *FIN", b + thin, {"BERNARD:TSH 2,41..TSH 2,41", "PETIT:Ferritine 18..*FIN!"}},
        {"a header with little that identifies it after a *FIN", b + fin + thin, closed},
        {"a maiden name line after a *FIN", b + fin + maidenName, {"BERNARD:TSH 2,41..*FIN", "BERNARD:CODE01..*FIN?(René)"}},
        {"a maiden name line, no *FIN", b + maidenName, {"BERNARD:TSH 2,41..TSH 2,41", "BERNARD:CODE01..*FIN?(René)"}},
        {"coded names", codedOne + fin + codedThree, {"P000000:TSH 2,41..*FIN", "P000002:Ferritine 18..*FIN"}},
        {"coded names, no *FIN", codedOne + codedThree, {"P000000:TSH 2,41..TSH 2,41", "P000002:Ferritine 18..*FIN"}},
        {"coded names, a line too many", codedOne + codedTwo, {"P000000:TSH 2,41..TSH 2,41", "P000000:CODE02..*FIN?(X1)"}},
        {"the patient's header on each page", paged + fin + p, {"BERNARD:TSH 2,41..*FIN", "PETIT:Ferritine 18..*FIN"}},
        {"the patient's header on each page, no *FIN", paged + p, {"BERNARD:TSH 2,41..Ferritine 18", "PETIT:Ferritine 18..*FIN"}},
        {"the same patient's next result, no *FIN", b + next + fin, {"BERNARD:TSH 2,41..TSH 2,41", "BERNARD:Glycémie 5,2 mmol/l..*FIN"}},
        {"a header of 13 lines reprinted on each page", b + fin + codeAlone, {"BERNARD:TSH 2,41..*FIN", "BERNARD:CODE01..*FIN?(PETIT)"}},
        {"a header of 13 lines reprinted on each page, no *FIN", b + codeAlone,
         {"BERNARD:TSH 2,41..TSH 2,41", "BERNARD:CODE01..*FIN?(PETIT)"}},
        {"the first header's code corrected by the user", with(b, {{0, "Pravena : 12"}}) + letters + blankCode(otherForm),
         {"BERNARD:TSH 2,41..TSH 2,41", "PETIT:Ferritine 18..*FIN", "PETIT:Ferritine 18..*FIN"}},
        {"an odd first header", with(b, {{0, "12345678"}}) + fin + letters + letters, {"BERNARD:TSH 2,41..*FIN", "PETIT:Ferritine 18..*FIN", "PETIT:Ferritine 18..*FIN"}},
        {"a print footer after the last", b + fin + QStringList{"Compte rendu imprimé le : 12/03/2024 18:02"},
         {"BERNARD:TSH 2,41..Compte rendu imprimé le : 12/03/2024 18:02"}},
        {"a print footer, its date alone", b + fin + QStringList{"", "Imprimé le :", "12/03/2024 18:02", "*FIN FICHIER"},
         {"BERNARD:TSH 2,41..12/03/2024 18:02"}},
        {"a print footer between results", b + fin + QStringList{"Imprimé le :", "12/03/2024 18:02"} + p, closed},
    };
    // A print footer after the last result joins that result, ending before a following "*FIN
    // FICHIER". Between results, the footer joins neither.
    for (const auto &c : cases)
        EXPECT_EQ(walked(c.lines), c.results) << c.what;

    // A laboratory writing coded names: thirty results, thirty patients, nothing asked.
    LabFileShape shape;
    shape.results = 30;
    shape.fin = false;
    // Coded names in all thirty results must still give thirty distinct patients with nothing
    // doubtful.
    shape.coded = true;
    const LabFile coded = zelto::testing::makeLabFile(85, shape);
    EXPECT_EQ(walkFault(coded).toStdString(), std::string()) << coded.describe().toStdString();
}

// One patient's birth date in every form is one patient; patient codes that differ are two
// patients (twins), with or without a birth date.
TEST(HprimWalk, PatientKeys)
{
    // Builds a header for the given birth date and first name (index 2), then overwrites the code
    // at index 0.
    const auto key = [](const char *born, const char *code = "CODE01", const char *prenom = "Élise") {
        QStringList lines = header("BERNARD", QString::fromUtf8(prenom), QString::fromUtf8(born));
        lines[0] = QString::fromUtf8(code);
        return HprimText::PatientKey(lines, 0);
    };
    // All six forms of 1 February 1960 give one key, the two-digit "60" included.
    for (const char *born : {"01021960", "1960-02-01", "01-02-1960", "01.02.1960", " 1/2/1960 ", "01/02/60"})
        EXPECT_EQ(key(born, "P2"), key("01/02/1960", "P2")) << born;
    // Day and month swapped make another date, so another key; a missing birth date differs from
    // any given one.
    EXPECT_NE(key("02/01/1960"), key("01/02/1960"));
    EXPECT_NE(key(""), key("01/02/1960"));
    EXPECT_NE(key("", "P001"), key("", "P002")) << "two patients of one name without birth dates";
    // The code is trimmed and the first name folded for blanks, case and accents: " P001" with
    // "elise" gives the same key as "P001" with "  ÉLISE ".
    EXPECT_EQ(key("", "P001", "  ÉLISE "), key("", " P001", "elise"));
    EXPECT_NE(key("01/02/2011", "P001"), key("01022011", "P002")) << "twins: one name, one birth date, two codes";
    EXPECT_NE(key("01/02/2011", ""), key("01/02/2011", "P002")) << "a blank code and a code";
    // A blank code and a code of blanks are alike, and the differently written birth dates agree.
    EXPECT_EQ(key("01/02/2011", ""), key("2011-02-01", " "));
    // A name of 1 MB (accented: each letter decomposes) is read as any other, in one pass.
    QStringList huge = header(QString(1 << 20, u'É'), QStringLiteral("Élise"), QStringLiteral("01/02/1960"));
    // huge's name is 2^20 'É'. decomposed writes each one as 'e' plus a combining accent, twice as
    // many characters, yet both fold to the same key.
    QStringList decomposed = huge;
    decomposed[1] = QStringLiteral("e\u0301").repeated(1 << 20); // "é" as two characters
    EXPECT_EQ(HprimText::PatientKey(huge, 0), HprimText::PatientKey(decomposed, 0));
    // Folding leaves one character per letter, so 2^20 'É' become 2^20 characters.
    EXPECT_EQ(HprimText::FoldedName(huge[1]).size(), 1 << 20);
    // huge and decomposed are appended to in place here, after their keys were compared. The
    // second header is not taken, so the whole list is one span.
    const QStringList two = (huge << "TSH 2,41") + (decomposed << "Ferritine 18" << "*FIN");
    EXPECT_EQ(HprimText::ResultSpans(two).size(), 1) << "no header line is 1 MB long: the lines after stay in her result";
}

// Each kept case changes one line of a valid header and must still be a header; each broken case
// must not.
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
        {"no patient code", 0, ""}, {"a code of letters", 0, "GARANN"}, {"a code of digits", 0, "00370123"},
        {"no laboratory line", 10, ""}, {"the laboratory's name alone", 10, "LABORATOIRE DU CENTRE"},
        {"ZeltoSendMail's recipient without a code", 11, ".          DR MARTIN"}, {"a town alone", 5, "      PARIS"},
        {"no postal code and town", 5, "      "}, {"a file number of digits", 8, "2403120012"}, {"no file number", 8, ""},
        {"no social security number", 7, ""}, {"a social security number with blanks", 7, "1 62 11 75 011 001 42"},
        {"a maiden name", 1, "DUPONT ÉP. MARTIN"}, {"a street number range", 3, "12/14 rue des Lilas"},
        {"born the day of the result", 6, "07/03/2024"},
        {"a file number in two parts", 8, "D 2403120012"}, {"a town with its CEDEX", 5, "75011 PARIS CEDEX 11"},
        {"a postal code in two parts", 5, "75 011 PARIS"},
        {"a first name beyond Windows-1252", 2, "Noël 🎉 Łukasz"}, {"a name with its maiden name", 1, "DUPONT (MARTIN)"},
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
        {"a label for a name", 1, "Prescripteur :"}, {"a section title for a code", 0, "BILAN RÉNAL"},
        {"a value for an address", 3, "Leucocytes 185,8 G/l"}, {"a label for a social security number", 7, "Résultats antérieurs"},
        {"a date for a file number", 8, "12/03/2024"}, {"a date for an address", 4, "12/03/2024"},
        {"a label for the recipient", 11, "Prescripteur :"}, {"a value for the laboratory", 10, "Hématocrite 42 %"},
        {"born after the result", 6, "08/03/2024"}, {"a sentence for a postal code", 5, "Conclusion : examen normal."},
        {"a separator for a code", 0, "----------"},
    };
    for (const auto &c : broken) {
        QStringList lines = h;
        lines[c.line] = c.value;
        EXPECT_FALSE(HprimText::IsHeaderAt(lines, 0)) << c.what;
    }
    // Eleven lines are too few to hold a header.
    EXPECT_FALSE(HprimText::IsHeaderAt(h.mid(0, 11), 0)) << "eleven lines";
    // Each of these lines may be blank alone. Emptying all three leaves nothing but a name and a
    // date, which is refused.
    QStringList nameAlone = h;
    for (const int line : {6, 7, 8})
        nameAlone[line].clear();
    EXPECT_FALSE(HprimText::IsHeaderAt(nameAlone, 0)) << "a name and a date alone: no birth date, number or file number";
    // A gap line is blank, whitespace, a form feed or signs only. Text, "*FIN" or a page number
    // between dashes is not.
    for (const char *gap : {"", "   ", "\f", "-----", "= = = =", "****"})
        EXPECT_TRUE(HprimText::IsGapLine(QString::fromUtf8(gap))) << gap;
    for (const char *line : {"*FIN", "- 5 -", "Dr X", "--> suite"})
        EXPECT_FALSE(HprimText::IsGapLine(QString::fromUtf8(line))) << line;
}

TEST(HprimLines, Recognition)
{
    const QStringList thirteen = header("DUPONT", "Jean", "05/11/1962") << QStringLiteral("body");
    EXPECT_TRUE(HprimText::IsHprimText(thirteen));
    // IsHprimText needs the twelve header lines plus at least one more, and a date at index 9.
    EXPECT_FALSE(HprimText::IsHprimText(thirteen.mid(0, 12))) << "twelve lines";
    QStringList noDate = thirteen;
    noDate[9] = QStringLiteral("Résultat");
    EXPECT_FALSE(HprimText::IsHprimText(noDate));
    // A blank at index 9 counts as no date.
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
    // Leading blank and form-feed lines are skipped; FirstHeader returns the index where the
    // header starts.
    EXPECT_EQ(HprimText::FirstHeader(after), 3);
    EXPECT_FALSE(HprimText::IsHprimText(QStringList{"Bonjour,"} + thirteen)) << "a note before it";
    // A blank patient code is the header's line 0, after blank lines too; a separator is none.
    QStringList blank = thirteen;
    blank[0].clear();
    EXPECT_EQ(HprimText::FirstHeader(blank), 0);
    // Of the leading blank lines, the one from which index 9 falls on the date serves as the blank
    // code.
    EXPECT_EQ(HprimText::FirstHeader(QStringList{"", "  "} + blank), 2);
    EXPECT_EQ(HprimText::FirstHeader(QStringList{"\f"} + blank), 1);
    // With no blank line left to serve as the code, the form feed cannot be one, and no header is
    // found.
    EXPECT_EQ(HprimText::FirstHeader(QStringList{"\f"} + blank.mid(1)), -1) << "a form feed is no blank code";
    EXPECT_EQ(HprimText::FirstHeader(QStringList{"----------"} + thirteen), 1);
    // HeaderStart places a header from the date at index 9 alone, while FirstHeader also needs a
    // line after the twelve.
    EXPECT_EQ(HprimText::HeaderStart(blank.mid(0, 12)), 0) << "line 9 decides, whatever follows";
    EXPECT_EQ(HprimText::FirstHeader(blank.mid(0, 12)), -1);
}

TEST(HprimLines, HeaderAndBody)
{
    const QStringList lines = header("DUPONT", "Jean", "05/11/1962") << "Glycemie" << "*FIN";
    const QString h = HprimText::HeaderText(lines, 0);
    // HeaderText gives twelve lines from the start, each ended by CR LF; BodyText gives every line
    // from its start on, ended alike.
    EXPECT_EQ(h.count(QStringLiteral("\r\n")), 12);
    EXPECT_TRUE(h.startsWith(QStringLiteral("CODE01\r\nDUPONT\r\n")));
    EXPECT_EQ(HprimText::BodyText(lines, 12), QStringLiteral("Glycemie\r\n*FIN\r\n"));
    // From index 10 only four lines remain, so HeaderText gives those four, body lines included.
    EXPECT_EQ(HprimText::HeaderText(lines, 10), QStringLiteral("LAB001     LABO CENTRAL\r\nDR0001     DR MEDECIN\r\n"
                                                           "Glycemie\r\n*FIN\r\n"));
}

// HprimDate returns the date and also rewrites its text argument as dd/MM/yyyy. Text that is not a
// date becomes today's date.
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
        // text is passed by reference, which is how the rewritten form reaches the check below.
        const QDate d = HprimText::HprimDate(text);
        EXPECT_EQ(d, c.date.isValid() ? c.date : QDate::currentDate()) << c.text;
        EXPECT_EQ(text, c.after ? QString::fromLatin1(c.after) : today) << c.text;
    }
}

// Prefixes a standard header, so the laboratory block is read from the body that follows it.
QStringList withLab(const QStringList &body)
{
    return header("DUPONT", "Jean", "05/11/1962") + body;
}

// Only records tagged "RES" in upper case with type N in either case are kept, and only between
// "*LAB*" and "*FIN". A record sharing the "*FIN" line still counts. The separator is the
// character after the tag, so ";" works as well as "|".
TEST(HprimLaboratory, Rows)
{
    const QString glucose = QStringLiteral("RES|Glucose|GLY|N|5,2|mmol/l|4,1|5,9|N|F|");
    // A label of 70 characters is too wide: its row is kept with an empty label.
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

    // Values follow the fields after the tag one by one. For glucose, index 0 is the label, 1 the
    // code, 2 the type, 3 "5,2", 7 "N" and 8 "F". Index 9 is the empty field after the last bar,
    // and 10 is null since no field exists.
    const HprimText::LabRow row = HprimText::LaboratoryRows(withLab({"*LAB*", glucose})).value(0);
    EXPECT_EQ(row.values[3].toString(), QStringLiteral("5,2"));
    EXPECT_EQ(row.values[7].toString(), QStringLiteral("N"));
    EXPECT_EQ(row.values[8].toString(), QStringLiteral("F"));
    EXPECT_TRUE(row.values[9].toString().isEmpty());
    EXPECT_TRUE(row.values[10].isNull()) << "a column without a field stays without value";

    // The too-wide label is an empty text, not null, and the following columns are still read.
    const HprimText::LabRow wide = HprimText::LaboratoryRows(withLab({"*LAB*", longName})).value(0);
    EXPECT_FALSE(wide.values[0].isNull());
    EXPECT_EQ(wide.values[1].toString(), QStringLiteral("GLY"));
}

TEST(HprimLaboratory, FillReplacesTheTable)
{
    // Folders::make gives the test its own folders; mail opens the database at f.mail().
    const Folders f = Folders::make();
    zelto::db::Database mail(f.mail());
    HprimText::FillLaboratoryValues(mail, withLab({"*LAB*", "RES|Glucose|GLY|N|5,2|mmol/l|4,1|5,9|N|F|",
                                               "RES|Potassium|K|N|6,1|mmol/l|3,5|5,0|H|F|", "*FIN"}));
    // Each kept RES record becomes one HPRIM2 row.
    EXPECT_EQ(mail.scalar(QStringLiteral("SELECT COUNT(*) FROM HPRIM2")).toInt(), 2);
    // Normal holds each record's flag: the potassium's "H" is the only one not N, and Unité takes
    // the unit field.
    const auto high = mail.query(QStringLiteral("SELECT * FROM HPRIM2 WHERE Normal NOT LIKE 'N' AND Normal <> ''"));
    ASSERT_EQ(high.size(), 1);
    EXPECT_EQ(high[0].value(QStringLiteral("Libelle")).toString(), QStringLiteral("Potassium"));
    EXPECT_EQ(high[0].value(QStringLiteral("Unité")).toString(), QStringLiteral("mmol/l"));

    HprimText::FillLaboratoryValues(mail, withLab({"*LAB*", "RES|Sodium|NA|N|140|mmol/l|135|145|N|F|", "*FIN"}));
    const auto after = mail.query(QStringLiteral("SELECT Libelle FROM HPRIM2"));
    // A second fill leaves only its own rows.
    ASSERT_EQ(after.size(), 1) << "each fill begins with an empty table";
    EXPECT_EQ(after[0].value(0).toString(), QStringLiteral("Sodium"));

    // An empty line list empties the table.
    HprimText::FillLaboratoryValues(mail, {});
    EXPECT_EQ(mail.scalar(QStringLiteral("SELECT COUNT(*) FROM HPRIM2")).toInt(), 0);
}

} // namespace
