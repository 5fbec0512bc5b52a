/*
 * Tests the window that chooses a practice's database and the laboratory values table, driving
 * each through scripted dialog answers. The BaseChooser fixture writes doctor profiles into two
 * fresh folders, one per edition, and points the edition-folder globals at them. Each test then
 * runs frm_OuvrirBase::Show with a handler that acts inside the shown window. Afterwards it checks
 * the globals that the choice sets: the config file and the patient and report database paths.
 * ZELTO_DRIVE_ROOT replaces the drive letter of the Windows paths in the profiles.
 */
#include "common/misc/Globals.h"
#include "platform/profile/Profile.h"
#include "practice/PracticeFixture.h"
#include "practice/windows/frm_OuvrirBase.h"
#include "practice/windows/frmTableur.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>
#include <gtest/gtest.h>

using namespace practice_test;
using namespace zelto::dialogs;
using zelto::testing::scriptedDialogs;

namespace {

// Writes the doctor's title and names into the Medecin section of `file`. A null `patients` leaves
// the Base/Patients key unwritten.
void doctor(const QString &file, const char *titre, const char *nom, const char *prenom, const QString &patients)
{
    zelto::profile::writePrivateProfileString(QStringLiteral("Medecin"), QStringLiteral("Titre"), QString::fromUtf8(titre), file);
    zelto::profile::writePrivateProfileString(QStringLiteral("Medecin"), QStringLiteral("Nom"), QString::fromUtf8(nom), file);
    zelto::profile::writePrivateProfileString(QStringLiteral("Medecin"), QStringLiteral("Prenom"), QString::fromUtf8(prenom), file);
    if (!patients.isNull())
        zelto::profile::writePrivateProfileString(QStringLiteral("Base"), QStringLiteral("Patients"), patients, file);
}

class BaseChooser : public ::testing::Test {
protected:
    void SetUp() override
    {
        standard = freshDir("std");
        thirtyTwo = freshDir("p32");
        PravenaFolder = standard;
        PravenaFolder32 = thirtyTwo;
        // The globals start non-empty, so the cancel test shows that the chooser empties them, and
        // the other tests show that it overwrites them.
        PravenaConfigFile = QStringLiteral("left over");
        PravenaPatientsDb = QStringLiteral("left over");
        doctor(thirtyTwo + QStringLiteral("dupont.pra"), "Dr", "DUPONT", "Jean", QStringLiteral("C:\\Pravena\\Base"));
        // This name is longer than eight characters and is listed cut to "averylon". Its base path
        // ends with a backslash, unlike dupont's.
        doctor(thirtyTwo + QStringLiteral("averylongname.pra"), "Pr", "MARTIN", "Anne", QStringLiteral("D:\\Bases\\"));
        doctor(standard + QStringLiteral("leroy.cfg"), "Dr", "LEROY", "Luc", QStringLiteral("C:\\Pravena\\Patients.mdb"));
    }
    // Runs the chooser; `act` plays the user's part when it is shown.
    void run(std::function<void(frm_OuvrirBase *)> act)
    {
        // The handler must be registered before Show. It runs `act`, then returns the window's own
        // result, so the button that `act` clicks decides what Show returns.
        scriptedDialogs().answerDialog(QStringLiteral("frm_OuvrirBase"), [act](QDialog *d) {
            auto *w = static_cast<frm_OuvrirBase *>(d);
            act(w);
            return w->result();
        });
        frm_OuvrirBase::Show();
    }
    QString standard, thirtyTwo;
};

TEST_F(BaseChooser, ListsThe32BitEditionFirst)
{
    // With the root at /drive, the profile's C:\Pravena\Base becomes /drive/Pravena/Base.
    // Patients.mdb and CR.mdb are then joined to that folder.
    qputenv("ZELTO_DRIVE_ROOT", "/drive");
    run([this](frm_OuvrirBase *w) {
        EXPECT_TRUE(w->Option1->isChecked());
        EXPECT_TRUE(w->Option2->isEnabled());
        ASSERT_EQ(w->List1->count(), 2);
        // Names are padded to eight characters before " : ". For example, "dupont" becomes "dupont
        // " and then "dupont   : ". The entries appear in name order, so averylon comes before
        // dupont.
        EXPECT_EQ(w->List1->item(0)->text(), QStringLiteral("averylon : Pr MARTIN Anne"));
        EXPECT_EQ(w->List1->item(1)->text(), QStringLiteral("dupont   : Dr DUPONT Jean"));
        EXPECT_EQ(w->Label1->text(), thirtyTwo + QStringLiteral("averylongname.pra"));
        // The test calls the slot by hand after changing the row, because setCurrentRow does not
        // call it. Label1 follows the selected file.
        w->List1->setCurrentRow(1);
        w->List1_Click();
        w->Btn_Ok_Click();
    });
    qunsetenv("ZELTO_DRIVE_ROOT");
    EXPECT_EQ(PravenaConfigFile, thirtyTwo + QStringLiteral("dupont.pra"));
    EXPECT_EQ(PravenaPatientsDb, QStringLiteral("/drive/Pravena/Base/Patients.mdb"));
    EXPECT_EQ(PravenaCRDb, QStringLiteral("/drive/Pravena/Base/CR.mdb"));
}

TEST_F(BaseChooser, StandardEditionProposesAReportBaseOnlyWhenThereIsOne)
{
    const struct {
        const char *name;
        const char *reportFile; // beside the patient base, or none
        const char *proposed;
    } cases[] = {{"none", nullptr, ""}, {"CR.mdb", "CR.mdb", "CR.mdb"}, {"other case", "cr.MDB", "cr.MDB"}};
    for (const auto &c : cases) {
        // SetUp runs again for each case, which gives fresh folders and resets the globals to
        // "left over".
        SetUp();
        PravenaFolder32 = QStringLiteral("/");
        const QString drive = freshDir("drive");
        QDir().mkpath(drive + QStringLiteral("Pravena"));
        if (c.reportFile)
            QFile(drive + QStringLiteral("Pravena/") + QLatin1String(c.reportFile)).open(QIODevice::WriteOnly);
        // freshDir ends with a slash, and chopped(1) drops it. C:\Pravena\Patients.mdb then maps
        // to drive + "Pravena/Patients.mdb".
        qputenv("ZELTO_DRIVE_ROOT", QFile::encodeName(drive.chopped(1)));
        run([](frm_OuvrirBase *w) {
            EXPECT_FALSE(w->Option1->isEnabled());
            EXPECT_TRUE(w->Option2->isChecked());
            EXPECT_EQ(w->List1->item(0)->text(), QStringLiteral("leroy    : Dr LEROY Luc"));
            w->Btn_Ok_Click();
        });
        qunsetenv("ZELTO_DRIVE_ROOT");
        EXPECT_EQ(PravenaConfigFile, standard + QStringLiteral("leroy.cfg")) << c.name;
        EXPECT_EQ(PravenaPatientsDb, drive + QStringLiteral("Pravena/Patients.mdb")) << c.name;
        // The report base keeps the spelling found on disk: "cr.MDB" is proposed as it stands.
        // With no such file, the path stays empty.
        EXPECT_EQ(PravenaCRDb, *c.proposed ? drive + QStringLiteral("Pravena/") + QLatin1String(c.proposed) : QString())
            << c.name;
    }
}

TEST_F(BaseChooser, SwitchingEditionsAndCancelling)
{
    run([this](frm_OuvrirBase *w) {
        w->Option2->setChecked(true);
        w->Option2_Click();
        EXPECT_EQ(w->List1->count(), 1);
        EXPECT_EQ(w->Label1->text(), standard + QStringLiteral("leroy.cfg"));
        w->btn_Annuler_Click();
    });
    EXPECT_TRUE(PravenaConfigFile.isEmpty());
    EXPECT_TRUE(PravenaPatientsDb.isEmpty());
    EXPECT_TRUE(PravenaCRDb.isEmpty());
}

TEST_F(BaseChooser, NothingToChooseFrom)
{
    const struct {
        const char *name;
        QString standard, thirtyTwo;
        const char *message;
    } cases[] = {
        {"no edition", QString(), QStringLiteral("/"), "Pravena ne semble pas être installé sur cette machine."},
        {"no file", freshDir("empty"), QStringLiteral("/"), "Aucune base n'a été trouvée."},
    };
    for (const auto &c : cases) {
        // The reset makes shown() count only this case's dialogs. That is how the test can assert
        // a single message and no window.
        scriptedDialogs().reset();
        PravenaFolder = c.standard;
        PravenaFolder32 = c.thirtyTwo;
        // The expected message is answered with vbOK. Show returns Rejected without the chooser
        // ever appearing.
        scriptedDialogs().answerMessage(vbOK, QString::fromUtf8(c.message));
        EXPECT_EQ(frm_OuvrirBase::Show(), QDialog::Rejected) << c.name;
        EXPECT_EQ(scriptedDialogs().shown().size(), 1) << "the window itself is never shown: " << c.name;
        EXPECT_EQ(scriptedDialogs().shown()[0].title, QStringLiteral("Pravena"));
        EXPECT_TRUE(PravenaConfigFile.isEmpty() && PravenaPatientsDb.isEmpty()) << c.name;
    }
}

TEST(LaboratoryTable, ShowsAllAndOutOfRangeValues)
{
    const Folders f = Folders::make();
    zelto::db::Database mail(f.mail());
    QStringList lines = header("Dupont", "Jean", "05/11/1962");
    // In each RES record, the unit is followed by the low and high bounds and a normality flag.
    // Only Potassium's "H" is out of range. Sodium's empty flag is not.
    lines << "*LAB*" << "RES|Glucose|GLY|N|5,2|mmol/l|4,1|5,9|N|F|" << "RES|Potassium|K|N|6,1|mmol/l|3,5|5,0|H|F|"
          << "RES|Sodium|NA|N|140|mmol/l|135|145||F|" << "*FIN";
    // The loop runs with tab 1 and then tab 0, to show that the opening tab follows the first
    // argument of Tableur_Click.
    for (const int tab : {1, 0}) {
        int all = -1, outOfRange = -1, shownTab = -1;
        QString normality, caption;
        scriptedDialogs().answerDialog(QStringLiteral("frmTableur"), [&](QDialog *d) {
            auto *w = static_cast<frmTableur *>(d);
            all = w->TDBGrid1->model()->rowCount();
            outOfRange = w->TDBGrid2->model()->rowCount();
            normality = w->TDBGrid2->model()->index(0, 6).data().toString();
            shownTab = w->SSTab1->currentIndex();
            caption = w->windowTitle();
            // Command2 toggles the warning. The length check shows that showing it again does not
            // add text. Text1_Click hides it.
            w->Command2_Click();
            const int length = int(w->Text1->toPlainText().size());
            EXPECT_FALSE(w->Text1->isHidden());
            w->Command2_Click();
            EXPECT_TRUE(w->Text1->isHidden());
            EXPECT_EQ(w->Text1->toPlainText().size(), length) << "the warning never grows";
            w->Command2_Click();
            w->Text1_Click();
            EXPECT_TRUE(w->Text1->isHidden());
            w->Command1_Click();
            return QDialog::Accepted;
        });
        // The "-=>" prefix is dropped but its trailing space is kept. Joined after "Tableau des
        // valeurs biologiques : ", that space gives the two spaces before DUPONT.
        Tableur_Click(tab, mail, lines, QStringLiteral("-=> DUPONT Jean - Résultats"));
        EXPECT_EQ(all, 3);
        EXPECT_EQ(outOfRange, 1) << "an empty normality is not out of range";
        EXPECT_EQ(normality, QStringLiteral("Elevé"));
        EXPECT_EQ(shownTab, tab);
        EXPECT_EQ(caption, QStringLiteral("Tableau des valeurs biologiques :  DUPONT Jean - Résultats"));
    }
    // Known normality codes map to words. An unknown code such as "X" comes back unchanged.
    EXPECT_EQ(frmTableur::NormalityText(QStringLiteral("LL")), QStringLiteral("Très bas"));
    EXPECT_EQ(frmTableur::NormalityText(QStringLiteral("X")), QStringLiteral("X"));

    // With the database closed, Tableur_Click shows an "Erreur" message, answered here with vbOK,
    // instead of the table.
    mail.close();
    scriptedDialogs().answerMessage(vbOK);
    Tableur_Click(0, mail, lines, QString());
    EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("Erreur")) << "no table without a database";
}

} // namespace
