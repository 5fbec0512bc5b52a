// The practice commands of ZeltoMail's main window, on a message shown by its display.
#include "apps/archive/ArchiveResults.h"
#include "common/smallwindows/frmAfficheMessage.h"
#include "mainwindow/MainWindowFixture.h"
#include "mainwindow/practice/PracticeMainWindow.h"
#include "practice/PracticeFixture.h"
#include "practice/export/ExportFixture.h"
#include "practice/windows/frmHPRIM.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QUrl>
#include <gtest/gtest.h>

using zelto::testing::scriptedDialogs;

namespace {

class PracticeMainWindow : public MainWindow {
protected:
    frmMain &startWith(bool autoExport)
    {
        hprim = practice_test::freshDir("hprimfolder");
        setting("Account", "HPRIMPath", hprim);
        setting("Account", "AutoExport", autoExport ? QStringLiteral("1") : QStringLiteral("0"));
        frmMain &w = start();
        practice::ConnectMainWindow(w);
        return w;
    }
    static qint64 addResult(bool unread)
    {
        QStringList lines = practice_test::header("Dupont", "Jean", "05/11/1962");
        lines << "Glycemie 1,02 g/l" << "*FIN";
        Conn.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, HTMLMessage, Header, "
                                 "Size, Box, NotRead, Priority, HPRIMExported) VALUES ('Cabinet', 'moi', 'labo@x', "
                                 "'2024/03/07 10:15:00', 'Resultats', ?, '', 'From: labo@x', 12, '§', ?, 3, 0)"),
                  {lines.join(QStringLiteral("\r\n")), unread ? -1 : 0});
        return Conn.lastInsertId();
    }
    static void answerMatchingAndNotice()
    {
        scriptedDialogs().answerDialog(QStringLiteral("frmHPRIM"), [](QDialog *d) {
            static_cast<frmHPRIM *>(d)->Command1_Click();
            return QDialog::Accepted;
        });
        scriptedDialogs().answerDialog(QStringLiteral("frmAfficheMessage"), [](QDialog *) { return QDialog::Accepted; });
    }
    zelto::db::Rows results() const
    {
        return practice_test::rows(hprim + QStringLiteral("Resultat.mdb"), QStringLiteral("SELECT * FROM RESULTAT"));
    }
    QString hprim;
};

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.CurrentMessageId == QString::number(id); }, 60000));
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

} // namespace
