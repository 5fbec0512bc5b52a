#include "common/misc/Wait.h"
#include "practice/export/AutoExport.h"
#include "practice/export/ExportFixture.h"
#include "practice/export/frmImportFiles.h"
#include "practice/windows/PatientForms.h"
#include "platform/db/FileLock.h"
#include "platform/settings/Settings.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/textcontrol/TextPage.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace practice_test;
using namespace zelto::dialogs;

namespace {

class AttachmentExport : public ExportTest {
protected:
    practice::ExportOutcome run(const QString &text, const QString &word = {})
    {
        practice::ExportRoad road(env, message);
        const auto outcome = road.ExportAttachmentText(text, "{\\rtf1 preview}", word);
        lastSession = road.session;
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        return outcome;
    }
};

TEST_F(AttachmentExport, OnlyForUsersOfThePracticeSoftware)
{
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("qu'aux utilisateurs de Pravena"));
    run(QStringLiteral("Lettre"), QStringLiteral("DUPONT"));
    EXPECT_EQ(scriptedDialogs().messageTexts().first(),
              QStringLiteral("\r\n").repeated(6) +
                  QStringLiteral("L'exportation des pièces jointes n'est possible qu'aux utilisateurs de Pravena.") +
                  QString(12, u' ') + QStringLiteral("\r\n") + QString(33, u' ') +
                  QStringLiteral("Veuillez vérifier votre configuration.") + QStringLiteral("\r\n").repeated(6));
    EXPECT_TRUE(results().isEmpty());
}

TEST_F(AttachmentExport, DocumentRoadFromADoubleClickedName)
{
    addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), true);
    addPatient(f.patients(), QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("1962-11-05"), 1234);
    addPatient(f.patients(), QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("1950-01-01"), 1235);
    int listed = -1;
    QString nameBox;
    scriptedDialogs().answerDialog(QStringLiteral("frmPatient"), [&](QDialog *d) {
        auto *w = static_cast<frmPatient *>(d);
        w->Form_Activate();
        nameBox = w->Text1[1]->text();
        listed = w->TDBGrid1->model()->rowCount();
        w->TDBGrid1->selectRow(0);
        w->ButtonImporterFiche_Click();
        return w->result();
    });
    expectNotice();
    const QString letter = QStringLiteral("Cher confrère,\r\nj'ai vu M. DUPONT ce jour.");
    run(letter, practice::WordAt(letter, 33));
    EXPECT_EQ(nameBox, QStringLiteral("DUPONT"));
    EXPECT_EQ(listed, 1);
    const auto r = results();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].value(QStringLiteral("TEXTE")).toString(), letter);
    EXPECT_EQ(r[0].value(QStringLiteral("HtmlMessage")).toString(), letter);
    EXPECT_EQ(r[0].value(QStringLiteral("RtfMessage")).toString(), QStringLiteral("{\\rtf1 preview}"));
    EXPECT_EQ(r[0].value(QStringLiteral("Nom")).toString(), QStringLiteral("DUPONT"));
    EXPECT_EQ(r[0].value(QStringLiteral("naissance")).toString(), QStringLiteral("05/11/1962"));
    EXPECT_EQ(r[0].value(QStringLiteral("Owner")).toString(), QStringLiteral("DR A"));
    EXPECT_TRUE(rows(f.reports(), QStringLiteral("SELECT * FROM [Compte Rendus]")).isEmpty()) << "no report";
    EXPECT_EQ(exportedMark(), 0) << "the message is not marked";
}

TEST_F(AttachmentExport, HprimRoadNeedsFourteenLines)
{
    const QString exportFolder = freshDir("exportC");
    addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), true, exportFolder);
    QStringList lines = header("Durand", "Marie", "02/03/1970");
    lines << "Resultat";
    // Thirteen lines: the document road.
    answerPatient(false);
    run(lines.join(u'\n'));
    EXPECT_TRUE(results().isEmpty());

    // Fourteen, lines ending with LF alone: the HPRIM road, one pass through the matching window.
    lines << "*FIN";
    scriptedDialogs().answerDialog(QStringLiteral("frmHPRIM"), [](QDialog *d) {
        auto *w = static_cast<frmHPRIM *>(d);
        w->ButtonCreerFiche_Click();
        return w->result();
    });
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("Êtes vous sur"));
    expectNotice();
    const auto outcome = run(lines.join(u'\n'));
    ASSERT_EQ(outcome.results.size(), 1);
    const auto r = results();
    ASSERT_EQ(r.size(), 1);
    EXPECT_TRUE(r[0].value(QStringLiteral("CodePatient")).toString().startsWith(QStringLiteral("Pravena : ")))
        << "the created patient's number is written into the header";
    EXPECT_EQ(r[0].value(QStringLiteral("Nom")).toString(), QStringLiteral("DURAND"));
    const QString written = exportFolder + QStringLiteral("msg%1.txt").arg(outcome.results[0], 5, 10, QLatin1Char('0'));
    EXPECT_TRUE(QFileInfo::exists(written));
    EXPECT_TRUE(rows(f.pj(), QStringLiteral("SELECT * FROM PJ")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(f.program + QStringLiteral("/Export.rtf")));
    EXPECT_EQ(exportedMark(), 0);
    EXPECT_EQ(noticeText.toStdString(), QString(QStringLiteral("L'exportation  été faite dans la bases de données ") +
                                                f.hprim + QStringLiteral("Resultat.mdb\r\nFichier écrit :\r\n") + written)
                                            .toStdString());
}

// A previewed file's results: a row whose page would be the message's, showing another
// patient's result (a body of results), or the file's other patient, shows its own result;
// beside a note, a file of one patient keeps the message's page.
// A previewed text of two patients is cut into lines as every road cuts them: CR, LF or CR LF.
TEST_F(AttachmentExport, EveryLineEndEndsALine)
{
    addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), true, freshDir("exportD"));
    const QStringList two = (header("BERNARD", "Élise", "12/04/1979") << "TSH 2,41" << "*FIN") +
                            (header("PETIT", "René", "30/12/1948") << "Ferritine 18" << "*FIN");
    for (const char *end : {"\r", "\n", "\r\n"}) {
        SCOPED_TRACE(QByteArray(end).toHex().toStdString());
        const qsizetype before = results().size();
        // Whatever ends its lines, a text filed before is the same results: asked about.
        if (before > 0)
            scriptedDialogs().answerMessage(vbYes, QStringLiteral("une seconde fois"));
        answerMatching(true);
        answerMatching(true);
        expectNotice();
        run(two.join(QString::fromLatin1(end)));
        const auto r = results().mid(before);
        ASSERT_EQ(r.size(), 2);
        EXPECT_EQ(r[1].value(QStringLiteral("Nom")).toString(), QStringLiteral("PETIT"));
        EXPECT_FALSE(r[0].value(QStringLiteral("TEXTE")).toString().contains(QStringLiteral("Ferritine")));
    }
}

TEST_F(AttachmentExport, EachRowsPageShowsItsOwnPatient)
{
    const auto result = [](const char *nom, const char *prenom, const char *born, const char *value) {
        return header(QString::fromUtf8(nom), QString::fromUtf8(prenom), QLatin1String(born))
               << QString::fromUtf8(value) << QStringLiteral("*FIN");
    };
    const QStringList dupont = result("DUPONT", "Zoë", "05/11/1962", "Kaliémie 4,1 mmol/l");
    const QStringList martin = result("MARTIN", "Łukasz", "14/02/1971", "Ferritine ≥ 5 µg/l");
    const QString notePage = zelto::TextToHTMLPage(QStringLiteral("Résultats ci-joints."));
    // Each row shows its own result, never the message's page (a note, or another's result).
    const struct {
        const char *what;
        QStringList body; // the message's result; none: a covering note
        QStringList preview;
        QStringList values; // each row's own
    } cases[] = {
        {"a body of another patient's result", dupont, martin, {"Ferritine"}},
        {"a file of two patients beside a note", {}, dupont + martin, {"Kaliémie", "Ferritine"}},
        {"a file of one patient beside a note", {}, martin, {"Ferritine"}},
        {"a laboratory's file with blank lines, a footer and a form feed between its patients", {},
         QStringList{"", " "} + dupont + QStringList{"COMPTE RENDU VALIDÉ", "LABO CENTRAL", "Tél 01 23 45 67 89", "\f"} + martin,
         {"Kaliémie", "Ferritine"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), true);
        if (c.body.isEmpty()) {
            message.body = QStringLiteral("Résultats ci-joints.");
            message.html = notePage;
        } else {
            setHprim(c.body);
            message.html = zelto::TextToHTMLPage(c.body.join(QStringLiteral("\r\n")));
        }
        for (qsizetype k = 0; k < c.values.size(); ++k)
            answerMatching(true);
        expectNotice();
        run(c.preview.join(u'\n'));
        const auto r = results();
        ASSERT_EQ(r.size(), c.values.size());
        for (qsizetype k = 0; k < r.size(); ++k) {
            const QString html = r[k].value(QStringLiteral("HtmlMessage")).toString();
            const QString page = zelto::TextOfTextPage(html).value_or(QString());
            for (const QString &value : {QStringLiteral("Kaliémie"), QStringLiteral("Ferritine")})
                EXPECT_EQ(page.contains(value), value == c.values[k]) << k << page.toStdString();
        }
    }
}

// A result file is read as it was written, UTF-8 or Windows-1252: its row, its page and the
// preview show what the laboratory wrote.
TEST_F(ImportWindow, EveryValueAsWrittenWhateverTheFilesCharset)
{
    const QStringList lines = header("BERNARD", "Élise", "12/04/1979")
                              << "Créatinine ≥ 120 µmol/l" << "Variation ± 5 %" << "*FIN";
    const QString text = lines.join(QStringLiteral("\r\n"));
    for (const bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8);
        SetUp();
        workFile(QStringLiteral("a.hpr"), utf8 ? text.toUtf8() : zelto::toAnsi(text), watched);
        frmImportFiles w(env);
        w.Form_Load();
        EXPECT_TRUE(w.RtfMail->Text().contains(QStringLiteral("Variation ± 5 %"))) << w.RtfMail->Text().toStdString();
        answerMatching(true);
        expectNotice();
        w.btn_Import_Click();
        const auto r = results();
        ASSERT_EQ(r.size(), 1);
        EXPECT_EQ(r[0].value(QStringLiteral("Prenom")).toString(), QStringLiteral("Élise"));
        const QString stored = r[0].value(QStringLiteral("TEXTE")).toString();
        // Windows-1252 has no "≥": such a file holds what the laboratory could write in it.
        EXPECT_TRUE(stored.contains(utf8 ? QStringLiteral("Créatinine ≥ 120 µmol/l") : QStringLiteral("Créatinine >= 120 µmol/l")))
            << stored.toStdString();
        EXPECT_TRUE(stored.contains(QStringLiteral("Variation ± 5 %"))) << stored.toStdString();
        EXPECT_TRUE(zelto::TextOfTextPage(r[0].value(QStringLiteral("HtmlMessage")).toString())
                        .value_or(QString())
                        .contains(QStringLiteral("Variation ± 5 %")));
    }
}

TEST_F(ImportWindow, ImportsTheFilesOneAfterAnother)
{
    QStringList two = header("Dupont", "Jean", "05/11/1962", "01/02/2024");
    two << "Glycemie" << "*FIN";
    two += header("Martin", "Paul", "01/02/1950", "03/02/2024");
    two << "Cholesterol" << "*FIN" << "*FIN FICHIER";
    drop(QStringLiteral("a.hpr"), two);
    drop(QStringLiteral("b.hpr"), {QStringLiteral("Pas un resultat")});
    drop(QStringLiteral("c.HPR"), header("Petit", "Leo", "01/01/2020", "04/02/2024") << "Texte sans fin");
    drop(QStringLiteral("d.txt"), {QStringLiteral("other extension")});

    frmImportFiles w(env);
    w.Form_Load();
    EXPECT_EQ(w.CurrentImportFile, watched + QStringLiteral("a.hpr"));
    EXPECT_FALSE(w.btn_Import->isHidden());
    EXPECT_TRUE(w.btn_Enregistrer->isHidden());
    EXPECT_TRUE(QFileInfo(watched + QStringLiteral("Archives")).isDir());

    answerMatching(true);
    answerMatching(true);
    expectNotice();
    w.btn_Import_Click();
    ASSERT_EQ(w.LastOutcome.results.size(), 2);
    auto r = results();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].value(QStringLiteral("From")).toString(), QStringLiteral("Fichier"));
    EXPECT_EQ(r[0].value(QStringLiteral("Sujet")).toString(), QStringLiteral("Importation d'un Fichier"));
    EXPECT_EQ(r[0].value(QStringLiteral("DateMail")).toString(), QStringLiteral("01/02/2024"));
    EXPECT_EQ(r[1].value(QStringLiteral("DateMail")).toString(), QStringLiteral("03/02/2024"));
    EXPECT_EQ(r[1].value(QStringLiteral("Compteur")).toLongLong(), r[0].value(QStringLiteral("Compteur")).toLongLong() + 1);
    EXPECT_TRUE(QFileInfo::exists(f.hprim + QStringLiteral("Messages/msg00001.txt")));
    EXPECT_TRUE(QFileInfo::exists(watched + QStringLiteral("Archives/a.hpr")));
    EXPECT_FALSE(QFileInfo::exists(watched + QStringLiteral("a.hpr")));
    EXPECT_EQ(w.CurrentImportFile, watched + QStringLiteral("b.hpr"));

    scriptedDialogs().answerMessage(vbYes, QStringLiteral("ne contient pas d'entête HPRIM"));
    w.btn_Import_Click();
    EXPECT_TRUE(QFileInfo::exists(watched + QStringLiteral("Archives/b.hpr")));
    EXPECT_EQ(results().size(), 2);

    // "Ne pas importer" files nothing and gives no notice; the file is put away.
    answerMatching(false);
    w.btn_Import_Click();
    EXPECT_EQ(results().size(), 2);
    EXPECT_EQ(QDir(f.hprim + QStringLiteral("Messages")).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(QFileInfo::exists(watched + QStringLiteral("Archives/c.HPR")));
    EXPECT_TRUE(w.CurrentImportFile.isEmpty());
    EXPECT_TRUE(w.btn_Import->isHidden());
    EXPECT_EQ(w.RtfMail->Text(), QStringLiteral("Il n'y a plus de fichier à importer"));
    EXPECT_TRUE(QFileInfo::exists(watched + QStringLiteral("d.txt")));
    EXPECT_EQ(exportedMark(), 0);
}

TEST_F(ImportWindow, NoToArchivingAFileWithoutHeaderLeavesItInPlace)
{
    drop(QStringLiteral("a.hpr"), {QStringLiteral("Pas un resultat ≥ 5 µg/l, œdème")});
    drop(QStringLiteral("b.hpr"), header("Dupont", "Jean", "05/11/1962") << "Glycemie" << "*FIN");
    frmImportFiles w(env);
    w.Form_Load();
    scriptedDialogs().answerMessage(vbNo, QStringLiteral("ne contient pas d'entête HPRIM"));
    w.btn_Import_Click();
    EXPECT_TRUE(QFileInfo::exists(watched + QStringLiteral("a.hpr")));
    EXPECT_FALSE(QFileInfo::exists(watched + QStringLiteral("Archives/a.hpr")));
    EXPECT_EQ(w.CurrentImportFile, watched + QStringLiteral("b.hpr")) << "passed over while the window is open";
    frmImportFiles again(env);
    again.Form_Load();
    EXPECT_EQ(again.CurrentImportFile, watched + QStringLiteral("a.hpr")) << "offered again at the next opening";
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

// A file with a result that could not be filed stays in the folder, is passed over while
// the window is open and is offered at its next opening.
TEST_F(ImportWindow, AFileNotFiledWholeStaysInTheFolder)
{
    zelto::db::setLockWait(std::chrono::milliseconds(200));
    using Way = HeldElsewhere::Way;
    const struct {
        const char *name;
        std::function<std::unique_ptr<HeldElsewhere>(ImportWindow *)> block;
        const char *told;
        int filed; // results written before the failure
    } cases[] = {
        {"patient base locked",
         [](ImportWindow *t) { return std::make_unique<HeldElsewhere>(t->f.patients(), Way::Flock); },
         "La base des patients de Pravena est bloquée par un autre programme", 0},
        {"patient base in a write transaction",
         [](ImportWindow *t) { return std::make_unique<HeldElsewhere>(t->f.patients(), Way::WriteTransaction); },
         "La base des patients de Pravena est bloquée par un autre programme", 0},
        {"report base locked",
         [](ImportWindow *t) { return std::make_unique<HeldElsewhere>(t->f.reports(), Way::Flock); },
         "ERREUR d'exportation", 0},
        {"Resultat.mdb locked",
         [](ImportWindow *t) { return std::make_unique<HeldElsewhere>(t->f.resultat(), Way::Flock); },
         "ERREUR d'exportation", 0},
        {"Resultat.mdb in a write transaction",
         [](ImportWindow *t) { return std::make_unique<HeldElsewhere>(t->f.resultat(), Way::WriteTransaction); },
         "ERREUR d'exportation", 0},
        {"HPRIM folder not configured",
         [](ImportWindow *t) {
             t->env.hprimFolder.clear();
             return std::unique_ptr<HeldElsewhere>();
         },
         "ERREUR d'exportation", 0},
        {"message file cannot be written",
         [](ImportWindow *t) {
             // The user's export folder lies below a plain file.
             QFile(t->watched + QStringLiteral("plain")).open(QIODevice::WriteOnly);
             t->env.users.last()[2] = t->watched + QStringLiteral("plain/export");
             return std::unique_ptr<HeldElsewhere>();
         },
         "ERREUR d'exportation", 1},
    };
    for (const auto &c : cases) {
        SetUp();
        addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), true);
        drop(QStringLiteral("a.hpr"), header("Dupont", "Jean", "05/11/1962") << "Glycemie ≥ 5 µg/l" << "*FIN");
        auto holder = c.block(this);
        if (holder)
            ASSERT_TRUE(holder->held()) << c.name;
        frmImportFiles w(env);
        w.Form_Load();
        if (c.filed)
            answerMatching(true);
        scriptedDialogs().answerMessage(vbOK, QStringLiteral("n'a pas été archivé"));
        w.btn_Import_Click();
        const QStringList texts = scriptedDialogs().messageTexts();
        const QString told = texts.isEmpty() ? QString() : texts.last();
        holder.reset();
        EXPECT_TRUE(scriptedDialogs().allAnswered()) << c.name;
        EXPECT_TRUE(told.startsWith(QString::fromUtf8(c.told))) << c.name << ": " << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("« a.hpr »"))) << c.name;
        EXPECT_EQ(told.contains(QStringLiteral("déjà importés")), c.filed > 0) << c.name;
        EXPECT_TRUE(w.LastOutcome.kept) << c.name;
        EXPECT_EQ(results().size(), c.filed) << c.name;
        EXPECT_TRUE(QFileInfo::exists(watched + QStringLiteral("a.hpr"))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(watched + QStringLiteral("Archives/a.hpr"))) << c.name;
        EXPECT_TRUE(w.CurrentImportFile.isEmpty()) << c.name << ": passed over while the window is open";
        frmImportFiles again(env);
        again.Form_Load();
        EXPECT_EQ(again.CurrentImportFile, watched + QStringLiteral("a.hpr")) << c.name << ": offered again";
    }
    zelto::db::setLockWait(std::chrono::milliseconds(10000));
}

TEST_F(ImportWindow, AResultIsFiledOnceWhenTheFileCannotBePutAway)
{
    const struct {
        const char *name;
        std::function<void(const QString &)> block;
    } cases[] = {
        {"Archives cannot be written", [](const QString &w) { QFile(w + QStringLiteral("Archives")).open(QIODevice::WriteOnly); }},
        {"a folder of that name in Archives", [](const QString &w) { QDir().mkpath(w + QStringLiteral("Archives/a.hpr/x")); }},
    };
    for (const auto &c : cases) {
        SetUp();
        c.block(watched);
        drop(QStringLiteral("a.hpr"), header("Dupont", "Jean", "05/11/1962") << "Glycemie" << "*FIN");
        frmImportFiles w(env);
        w.Form_Load();
        answerMatching(true);
        scriptedDialogs().answerMessage(vbOK, QStringLiteral("n'a pas pu être déplacé dans le dossier d'archive"));
        w.btn_Import_Click(); // no notice: the failure is told instead
        w.btn_Import_Click();
        EXPECT_TRUE(scriptedDialogs().allAnswered()) << c.name;
        EXPECT_EQ(results().size(), 1) << c.name;
        EXPECT_TRUE(QFileInfo::exists(watched + QStringLiteral("a.hpr"))) << c.name;
        EXPECT_TRUE(w.CurrentImportFile.isEmpty()) << c.name;
        EXPECT_TRUE(w.btn_Import->isHidden()) << c.name;
        frmImportFiles again(env);
        again.Form_Load();
        EXPECT_TRUE(again.CurrentImportFile.isEmpty()) << c.name << ": not offered again as new";
    }
}

TEST_F(ImportWindow, EmptyFileIsPassedOver)
{
    drop(QStringLiteral("a.hpr"), header("Dupont", "Jean", "05/11/1962") << "Glycemie" << "*FIN");
    drop(QStringLiteral("b.hpr"), {});
    drop(QStringLiteral("c.hpr"), header("Martin", "Paul", "01/02/1950") << "Cholesterol" << "*FIN");
    frmImportFiles w(env);
    w.Form_Load();
    answerMatching(true);
    expectNotice();
    w.btn_Import_Click();
    EXPECT_EQ(w.CurrentImportFile, watched + QStringLiteral("b.hpr"));
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Le fichier « b.hpr » est vide"));
    w.btn_Import_Click();
    EXPECT_EQ(w.CurrentImportFile, watched + QStringLiteral("c.hpr"));
    answerMatching(true);
    expectNotice();
    w.btn_Import_Click();
    EXPECT_EQ(results().size(), 2);
    EXPECT_TRUE(QFileInfo::exists(watched + QStringLiteral("b.hpr"))) << "left where it is";

    // Once it has been written, it is offered.
    drop(QStringLiteral("b.hpr"), header("Petit", "Leo", "01/01/2020") << "Texte" << "*FIN");
    frmImportFiles again(env);
    again.Form_Load();
    EXPECT_EQ(again.CurrentImportFile, watched + QStringLiteral("b.hpr"));
}

TEST_F(ImportWindow, DeclinedResultOfAFileOfTwo)
{
    QStringList two = header("Dupont", "Jean", "05/11/1962", "01/02/2024");
    two << "Glycemie" << "*FIN";
    two += header("Martin", "Paul", "01/02/1950", "03/02/2024");
    two << "Cholesterol" << "*FIN" << "*FIN FICHIER";
    drop(QStringLiteral("a.hpr"), two);
    frmImportFiles w(env);
    w.Form_Load();
    answerMatching(false);
    answerMatching(true);
    expectNotice();
    w.btn_Import_Click();
    const auto r = results();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].value(QStringLiteral("Nom")).toString(), QStringLiteral("MARTIN"));
    EXPECT_EQ(QDir(f.hprim + QStringLiteral("Messages")).entryList(QDir::Files).size(), 1);
}

TEST_F(ImportWindow, BirthDateThatFindsNobody)
{
    const struct {
        const char *name;
        QString born;
        bool choose; // a patient chosen in the list, or "Ne pas importer"
    } cases[] = {{"empty", QString(), true}, {"impossible", QStringLiteral("31/02/1962"), false}};
    for (const auto &c : cases) {
        SetUp();
        addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), true);
        addPatient(f.patients(), QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("1962-11-05"), 77);
        drop(QStringLiteral("a.hpr"), header("Dupont", "Jean", c.born) << "Glycemie" << "*FIN");
        frmImportFiles w(env);
        w.Form_Load();
        scriptedDialogs().answerMessage(vbOK, QStringLiteral("le patient n'a pas pu être trouvé automatiquement"));
        bool shown = false;
        scriptedDialogs().answerDialog(QStringLiteral("frmHPRIM"), [&](QDialog *d) {
            shown = true;
            auto *m = static_cast<frmHPRIM *>(d);
            EXPECT_EQ(m->list()->rowCount(), 1) << c.name << ": found by the name";
            if (c.choose) {
                m->TDBGrid1->selectRow(0);
                m->ButtonImporterFiche_Click();
            } else {
                m->Command2_Click();
            }
            return m->result();
        });
        if (c.choose)
            expectNotice();
        w.btn_Import_Click();
        EXPECT_TRUE(shown) << c.name << ": the window stays open for a choice";
        EXPECT_TRUE(scriptedDialogs().allAnswered()) << c.name;
        const auto reports = rows(f.reports(), QStringLiteral("SELECT Numero FROM [Compte Rendus]"));
        EXPECT_EQ(results().size(), c.choose ? 1 : 0) << c.name;
        ASSERT_EQ(reports.size(), c.choose ? 1 : 0) << c.name;
        if (c.choose)
            EXPECT_EQ(reports[0].value(0).toInt(), 77) << c.name;
    }
}

// A practice patient's report holds that patient's results of the road and never another
// patient's: on the message's road and on the import of a file, with two patients and with
// one patient twice (the second report holds both).
TEST_F(ImportWindow, EachReportHoldsOnlyItsOwnPatientsResults)
{
    const auto result = [](const char *nom, const char *prenom, const char *born, const char *value) {
        return header(QLatin1String(nom), QLatin1String(prenom), QLatin1String(born)) << QLatin1String(value)
                                                                                       << QStringLiteral("*FIN");
    };
    const QStringList values = {QStringLiteral("Glycemie"), QStringLiteral("Cholesterol")};
    const struct {
        const char *what;
        QStringList lines;
        QList<int> numeros;
        QList<QStringList> holds; // the values each report holds
    } cases[] = {
        {"two patients", result("Dupont", "Jean", "05/11/1962", "Glycemie") + result("Martin", "Paul", "01/02/1950", "Cholesterol"),
         {10, 11}, {{"Glycemie"}, {"Cholesterol"}}},
        {"one patient twice", result("Dupont", "Jean", "05/11/1962", "Glycemie") + result("Dupont", "Jean", "05/11/1962", "Cholesterol"),
         {10, 10}, {{"Glycemie"}, {"Glycemie", "Cholesterol"}}},
    };
    for (const bool import : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(import ? "import" : "message");
            SCOPED_TRACE(c.what);
            SetUp();
            addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), true);
            addPatient(f.patients(), QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("1962-11-05"), 10);
            addPatient(f.patients(), QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("1950-02-01"), 11);
            expectNotice();
            if (import) {
                drop(QStringLiteral("a.hpr"), c.lines);
                frmImportFiles w(env);
                w.Form_Load();
                w.btn_Import_Click();
            } else {
                setHprim(c.lines);
                exportShown();
            }
            EXPECT_TRUE(scriptedDialogs().allAnswered());
            const auto cr = rows(f.reports(), QStringLiteral("SELECT Numero, Txt FROM [Compte Rendus] ORDER BY Compteur"));
            ASSERT_EQ(cr.size(), 2);
            for (qsizetype k = 0; k < cr.size(); ++k) {
                EXPECT_EQ(cr[k].value(0).toInt(), c.numeros[k]) << k;
                for (const QString &value : values)
                    EXPECT_EQ(cr[k].value(1).toString().contains(value), c.holds[k].contains(value)) << k << value.toStdString();
            }
            // The archive's rows too: of two patients, each row's page and RTF show its own result.
            const auto r = results();
            ASSERT_EQ(r.size(), 2);
            for (qsizetype k = 0; k < r.size() && c.numeros[0] != c.numeros[1]; ++k) {
                zelto::TextControl rtf;
                ASSERT_TRUE(rtf.LoadFromMemory(zelto::toAnsi(r[k].value(QStringLiteral("RtfMessage")).toString()),
                                               zelto::TextControl::Format::Rtf));
                const std::optional<QString> page = zelto::TextOfTextPage(r[k].value(QStringLiteral("HtmlMessage")).toString());
                ASSERT_TRUE(page) << k;
                for (const QString &shown : {*page, rtf.Text()}) {
                    EXPECT_TRUE(shown.contains(values[k])) << k << shown.toStdString();
                    EXPECT_FALSE(shown.contains(values[1 - k])) << k << shown.toStdString();
                }
            }
        }
    }
}

TEST_F(ImportWindow, SignatureAfterTheLastResultStaysInItsBody)
{
    drop(QStringLiteral("a.hpr"), header("Dupont", "Jean", "05/11/1962")
                                      << "Glycemie" << "*FIN" << "--" << "Dr Biologiste" << "Laboratoire central" << "");
    frmImportFiles w(env);
    w.Form_Load();
    answerMatching(true); // once: the signature asks for no patient
    expectNotice();
    w.btn_Import_Click();
    const auto r = results();
    ASSERT_EQ(r.size(), 1);
    EXPECT_TRUE(r[0].value(QStringLiteral("TEXTE")).toString().endsWith(
        QStringLiteral("Glycemie\r\n*FIN\r\n--\r\nDr Biologiste\r\nLaboratoire central\r\n")));
}

TEST_F(ImportWindow, EntriesAndArchive)
{
    frmImportFiles w(env);
    w.Form_Load();
    EXPECT_EQ(w.RtfMail->Text(), QStringLiteral("Il n'y a pas de fichier à importer"));
    w.Text1[1]->setText(QStringLiteral("txt"));
    w.btn_Enregistrer_Click();
    EXPECT_EQ(w.RtfMail->Text(), QStringLiteral("Vérifiez la saisie du répertoire et de l'extension des fichiers"));
    EXPECT_EQ(zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("FileSurvey"), QStringLiteral("Ext")),
              QStringLiteral(".hpr")) << "nothing stored";

    const QString other = freshDir("chosen");
    scriptedDialogs().answerFile({other + QStringLiteral("a.hpr")});
    w.ReyCommand1_Click();
    EXPECT_EQ(w.Text1[0]->text(), other);
    EXPECT_FALSE(w.btn_Enregistrer->isHidden());

    workFile(QStringLiteral("old.hpr"), "x", watched + QStringLiteral("Archives/"));
    frmImportFiles again(env);
    again.Form_Load();
    EXPECT_FALSE(again.btn_Archive->isHidden());
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("détruire tous les fichiers"));
    again.btn_Archive_Click();
    EXPECT_TRUE(QDir(watched + QStringLiteral("Archives")).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(again.btn_Archive->isHidden());
}

class FakeList final : public practice::UnreadList {
public:
    explicit FakeList(zelto::db::Database &mail) : mail(mail) {}
    zelto::db::Database &mail;
    struct Item {
        qint64 id;
        bool bold;
    };
    QList<Item> items;
    QList<int> shown;
    QString current;
    int count() override { return int(items.size()); }
    bool isBold(int i) override { return items[i].bold; }
    void selectAndShow(int i) override
    {
        shown << i;
        current = QString::number(items[i].id);
    }
    QString shownMessageId() override { return current; }
    void markRead(const QString &id) override
    {
        mail.exec(QStringLiteral("UPDATE Mails SET NotRead = 0 WHERE id = ?"), {id.toLongLong()});
    }
    void setNotBold(int i) override { items[i].bold = false; }
};

class InstantClock final : public Wait::Clock {
public:
    qint64 nowMs() override { return now += 600; }
    qint64 now = 0;
};

TEST_F(ExportTest, UnreadPass)
{
    int beeps = 0;
    const auto previous = practice::SetBeeper([&] { ++beeps; });
    InstantClock clock;
    Wait::Clock *before = Wait::setClock(&clock);
    mail.exec(QStringLiteral("UPDATE Mails SET NotRead = -1"));
    FakeList list(mail);
    list.items = {{messageId, true}, {999, false}};

    practice::LancerExport(list, false);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(list.shown.isEmpty());

    practice::LancerExport(list, true);
    EXPECT_EQ(list.shown, QList<int>{0});
    EXPECT_FALSE(list.items[0].bold);
    EXPECT_EQ(mail.scalar(QStringLiteral("SELECT NotRead FROM Mails WHERE id = ?"), {messageId}).toInt(), 0);
    practice::LancerExport(list, true);
    EXPECT_EQ(list.shown, QList<int>{0}) << "nothing bold: nothing shown";

    practice::mnuUser_Click(QStringLiteral("-> Vers tous les utilisateurs "));
    EXPECT_EQ(practice::ExportUserName, QStringLiteral("-"));
    practice::mnuUser_Click(QStringLiteral("DR A"));
    EXPECT_EQ(practice::ExportUserName, QStringLiteral("DR A"));
    Wait::setClock(before);
    practice::SetBeeper(previous);
}

} // namespace
