#include "practice/export/ExportFixture.h"
#include "practice/export/DocumentText.h"
#include "practice/export/frmImportFiles.h"
#include "platform/text/Charsets.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/textcontrol/TextPage.h"
#include "practice/hprim/MessageResults.h"
#include "support/CancelRoads.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace practice_test;
using namespace zelto::dialogs;

namespace {

TEST_F(ExportTest, PlainMessageForEveryUser)
{
    message.body = QStringLiteral("Bonjour,\r\nvoici le compte rendu.");
    message.attachments = {QStringLiteral("scan.pdf"), QStringLiteral("absent.jpg")};
    workFile(QStringLiteral("scan.pdf"), QByteArray("%PDF\x00\xff", 6));
    answerPatient(true);
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("ERREUR d'exportation"));
    const auto outcome = exportShown();

    const auto r = results();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].value(QStringLiteral("TEXTE")).toString(), message.body);
    EXPECT_EQ(r[0].value(QStringLiteral("Nom")).toString(), QStringLiteral("Martin"));
    EXPECT_EQ(r[0].value(QStringLiteral("naissance")).toString(), QStringLiteral("5/11/1962"));
    EXPECT_EQ(r[0].value(QStringLiteral("Owner")).toString(), QStringLiteral("-")) << "no user: every user";
    EXPECT_EQ(r[0].value(QStringLiteral("DateMail")).toString(), QStringLiteral("2024/03/07 10:15:00"));
    EXPECT_EQ(r[0].value(QStringLiteral("From")).toString(), QStringLiteral("labo@x"));
    EXPECT_EQ(r[0].value(QStringLiteral("RtfMessage")).toString(), message.rtf);
    EXPECT_EQ(r[0].value(QStringLiteral("NotRead")).toInt(), 0);
    EXPECT_TRUE(r[0].value(QStringLiteral("date")).toString().startsWith(QDate::currentDate().toString(Qt::ISODate)));

    const auto pj = rows(f.pj(), QStringLiteral("SELECT * FROM PJ ORDER BY Compteur"));
    ASSERT_EQ(pj.size(), 2) << "an unreadable work file still gets its row";
    EXPECT_EQ(pj[0].value(QStringLiteral("Nom")).toString(), QStringLiteral("SCAN.PDF"));
    EXPECT_EQ(pj[0].value(QStringLiteral("Zlib")).toByteArray(), QByteArray("%PDF\x00\xff", 6));
    EXPECT_EQ(pj[0].value(QStringLiteral("CompteurResultat")), r[0].value(QStringLiteral("Compteur")));
    EXPECT_EQ(pj[1].value(QStringLiteral("Nom")).toString(), QStringLiteral("ABSENT.JPG"));

    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("Exportation..."));
    EXPECT_EQ(outcome.notice, QStringLiteral("ERREUR d'exportation\r\nFichier introuvable"));
    EXPECT_EQ(exportedMark(), 0) << "a failed step leaves it to be exported again";
    EXPECT_EQ(buttonHidden, 1);
}

TEST_F(ExportTest, PlainMessageNotice)
{
    message.body = QStringLiteral("texte");
    answerPatient(true);
    expectNotice();
    const auto outcome = exportShown();
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(noticeText, QStringLiteral("L'exportation  été faite dans la bases de données ") + f.hprim +
                              QStringLiteral("Resultat.mdb"));
}

TEST_F(ExportTest, PlainMessageForAPracticePatientGetsAReport)
{
    addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), true);
    addPatient(f.patients(), QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("1962-11-05"), 1234);
    message.body = QStringLiteral("Compte rendu de consultation");
    scriptedDialogs().answerDialog(QStringLiteral("frmPatient"), [](QDialog *d) {
        auto *w = static_cast<frmPatient *>(d);
        w->Text1[1]->setText(QStringLiteral("DUP"));
        w->Command1_Click();
        w->TDBGrid1->selectRow(0);
        w->ButtonImporterFiche_Click();
        return w->result();
    });
    expectNotice();
    exportShown();
    const auto cr = rows(f.reports(), QStringLiteral("SELECT * FROM [Compte Rendus]"));
    ASSERT_EQ(cr.size(), 1);
    EXPECT_EQ(cr[0].value(QStringLiteral("Numero")).toInt(), 1234);
    EXPECT_EQ(cr[0].value(QStringLiteral("Titre")).toString(), QStringLiteral("Email du 07/03/2024"));
    EXPECT_EQ(cr[0].value(QStringLiteral("Txt")).toString(), QStringLiteral("Compte rendu de consultation"));
    EXPECT_TRUE(cr[0].value(QStringLiteral("Texte")).toString().startsWith(QStringLiteral("{\\rtf")));
    EXPECT_EQ(results()[0].value(QStringLiteral("Owner")).toString(), QStringLiteral("DR A"));
}

TEST_F(ExportTest, EndingsWithoutAnything)
{
    const struct {
        const char *name;
        bool exported;
        std::function<void(ExportTest *)> script;
    } cases[] = {
        {"repeat declined", true, [](ExportTest *) { scriptedDialogs().answerMessage(vbNo, QString::fromUtf8("déjà été exporté")); }},
        {"patient cancelled", false, [](ExportTest *t) { t->answerPatient(false); }},
        {"user choice cancelled", false,
         [](ExportTest *t) {
             t->addUser(QStringLiteral("DR A"), QStringLiteral("a"), false);
             t->addUser(QStringLiteral("DR B"), QStringLiteral("b"), false);
             scriptedDialogs().answerDialog(QStringLiteral("frmUserSelect"), [](QDialog *d) {
                 static_cast<frmUserSelect *>(d)->ReyCommand1_Click();
                 return QDialog::Rejected;
             });
         }},
    };
    for (const auto &c : cases) {
        SetUp();
        message.exported = c.exported;
        c.script(this);
        const auto outcome = exportShown();
        EXPECT_FALSE(outcome.ended) << c.name;
        EXPECT_TRUE(results().isEmpty()) << c.name;
        EXPECT_EQ(exportedMark(), 0) << c.name;
        EXPECT_EQ(buttonHidden, 0) << c.name;
    }
}

TEST_F(ExportTest, WhoTheExportIsFor)
{
    const struct {
        const char *name;
        int users;
        bool autoUser;
        bool asks;
        const char *owner;
    } cases[] = {
        {"one user, even with an automatic-export user", 1, true, false, "DR 1"},
        {"several users and an automatic-export user", 2, true, false, "DR AUTO"},
        {"several users", 2, false, true, "DR 2"},
    };
    for (const auto &c : cases) {
        SetUp();
        for (int i = 1; i <= c.users; ++i)
            addUser(QStringLiteral("DR %1").arg(i), QStringLiteral("acc%1").arg(i), false);
        if (c.autoUser)
            env.autoExportUser = {QStringLiteral("DR AUTO"), freshDir("auto"), QString(), QString()};
        message.owner = QStringLiteral("acc2");
        bool asked = false;
        if (c.asks) {
            scriptedDialogs().answerDialog(QStringLiteral("frmUserSelect"), [&](QDialog *d) {
                asked = true;
                static_cast<frmUserSelect *>(d)->ReyCommand2_Click();
                return QDialog::Accepted;
            });
        }
        answerPatient(true);
        expectNotice();
        exportShown();
        EXPECT_EQ(asked, c.asks) << c.name;
        ASSERT_EQ(results().size(), 1) << c.name;
        EXPECT_EQ(results()[0].value(QStringLiteral("Owner")).toString(), QString::fromLatin1(c.owner)) << c.name;
    }
}

QStringList twoResults(bool secondHasHeader = true)
{
    QStringList lines = header("Dupont", "Jean", "05/11/1962");
    lines << "Glycemie 5,2" << "*LAB*" << "RES|Glucose|GLY|N|5,2|mmol/l|4,1|5,9|N|F|" << "*FIN";
    if (secondHasHeader)
        lines += header("Martin", "Paul", "01/02/1950", "08/03/2024");
    else
        lines << "Second" << "sans entete" << "" << "" << "" << "" << "" << "" << "" << "pas une date";
    lines << "Cholesterol 1,9" << "*FIN" << "*FINFICHIER" << "after the end";
    return lines;
}

TEST_F(ExportTest, HprimResultsOfOneMessage)
{
    const QString exportFolder = freshDir("exportA");
    addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), true, exportFolder);
    addPatient(f.patients(), QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("1962-11-05"), 10);
    addPatient(f.patients(), QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("1950-02-01"), 11);
    setHprim(twoResults());
    message.attachments = {QStringLiteral("Photo.jpg")};
    workFile(QStringLiteral("Photo.jpg"), "jpeg bytes");
    expectNotice();
    // The umask most systems give: nothing made here may reach others all the same.
    const mode_t umask = ::umask(022);
    const auto outcome = exportShown();
    ::umask(umask);

    ASSERT_EQ(outcome.results.size(), 2);
    const qint64 first = outcome.results[0], second = outcome.results[1];
    const auto r = results();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].value(QStringLiteral("Nom")).toString(), QStringLiteral("Dupont"));
    EXPECT_EQ(r[0].value(QStringLiteral("CodePatient")).toString(), QStringLiteral("CODE01"));
    EXPECT_EQ(r[0].value(QStringLiteral("Adresse2")).toString(), QStringLiteral(" ")) << "an empty line is one blank";
    EXPECT_EQ(r[0].value(QStringLiteral("date")).toString(), QStringLiteral("07/03/2024"));
    EXPECT_EQ(r[1].value(QStringLiteral("Nom")).toString(), QStringLiteral("Martin"));
    const QString text1 = r[0].value(QStringLiteral("TEXTE")).toString();
    EXPECT_TRUE(text1.startsWith(QStringLiteral("CODE01\r\nDupont\r\n")));
    EXPECT_TRUE(text1.endsWith(QStringLiteral("*LAB*\r\nRES|Glucose|GLY|N|5,2|mmol/l|4,1|5,9|N|F|\r\n*FIN\r\n")));
    EXPECT_FALSE(r[1].value(QStringLiteral("TEXTE")).toString().contains(QStringLiteral("after the end")));
    EXPECT_EQ(r[0].value(QStringLiteral("DateMail")).toString(), QStringLiteral("2024/03/07 10:15:00"));
    EXPECT_EQ(r[1].value(QStringLiteral("DateMail")).toString(), QStringLiteral("07/03/2024"));
    EXPECT_EQ(r[0].value(QStringLiteral("Owner")).toString(), QStringLiteral("DR A"));

    const QString file1 = exportFolder + QStringLiteral("msg%1.txt").arg(first, 5, 10, QLatin1Char('0'));
    const QString file2 = exportFolder + QStringLiteral("msg%1.txt").arg(second, 5, 10, QLatin1Char('0'));
    EXPECT_EQ(fileBytes(file1), zelto::toAnsi(text1));
    EXPECT_TRUE(QFileInfo::exists(file2));
    EXPECT_EQ(QFileInfo(file1).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

    const QString exportRtf = QString::fromLatin1(fileBytes(f.program + QStringLiteral("/Export.rtf")));
    EXPECT_TRUE(exportRtf.contains(QStringLiteral("Glycemie")) && exportRtf.contains(QStringLiteral("Cholesterol")))
        << "Export.rtf holds both results";

    const auto pj = rows(f.pj(), QStringLiteral("SELECT * FROM PJ"));
    ASSERT_EQ(pj.size(), 1);
    EXPECT_EQ(pj[0].value(QStringLiteral("CompteurResultat")).toLongLong(), second);
    EXPECT_EQ(fileBytes(exportFolder + QString::number(second) + QStringLiteral("/PHOTO.JPG")), QByteArray("jpeg bytes"));
    EXPECT_EQ(QFileInfo(exportFolder + QString::number(second)).permissions() & 0x0077, QFileDevice::Permissions())
        << "the result's attachment folder is the owner's alone";

    // Each patient was found at once; each report is dated by the message.
    const auto cr = rows(f.reports(), QStringLiteral("SELECT * FROM [Compte Rendus] ORDER BY Compteur"));
    ASSERT_EQ(cr.size(), 2);
    EXPECT_EQ(cr[0].value(QStringLiteral("Numero")).toInt(), 10);
    EXPECT_EQ(cr[1].value(QStringLiteral("Numero")).toInt(), 11);
    EXPECT_EQ(cr[1].value(QStringLiteral("Titre")).toString(), QStringLiteral("Email du 07/03/2024"));
    EXPECT_FALSE(cr[1].value(QStringLiteral("Txt")).toString().contains(QStringLiteral("Glycemie")))
        << "MARTIN's report holds nothing of DUPONT's result";

    // Where the results are first, then the files written; nothing to read: it closes itself.
    EXPECT_EQ(noticeText.toStdString(),
              QString(QStringLiteral("L'exportation  été faite dans la bases de données ") + f.hprim +
                      QStringLiteral("Resultat.mdb\r\nFichiers écrits :\r\n") + file1 + QStringLiteral("\r\n") + file2 +
                      QStringLiteral("\r\nPièces jointes copiées dans le dossier :\r\n") + exportFolder +
                      QString::number(second))
                  .toStdString());
    EXPECT_FALSE(noticeStays);
    EXPECT_EQ(exportedMark(), -1);
    EXPECT_EQ(message.date, QStringLiteral("07/03/2024"));
}

// Each window of an export left without OK, each way it offers, after the user typed in it:
// nothing is filed, written or marked, and the export ends.
TEST_F(ExportTest, EveryWayOutButOKChangesNothing)
{
    using zelto::testing::TypedBeyondAnsi;
    const QString exportA = freshDir("exportA"), exportB = freshDir("exportB");
    addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), true, exportA);
    addUser(QStringLiteral("DR B"), QStringLiteral("autre"), false, exportB);
    const auto pickUser = [] {
        scriptedDialogs().answerDialog(QStringLiteral("frmUserSelect"), [](QDialog *d) {
            static_cast<frmUserSelect *>(d)->ReyCommand2_Click();
            return d->result();
        });
    };
    const auto exportsNothing = [this](bool hprim) {
        if (hprim)
            setHprim(twoResults());
        message.body = QStringLiteral("Compte rendu");
        const auto outcome = exportShown();
        EXPECT_FALSE(outcome.ended);
        EXPECT_TRUE(results().isEmpty());
        EXPECT_EQ(exportedMark(), 0);
        EXPECT_EQ(buttonHidden, 0);
        message.hprim = false;
        message.lines.clear();
    };
    const std::vector<zelto::testing::CancelRoad> roads = {
        {"user choice", "frmUserSelect", "ReyCommand1", [](QDialog *) {}, [&] { exportsNothing(false); }},
        {"patient choice", "frmPatient", "CancelButton",
         [](QDialog *d) {
             auto *w = static_cast<frmPatient *>(d);
             w->Text1[1]->setText(TypedBeyondAnsi);
             w->Text1[2]->setText(TypedBeyondAnsi);
         },
         [&] {
             pickUser();
             exportsNothing(false);
         }},
        {"patient matching", "frmHPRIM", "Command2",
         [](QDialog *d) {
             auto *w = static_cast<frmHPRIM *>(d);
             w->Text1[1]->setText(TypedBeyondAnsi);
             w->Text2[0]->setText(TypedBeyondAnsi);
         },
         [&] {
             pickUser();
             exportsNothing(true);
         }},
        {"file import, its entries typed", "frmImportFiles", "btn_Quit",
         [](QDialog *d) {
             for (QLineEdit *box : static_cast<frmImportFiles *>(d)->Text1)
                 box->setText(TypedBeyondAnsi);
         },
         [&] {
             frmImportFiles w(env);
             w.Form_Load();
             zelto::dialogs::execDialog(&w);
         }},
    };
    zelto::testing::leaveEachWay(roads, {f.program, f.data, f.hprim, f.pravena, exportA, exportB});
}

TEST_F(ExportTest, LaboratoryBlockLeftOutAndHeaderlessResult)
{
    env.hprim2On = true;
    setHprim(twoResults(false));
    answerMatching(true);
    answerMatching(true);
    expectNotice();
    exportShown();
    const auto r = results();
    ASSERT_EQ(r.size(), 2);
    const QString text1 = r[0].value(QStringLiteral("TEXTE")).toString();
    EXPECT_TRUE(text1.endsWith(QStringLiteral("Glycemie 5,2\r\n"))) << text1.toStdString();
    EXPECT_TRUE(QString::fromLatin1(fileBytes(f.program + QStringLiteral("/Export.rtf"))).contains(QStringLiteral("RES|Glucose")))
        << "the document keeps the laboratory lines";
    // The second result has no header: it takes the first one's, its body starts at once.
    // "Importer tel quel" wrote the name back as its box shows it, in capitals.
    EXPECT_EQ(r[1].value(QStringLiteral("Nom")).toString(), QStringLiteral("DUPONT"));
    const QString text2 = r[1].value(QStringLiteral("TEXTE")).toString();
    EXPECT_TRUE(text2.startsWith(QStringLiteral("CODE01\r\nDUPONT\r\nJean\r\n12 rue des Lilas\r\n \r\n")));
    EXPECT_TRUE(text2.contains(QStringLiteral("D2024-001\r\n07/03/2024\r\nLAB001     LABO CENTRAL\r\nDR0001     DR MEDECIN\r\nSecond\r\n")));
    // Every user, no export folder: the Messages folder of the HPRIM folder.
    EXPECT_TRUE(QFileInfo::exists(f.hprim + QStringLiteral("Messages/msg00002.txt")));
}

TEST_F(ExportTest, MatchingGivenUpOnTheSecondResult)
{
    for (const bool stopAutomatic : {true, false}) {
        SetUp();
        env.autoExportOn = true;
        setHprim(twoResults());
        answerMatching(true);
        answerMatching(false);
        scriptedDialogs().answerMessage(stopAutomatic ? vbYes : vbNo, QStringLiteral("ne plus exporter automatiquement"));
        expectNotice();
        const auto outcome = exportShown();
        EXPECT_FALSE(outcome.ended);
        EXPECT_EQ(results().size(), 1) << "the first result stays";
        EXPECT_TRUE(noticeStays);
        EXPECT_TRUE(noticeText.contains(QStringLiteral("     - Martin Paul (lignes 17 à 30 du message"))) << noticeText.toStdString();
        // Export.rtf holds what was filed before the result given up, and nothing of it.
        const QString exportRtf = QString::fromLatin1(fileBytes(f.program + QStringLiteral("/Export.rtf")));
        EXPECT_TRUE(exportRtf.contains(QStringLiteral("Glycemie"))) << exportRtf.toStdString();
        EXPECT_FALSE(exportRtf.contains(QStringLiteral("Cholesterol"))) << exportRtf.toStdString();
        EXPECT_EQ(exportedMark(), stopAutomatic ? -1 : 0);
        EXPECT_EQ(buttonHidden, 0) << "the export button stays";
    }
}

TEST_F(ExportTest, AFailureOfAnEarlierResultIsReported)
{
    const QString exportFolder = freshDir("exportB");
    addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), false, exportFolder);
    QDir().mkpath(exportFolder + QStringLiteral("msg00001.txt")); // the first result's file cannot be written
    setHprim(twoResults());
    answerMatching(true);
    answerMatching(true);
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("ERREUR d'exportation"));
    const auto outcome = exportShown();
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("Exportation HPRIM"));
    EXPECT_TRUE(QFileInfo::exists(exportFolder + QStringLiteral("msg00002.txt")));
    EXPECT_EQ(exportedMark(), 0) << "what failed is offered again";
}

TEST_F(ExportTest, UserWithoutExportFolder)
{
    addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), false, QStringLiteral(""));
    setHprim(twoResults());
    answerMatching(true);
    answerMatching(true);
    expectNotice();
    exportShown();
    EXPECT_TRUE(QFileInfo::exists(f.hprim + QStringLiteral("DR A/msg00001.txt")));
    EXPECT_EQ(lastSession.user.path, f.hprim + QStringLiteral("DR A/"));
}

TEST_F(ExportTest, AttachmentTextsAppended)
{
    QStringList lines = header("Dupont", "Jean", "05/11/1962");
    lines << "Resultat" << "*FIN";
    const struct {
        const char *name;
        QStringList attachments;
        int answer; // 0: no question expected
        const char *appended;
    } cases[] = {
        {"text appended", {"note.txt", "scan.pdf"}, vbYes, "\r\n\r\n----------- Texte des pièces Jointes -----------\r\nligne 1\r\nligne 2"},
        {"declined", {"note.txt"}, vbNo, ""},
        {"no text attachment", {"scan.pdf"}, 0, ""},
        {"listed in the extension list but not loaded", {"lettre.do"}, vbYes, "\r\n\r\n----------- Texte des pièces Jointes "},
    };
    for (const auto &c : cases) {
        SetUp();
        setHprim(lines);
        message.attachments = c.attachments;
        workFile(QStringLiteral("note.txt"), "ligne 1\nligne 2");
        workFile(QStringLiteral("scan.pdf"), "%PDF");
        workFile(QStringLiteral("lettre.do"), "x");
        answerMatching(true);
        if (c.answer)
            scriptedDialogs().answerMessage(c.answer, QStringLiteral("Voulez vous ajouter le texte"));
        expectNotice();
        exportShown();
        const QString text = results().value(0).value(QStringLiteral("TEXTE")).toString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("*FIN\r\n") + QString::fromUtf8(c.appended))) << c.name << text.toStdString();
    }
}

TEST_F(ExportTest, ApicryptAttachmentsComeFromTheApicryptFolder)
{
    setHprim(header("Dupont", "Jean", "05/11/1962") << "Resultat");
    message.apicrypt = true;
    message.attachments = {QStringLiteral("resultat.pdf.apz")};
    QDir().mkpath(env.apicryptFolder + QStringLiteral("Tmp"));
    workFile(QStringLiteral("RESULTAT.PDF"), "decrypted", env.apicryptFolder + QStringLiteral("Tmp/"));
    workFile(QStringLiteral("resultat.pdf.apz"), "cipher");
    answerMatching(true);
    expectNotice();
    exportShown();
    const auto pj = rows(f.pj(), QStringLiteral("SELECT * FROM PJ"));
    ASSERT_EQ(pj.size(), 1);
    EXPECT_EQ(pj[0].value(QStringLiteral("Nom")).toString(), QStringLiteral("RESULTAT.PDF"));
    EXPECT_EQ(pj[0].value(QStringLiteral("Zlib")).toByteArray(), QByteArray("decrypted"));
}

TEST_F(ExportTest, AttachmentsWhoseNamesDifferByCaseKeepTheirOwnFiles)
{
    const QString exportFolder = freshDir("exportCase");
    addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), false, exportFolder);
    setHprim(header("Dupont", "Jean", "05/11/1962") << "Resultat");
    message.attachments = {QStringLiteral("Photo.jpg"), QStringLiteral("photo.JPG"), QStringLiteral("Œdème.pdf")};
    workFile(QStringLiteral("Photo.jpg"), "first");
    workFile(QStringLiteral("photo.JPG"), "second");
    workFile(QStringLiteral("Œdème.pdf"), "third");
    answerMatching(true);
    expectNotice();
    const auto outcome = exportShown();
    ASSERT_EQ(outcome.results.size(), 1);
    const QString folder = exportFolder + QString::number(outcome.results[0]) + QStringLiteral("/");
    EXPECT_EQ(fileBytes(folder + QStringLiteral("PHOTO.JPG")), QByteArray("first"));
    EXPECT_EQ(fileBytes(folder + QStringLiteral("PHOTO (2).JPG")), QByteArray("second"));
    EXPECT_EQ(fileBytes(folder + QStringLiteral("ŒDÈME.PDF")), QByteArray("third"));
    const auto pj = rows(f.pj(), QStringLiteral("SELECT Nom, Zlib FROM PJ ORDER BY rowid"));
    ASSERT_EQ(pj.size(), 3);
    EXPECT_EQ(pj[0].value(0).toString(), QStringLiteral("PHOTO.JPG"));
    EXPECT_EQ(pj[0].value(1).toByteArray(), QByteArray("first"));
    EXPECT_EQ(pj[1].value(0).toString(), QStringLiteral("PHOTO (2).JPG"));
    EXPECT_EQ(pj[1].value(1).toByteArray(), QByteArray("second"));
}

// Rows of one name, each with its own work file as the display wrote it: each is exported
// with its own bytes.
TEST_F(ExportTest, AttachmentsOfOneNameKeepTheirOwnBytes)
{
    const QString exportFolder = freshDir("exportSameName");
    addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), false, exportFolder);
    setHprim(header("Dupont", "Jean", "05/11/1962") << "Resultat");
    message.attachments = {QStringLiteral("resultat.pdf"), QStringLiteral("resultat.pdf"), QStringLiteral("resultat.pdf")};
    const QList<QByteArray> bytes = {"DUPONT", "MARTIN", "PETIT"};
    const QStringList files = {QStringLiteral("resultat.pdf"), QStringLiteral("resultat (2).pdf"),
                               QStringLiteral("resultat (3).pdf")};
    for (qsizetype i = 0; i < files.size(); ++i) {
        workFile(files[i], bytes[i]);
        message.attachmentFiles << env.workFolder + files[i];
    }
    answerMatching(true);
    expectNotice();
    const auto outcome = exportShown();
    ASSERT_EQ(outcome.results.size(), 1);
    const QString folder = exportFolder + QString::number(outcome.results[0]) + QStringLiteral("/");
    const auto pj = rows(f.pj(), QStringLiteral("SELECT Nom, Zlib FROM PJ ORDER BY rowid"));
    ASSERT_EQ(pj.size(), 3);
    const QStringList names = {QStringLiteral("RESULTAT.PDF"), QStringLiteral("RESULTAT (2).PDF"),
                               QStringLiteral("RESULTAT (3).PDF")};
    for (qsizetype i = 0; i < names.size(); ++i) {
        EXPECT_EQ(fileBytes(folder + names[i]), bytes[i]) << names[i].toStdString();
        EXPECT_EQ(pj[i].value(0).toString(), names[i]);
        EXPECT_EQ(pj[i].value(1).toByteArray(), bytes[i]);
    }
}

// A forwarded message as a mailer encloses it: a note and its files, each in base64.
QByteArray forwarded(const QString &note, const QList<std::pair<QString, QByteArray>> &files)
{
    QByteArray mail = "From: labo@x\r\nSubject: =?UTF-8?Q?R=C3=A9sultats?=\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"sep\"\r\n\r\n--sep\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                      note.toUtf8().toBase64() + "\r\n";
    for (const auto &[name, bytes] : files)
        mail += "--sep\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"" + name.toUtf8() +
                "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + bytes.toBase64() + "\r\n";
    return mail + "--sep--\r\n";
}

// Where a row's patient must be alone: what the archive keeps of it, read as text.
QStringList rowTexts(ExportTest &t, const QSqlRecord &row, const QString &exportFolder)
{
    const qint64 n = row.value(QStringLiteral("Compteur")).toLongLong();
    QStringList texts{row.value(QStringLiteral("TEXTE")).toString()};
    texts << zelto::TextOfTextPage(row.value(QStringLiteral("HtmlMessage")).toString()).value_or(QString());
    zelto::TextControl rtf;
    EXPECT_TRUE(rtf.LoadFromMemory(zelto::toAnsi(row.value(QStringLiteral("RtfMessage")).toString()),
                                   zelto::TextControl::Format::Rtf));
    texts << rtf.Text();
    texts << zelto::fromAnsi(t.fileBytes(exportFolder + QStringLiteral("msg%1.txt").arg(n, 5, 10, QLatin1Char('0'))));
    for (const QSqlRecord &pj : rows(t.f.pj(), QStringLiteral("SELECT Zlib FROM PJ WHERE CompteurResultat = ?"), {n}))
        texts << zelto::decodeMailText(pj.value(0).toByteArray(), {});
    const QString folder = exportFolder + QString::number(n) + u'/';
    for (const QString &copy : QDir(folder).entryList(QDir::Files))
        texts << zelto::decodeMailText(t.fileBytes(folder + copy), {});
    return texts;
}

// Results sent as files of their own, several in one file, in the body or in a forwarded
// message, beside a covering note or a result in the body: each row holds its own result,
// in its own folder, and names its own patient; a file of several patients is split between
// them, each part under the file's name; an attachment that holds no result, and its text,
// stay with the note's row. Nothing of one patient reaches another's row, page, RTF, file,
// attachment or folder.
TEST_F(ExportTest, ResultFilesAreEachFiledWithTheirOwnPatient)
{
    const QByteArray bernard = resultFile(QStringLiteral("BERNARD"), QStringLiteral("Élise"), QStringLiteral("12/04/1979"),
                                          QStringLiteral("D1"), QStringLiteral("   TSH             2,41       mUI/l"));
    // Lines ended by LF alone; a first name and a value beyond Windows-1252.
    const QByteArray petit = resultFile(QStringLiteral("PETIT"), QStringLiteral("René Łukasz"), QStringLiteral("30/12/1948"),
                                        QStringLiteral("D2"), QStringLiteral("   Ferritine       ≥ 5        µg/l"), "\n");
    const QByteArray petitCrLf = resultFile(QStringLiteral("PETIT"), QStringLiteral("René Łukasz"),
                                            QStringLiteral("30/12/1948"), QStringLiteral("D2"),
                                            QStringLiteral("   Ferritine       ≥ 5        µg/l"));
    const QByteArray bernardLater = resultFile(QStringLiteral("BERNARD"), QStringLiteral("Élise"),
                                               QStringLiteral("12/04/1979"), QStringLiteral("D3"),
                                               QStringLiteral("   T4 libre        14         pmol/l"));
    const QString dupont = QString::fromUtf8(resultFile(QStringLiteral("DUPONT"), QStringLiteral("Zoë"),
                                                        QStringLiteral("05/11/1962"), QStringLiteral("D4"),
                                                        QStringLiteral("Kaliémie 4,1 mmol/l")));
    const QByteArray two = bernard + petitCrLf + "*FINFICHIER\r\n";
    const QString note = QStringLiteral("Bonjour, voici les résultats de deux patients.\r\n");
    const QByteArray pdf("%PDF-1.4\n\xE2\xE3\xCF\xD3\n%%EOF\n");
    const QByteArray letter("Cher confrère,\r\nle contrôle est à prévoir.\r\n");
    const QString split = QStringLiteral("Le fichier « deux.txt » contenait les résultats de 2 patients : il a été partagé");
    struct Row {
        QString nom, prenom, value;
        QStringList files; // its PJ rows and copies, in the attachments' order
        bool letterText = false;
        QString page = {}; // what its page shows but its own result: the note
    };
    const struct {
        const char *what;
        QString body;
        QList<std::pair<QString, QByteArray>> files;
        QList<Row> rows;
        QString notice = {}; // said of the split
    } cases[] = {
        {"two patients beside a note", note, {{"bernard.txt", bernard}, {"petit.txt", petit}},
         {{"BERNARD", "Élise", "TSH", {"BERNARD.TXT"}, false, note}, {"PETIT", "René Łukasz", "Ferritine", {"PETIT.TXT"}, false, note}}},
        {"three attachments, one holding no result", note,
         {{"bernard.txt", bernard}, {"lettre.pdf", pdf}, {"petit.txt", petit}},
         {{"BERNARD", "Élise", "TSH", {"BERNARD.TXT"}}, {"PETIT", "René Łukasz", "Ferritine", {"LETTRE.PDF", "PETIT.TXT"}}}},
        {"the same patient in two files", note, {{"bernard.txt", bernard}, {"bernard-2.txt", bernardLater}},
         {{"BERNARD", "Élise", "TSH", {"BERNARD.TXT"}}, {"BERNARD", "Élise", "T4 libre", {"BERNARD-2.TXT"}}}},
        {"a result in the body and one attached", dupont,
         {{"petit.txt", petit}, {"courrier.txt", letter}, {"scan.pdf", pdf}},
         {{"DUPONT", "Zoë", "Kaliémie", {"COURRIER.TXT", "SCAN.PDF"}, true}, {"PETIT", "René Łukasz", "Ferritine", {"PETIT.TXT"}}}},
        {"one file of two patients beside a note", note, {{"deux.txt", two}},
         {{"BERNARD", "Élise", "TSH", {"DEUX.TXT"}, false, note}, {"PETIT", "René Łukasz", "Ferritine", {"DEUX.TXT"}, false, note}},
         split},
        {"a body of two patients", QString::fromUtf8(bernard + petitCrLf), {},
         {{"BERNARD", "Élise", "TSH", {}}, {"PETIT", "René Łukasz", "Ferritine", {}}}},
        // A message that was only the file: the body shows it, and the file is the body's.
        {"a body of two patients taken from its file", QString::fromUtf8(two), {{"deux.txt", two}},
         {{"BERNARD", "Élise", "TSH", {"DEUX.TXT"}}, {"PETIT", "René Łukasz", "Ferritine", {"DEUX.TXT"}}}, split},
        {"a forwarded message holding two files", note,
         {{"Résultats.eml", forwarded(note, {{"bernard.txt", bernard}, {"petit.txt", petit}})}},
         {{"BERNARD", "Élise", "TSH", {"BERNARD.TXT"}}, {"PETIT", "René Łukasz", "Ferritine", {"PETIT.TXT"}}},
         QStringLiteral("Le message joint « Résultats.eml » contenait les résultats de 2 patients")},
        {"a forwarded message of one patient", note, {{"Résultats.eml", forwarded(note, {{"petit.txt", petit}})}},
         {{"PETIT", "René Łukasz", "Ferritine", {"RÉSULTATS.EML"}}}},
        {"a patient's results around another's in one file", note, {{"mix.txt", bernard + petitCrLf + bernardLater}},
         {{"BERNARD", "Élise", "TSH", {}}, {"PETIT", "René Łukasz", "Ferritine", {"MIX.TXT"}}, {"BERNARD", "Élise", "T4 libre", {"MIX.TXT"}}},
         QStringLiteral("Le fichier « mix.txt » contenait les résultats de 2 patients")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const QString exportFolder = freshDir("exportFiles");
        addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), false, exportFolder);
        receivedFiles(*this, c.body, c.files);
        bool letterAsked = false;
        for (const Row &row : c.rows)
            letterAsked = letterAsked || row.letterText;
        if (letterAsked)
            scriptedDialogs().answerMessage(vbYes, QStringLiteral("Voulez vous ajouter le texte"));
        for (qsizetype k = 0; k < c.rows.size(); ++k)
            answerMatching(true);
        expectNotice();
        const auto outcome = exportShown();

        const auto r = results();
        ASSERT_EQ(r.size(), c.rows.size());
        QStringList folders;
        for (qsizetype k = 0; k < r.size(); ++k) {
            SCOPED_TRACE(k);
            const Row &want = c.rows[k];
            const qint64 n = r[k].value(QStringLiteral("Compteur")).toLongLong();
            const QString patient = want.nom + u' ' + want.prenom;
            EXPECT_EQ(r[k].value(QStringLiteral("Nom")).toString(), want.nom);
            EXPECT_EQ(r[k].value(QStringLiteral("Prenom")).toString(), want.prenom);
            EXPECT_EQ(r[k].value(QStringLiteral("Sujet")).toString(), QStringLiteral("-=> ") + patient + QStringLiteral(" - Résultats"));
            const QString text = r[k].value(QStringLiteral("TEXTE")).toString();
            EXPECT_TRUE(text.contains(want.value)) << text.toStdString();
            EXPECT_EQ(text.contains(QStringLiteral("le contrôle est à prévoir")), want.letterText) << text.toStdString();
            const QString shown =
                zelto::TextOfTextPage(r[k].value(QStringLiteral("HtmlMessage")).toString()).value_or(QString());
            EXPECT_TRUE(shown.contains(want.value)) << shown.toStdString();
            if (!want.page.isEmpty())
                EXPECT_TRUE(shown.endsWith(QString(31, u'-') + QStringLiteral("\r\n") + want.page)) << shown.toStdString();
            const QByteArray msg = fileBytes(exportFolder + QStringLiteral("msg%1.txt").arg(n, 5, 10, QLatin1Char('0')));
            EXPECT_EQ(msg, zelto::toAnsi(text));
            // Nothing of another patient's result in this row.
            for (const Row &other : c.rows) {
                if (other.nom == want.nom)
                    continue;
                for (const QString &where : rowTexts(*this, r[k], exportFolder)) {
                    EXPECT_FALSE(where.contains(other.nom)) << where.toStdString();
                    EXPECT_FALSE(where.contains(other.value)) << where.toStdString();
                }
            }
            // Its own files, in its own folder.
            QStringList names;
            for (const QSqlRecord &pj : rows(f.pj(), QStringLiteral("SELECT Nom, Mail FROM PJ WHERE CompteurResultat = ? ORDER BY Compteur"), {n})) {
                names << pj.value(0).toString();
                EXPECT_EQ(pj.value(1).toString(), r[k].value(QStringLiteral("Sujet")).toString());
            }
            EXPECT_EQ(names, want.files);
            const QString folder = exportFolder + QString::number(n);
            QStringList copies = QDir(folder).entryList(QDir::Files);
            copies.sort();
            QStringList sorted = want.files;
            sorted.sort();
            EXPECT_EQ(copies, sorted) << folder.toStdString();
            if (!want.files.isEmpty())
                folders << folder;
        }
        if (folders.size() > 1)
            EXPECT_TRUE(noticeText.contains(QStringLiteral("Pièces jointes copiées dans les dossiers :\r\n") + folders.join(QStringLiteral("\r\n"))))
                << noticeText.toStdString();
        else if (folders.size() == 1)
            EXPECT_TRUE(noticeText.contains(QStringLiteral("Pièces jointes copiées dans le dossier :\r\n") + folders.first()))
                << noticeText.toStdString();
        EXPECT_EQ(noticeText.contains(QStringLiteral("contenait les résultats de")), !c.notice.isEmpty()) << noticeText.toStdString();
        EXPECT_TRUE(noticeText.contains(c.notice)) << noticeText.toStdString();
        // A file shared between patients is told by a notice that waits to be read.
        EXPECT_EQ(noticeStays, !c.notice.isEmpty());
        EXPECT_FALSE(outcome.failed);
        EXPECT_TRUE(scriptedDialogs().allAnswered());
    }
}

// Two result files beside a note, the first patient's found in the practice base at once, the
// second's not: the second result is matched anew and never filed in the first patient's
// practice record.
TEST_F(ExportTest, AResultOfTheNextFileIsMatchedAnew)
{
    addUser(QStringLiteral("DR A"), QStringLiteral("cabinet"), true);
    addPatient(f.patients(), QStringLiteral("BERNARD"), QStringLiteral("Élise"), QStringLiteral("1979-04-12"), 10);
    receivedFiles(*this, QStringLiteral("Bonjour"),
                  {{QStringLiteral("bernard.txt"), resultFile(QStringLiteral("BERNARD"), QStringLiteral("Élise"),
                                                              QStringLiteral("12/04/1979"), QStringLiteral("D1"),
                                                              QStringLiteral("   TSH             2,41       mUI/l"))},
                   {QStringLiteral("petit.txt"), resultFile(QStringLiteral("PETIT"), QStringLiteral("René"),
                                                            QStringLiteral("30/12/1948"), QStringLiteral("D2"),
                                                            QStringLiteral("   Ferritine       18         µg/l"))}});
    bool asked = false;
    scriptedDialogs().answerDialog(QStringLiteral("frmHPRIM"), [&](QDialog *d) {
        asked = static_cast<frmHPRIM *>(d)->Text1[1]->text() == QLatin1String("PETIT");
        static_cast<frmHPRIM *>(d)->Command2_Click();
        return d->result();
    });
    expectNotice();
    exportShown();
    EXPECT_TRUE(asked) << "PETIT's result waits for the user";
    const auto cr = rows(f.reports(), QStringLiteral("SELECT Numero, Txt FROM [Compte Rendus]"));
    ASSERT_EQ(cr.size(), 1);
    EXPECT_EQ(cr[0].value(0).toInt(), 10);
    EXPECT_FALSE(cr[0].value(1).toString().contains(QStringLiteral("PETIT")));
    ASSERT_EQ(results().size(), 1);
}

// A covering note, or a result, longer than a view shows at once: each row's page and RTF copy
// hold the whole of it.
TEST_F(ExportTest, LargeNotesAndResultsAreStoredWhole)
{
    QString note;
    for (int i = 0; note.size() < 267 * 1024; ++i)
        note += QStringLiteral("Ligne %1 du courrier : contrôle à prévoir, œdème.\r\n").arg(i);
    note += QStringLiteral("Fin du courrier, Łukasz 🎉\r\n");
    QStringList longResult = header("DUBOIS", "Zoë", "01/02/1950");
    for (int i = 0; longResult.join(QString()).size() < 300 * 1024; ++i)
        longResult << QStringLiteral("   Mesure %1        12,5       mmol/l   ≥ 5 µg/l").arg(i);
    longResult << QStringLiteral("   Dernière mesure  7,7") << QStringLiteral("*FIN");
    const QByteArray two = resultFile(QStringLiteral("BERNARD"), QStringLiteral("Élise"), QStringLiteral("12/04/1979"),
                                      QStringLiteral("D1"), QStringLiteral("   TSH             2,41       mUI/l")) +
                           resultFile(QStringLiteral("PETIT"), QStringLiteral("René"), QStringLiteral("30/12/1948"),
                                      QStringLiteral("D2"), QStringLiteral("   Ferritine       18         µg/l"));
    const struct {
        const char *what;
        QString body;
        QList<std::pair<QString, QByteArray>> files;
        int rows;
        QString last; // the last words of each row's page
    } cases[] = {
        {"a long note beside a file of two patients", note, {{"deux.txt", two}}, 2, QStringLiteral("Fin du courrier, Łukasz 🎉")},
        {"a long result of one patient", QStringLiteral("Bonjour"), {{"dubois.txt", longResult.join(QStringLiteral("\r\n")).toUtf8()}},
         1, QStringLiteral("Bonjour")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        receivedFiles(*this, c.body, c.files);
        for (int k = 0; k < c.rows; ++k)
            answerMatching(true);
        expectNotice();
        exportShown();
        const auto r = results();
        ASSERT_EQ(r.size(), c.rows);
        for (const QSqlRecord &row : r) {
            const QString page = zelto::TextOfTextPage(row.value(QStringLiteral("HtmlMessage")).toString()).value_or(QString());
            const QString rtf = zelto::PageText(zelto::RtfPage(row.value(QStringLiteral("RtfMessage")).toString()));
            for (const QString &text : {page, rtf})
                EXPECT_TRUE(text.trimmed().endsWith(c.last)) << text.right(60).toStdString();
            EXPECT_TRUE(c.rows == 2 || rtf.contains(QStringLiteral("Dernière mesure"))) << "the result before the note";
        }
    }
}

// Before the plain export files a message or a previewed text whole for the patient chosen,
// results of other patients in it (its body, decrypted or not, its files, a message it
// encloses) are told, naming the patients it holds: "Non" files nothing, "Oui" goes on.
TEST_F(ExportTest, AMessageHoldingOtherPatientsResultsIsToldBeforeItIsFiledWhole)
{
    const QByteArray bernard = resultFile(QStringLiteral("BERNARD"), QStringLiteral("Élise"), QStringLiteral("12/04/1979"),
                                          QStringLiteral("D1"), QStringLiteral("   TSH             2,41       mUI/l"));
    const QByteArray petit = resultFile(QStringLiteral("PETIT"), QStringLiteral("René Łukasz"), QStringLiteral("30/12/1948"),
                                        QStringLiteral("D2"), QStringLiteral("   Ferritine       ≥ 5        µg/l"));
    const QByteArray martin = resultFile(QStringLiteral("Martin"), QStringLiteral("Lucie"), QStringLiteral("11/05/1962"),
                                         QStringLiteral("D3"), QStringLiteral("   Glycémie        1,02       g/l"));
    const struct {
        const char *what;
        QString body;
        QList<std::pair<QString, QByteArray>> files;
        QStringList told; // the patients named; none: no question
        QStringList unread = {}; // the parts named as not read
    } cases[] = {
        {"a (decrypted) body holding another patient's result", QString::fromUtf8(bernard), {}, {"BERNARD Élise"}},
        {"files of two patients", QStringLiteral("Bonjour"), {{"b.txt", bernard}, {"p.txt", petit}, {"m.txt", martin}},
         {"BERNARD Élise", "PETIT René Łukasz", "Martin Lucie"}},
        {"a forwarded message", QStringLiteral("Je transfère"),
         {{"Tr.eml", forwarded(QStringLiteral("Voici"), {{"deux.txt", bernard + petit}})}}, {"BERNARD Élise", "PETIT René Łukasz"}},
        {"the chosen patient's own result", QStringLiteral("Bonjour"), {{"m.txt", martin}}, {}},
        {"no result", QStringLiteral("Bonjour"), {{"lettre.txt", "Cher confrère"}}, {}},
        {"a forward that cannot be read", QStringLiteral("Je transfère"), {{"Tr.eml", "pas un message"}}, {},
         {"« Tr.eml »"}},
        {"a file encrypted for another reader", QStringLiteral("Bonjour"), {{"bilan.hpr.apz", "chiffré"}, {"m.txt", martin}},
         {}, {"« bilan.hpr.apz »"}},
    };
    for (const auto &c : cases) {
        for (const bool goOn : {false, true}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(goOn);
            SetUp();
            message.body = c.body;
            message.lines = HprimText::CutLines(c.body);
            for (const auto &[name, bytes] : c.files) {
                message.attachments << name;
                // An Apicrypt attachment's work file is named without its ".apz".
                workFile(name.endsWith(QLatin1String(".apz")) ? name.chopped(4) : name, bytes);
            }
            answerPatient(true); // Martin Lucie
            const bool asked = !c.told.isEmpty() || !c.unread.isEmpty();
            if (asked)
                scriptedDialogs().answerMessage(goOn ? vbYes : vbNo, QStringLiteral("Voulez-vous l'exporter quand même ?"));
            const bool filed = !asked || goOn;
            if (filed)
                expectNotice();
            const qsizetype before = scriptedDialogs().shown().size();
            const auto outcome = exportShown();
            QString told;
            for (const zelto::testing::ShownBox &box : scriptedDialogs().shown().mid(before)) {
                if (box.text.contains(QStringLiteral("Voulez-vous l'exporter quand même ?"))) {
                    told = box.text;
                    EXPECT_EQ(box.buttons(), vbYesNo);
                    EXPECT_EQ(box.icon(), vbExclamation);
                }
            }
            for (const QString &patient : c.told)
                EXPECT_TRUE(told.contains(QStringLiteral("\r\n     - ") + patient)) << told.toStdString();
            if (asked)
                EXPECT_TRUE(told.contains(QStringLiteral("dans le dossier de Martin Lucie"))) << told.toStdString();
            EXPECT_EQ(told.contains(QStringLiteral("contient des résultats HPRIM")), !c.told.isEmpty()) << told.toStdString();
            // A part not read is named before, and in the notice after.
            for (const QString &part : c.unread) {
                EXPECT_TRUE(told.contains(QStringLiteral("\r\n     - ") + part)) << told.toStdString();
                if (filed)
                    EXPECT_TRUE(noticeText.contains(QStringLiteral("\r\n     - ") + part)) << noticeText.toStdString();
            }
            EXPECT_EQ(results().size(), filed ? 1 : 0);
            EXPECT_EQ(rows(f.pj(), QStringLiteral("SELECT Nom FROM PJ")).size(), filed ? c.files.size() : 0);
            EXPECT_EQ(exportedMark(), filed ? -1 : 0);
            EXPECT_EQ(outcome.ended, filed);
        }
    }
}

// Lines after a result under no header the walk can tell (another patient's header out of
// shape) are one question for the text: "Non" files them nowhere and the notice names them;
// "Oui" opens the header window for those very lines, which never files them under a patient
// the user did not confirm: "Ne pas importer" leaves them out, a corrected name files them
// under that patient alone.
TEST_F(ExportTest, LinesOfNoKnownPatientAreFiledOnlyUnderAPatientConfirmedForThem)
{
    const QStringList bernard = header("BERNARD", "Élise", "12/04/1979") << "TSH 2,41" << "*FIN";
    QStringList petit = header("PETIT", "René", "30/12/1948");
    petit.insert(4, QStringLiteral("Bâtiment B"));
    petit << "Ferritine 18" << "*FIN";
    enum class Answer { No, YesThenDecline, YesAsPetit };
    for (const Answer answer : {Answer::No, Answer::YesThenDecline, Answer::YesAsPetit}) {
        SCOPED_TRACE(int(answer));
        SetUp();
        setHprim(bernard + petit);
        message.html = zelto::TextToHTMLPage((bernard + petit).join(QStringLiteral("\r\n")));
        scriptedDialogs().answerMessage(answer == Answer::No ? vbNo : vbYes, QStringLiteral("ne peut pas être attribué"));
        QString shown;
        if (answer != Answer::No) {
            scriptedDialogs().answerDialog(QStringLiteral("frmHPRIM"), [&](QDialog *d) {
                auto *w = static_cast<frmHPRIM *>(d);
                shown = w->Notice->text() + QLatin1Char('|') + w->Text1[1]->text();
                if (answer == Answer::YesThenDecline) {
                    w->Command2_Click();
                } else {
                    w->Text1[1]->setText(QStringLiteral("PETIT"));
                    w->Text1[2]->setText(QStringLiteral("René"));
                    w->Text1[6]->setText(QStringLiteral("30"));
                    w->Text1[61]->setText(QStringLiteral("12"));
                    w->Text1[62]->setText(QStringLiteral("1948"));
                    w->OKButton_Click();
                }
                return w->result();
            });
        }
        answerMatching(true); // BERNARD's own header
        expectNotice();
        const auto outcome = exportShown();
        const QString asked = scriptedDialogs().messageTexts().value(0);
        EXPECT_TRUE(asked.startsWith(QStringLiteral("Un passage du message ne peut pas être attribué"))) << asked.toStdString();
        EXPECT_TRUE(asked.contains(QStringLiteral("lignes 15 à 29"))) << asked.toStdString();
        EXPECT_TRUE(asked.contains(QStringLiteral("« PETIT »"))) << asked.toStdString();
        // Lines of no header the walk can read: nobody's yet, never the patient before them.
        EXPECT_TRUE(asked.contains(QStringLiteral("sans entête reconnu"))) << asked.toStdString();
        EXPECT_FALSE(asked.contains(QStringLiteral("BERNARD Élise"))) << asked.toStdString();
        if (answer != Answer::No) {
            // The window says which lines it is about, and proposes nobody: the user names them.
            EXPECT_TRUE(shown.contains(QStringLiteral("lignes 15 à 29 du message"))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(QStringLiteral("|"))) << shown.toStdString();
        }
        const auto r = results();
        ASSERT_EQ(r.size(), answer == Answer::YesAsPetit ? 2 : 1);
        EXPECT_EQ(r[0].value(QStringLiteral("Nom")).toString(), QStringLiteral("BERNARD"));
        for (const char *column : {"TEXTE", "HtmlMessage"})
            EXPECT_FALSE(r[0].value(QLatin1String(column)).toString().contains(QStringLiteral("PETIT"))) << column;
        if (answer == Answer::YesAsPetit) {
            EXPECT_EQ(r[1].value(QStringLiteral("Nom")).toString(), QStringLiteral("PETIT"));
            EXPECT_EQ(r[1].value(QStringLiteral("naissance")).toString(), QStringLiteral("30/12/1948"));
            EXPECT_TRUE(r[1].value(QStringLiteral("TEXTE")).toString().contains(QStringLiteral("Ferritine 18")));
            EXPECT_FALSE(r[1].value(QStringLiteral("TEXTE")).toString().contains(QStringLiteral("TSH")));
            EXPECT_FALSE(noticeText.contains(QStringLiteral("aucun dossier")));
        } else {
            EXPECT_TRUE(noticeText.contains(QStringLiteral("Ces lignes n'ont été exportées dans aucun dossier"))) << noticeText.toStdString();
            EXPECT_TRUE(noticeText.contains(QStringLiteral("     - lignes 15 à 29 du message"))) << noticeText.toStdString();
            EXPECT_TRUE(noticeStays);
        }
        EXPECT_TRUE(outcome.ended);
    }
}

// A header found inside a report not yet closed with little that identifies it (no postal
// code, social security or file number, correspondents named without codes): the walk is not
// sure of it. "Oui" shows it as a header first; the user takes it (a row of its own), or says
// it is none, and then confirms it as the end of the report before it (one row holds that
// report whole); "Non" leaves its lines out.
TEST_F(ExportTest, AHeaderTheWalkIsNotSureOfIsAskedWithBothReadings)
{
    QStringList other = header("PETIT", "René", "30/12/1948");
    for (const int line : {5, 7, 8})
        other[line].clear();
    other[10] = QStringLiteral("AUTRE LABORATOIRE");
    other[11] = QStringLiteral("DR AUTRE");
    const QStringList lines = (header("BERNARD", "Élise", "12/04/1979") << "TSH 2,41" << "Suite du compte rendu")
                              + (other << "Ferritine 18") + QStringList{QStringLiteral("*FIN")};
    enum class Reading { Header, EndOfReport, Neither };
    for (const Reading reading : {Reading::Header, Reading::EndOfReport, Reading::Neither}) {
        SCOPED_TRACE(int(reading));
        SetUp();
        setHprim(lines);
        scriptedDialogs().answerMessage(reading == Reading::Neither ? vbNo : vbYes, QStringLiteral("ne peut pas être attribué"));
        QStringList shown;
        if (reading != Reading::Neither) {
            scriptedDialogs().answerDialog(QStringLiteral("frmHPRIM"), [&](QDialog *d) {
                auto *w = static_cast<frmHPRIM *>(d);
                shown << w->Text1[1]->text();
                if (reading == Reading::Header)
                    w->Command1_Click();
                else
                    w->Command2_Click();
                return w->result();
            });
        }
        if (reading == Reading::EndOfReport) {
            scriptedDialogs().answerDialog(QStringLiteral("frmHPRIM"), [&](QDialog *d) {
                auto *w = static_cast<frmHPRIM *>(d);
                shown << w->Text1[1]->text();
                w->Command1_Click();
                return w->result();
            });
        }
        answerMatching(true); // BERNARD's own header
        expectNotice();
        exportShown();
        const QString asked = scriptedDialogs().messageTexts().value(0);
        EXPECT_TRUE(asked.contains(QStringLiteral("l'entête de PETIT René, ou la suite des résultats de BERNARD Élise")))
            << asked.toStdString();
        const auto r = results();
        ASSERT_EQ(r.size(), reading == Reading::Header ? 2 : 1);
        EXPECT_EQ(r[0].value(QStringLiteral("Nom")).toString(), QStringLiteral("BERNARD"));
        const QString bernard = r[0].value(QStringLiteral("TEXTE")).toString();
        EXPECT_TRUE(bernard.contains(QStringLiteral("Suite du compte rendu")));
        EXPECT_EQ(bernard.contains(QStringLiteral("Ferritine 18")), reading == Reading::EndOfReport) << bernard.toStdString();
        if (reading == Reading::Header) {
            EXPECT_EQ(shown, QStringList{"PETIT"});
            EXPECT_EQ(r[1].value(QStringLiteral("Nom")).toString(), QStringLiteral("PETIT"));
            EXPECT_TRUE(r[1].value(QStringLiteral("TEXTE")).toString().contains(QStringLiteral("Ferritine 18")));
        } else if (reading == Reading::EndOfReport) {
            EXPECT_EQ(shown, (QStringList{"PETIT", "BERNARD"}));
        } else {
            EXPECT_TRUE(noticeText.contains(QStringLiteral("     - lignes 15 à 28 du message"))) << noticeText.toStdString();
        }
    }
}

// A laboratory's file of a hundred blocks whose patient the walk cannot tell: one question,
// whose list stays within the screen, and "Non" leaves every block out.
TEST_F(ExportTest, ATextsDoubtsAreOneQuestion)
{
    QStringList lines = header("BERNARD", "Élise", "12/04/1979") << "TSH 2,41" << "*FIN";
    for (int k = 0; k < 100; ++k)
        lines << QStringLiteral("Prélèvement %1").arg(k) << QStringLiteral("12/03/2024") << QStringLiteral("Glycémie ≥ 5 µg/l")
              << QStringLiteral("*FIN");
    setHprim(lines);
    scriptedDialogs().answerMessage(vbNo, QStringLiteral("ne peuvent pas être attribués"));
    answerMatching(true);
    expectNotice();
    exportShown();
    const QStringList asked = scriptedDialogs().messageTexts();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("100 passages du message ne peuvent pas être attribués"))) << asked[0].toStdString();
    EXPECT_LE(asked[0].count(QStringLiteral("\r\n")), 30) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains(QStringLiteral("… et 92 autres"))) << asked[0].toStdString();
    ASSERT_EQ(results().size(), 1);
    EXPECT_FALSE(results()[0].value(QStringLiteral("TEXTE")).toString().contains(QStringLiteral("Prélèvement")));
    EXPECT_EQ(noticeText.count(QStringLiteral("     - lignes ")), 100);
}

// A batch of three whose second patient is declined: the first keeps her row, the notice stays
// and names the two results not filed, the message stays unmarked. Exported again, the first
// is not filed a second time unless the user says so.
TEST_F(ExportTest, AnExportStoppedAtADeclinedPatientIsTakenUpWithoutFilingTwice)
{
    const QStringList batch = (header("GARNIER", "Inès", "03/04/1955") << "TSH 2,41" << "*FIN") +
                              (header("PETIT", "René", "30/12/1948") << "Ferritine 18" << "*FIN") +
                              (header("MOREAU", "Zoë", "05/11/1962") << "Kaliémie 4,1" << "*FIN");
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again);
        SetUp();
        setHprim(batch);
        answerMatching(true);
        answerMatching(false);
        expectNotice();
        const auto stopped = exportShown();
        EXPECT_FALSE(stopped.ended);
        ASSERT_EQ(results().size(), 1);
        EXPECT_TRUE(noticeStays);
        EXPECT_TRUE(noticeText.contains(QStringLiteral("     - PETIT René (lignes 15 à 28 du message)"))) << noticeText.toStdString();
        EXPECT_TRUE(noticeText.contains(QStringLiteral("     - MOREAU Zoë (lignes 29 à 42 du message)"))) << noticeText.toStdString();
        EXPECT_EQ(exportedMark(), 0);
        EXPECT_EQ(buttonHidden, 0);

        scriptedDialogs().answerMessage(again ? vbYes : vbNo, QStringLiteral("Voulez-vous les exporter une seconde fois ?"));
        for (int k = again ? 0 : 1; k < 3; ++k)
            answerMatching(true);
        expectNotice();
        exportShown();
        const QString asked = scriptedDialogs().messageTexts().value(0);
        EXPECT_TRUE(asked.contains(QStringLiteral("     - GARNIER Inès (lignes 1 à 14 du message)"))) << asked.toStdString();
        EXPECT_FALSE(asked.contains(QStringLiteral("PETIT"))) << asked.toStdString();
        QStringList names;
        for (const QSqlRecord &row : results())
            names << row.value(QStringLiteral("Nom")).toString();
        EXPECT_EQ(names, again ? QStringList({"GARNIER", "GARNIER", "PETIT", "MOREAU"})
                               : QStringList({"GARNIER", "PETIT", "MOREAU"}));
        EXPECT_EQ(exportedMark(), -1);
    }
}

// Without a place to file them, nothing is asked: the user is told at once.
TEST_F(ExportTest, TheHprimFolderIsCheckedBeforeAnythingIsAsked)
{
    for (const char *folder : {"", "/nonexistent/hprim/"}) {
        SCOPED_TRACE(folder);
        SetUp();
        env.hprimFolder = QString::fromLatin1(folder);
        message.exported = true;
        setHprim(twoResults());
        scriptedDialogs().answerMessage(vbOK, QStringLiteral("rien n'a été exporté"));
        const qsizetype before = scriptedDialogs().shown().size();
        const auto outcome = exportShown();
        EXPECT_EQ(scriptedDialogs().shown().size() - before, 1);
        EXPECT_TRUE(outcome.failed);
        EXPECT_FALSE(outcome.ended);
        EXPECT_EQ(exportedMark(), 0);
    }
}

TEST(ExportWord, WordAt)
{
    const QString text = QStringLiteral("Patient DUPONT Jean\r\nsuite");
    const struct {
        int caret;
        const char *word;
    } cases[] = {{0, "Patient"}, {3, "Patient"}, {10, "DUPONT"}, {16, "Jean"}, {23, "suite"}, {26, "suite"}, {7, "Patient"}, {20, ""}};
    for (const auto &c : cases)
        EXPECT_EQ(practice::WordAt(text, c.caret), QString::fromLatin1(c.word)) << c.caret;
}

} // namespace
