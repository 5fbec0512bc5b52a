// The practice commands of ZeltoMail's main window, on a message shown by its display.
#include "apps/archive/ArchiveResults.h"
#include "common/smallwindows/frmAfficheMessage.h"
#include "crypt/EnCryptX.h"
#include "mainwindow/practice/PracticeWindowFixture.h"
#include "mainwindow/practice/PracticeMainWindow.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/receive/ReceivedMail.h"
#include "platform/text/Cp1252.h"
#include "platform/text/Charsets.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/textcontrol/TextPage.h"
#include "practice/PracticeFixture.h"
#include "practice/export/ExportFixture.h"
#include "practice/windows/frmHPRIM.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QRegularExpression>
#include <QTableView>
#include <QUrl>
#include <optional>
#include <gtest/gtest.h>

namespace {

// The results of the fixtures, as their laboratory wrote them: fixed columns, names beyond
// Windows-1252 in UTF-8 and in Latin-1, lines ended by LF alone in BERNARD.hpr.
QString labResult(const QString &code, const QString &nom, const QString &prenom, const QString &born,
                  const QString &dossier, const QStringList &values)
{
    return (QStringList{code, nom, prenom, QStringLiteral("12 rue des Lilas"), QString(), QStringLiteral("75011 PARIS"),
                        born, QStringLiteral("1710275011002"), dossier, QStringLiteral("07/03/2024"),
                        QStringLiteral("LAB001     LABO CENTRAL"), QStringLiteral("DR0001     DR DURAND")}
            + values)
               .join(QStringLiteral("\r\n"))
           + QStringLiteral("\r\n");
}
const QString Martin = labResult(QStringLiteral("MART01"), QStringLiteral("MARTIN"), QStringLiteral("Łukasz"),
                                 QStringLiteral("14/02/1971"), QStringLiteral("D2024-0307"),
                                 {QStringLiteral("   Examen          Résultat   Unité    Normes   "),
                                  QStringLiteral("   Glycémie        1,02       g/l      0,70-1,10"),
                                  QStringLiteral("   Créatinine\t\t9          mg/l     ≥ 5 µg/l"),
                                  QStringLiteral("     Œdème : aucun        25 €"), QStringLiteral("*FIN")});
const QString Dupont = labResult(QStringLiteral("DUPO01"), QStringLiteral("DUPONT"), QStringLiteral("Zoë"),
                                 QStringLiteral("05/11/1962"), QStringLiteral("D2024-0308"),
                                 {QStringLiteral("   Kaliémie        4,1        mmol/l   3,5-5,0"),
                                  QStringLiteral("   Hémoglobine     13,2       g/dl     12,0-16,0"), QStringLiteral("*FIN")});
const QString Bernard = labResult(QStringLiteral("BERN01"), QStringLiteral("BERNARD"), QStringLiteral("Chloé"),
                                  QStringLiteral("23/08/1985"), QStringLiteral("D2024-0309"),
                                  {QStringLiteral("   TSH             2,41       mUI/l    0,27-4,20"), QStringLiteral("*LAB*"),
                                   QStringLiteral("RES|TSH|TSH|N|2,41|mUI/l|0,27|4,20|N|F|"), QStringLiteral("*FIN")});
const QString Petit = labResult(QStringLiteral("PETI01"), QStringLiteral("PETIT"), QStringLiteral("Noël"),
                                QStringLiteral("30/12/1948"), QStringLiteral("D2024-0310"),
                                {QStringLiteral("   Ferritine       18         µg/l     30-400"), QStringLiteral("*FIN")});

TEST_F(PracticeMainWindow, ExportButtonExportsTheShownResult)
{
    frmMain &w = startWith(false);
    const qint64 id = addResult(false);
    w.ShowMail(QStringLiteral("Inbox1-"));
    w.lvMessages->setCurrentIndex(w.lvMessagesModel->index(w.lvMessagesModel->rowOfId(id), 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.CurrentMessageId == QString::number(id); }, 60000));
    EXPECT_EQ(w.ExportHPRIM->text(), QStringLiteral("E&xporter HPRIM"));

    answerMatchingAndNotice();
    w.ExportHPRIM->click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    const auto r = results();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].value(QStringLiteral("Owner")).toString(), QStringLiteral("-"));
    EXPECT_TRUE(r[0].value(QStringLiteral("TEXTE")).toString().contains(QStringLiteral("Glycemie")));
    EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT HPRIMExported FROM Mails WHERE id = ?"), {id}).toInt(), -1);
    EXPECT_TRUE(w.ExportHPRIM->isHidden());
    EXPECT_EQ(w.CurrentDate, QStringLiteral("2024/03/07 10:15:00")) << "no report base: the date text stays";
}

// A Word letter with symbols (a SYMBOL field, text in the Symbol font) as a ZeltoCrypt body:
// the export's text and its RTF copy read as the screen shows them.
TEST_F(PracticeMainWindow, ExportedSymbolsFromWordAreTheirCharacters)
{
    frmMain &w = startWith(false);
    QFile word(QStringLiteral(ZELTO_FIXTURES_DIR "/rtf/word2010-symboles.rtf"));
    ASSERT_TRUE(word.open(QIODevice::ReadOnly));
    const qint64 id = addEncrypted(word.readAll(), QStringLiteral("Dr Martin <martin@x.org>"), QStringLiteral("2024/03/07 10:15:00"));
    show(w, id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.DisplayUnderWay(); }, 60000));
    ASSERT_EQ(w.ExportHPRIM->text(), QStringLiteral("E&xporter"));

    practice_test::answerPatient(true);
    answerMatchingAndNotice(0);
    w.ExportHPRIM->click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    const auto r = results();
    ASSERT_EQ(r.size(), 1);
    zelto::TextControl copy;
    ASSERT_TRUE(copy.LoadFromMemory(zelto::toAnsi(r[0].value(QStringLiteral("RtfMessage")).toString()),
                                    zelto::TextControl::Format::Rtf));
    for (const QString &text : {r[0].value(QStringLiteral("TEXTE")).toString(), copy.Text()}) {
        EXPECT_TRUE(text.contains(QStringLiteral("Seuil ≥ 5 µg/l"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Résultat\u00a0: ≥ 5 µg/l, interféron α-2a"))) << text.toStdString();
    }
}

// Two inline pictures of one name, exported with the result: the page the archive client
// shows reaches each picture's own file, as the mail client's did.
TEST_F(PracticeMainWindow, ExportedInlinePicturesOfOneNameEachReachTheirOwnFile)
{
    frmMain &w = startWith(false);
    const qint64 id = addResult(false);
    Conn.exec(QStringLiteral("UPDATE Mails SET HTMLMessage = ? WHERE id = ?"),
              {QStringLiteral("<p>Glycemie 1,02 g/l</p><img src=\"cid:image001.png@B\"><img src=\"cid:image001.png@A\">"), id});
    for (const auto &[bytes, contentId] : {std::pair{"courbe A", "image001.png@A"}, std::pair{"courbe B", "image001.png@B"}})
        Conn.exec(QStringLiteral("INSERT INTO attachments (email, filename, filedata, contentid) VALUES (?, 'image001.png', ?, ?)"),
                  {id, QByteArray(bytes), QString::fromLatin1(contentId)});
    w.ShowMail(QStringLiteral("Inbox1-"));
    w.lvMessages->setCurrentIndex(w.lvMessagesModel->index(w.lvMessagesModel->rowOfId(id), 1));
    // The page is read and built off the window's thread: the display ends once it is in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.CurrentMessageId == QString::number(id) && !w.DisplayUnderWay(); }, 120000));
    // A page, not an HPRIM text: exported as a message, for the patient typed.
    practice_test::answerPatient(true);
    scriptedDialogs().answerDialog(QStringLiteral("frmAfficheMessage"), [](QDialog *) { return QDialog::Accepted; });
    w.ExportHPRIM->click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    const auto r = results();
    ASSERT_EQ(r.size(), 1);

    zelto::db::Database resultat(hprim + QStringLiteral("Resultat.mdb")), pj(hprim + QStringLiteral("PJ.mdb"));
    const ArchiveClient::ShownResult shown =
        ArchiveClient::LoadResult(resultat, pj, r[0].value(QStringLiteral("Compteur")).toLongLong());
    QList<QByteArray> drawn;
    static const QRegularExpression source(QStringLiteral("src=\"([^\"]*)\""));
    for (auto m = source.globalMatch(shown.html); m.hasNext();) {
        QFile file(ArchiveClient::ResultFolder() + QUrl::fromPercentEncoding(m.next().captured(1).toUtf8()));
        drawn << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)"));
    }
    EXPECT_EQ(drawn, (QList<QByteArray>{"courbe B", "courbe A"})) << shown.html.toStdString();
}

// A result sent as a named text file beside a covering note, alone, and two of them: the
// note stays the shown text, the subject names the first patient, the button exports each
// result once, and the practice's row shows the result with its note, names its own patient
// and keeps its own file.
TEST_F(PracticeMainWindow, ResultsSentAsTextFilesAreRecognisedAndExported)
{
    frmMain &w = startWith(false);
    const QString dashes = QString(31, QLatin1Char('-'));
    const QString note = QStringLiteral("\r\nBonjour,\r\nvoici les résultats de vos deux patients ; TSH ≥ 2 à "
                                        "recontrôler.\r\nŁukasz Nowak 🎉\r\n");
    const struct {
        const char *fixture;
        QString subject;
        QString patient;
        QString shows;         // in the text view
        bool labBlock;
        QStringList texts;     // TEXTE of each result row
        QStringList pages;     // the text of each row's page; none: the message's own page
        QStringList files;     // the file each row keeps
    } cases[] = {
        {"resultat-joint.eml", QStringLiteral("Résultats du 07/03/2024"), QStringLiteral("MARTIN Łukasz"),
         QStringLiteral("Résultats ci-joints."), false, {Martin},
         {Martin + dashes + QStringLiteral("\r\nRésultats ci-joints.\r\nŁukasz Nowak, secrétariat du laboratoire 🎉\r\n")},
         {QStringLiteral("MARTIN.HPR")}},
        {"resultat-seul.eml", QStringLiteral("Resultats DUPONT"), QStringLiteral("DUPONT Zoë"),
         QStringLiteral("   Hémoglobine     13,2       g/dl     12,0-16,0"), false, {Dupont}, {}, {QStringLiteral("DUPONT.HPR")}},
        {"resultats-deux.eml", QStringLiteral("Résultats BERNARD et PETIT"), QStringLiteral("BERNARD Chloé"),
         QStringLiteral("TSH ≥ 2 à recontrôler."), true, {Bernard, Petit},
         {Bernard + dashes + note, Petit + dashes + note}, {QStringLiteral("BERNARD.HPR"), QStringLiteral("PETIT.HPR")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        const qint64 id = receive(c.fixture);
        show(w, id);
        EXPECT_EQ(w.ExportHPRIM->text(), QStringLiteral("E&xporter HPRIM"));
        const QString marked = QStringLiteral("-=> ") + c.patient + QStringLiteral(" - ") + c.subject;
        EXPECT_EQ(w.CurrentSubject, marked);
        EXPECT_EQ(w.lvMessagesModel->index(w.lvMessagesModel->rowOfId(id), 1).data().toString(), marked);
        EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT Patient FROM Mails WHERE id = ?"), {id}).toString(), c.patient);
        EXPECT_TRUE(w.HtmlMailText->Text().contains(c.shows)) << w.HtmlMailText->Text().toStdString();
        EXPECT_EQ(w.MsgTool[7]->isVisibleTo(&w), c.labBlock);

        // Each result matched once, no question about the files' texts: they are the results.
        const qsizetype before = results().size();
        answerMatchingAndNotice(c.texts.size());
        w.ExportHPRIM->click();
        const zelto::db::Rows r = results().mid(before);
        ASSERT_EQ(r.size(), c.texts.size());
        for (qsizetype k = 0; k < r.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(r[k].value(QStringLiteral("TEXTE")).toString(), c.texts[k]);
            const QStringList lines = HprimText::CutLines(c.texts[k]);
            EXPECT_EQ(r[k].value(QStringLiteral("Nom")).toString(), lines.value(1));
            EXPECT_EQ(r[k].value(QStringLiteral("Sujet")).toString(), HprimText::PatientSubject(c.subject, HprimText::PatientOf(lines)));
            const std::optional<QString> page = zelto::TextOfTextPage(r[k].value(QStringLiteral("HtmlMessage")).toString());
            ASSERT_TRUE(page);
            if (!c.pages.isEmpty())
                EXPECT_EQ(*page, c.pages[k]) << "the row shows its own result, then the note";
            const zelto::db::Rows files = practice_test::rows(hprim + QStringLiteral("PJ.mdb"),
                                                              QStringLiteral("SELECT Nom FROM PJ WHERE CompteurResultat = ?"),
                                                              {r[k].value(QStringLiteral("Compteur"))});
            ASSERT_EQ(files.size(), 1);
            EXPECT_EQ(files[0].value(0).toString(), c.files[k]);
        }
        EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT HPRIMExported FROM Mails WHERE id = ?"), {id}).toInt(), -1);
    }
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

// Two patients' results sent as files beside a note and a file that holds none, and a result
// in the body beside another patient's file and a letter. As the archive client lists them,
// each patient has their own result, whose subject names them, whose text is theirs alone and
// whose files are their own; what holds no result stays with the note's result.
TEST_F(PracticeMainWindow, TheArchiveListsEachResultUnderItsOwnPatientWithItsOwnFiles)
{
    frmMain &w = startWith(false);
    struct Listed {
        QString nom, prenom;
        QStringList files;
        QString value;
    };
    const struct {
        const char *fixture;
        QString subject;
        bool letter; // a text attachment that holds no result: its text is asked for
        QList<Listed> listed;
    } cases[] = {
        {"resultats-trois-pieces.eml", QStringLiteral("Résultats du 11/03/2024"), false,
         {{QStringLiteral("BERNARD"), QStringLiteral("Élise"), {QStringLiteral("BERNARD.TXT")}, QStringLiteral("TSH")},
          {QStringLiteral("PETIT"), QStringLiteral("Łukasz René"), {QStringLiteral("LETTRE.PDF"), QStringLiteral("PETIT.TXT")},
           QStringLiteral("Ferritine")}}},
        {"resultat-corps-et-joint.eml", QStringLiteral("Resultats DUPONT"), true,
         {{QStringLiteral("DUPONT"), QStringLiteral("Zoë"), {QStringLiteral("COURRIER.TXT")}, QStringLiteral("Kaliémie")},
          {QStringLiteral("MARTIN"), QStringLiteral("Łukasz"), {QStringLiteral("MARTIN.TXT")}, QStringLiteral("Glycémie")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        const qint64 id = receive(c.fixture);
        show(w, id);
        const QString first = c.listed.first().nom + u' ' + c.listed.first().prenom;
        EXPECT_EQ(w.CurrentSubject, HprimText::PatientSubject(c.subject, first));
        EXPECT_EQ(w.ExportHPRIM->text(), QStringLiteral("E&xporter HPRIM"));
        if (c.letter)
            scriptedDialogs().answerMessage(zelto::dialogs::vbYes, QStringLiteral("Voulez vous ajouter le texte"));
        answerMatchingAndNotice(c.listed.size());
        w.ExportHPRIM->click();
        EXPECT_TRUE(scriptedDialogs().allAnswered());
    }

    zelto::db::Database resultat(hprim + QStringLiteral("Resultat.mdb")), pj(hprim + QStringLiteral("PJ.mdb"));
    const QList<ArchiveClient::Patient> patients =
        ArchiveClient::Patients(resultat, QStringLiteral("NotRead=0"), QStringLiteral("DURAND Paul"), QString());
    EXPECT_EQ(patients.size(), 4);
    for (const auto &c : cases) {
        for (const Listed &want : c.listed) {
            SCOPED_TRACE(want.nom.toStdString());
            const auto patient = std::find_if(patients.begin(), patients.end(), [&](const ArchiveClient::Patient &p) {
                return p.nom == want.nom && p.prenom == want.prenom;
            });
            ASSERT_NE(patient, patients.end());
            const QList<ArchiveClient::ResultEntry> entries =
                ArchiveClient::Results(resultat, QStringLiteral("NotRead=0"), QStringLiteral("DURAND Paul"), *patient);
            ASSERT_EQ(entries.size(), 1);
            EXPECT_EQ(entries[0].sujet, HprimText::PatientSubject(c.subject, want.nom + u' ' + want.prenom));
            const ArchiveClient::ShownResult shown = ArchiveClient::LoadResult(resultat, pj, entries[0].compteur);
            QStringList files;
            for (const ArchiveClient::ShownAttachment &a : shown.attachments)
                files << a.name;
            EXPECT_EQ(files, want.files);
            const QString text = ArchiveClient::ResultText(shown.texte, shown.html);
            EXPECT_TRUE(text.contains(want.value)) << text.toStdString();
            for (const Listed &other : c.listed) {
                if (other.nom != want.nom) {
                    EXPECT_FALSE(text.contains(other.nom) || shown.texte.contains(other.value)) << text.toStdString();
                }
            }
        }
    }
}

// Two patients' results as laboratories send them, carried each way a message can carry
// them, through the display and the export: every row (its text, page, RTF, "msg" file,
// attachments and their copies) and every record the archive client shows hold their own
// patient's names and values alone.
TEST_F(PracticeMainWindow, EachPatientsRecordHoldsOnlyTheirOwnResultsWhateverCarriedThem)
{
    frmMain &w = startWith(false);
    struct Patient {
        QString nom, prenom, value;
        QStringList files; // in the record, in order
    };
    const Patient bernard{QStringLiteral("BERNARD"), QStringLiteral("Élise"), QStringLiteral("   TSH             2,41"), {}};
    const Patient petit{QStringLiteral("PETIT"), QStringLiteral("René Łukasz"), QStringLiteral("   Ferritine       ≥ 5        µg/l"), {}};
    const auto with = [](Patient p, const QStringList &files) {
        p.files = files;
        return p;
    };
    // The two results of the fixtures, as a body the sender encrypted.
    const auto encrypted = [] {
        QFile f(QStringLiteral(ZELTO_FIXTURES_DIR "/mime/resultats-corps-deux.eml"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        MailRecord r;
        vbMime::ParseMail(f.readAll(), r);
        zelto::TextControl rtf;
        rtf.setText(r.Message);
        return addEncrypted(rtf.SaveToMemory(zelto::TextControl::Format::Rtf), QStringLiteral("labo@x"),
                            QStringLiteral("2024/03/11 10:15:00"));
    };
    // The same results as a decrypted Apicrypt file beside a note and a letter.
    ASSERT_NO_FATAL_FAILURE(installApicrypt());
    const auto apicrypt = [this] {
        QFile f(QStringLiteral(ZELTO_FIXTURES_DIR "/mime/resultats-corps-deux.eml"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        MailRecord r;
        vbMime::ParseMail(f.readAll(), r);
        return addApicrypt(QStringLiteral("Bonjour,\r\nvoici les résultats du jour.\r\n"),
                           {{QStringLiteral("DEUX.HPR"), r.Message.toUtf8()},
                            {QStringLiteral("lettre.txt"), zelto::toAnsi(QStringLiteral("Cher confrère,\r\ncontrôle dans un mois.\r\n"))}});
    };
    const struct {
        const char *carrier; // a fixture of tests/fixtures/mime, an encrypted body, an Apicrypt message
        QList<Patient> rows;
        QString split = {}; // what the notice says of a file split between patients
        bool letter = false; // a letter's text is asked for, and goes with the last row
        // The same patients' same results were filed before (by an earlier case, whatever carried
        // them): asked about, and filed again.
        bool filedBefore = true;
    } cases[] = {
        {"resultat-corps.eml", {bernard}, {}, false, false},
        {"resultats-corps-deux.eml", {bernard, petit}},
        {"resultats-un-fichier-deux.eml", {with(bernard, {"DEUX.TXT"}), with(petit, {"DEUX.TXT"})},
         QStringLiteral("Le fichier « deux.txt » contenait les résultats de 2 patients")},
        {"resultats-trois-pieces.eml",
         {with(bernard, {"BERNARD.TXT"}), {QStringLiteral("PETIT"), QStringLiteral("Łukasz René"), QStringLiteral("Ferritine"),
                                           {"LETTRE.PDF", "PETIT.TXT"}}},
         {}, false, false},
        {"transfert-resultats.eml", {with(bernard, {"BERNARD.TXT"}), with(petit, {"PETIT.TXT"})},
         QStringLiteral("Le message joint « Résultats du 11_03_2024.eml » contenait les résultats de 2 patients"), false},
        {"encrypted body", {bernard, petit}},
        {"Apicrypt", {with(bernard, {"DEUX.HPR"}), with(petit, {"DEUX.HPR", "LETTRE.TXT"})},
         QStringLiteral("Le fichier « DEUX.HPR » contenait les résultats de 2 patients"), true},
    };
    zelto::db::Database resultat(hprim + QStringLiteral("Resultat.mdb")), pj(hprim + QStringLiteral("PJ.mdb"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.carrier);
        const qint64 id = QLatin1String(c.carrier).endsWith(QLatin1String(".eml")) ? receive(c.carrier)
                          : QLatin1String(c.carrier) == QLatin1String("Apicrypt")  ? apicrypt()
                                                                                  : encrypted();
        if (c.filedBefore)
            scriptedDialogs().answerMessage(zelto::dialogs::vbYes, QStringLiteral("Voulez-vous les exporter une seconde fois ?"));
        if (c.letter)
            scriptedDialogs().answerMessage(zelto::dialogs::vbYes, QStringLiteral("Voulez vous ajouter le texte"));
        show(w, id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.DisplayUnderWay(); }, 60000));
        EXPECT_EQ(w.ExportHPRIM->text(), QStringLiteral("E&xporter HPRIM"));
        const qsizetype before = results().size();
        QString notice;
        for (qsizetype k = 0; k < c.rows.size(); ++k)
            scriptedDialogs().answerDialog(QStringLiteral("frmHPRIM"), [](QDialog *d) {
                static_cast<frmHPRIM *>(d)->Command1_Click();
                return QDialog::Accepted;
            });
        scriptedDialogs().answerDialog(QStringLiteral("frmAfficheMessage"), [&](QDialog *) {
            notice = frmAfficheMessage::instance().Text();
            return QDialog::Accepted;
        });
        w.ExportHPRIM->click();
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        EXPECT_EQ(notice.contains(QStringLiteral("contenait les résultats de")), !c.split.isEmpty()) << notice.toStdString();
        EXPECT_TRUE(notice.contains(c.split)) << notice.toStdString();
        const zelto::db::Rows r = results().mid(before);
        ASSERT_EQ(r.size(), c.rows.size());
        for (qsizetype k = 0; k < r.size(); ++k) {
            const Patient &want = c.rows[k];
            SCOPED_TRACE(want.nom.toStdString());
            const qint64 n = r[k].value(QStringLiteral("Compteur")).toLongLong();
            EXPECT_EQ(r[k].value(QStringLiteral("Nom")).toString(), want.nom);
            EXPECT_EQ(r[k].value(QStringLiteral("Prenom")).toString(), want.prenom);
            EXPECT_TRUE(r[k].value(QStringLiteral("Sujet")).toString().startsWith(QStringLiteral("-=> ") + want.nom + u' '));
            // What the archive keeps of the row, each read as text.
            QStringList kept{r[k].value(QStringLiteral("TEXTE")).toString()};
            const QString html = r[k].value(QStringLiteral("HtmlMessage")).toString();
            kept << zelto::TextOfTextPage(html).value_or(zelto::PageText(html));
            zelto::TextControl rtf;
            ASSERT_TRUE(rtf.LoadFromMemory(zelto::toAnsi(r[k].value(QStringLiteral("RtfMessage")).toString()),
                                           zelto::TextControl::Format::Rtf));
            kept << rtf.Text();
            for (const QString &text : std::as_const(kept))
                EXPECT_TRUE(text.contains(want.value)) << text.toStdString();
            // The "msg" file is Windows-1252: "≥" is ">=" there.
            QFile msg(hprim + QStringLiteral("Messages/msg%1.txt").arg(n, 5, 10, QLatin1Char('0')));
            ASSERT_TRUE(msg.open(QIODevice::ReadOnly));
            kept << zelto::fromAnsi(msg.readAll());
            EXPECT_TRUE(kept.last().contains(zelto::nearestAnsi(want.value))) << kept.last().toStdString();
            QStringList files;
            for (const QSqlRecord &a : pj.query(QStringLiteral("SELECT Nom, Zlib FROM PJ WHERE CompteurResultat = ? ORDER BY Compteur"), {n})) {
                files << a.value(0).toString();
                kept << zelto::decodeMailText(a.value(1).toByteArray(), {});
            }
            EXPECT_EQ(files, want.files);
            const QString folder = hprim + QStringLiteral("Messages/") + QString::number(n) + u'/';
            QStringList copies = QDir(folder).entryList(QDir::Files);
            for (const QString &copy : std::as_const(copies)) {
                QFile file(folder + copy);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                kept << zelto::decodeMailText(file.readAll(), {});
            }
            copies.sort();
            QStringList sorted = want.files;
            sorted.sort();
            EXPECT_EQ(copies, sorted);
            // The record the archive client shows.
            const ArchiveClient::ShownResult shown = ArchiveClient::LoadResult(resultat, pj, n);
            kept << ArchiveClient::ResultText(shown.texte, shown.html);
            QStringList listed;
            for (const ArchiveClient::ShownAttachment &a : shown.attachments)
                listed << a.name;
            EXPECT_EQ(listed, want.files);
            // The letter's text, with the note's row alone.
            EXPECT_EQ(kept.first().contains(QStringLiteral("contrôle dans un mois")), c.letter && k == r.size() - 1);
            for (const Patient &other : c.rows) {
                if (other.nom == want.nom)
                    continue;
                for (const QString &text : std::as_const(kept)) {
                    EXPECT_FALSE(text.contains(other.nom)) << text.toStdString();
                    EXPECT_FALSE(text.contains(other.value)) << text.toStdString();
                }
            }
        }
    }
}

TEST_F(PracticeMainWindow, AutomaticExportThenTheUnreadPass)
{
    frmMain &w = startWith(true);
    const qint64 id = addResult(true);
    // Shown by the list's fill: exported at the end of its display.
    answerMatchingAndNotice();
    w.ShowMail(QStringLiteral("Inbox1-"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scriptedDialogs().allAnswered(); }, 60000));
    EXPECT_EQ(results().size(), 1);
    // The pass shows it again and marks it read; exported already, it is not exported again.
    w.Command3->click();
    EXPECT_EQ(results().size(), 1);
    EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT NotRead FROM Mails WHERE id = ?"), {id}).toInt(), 0);
    EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT HPRIMExported FROM Mails WHERE id = ?"), {id}).toInt(), -1);
}

// Another program reading data.mdb at the moment a result is filed: the exported mark is made
// once the base is free, so the result is not filed again when it is shown again.
TEST_F(PracticeMainWindow, AResultFiledWhileTheBaseIsHeldIsMarkedOnceItIsFree)
{
    frmMain &w = startWith(true);
    const qint64 id = receive("resultat-joint.eml");
    std::optional<practice_test::HeldElsewhere> other;
    other.emplace(dataDir + QStringLiteral("data.mdb"), practice_test::HeldElsewhere::WriteTransaction);
    ASSERT_TRUE(other->held());
    answerMatchingAndNotice();
    scriptedDialogs().answerMessage(zelto::dialogs::vbOK, QStringLiteral("utilisée par un autre programme"));
    show(w, id);
    EXPECT_EQ(results().size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([] { return scriptedDialogs().allAnswered(); }, 30000)) << "the hold is told";
    EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT HPRIMExported FROM Mails WHERE id = ?"), {id}).toInt(), 0);
    other.reset();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Conn.scalar(QStringLiteral("SELECT HPRIMExported FROM Mails WHERE id = ?"), {id}).toInt() == -1; }, 30000));
    // Shown again: a result exported already (an export would ask for windows nobody answers).
    show(w, id);
    EXPECT_EQ(w.ExportHPRIM->text(), QStringLiteral("E&xporter HPRIM"));
    EXPECT_EQ(results().size(), 1);
}

// With the automatic export on, the unread pass files each result sent as a text file once,
// however many times the messages are shown, each with its own file and its own patient.
TEST_F(PracticeMainWindow, TheAutomaticExportFilesEachAttachedResultOnce)
{
    frmMain &w = startWith(true);
    for (const char *fixture : {"resultat-joint.eml", "resultat-seul.eml", "resultats-deux.eml"})
        receive(fixture);
    for (const qsizetype results : {1, 1, 2})
        answerMatchingAndNotice(results);
    w.ShowMail(QStringLiteral("Inbox1-"));
    w.Command3->click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    // Shown again and again, none is filed a second time (nothing more is asked).
    w.Command3->click();
    for (const int row : {0, 1, 2}) {
        w.lvMessages->setCurrentIndex(w.lvMessagesModel->index(row, 1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.CurrentMessageId == QString::number(w.lvMessagesModel->idAt(row)); }, 60000));
    }
    QStringList names;
    for (const QSqlRecord &row : results()) {
        const QString nom = row.value(QStringLiteral("Nom")).toString();
        names << nom;
        EXPECT_TRUE(row.value(QStringLiteral("Sujet")).toString().startsWith(QStringLiteral("-=> ") + nom + u' '))
            << row.value(QStringLiteral("Sujet")).toString().toStdString();
        const zelto::db::Rows files = practice_test::rows(hprim + QStringLiteral("PJ.mdb"),
                                                          QStringLiteral("SELECT Nom FROM PJ WHERE CompteurResultat = ?"),
                                                          {row.value(QStringLiteral("Compteur"))});
        ASSERT_EQ(files.size(), 1) << nom.toStdString();
        EXPECT_EQ(files[0].value(0).toString(), nom + QStringLiteral(".HPR"));
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"BERNARD", "DUPONT", "MARTIN", "PETIT"}));
    EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT count(*) FROM Mails WHERE HPRIMExported = 0 OR NotRead <> 0")).toInt(), 0);
}

} // namespace
