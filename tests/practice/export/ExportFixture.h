#pragma once
// An export's world: the folders of PracticeFixture.h, the mail database open as the
// mail client holds it, the practice users, and answers for the export's windows.
#include "common/smallwindows/frmAfficheMessage.h"
#include "practice/PracticeFixture.h"
#include "practice/export/DocumentText.h"
#include "practice/export/ExportRoad.h"
#include "practice/hprim/MessageResults.h"
#include "practice/hprim/HprimText.h"
#include "platform/settings/Settings.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/TextPage.h"
#include "practice/windows/frmHPRIM.h"
#include "practice/windows/frmPatient.h"
#include "practice/windows/frmUserSelect.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace practice_test {

using zelto::testing::scriptedDialogs;

// The patient choice answered with a typed identity, or cancelled.
inline void answerPatient(bool ok)
{
    scriptedDialogs().answerDialog(QStringLiteral("frmPatient"), [ok](QDialog *d) {
        auto *w = static_cast<frmPatient *>(d);
        if (!ok) {
            w->CancelButton_Click();
            return w->result();
        }
        w->Text1[1]->setText(QStringLiteral("Martin"));
        w->Text1[2]->setText(QStringLiteral("Lucie"));
        w->Text1[6]->setText(QStringLiteral("5"));
        w->Text1[61]->setText(QStringLiteral("11"));
        w->Text1[62]->setText(QStringLiteral("1962"));
        w->OKButton_Click();
        return w->result();
    });
}

class ExportTest : public ::testing::Test {
public:
    void SetUp() override
    {
        env = {};
        message = {};
        buttonHidden = 0;
        noticeText.clear();
        noticeStays = false;
        f = Folders::make();
        mail.open(f.mail());
        messageId = mail.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Box) VALUES "
                                             "('cabinet', 'dr@x', 'labo@x', '2024/03/07 10:15:00', 'Résultats', '§')"))
                        ? mail.lastInsertId()
                        : 0;
        env.programDir = f.program;
        env.workFolder = f.program + QStringLiteral("/Tmp/");
        env.hprimFolder = f.hprim;
        env.apicryptFolder = freshDir("apicrypt");
        env.users = {{"-> Vers tous les utilisateurs ", "", "", "", ""}};
        env.mail = &mail;
        env.hideExportButton = [this] { ++buttonHidden; };
        message.id = QString::number(messageId);
        message.subject = QStringLiteral("Résultats");
        message.from = QStringLiteral("labo@x");
        message.date = QStringLiteral("2024/03/07 10:15:00");
        message.owner = QStringLiteral("cabinet");
        message.html = QStringLiteral("<p>html</p>");
        message.rtf = QStringLiteral("{\\rtf1 rtf}");
    }

    // A practice user with an export folder and practice bases.
    void addUser(const QString &name, const QString &account, bool withBases, QString exportFolder = {})
    {
        if (exportFolder.isNull())
            exportFolder = freshDir("export");
        env.users.append({name, account, exportFolder, withBases ? f.patients() : QString(),
                          withBases ? f.reports() : QString()});
        env.userCount = int(env.users.size()) - 1;
    }

    void setHprim(const QStringList &lines)
    {
        message.hprim = true;
        message.lines = lines;
        message.body = HprimText::BodyText(lines, 12);
    }

    void workFile(const QString &name, const QByteArray &bytes, const QString &folder = {})
    {
        QFile file((folder.isEmpty() ? env.workFolder : folder) + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The notice window is answered and its text kept.
    void expectNotice()
    {
        scriptedDialogs().answerDialog(QStringLiteral("frmAfficheMessage"), [this](QDialog *) {
            noticeText = frmAfficheMessage::instance().Text();
            noticeStays = frmAfficheMessage::instance().Stays;
            return QDialog::Accepted;
        });
    }

    static void answerPatient(bool ok) { practice_test::answerPatient(ok); }

    // The matching window answered with "Importer tel quel", or "Ne pas importer".
    void answerMatching(bool import)
    {
        scriptedDialogs().answerDialog(QStringLiteral("frmHPRIM"), [import](QDialog *d) {
            auto *w = static_cast<frmHPRIM *>(d);
            if (import)
                w->Command1_Click();
            else
                w->Command2_Click();
            return w->result();
        });
    }

    practice::ExportOutcome exportShown()
    {
        practice::ExportRoad road(env, message);
        const practice::ExportOutcome outcome = road.ExportShownMessage();
        lastSession = road.session;
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        return outcome;
    }

    int exportedMark()
    {
        return mail.scalar(QStringLiteral("SELECT HPRIMExported FROM Mails WHERE id = ?"), {messageId}).toInt();
    }

    zelto::db::Rows results()
    {
        return rows(f.resultat(), QStringLiteral("SELECT * FROM RESULTAT ORDER BY Compteur"));
    }

    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    Folders f;
    zelto::db::Database mail;
    qint64 messageId = 0;
    practice::ExportEnvironment env;
    practice::ExportMessage message;
    practice::ExportSession lastSession;
    int buttonHidden = 0;
    QString noticeText;
    bool noticeStays = false; // the notice waited for the user to close it
};

// A message as the display leaves it: its body, its attachments written as work files, the
// results found among them, and the subject naming the patient of the first.
inline void receivedFiles(ExportTest &t, const QString &body, const QList<std::pair<QString, QByteArray>> &files)
{
    practice::ExportMessage &m = t.message;
    m.body = body;
    m.html = zelto::TextToHTMLPage(body);
    for (const auto &[name, bytes] : files) {
        m.attachments << name;
        t.workFile(name, bytes);
    }
    const HprimText::MessageResults found = HprimText::ResultsOf(
        body, m.attachments,
        [&](qsizetype i, qint64 limit) { return limit < 0 ? files[i].second : files[i].second.left(limit); },
        DocumentText::EnclosedMessage);
    m.attachedResults = found.attached;
    m.resultFiles = found.resultFiles;
    m.unreadParts = found.unread;
    m.enclosedOthers = found.enclosedOthers;
    m.coveringNote = !found.inBody && !found.attached.isEmpty();
    m.hprim = found.inBody || m.coveringNote;
    m.lines = m.coveringNote ? found.attached.first().lines : HprimText::CutLines(body);
    m.subjectPatient = HprimText::PatientOf(m.lines);
    m.subject = HprimText::PatientSubject(QStringLiteral("Résultats"), m.subjectPatient);
}

inline QByteArray resultFile(const QString &nom, const QString &prenom, const QString &born, const QString &dossier,
                      const QString &value, const char *end = "\r\n")
{
    QStringList lines = header(nom, prenom, born);
    lines[8] = dossier;
    lines << value << QStringLiteral("*FIN");
    return (lines.join(QLatin1String(end)) + QLatin1String(end)).toUtf8();
}

class ImportWindow : public ExportTest {
public:
    void SetUp() override
    {
        ExportTest::SetUp();
        watched = freshDir("watched");
        zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("FileSurvey"), QStringLiteral("Path"),
                                     watched);
        zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("FileSurvey"), QStringLiteral("Ext"),
                                     QStringLiteral(".hpr"));
    }
    void drop(const QString &name, const QStringList &lines)
    {
        workFile(name, zelto::toAnsi(lines.join(QStringLiteral("\r\n"))), watched);
    }
    QString watched;
};

} // namespace practice_test
