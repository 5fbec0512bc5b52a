// Laboratories' files in the shapes that sent results astray, exported as a secretary answers
// them: "Oui" to the doubts, then each window as it stands ("Importer tel quel", "&Ok"), and
// read back as ZeltoMessage lists them. No patient's lines reach another's record, and nothing
// is filed a second time unasked.
#include "apps/archive/ArchiveResults.h"
#include "practice/export/ExportFixture.h"
#include "practice/export/frmImportFiles.h"
#include "platform/text/Charsets.h"
#include "support/LabReports.h"

#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace practice_test;
using namespace zelto::dialogs;

namespace {

QStringList labHeader(const QString &code, const QString &nom, const QString &prenom, const QString &born,
                      const QString &dossier, const QString &lab = QStringLiteral("LAB001     LABO CENTRAL"),
                      const QString &doctor = QStringLiteral("DR0001     DR MEDECIN"))
{
    return {code,    nom,
            prenom,  QStringLiteral("12 rue des Lilas"),
            QString(), QStringLiteral("75011 PARIS"),
            born,    QStringLiteral("1620575011001"),
            dossier, QStringLiteral("07/03/2024"),
            lab,     doctor};
}

// The secretary: "Oui" to the doubts, every window taken as it stands, the notices read.
class AsProposed : public Backend {
public:
    int again = vbNo;             // to "une seconde fois"
    QStringList boxes;            // every box's text
    QStringList proposed;         // each header window: its title, then the patient it shows
    QStringList notices;
    QStringList unexpected;
    std::function<bool(frmHPRIM *)> window; // answers a window itself when it returns true

    int messageBox(const MessageBoxRequest &r, QWidget *) override
    {
        boxes << r.prompt;
        if (r.prompt.contains(QStringLiteral("attribué")))
            return vbYes;
        if (r.prompt.contains(QStringLiteral("une seconde fois")))
            return again;
        if (r.prompt.contains(QStringLiteral("recommencer l'exportation")) ||
            r.prompt.contains(QStringLiteral("créer dans votre base")))
            return vbYes;
        return r.buttons() == vbYesNo ? vbNo : vbOK;
    }
    std::optional<QString> inputBox(const InputBoxRequest &r, QWidget *) override
    {
        unexpected << r.prompt;
        return std::nullopt;
    }
    QStringList fileDialog(const FileDialogRequest &, QWidget *) override { return {}; }
    int execDialog(QDialog *d) override
    {
        if (d->objectName() == QLatin1String("frmAfficheMessage")) {
            notices << frmAfficheMessage::instance().Text();
            return QDialog::Accepted;
        }
        if (auto *w = qobject_cast<frmHPRIM *>(d)) {
            proposed << w->windowTitle() + QLatin1Char('|') +
                            (w->Text1[1]->text() + QLatin1Char(' ') + w->Text1[2]->text()).trimmed();
            if (window && window(w))
                return w->result();
            if (!w->Command1->isHidden())
                w->Command1_Click();
            else
                w->OKButton_Click();
            return w->result();
        }
        unexpected << d->objectName();
        return QDialog::Rejected;
    }
};

class Families : public ImportWindow {
public:
    void SetUp() override
    {
        ImportWindow::SetUp();
        user = {};
        // A case that sets up again keeps the backend it found first.
        if (Backend *found = setBackend(&user); found != &user)
            previous = found;
    }
    void TearDown() override
    {
        setBackend(previous);
        ImportWindow::TearDown();
    }
    practice::ExportOutcome exportAsProposed()
    {
        practice::ExportRoad road(env, message);
        return road.ExportShownMessage();
    }
    // The patients ZeltoMessage lists for the export's user: "NOM Prénom" and their number of
    // results.
    QStringList archiveList()
    {
        zelto::db::Database resultat(f.resultat());
        const QString user = env.userCount == 0 ? QStringLiteral("-") : env.users.value(1).value(0);
        QStringList listed;
        for (const ArchiveClient::Patient &p :
             ArchiveClient::Patients(resultat, QStringLiteral("(NotRead=0 or NotRead=-1)"), user, QString()))
            listed << QStringLiteral("%1 %2 (%3)").arg(p.nom, p.prenom).arg(p.nombre);
        listed.sort();
        return listed;
    }
    // Each row's patient and text.
    QList<std::pair<QString, QString>> rowsByPatient()
    {
        QList<std::pair<QString, QString>> out;
        for (const QSqlRecord &r : results())
            out.append({r.value(QStringLiteral("Nom")).toString() + u' ' + r.value(QStringLiteral("Prenom")).toString(),
                        r.value(QStringLiteral("TEXTE")).toString()});
        return out;
    }
    AsProposed user;
    Backend *previous = nullptr;
};

// A patient of a family: names, the value only their results hold.
struct Someone {
    const char *nom, *prenom, *value;
};

// Files whose patients the walk may not tell, answered as proposed: each patient's lines in
// their own record, and the window never proposing the patient before them.
TEST_F(Families, AnsweredAsProposedEachPatientIsFiledInTheirOwnRecord)
{
    const auto result = [](const QStringList &header, const QString &value, bool fin = true) {
        QStringList lines = header;
        lines << QStringLiteral("Compte rendu de biologie") << value;
        if (fin)
            lines << QStringLiteral("*FIN");
        return lines;
    };
    struct Family {
        const char *name;
        QStringList lines;
        QList<Someone> patients;
    };
    const QList<Family> families = {
        // Letter codes, and no correspondent on lines 10 and 11.
        {"a laboratory writing letter codes and blank correspondent lines",
         result(labHeader("GARANN", "GARNIER", "Anne", "03/04/1955", "D1", {}, {}), "Hémoglobine 13,2 g/dl") +
             result(labHeader("MORETI", "MOREL", "Étienne", "14/07/1948", "D2", {}, {}), "Créatinine ≥ 88 µmol/l") +
             result(labHeader("FONTAL", "FONTAINE", "Łukasz", "30/12/1962", "D3", {}, {}), "TSH 2,41 mUI/l") +
             QStringList{QStringLiteral("*FIN FICHIER")},
         {{"GARNIER", "Anne", "Hémoglobine"}, {"MOREL", "Étienne", "Créatinine"}, {"FONTAINE", "Łukasz", "TSH"}}},
        // A newborn's result after his mother's: his code is not of her form.
        {"a newborn after his mother",
         result(labHeader("P000123", "BONNET", "Marie", "12/05/1990", "D4"), "Ferritine 35 µg/l (accouchement le 01/03/2024)") +
             result(labHeader("NN", "BONNET", "Hugo", "01/03/2024", "D5"), "Bilirubine 85 µmol/l") +
             QStringList{QStringLiteral("*FIN FICHIER")},
         {{"BONNET", "Marie", "Ferritine"}, {"BONNET", "Hugo", "Bilirubine"}}},
        // A patient code on a line of its own before the next header: a header of 13 lines.
        {"a header of 13 lines",
         result(labHeader("P000200", "BERNARD", "Élise", "12/04/1979", "D6"), "TSH 1,9 mUI/l") +
             (QStringList{QStringLiteral("P000201")} + result(labHeader("P000201", "PETIT", "René", "30/12/1948", "D7"), "Ferritine 18 µg/l")) +
             QStringList{QStringLiteral("*FIN FICHIER")},
         {{"BERNARD", "Élise", "TSH"}, {"PETIT", "René", "Ferritine"}}},
        // FONTAINE's header inside MOREL's report, not closed yet, of another site and doctor.
        {"FONTAINE after MOREL",
         result(labHeader("P000300", "MOREL", "Étienne", "14/07/1948", "D8"), "Kaliémie 4,1 mmol/l", false) +
             result(labHeader("P000301", "FONTAINE", "Louis", "02/02/1972", "D9", QStringLiteral("LAB999     AUTRE SITE"),
                              QStringLiteral("DR9999     DR AUTRE")),
                    "Glycémie 5,2 mmol/l"),
         {{"MOREL", "Étienne", "Kaliémie"}, {"FONTAINE", "Louis", "Glycémie"}}},
    };
    for (const Family &family : families) {
        for (const bool base : {false, true}) {
            SCOPED_TRACE(std::string(family.name) + (base ? ", with a patient base" : ""));
            SetUp();
            if (base) {
                addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), true);
                // The patient before: where the window must not land.
                addPatient(f.patients(), QStringLiteral("MOREL"), QStringLiteral("Étienne"), QStringLiteral("1948-07-14"), 31);
                addPatient(f.patients(), QStringLiteral("BERNARD"), QStringLiteral("Élise"), QStringLiteral("1979-04-12"), 32);
                addPatient(f.patients(), QStringLiteral("BONNET"), QStringLiteral("Marie"), QStringLiteral("1990-05-12"), 33);
            }
            setHprim(family.lines);
            const auto outcome = exportAsProposed();
            EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join(u'\n').toStdString();
            EXPECT_TRUE(outcome.ended);
            const auto filed = rowsByPatient();
            ASSERT_EQ(filed.size(), family.patients.size()) << user.boxes.join(u'\n').toStdString();
            QStringList listed;
            for (qsizetype p = 0; p < family.patients.size(); ++p) {
                const Someone &who = family.patients[p];
                EXPECT_EQ(filed[p].first, QString::fromUtf8(who.nom) + u' ' + QString::fromUtf8(who.prenom));
                EXPECT_TRUE(filed[p].second.contains(QString::fromUtf8(who.value))) << filed[p].second.toStdString();
                for (const Someone &other : family.patients) {
                    if (&other != &who) {
                        EXPECT_FALSE(filed[p].second.contains(QString::fromUtf8(other.value)))
                            << who.nom << " holds " << other.value;
                    }
                }
                listed << QStringLiteral("%1 %2 (1)").arg(QString::fromUtf8(who.nom), QString::fromUtf8(who.prenom));
            }
            listed.sort();
            EXPECT_EQ(archiveList(), listed);
            // Where a window asked whose lines they are, it proposed their own patient.
            for (const QString &shown : std::as_const(user.proposed)) {
                if (shown.contains(QStringLiteral("confirmez"))) {
                    EXPECT_FALSE(shown.endsWith(QString::fromUtf8(family.patients.first().nom) + u' ' +
                                                QString::fromUtf8(family.patients.first().prenom)))
                        << shown.toStdString();
                }
            }
            for (const QString &box : std::as_const(user.boxes))
                EXPECT_FALSE(box.contains(QStringLiteral("sans entête, après"))) << box.toStdString();
            EXPECT_EQ(exportedMark(), -1);
        }
    }
}

// A sample of every family of laboratories' files, a code on a line of its own before one header
// in every other file, exported for a user with a patient base as a secretary answers: "Oui" to
// the doubts, each window as it stands, the first patient she can create a record for created
// ("Pravena : N" on line 0). Each result is one row, in order: its own header and its whole
// report, nothing of another's; a question only where a header is not whole, its window proposing
// the lines' own patient. Exported again, the laboratory's headers read as before: every result
// is named as filed, and "Non" files nothing twice.
TEST_F(Families, LaboratoriesFilesAreFiledAsTheirModelSays)
{
    using namespace zelto::testing;
    constexpr unsigned Samples = 6;
    const QString crLf = QStringLiteral("\r\n");
    int described = 0;
    for (const LabFamily &family : labFamilies()) {
        for (unsigned seed = 1; seed <= Samples; ++seed) {
            LabFileShape shape;
            family.shape(shape, seed);
            LabFile file = makeLabFile(seed, shape);
            if (seed % 2 == 0) {
                // A patient with a birth date: the window refuses "Ok" on none.
                for (int r = 1; r < file.results.size() && shape.codeAlone < 0; ++r) {
                    if (file.patients[file.results[r].patient].birth.isValid())
                        shape.codeAlone = r;
                }
                file = makeLabFile(seed, shape);
            }
            SCOPED_TRACE(std::string(family.what) + ", seed " + std::to_string(seed));
            const bool failedBefore = HasFailure();
            SetUp();
            addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), true);
            setHprim(file.lines);
            bool created = false;
            user.window = [&](frmHPRIM *w) {
                if (created || w->windowTitle().contains(QStringLiteral("confirmez")))
                    return false;
                w->ButtonCreerFiche_Click();
                created = w->result() == QDialog::Accepted;
                return created;
            };
            exportAsProposed();
            EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join(u'\n').toStdString();
            EXPECT_EQ(message.lines, file.lines) << "the lines as they came";
            EXPECT_EQ(exportedMark(), -1);

            const auto rows = results();
            ASSERT_EQ(rows.size(), file.results.size())
                << user.boxes.join(u'\n').toStdString() << user.notices.join(u'\n').toStdString() << file.describe().toStdString();
            int practiceRecords = 0;
            const LabResult *alone = nullptr;
            for (qsizetype r = 0; r < rows.size(); ++r) {
                const LabResult &result = file.results[r];
                alone = result.codeAlone ? &result : alone;
                const QStringList header = file.lines.mid(result.header(), 12);
                const QString texte = rows[r].value(QStringLiteral("TEXTE")).toString();
                const QStringList filed = texte.split(crLf).mid(0, 12);
                ASSERT_EQ(filed.size(), 12);
                // Its own header: the patient as the window wrote them, the rest as it came.
                if (filed[0].startsWith(QStringLiteral("Pravena : ")))
                    ++practiceRecords;
                else
                    EXPECT_EQ(filed[0], header[0]) << "result " << r;
                for (const int i : {1, 2})
                    EXPECT_EQ(HprimText::FoldedName(filed[i]), HprimText::FoldedName(header[i])) << "result " << r;
                EXPECT_EQ(HprimText::ParseBirthDate(filed[6]), HprimText::ParseBirthDate(header[6])) << "result " << r;
                for (const int i : {3, 4, 5, 7, 8, 9, 10, 11})
                    EXPECT_EQ(filed[i], header[i]) << "result " << r << ", line " << i;
                // Its whole report, perhaps with the lines of nobody after it (blank lines, a
                // print footer), nothing of the next.
                qsizetype bodyAt = 0;
                for (int k = 0; k < 12; ++k)
                    bodyAt = texte.indexOf(crLf, bodyAt) + 2;
                const QString body = texte.mid(bodyAt);
                QString expected;
                for (int k = result.first; k < result.header(); ++k)
                    expected += file.lines[k] + crLf;
                int end = result.end;
                while (end > result.header() + 12 && file.lines[end - 1].trimmed().isEmpty())
                    --end;
                for (int k = result.header() + 12; k < end; ++k)
                    expected += file.lines[k] + crLf;
                const int next = r + 1 < rows.size() ? file.results[r + 1].first : int(file.lines.size());
                for (int k = end; expected.size() < body.size() && k < next; ++k)
                    expected += file.lines[k] + crLf;
                EXPECT_EQ(body, expected) << "result " << r;
            }
            EXPECT_EQ(practiceRecords, created ? 1 : 0);
            // A question where a header is not whole, and its window proposed the lines' own patient.
            QStringList asked;
            for (const QString &box : std::as_const(user.boxes)) {
                if (box.contains(QStringLiteral("attribué")))
                    asked << box;
            }
            QStringList confirming;
            for (const QString &shown : std::as_const(user.proposed)) {
                if (shown.contains(QStringLiteral("confirmez")))
                    confirming << HprimText::FoldedName(shown.section(u'|', 1));
            }
            if (!alone) {
                EXPECT_TRUE(asked.isEmpty()) << asked.join(u'\n').toStdString();
                EXPECT_TRUE(confirming.isEmpty());
            } else {
                ASSERT_EQ(asked.size(), 1);
                EXPECT_TRUE(asked[0].contains(QStringLiteral("avec son entête, celui de ") +
                                              HprimText::PatientOf(file.lines, alone->header()).simplified()))
                    << asked[0].toStdString();
                EXPECT_EQ(confirming, QStringList{HprimText::FoldedName(HprimText::PatientOf(file.lines, alone->header()))});
            }

            // Again: every result named as filed before, nothing asked of whose lines they are,
            // and "Non" files none of them twice.
            message.exported = true;
            user = {};
            exportAsProposed();
            EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join(u'\n').toStdString();
            ASSERT_EQ(user.boxes.size(), 2) << user.boxes.join(u'\n').toStdString();
            EXPECT_TRUE(user.boxes[0].contains(QStringLiteral("recommencer")));
            EXPECT_TRUE(user.boxes[1].contains(QStringLiteral("exporter une seconde fois"))) << user.boxes[1].toStdString();
            EXPECT_EQ(user.boxes[1].count(QStringLiteral("\r\n     - ")), file.results.size()) << user.boxes[1].toStdString();
            EXPECT_TRUE(user.proposed.isEmpty());
            EXPECT_EQ(results().size(), rows.size());
            EXPECT_EQ(message.lines, file.lines);
            if (!failedBefore && HasFailure() && described++ < 2)
                ADD_FAILURE() << file.describe().toStdString();
        }
    }
}

// A header with a line of its own inside it reads as twelve lines of no header: the window
// proposes nobody, "&Ok" on nobody is refused, and the passage left out stays out of the
// record before it and is named.
TEST_F(Families, LinesOfNoHeaderAreProposedForNobody)
{
    QStringList petit = labHeader("P000201", "PETIT", "René", "30/12/1948", "D7");
    petit.insert(4, QStringLiteral("Bâtiment B"));
    setHprim((labHeader("P000200", "BERNARD", "Élise", "12/04/1979", "D6") << "TSH 1,9 mUI/l" << "*FIN") +
             (petit << "Ferritine 18 µg/l" << "*FIN"));
    int windows = 0;
    user.window = [&](frmHPRIM *w) {
        if (!w->windowTitle().contains(QStringLiteral("confirmez")))
            return false;
        ++windows;
        EXPECT_TRUE(w->Text1[1]->text().isEmpty()) << w->Text1[1]->text().toStdString();
        EXPECT_TRUE(w->Notice->text().contains(QStringLiteral("Aucun entête n'a été reconnu"))) << w->Notice->text().toStdString();
        w->OKButton_Click(); // refused: no name
        w->reject();         // Échap: left out
        return true;
    };
    exportAsProposed();
    EXPECT_EQ(windows, 1);
    const QString asked = user.boxes.value(0);
    EXPECT_TRUE(asked.contains(QStringLiteral("sans entête reconnu"))) << asked.toStdString();
    EXPECT_TRUE(std::any_of(user.boxes.cbegin(), user.boxes.cend(),
                            [](const QString &b) { return b.contains(QStringLiteral("Veuillez saisir le Nom")); }))
        << "Ok on nobody is refused";
    const auto filed = rowsByPatient();
    ASSERT_EQ(filed.size(), 1);
    EXPECT_FALSE(filed[0].second.contains(QStringLiteral("Ferritine")));
    EXPECT_TRUE(user.notices.value(0).contains(QStringLiteral("Ces lignes n'ont été exportées dans aucun dossier")))
        << user.notices.value(0).toStdString();
    EXPECT_EQ(exportedMark(), 0) << "lines left out: the message is offered again";
}

// Two thousand doubts: "Écarter les passages restants" leaves them all out from the first
// window on; the program's end among them stops the export at once, filing nothing more.
TEST_F(Families, ManyDoubtsCanBeLeftOutAtOnceAndTheProgramsEndStopsThem)
{
    QStringList lines = labHeader("P000200", "BERNARD", "Élise", "12/04/1979", "D6") << "TSH 1,9 mUI/l" << "*FIN";
    for (int k = 0; k < 2000; ++k)
        lines << QStringLiteral("Prélèvement %1").arg(k) << QStringLiteral("12/03/2024") << QStringLiteral("Glycémie ≥ 5 µg/l")
              << QStringLiteral("*FIN");
    for (const bool end : {false, true}) {
        SCOPED_TRACE(end ? "the program ends" : "the rest left out");
        SetUp();
        setHprim(lines);
        int windows = 0;
        user.window = [&](frmHPRIM *w) {
            if (!w->windowTitle().contains(QStringLiteral("confirmez")))
                return false;
            ++windows;
            EXPECT_FALSE(w->cmdLeaveRest->isHidden());
            if (end) {
                setProgramEnding(true);
                w->reject(); // the window closed by the program's end
            } else {
                w->cmdLeaveRest->click();
            }
            return true;
        };
        const auto outcome = exportAsProposed();
        setProgramEnding(false);
        EXPECT_EQ(windows, 1);
        if (end) {
            EXPECT_TRUE(outcome.ending);
            EXPECT_EQ(results().size(), 0) << "nothing filed once the program ends";
            EXPECT_TRUE(user.notices.isEmpty());
        } else {
            ASSERT_EQ(results().size(), 1);
            EXPECT_FALSE(results()[0].value(QStringLiteral("TEXTE")).toString().contains(QStringLiteral("Prélèvement")));
            EXPECT_EQ(user.notices.value(0).count(QStringLiteral("     - lignes ")), 2000);
        }
        EXPECT_EQ(exportedMark(), 0);
    }
}

// "Already filed" is the same patient's same result: two patients of one text and date (no
// file number), the second declined; exported again, only the first is named, and the second
// is filed. Twins, one name and one birth date, are two patients.
TEST_F(Families, AResultIsFiledBeforeOnlyForTheSamePatient)
{
    const auto of = [](const char *code, const char *nom, const char *prenom, const char *born) {
        QStringList lines = labHeader(QString::fromUtf8(code), QString::fromUtf8(nom), QString::fromUtf8(prenom),
                                      QString::fromUtf8(born), QString());
        return lines << QStringLiteral("Sérologie toxoplasmose : négative") << QStringLiteral("*FIN");
    };
    const struct {
        const char *name;
        QStringList lines;
        QStringList patients;
    } cases[] = {
        {"two patients", of("P000401", "ROUX", "Céline", "01/06/1992") + of("P000402", "LEROY", "Inès", "17/09/1988"),
         {"ROUX Céline", "LEROY Inès"}},
        {"twins", of("NN0001", "DURAND", "Bébé", "01/03/2024") + of("NN0002", "DURAND", "Bébé", "01/03/2024"),
         {"DURAND Bébé", "DURAND Bébé"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        setHprim(c.lines);
        int windows = 0;
        user.window = [&](frmHPRIM *w) {
            if (++windows == 2)
                w->Command2_Click(); // the second declined
            return windows == 2;
        };
        exportAsProposed();
        ASSERT_EQ(results().size(), 1);
        EXPECT_EQ(exportedMark(), 0) << "a result declined: not marked";
        EXPECT_TRUE(user.notices.value(0).contains(c.patients[1])) << user.notices.value(0).toStdString();

        // Again: the user asked for it; the one filed is named, "Non" files the other alone.
        message.exported = true;
        user = {};
        setBackend(&user);
        const auto again = exportAsProposed();
        ASSERT_EQ(user.boxes.size(), 2) << user.boxes.join(u'\n').toStdString();
        EXPECT_TRUE(user.boxes[0].contains(QStringLiteral("recommencer")));
        const QString asked = user.boxes[1];
        EXPECT_EQ(asked.count(QStringLiteral("     - ")), 1) << asked.toStdString();
        EXPECT_TRUE(asked.contains(QStringLiteral("     - ") + c.patients[0] + QStringLiteral(" (lignes 1 à 14")))
            << asked.toStdString();
        EXPECT_EQ(user.proposed.size(), 1) << "only the other is matched";
        const auto r = results();
        ASSERT_EQ(r.size(), 2);
        EXPECT_EQ(r[1].value(QStringLiteral("CodePatient")).toString(), c.lines[14]);
        EXPECT_TRUE(user.notices.value(0).contains(QStringLiteral("n'ont pas été exportés une seconde fois")))
            << user.notices.value(0).toStdString();
        EXPECT_TRUE(user.notices.value(0).contains(c.patients[0]));
        EXPECT_TRUE(again.ended);
        EXPECT_EQ(exportedMark(), -1) << "every result filed";
    }
}

// The user corrects the first patient in the window (a practice record made for him, whose
// number the window writes on line 0): the next export of the message reads the laboratory's
// own headers, whose form the correction would have changed (no doubt about the others), names
// each result as filed before, and "Oui" files them again with the correction kept.
TEST_F(Families, ASecondExportAfterCorrectionsReadsTheLaboratorysHeaders)
{
    addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), true);
    const QStringList lines =
        (labHeader("P000501", "MOREL", "Étienne", "14/07/1948", "D1") << "Créatinine 88 µmol/l" << "*FIN") +
        (labHeader("P000502", "GIRAUD", "Paul", "01/01/1950", "D2") << "TSH 2,41 mUI/l" << "*FIN") +
        (labHeader("P000503", "FONTAINE", "Louis", "02/02/1972", "D3") << "Glycémie 5,2 mmol/l" << "*FIN") +
        QStringList{QStringLiteral("*FIN FICHIER")};
    setHprim(lines);
    user.window = [&](frmHPRIM *w) {
        if (w->Text1[1]->text() != QLatin1String("MOREL"))
            return false;
        w->ButtonCreerFiche_Click();
        return true;
    };
    exportAsProposed();
    EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join(u'\n').toStdString();
    ASSERT_EQ(results().size(), 3);
    const QString numero = results()[0].value(QStringLiteral("CodePatient")).toString();
    EXPECT_TRUE(numero.startsWith(QStringLiteral("Pravena : "))) << numero.toStdString();
    // The lines stay as they came; the correction is kept beside them.
    EXPECT_EQ(message.lines, lines);
    EXPECT_EQ(message.corrections.value(-1).value(0), numero);
    EXPECT_EQ(exportedMark(), -1);

    for (const int answer : {vbNo, vbYes}) {
        SCOPED_TRACE(answer == vbYes ? "again" : "not again");
        message.exported = true;
        user = {};
        user.again = answer;
        setBackend(&user);
        exportAsProposed();
        EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join(u'\n').toStdString();
        for (const QString &box : std::as_const(user.boxes))
            EXPECT_FALSE(box.contains(QStringLiteral("attribué"))) << "no doubt: " << box.toStdString();
        const QString asked = user.boxes.value(1);
        for (const char *who : {"MOREL Étienne", "GIRAUD Paul", "FONTAINE Louis"})
            EXPECT_TRUE(asked.contains(QString::fromUtf8(who))) << asked.toStdString();
        const auto r = results();
        if (answer == vbNo) {
            EXPECT_EQ(r.size(), 3);
            EXPECT_TRUE(user.notices.value(0).startsWith(QStringLiteral("Aucun résultat n'a été exporté.")))
                << user.notices.value(0).toStdString();
            EXPECT_FALSE(user.notices.value(0).contains(QStringLiteral("Fichier")));
            EXPECT_TRUE(user.proposed.isEmpty());
        } else {
            ASSERT_EQ(r.size(), 6);
            EXPECT_EQ(r[3].value(QStringLiteral("CodePatient")).toString(), numero) << "the correction kept";
            EXPECT_EQ(r[4].value(QStringLiteral("CodePatient")).toString(), QStringLiteral("P000502"));
            EXPECT_EQ(r[5].value(QStringLiteral("CodePatient")).toString(), QStringLiteral("P000503"));
        }
        EXPECT_EQ(message.lines, lines);
    }
}

// A file of four patients beside a note, three filed before: "Non" files the fourth alone,
// and the notice says only that: one part of the file was filed, in its patient's record.
TEST_F(Families, TheNoticeSaysOnlyWhatWasDone)
{
    const auto one = [](const char *code, const char *nom, const char *prenom, const char *born, const char *value) {
        return (labHeader(QString::fromUtf8(code), QString::fromUtf8(nom), QString::fromUtf8(prenom),
                          QString::fromUtf8(born), QString::fromUtf8(code))
                << QString::fromUtf8(value) << QStringLiteral("*FIN"));
    };
    const QStringList three = one("P1", "GARNIER", "Anne", "03/04/1955", "Hémoglobine 13,2") +
                              one("P2", "MOREL", "Étienne", "14/07/1948", "Créatinine 88") +
                              one("P3", "PETIT", "René", "30/12/1948", "Ferritine 18");
    const QStringList four = three + one("P4", "ROUX", "Céline", "01/06/1992", "TSH 2,41");
    // The three, filed by an earlier message.
    setHprim(three);
    exportAsProposed();
    ASSERT_EQ(results().size(), 3);

    // Then the four, in a file beside a note of another message, into the same archive.
    const QString hprim = f.hprim;
    SetUp();
    f.hprim = env.hprimFolder = hprim;
    receivedFiles(*this, QStringLiteral("Bonjour,\r\nci-joint.\r\n"),
                  {{QStringLiteral("labo.hpr"), four.join(QStringLiteral("\r\n")).toUtf8()}});
    exportAsProposed();
    EXPECT_TRUE(user.boxes.value(0).contains(QStringLiteral("une seconde fois"))) << user.boxes.value(0).toStdString();
    const auto r = results();
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[3].value(QStringLiteral("Nom")).toString(), QStringLiteral("ROUX"));
    const auto pj = rows(f.pj(), QStringLiteral("SELECT CompteurResultat, Zlib FROM PJ"));
    ASSERT_EQ(pj.size(), 1) << "ROUX's part, with ROUX's row";
    const QString part = zelto::decodeMailText(pj[0].value(1).toByteArray(), {});
    EXPECT_TRUE(part.contains(QStringLiteral("TSH 2,41")) && !part.contains(QStringLiteral("GARNIER")));
    const QString notice = user.notices.value(0);
    EXPECT_FALSE(notice.contains(QStringLiteral("chaque dossier n'en a reçu"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("seule la partie de ROUX Céline a été classée"))) << notice.toStdString();
    for (const char *who : {"GARNIER Anne", "MOREL Étienne", "PETIT René"})
        EXPECT_TRUE(notice.contains(QString::fromUtf8(who))) << notice.toStdString();
    EXPECT_EQ(archiveList(), QStringList({"GARNIER Anne (1)", "MOREL Étienne (1)", "PETIT René (1)", "ROUX Céline (1)"}));
    EXPECT_EQ(exportedMark(), -1);
}

// The same file dropped in the watched folder three times: the window sees each as it arrives;
// the second is named as filed before and, "Non", archived without a row; the third, "Oui",
// is filed again.
TEST_F(Families, TheSameFileDroppedAgainIsNamedBeforeItIsFiledAgain)
{
    const QStringList file =
        (labHeader("P000401", "ROUX", "Céline", "01/06/1992", "D1") << "TSH 2,41 mUI/l" << "*FIN") +
        (labHeader("P000402", "LEROY", "Inès", "17/09/1988", "D2") << "Ferritine ≥ 18 µg/l" << "*FIN") +
        QStringList{QStringLiteral("*FIN FICHIER")};
    frmImportFiles w(env);
    w.Form_Load();
    EXPECT_TRUE(w.CurrentImportFile.isEmpty());
    for (const int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        user.boxes.clear();
        user.notices.clear();
        user.again = n == 3 ? vbYes : vbNo;
        drop(QStringLiteral("labo.hpr"), file);
        // Seen while the window is open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.CurrentImportFile.isEmpty(); }, 60000));
        EXPECT_FALSE(w.btn_Import->isHidden());
        w.btn_Import_Click();
        EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join(u'\n').toStdString();
        EXPECT_TRUE(QFile::exists(watched + QStringLiteral("Archives/labo.hpr")));
        EXPECT_FALSE(QFile::exists(watched + QStringLiteral("labo.hpr")));
        if (n == 1) {
            EXPECT_TRUE(user.boxes.isEmpty()) << user.boxes.join(u'\n').toStdString();
            continue;
        }
        const QString asked = user.boxes.value(0);
        EXPECT_TRUE(asked.startsWith(QStringLiteral("Tous les résultats du fichier « labo.hpr » ont déjà été classés")))
            << asked.toStdString();
        EXPECT_TRUE(asked.contains(QStringLiteral("ROUX Céline")) && asked.contains(QStringLiteral("LEROY Inès")));
        if (n == 2) {
            EXPECT_TRUE(user.notices.value(0).startsWith(QStringLiteral("Aucun résultat du fichier « labo.hpr » n'a été importé")))
                << user.notices.value(0).toStdString();
            EXPECT_TRUE(w.LastOutcome.noticeStays);
        }
    }
    EXPECT_EQ(archiveList(), QStringList({"LEROY Inès (2)", "ROUX Céline (2)"}));
}

} // namespace
