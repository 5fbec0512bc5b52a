// Queueing a composed message in the outbox: checks, the stored row, the count file and
// the recent recipients.
#include "ComposerFixture.h"
#include "apps/sendmail/SenderProcedures.h"
#include "platform/textcontrol/TextControl.h"

#include <QAction>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

using namespace composer_test;
using namespace zelto::dialogs;

namespace {

// Confirmation shown once a message is stored in the outbox; each queuing test scripts an OK
// answer to it, or the dialog would find no answer.
const QString Kept = QStringLiteral("Votre message a été déposé dans votre boite d'envoi");

class Queue : public Composer {
protected:
    // The default subject and body are non-empty, so only the recipient decides whether the checks
    // pass.
    void fill(frmMail &w, const QString &to, const QString &subject = QStringLiteral("Sujet"),
              const QString &body = QStringLiteral("Bonjour"))
    {
        w.txtTo->setEditText(to);
        w.txtSubject->setText(subject);
        w.rtfMail->setText(body);
    }
    // Queues a message kept in the outbox.
    void keep(frmMail &w, const QString &to)
    {
        fill(w, to);
        dialogs().answerMessage(vbOK, Kept);
        // Command1[0] queues the plain message; Command1[1], used below, goes through the password
        // and HPRIM dialogs of the encrypting path.
        w.Command1[0]->click();
    }
};

TEST_F(Queue, KeptMessageRowAndCountFile)
{
    // A practice is needed here because the outbox count file is written inside its System/Mails
    // folder.
    const QString practice = addPractice();
    addAccount(QStringLiteral("Cabinet"), QStringLiteral("smtp.cabinet.fr"), QStringLiteral("dr@cabinet.fr"));
    const QString file = zelto::testing::tempDir() + QStringLiteral("/bilan.pdf");
    writeAll(file, "pdf");
    frmMail &w = start(QStringLiteral("NEW"));
    fill(w, QStringLiteral("labo@analyses.fr"), QStringLiteral("Résultats"), QStringLiteral("Bonjour,\r\nmerci."));
    w.txtBcc->setText(QStringLiteral("sec@cabinet.fr"));
    w.txtCc->setText(QStringLiteral("archive@cabinet.fr"));
    w.txtAttach->setText(file);
    // Index 1 of the priority box gives priority code 1, stored in the Priority column.
    w.cboPriority->setCurrentIndex(1);
    w.cboPriority_Click();
    dialogs().answerMessage(vbOK, Kept);
    w.Command1[0]->click();

    const zelto::db::Rows rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    const QSqlRecord &r = rows[0];
    EXPECT_EQ(r.value("To").toString(), QStringLiteral("labo@analyses.fr"));
    EXPECT_EQ(r.value("From").toString(), QStringLiteral("labo@analyses.fr"));
    // The Bcc box's address lands in CCLong with a trailing space; the Cc box's goes to CCILong.
    EXPECT_EQ(r.value("CCLong").toString(), QStringLiteral("sec@cabinet.fr "));
    EXPECT_EQ(r.value("CCILong").toString(), QStringLiteral("archive@cabinet.fr"));
    EXPECT_EQ(r.value("Subject").toString(), QStringLiteral("Résultats"));
    EXPECT_EQ(r.value("Message").toString(), QStringLiteral("Bonjour,\r\nmerci."));
    EXPECT_TRUE(r.value("HTMLMessage").toString().contains(QStringLiteral("merci.")));
    EXPECT_EQ(r.value("Priority").toInt(), 1);
    EXPECT_EQ(r.value("Compte").toString(), QStringLiteral("Cabinet"));
    EXPECT_EQ(r.value("Sent").toInt(), 0);
    // The date is stored as text in "YYYY-MM-DD HH:MM:SS" form.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(r.value("Date").toString())
                    .hasMatch());
    // The attachment travels as a working copy in the program's PJ folder.
    const QString copy = r.value("Attachements").toString();
    EXPECT_TRUE(copy.startsWith(program + QStringLiteral("/PJ/")));
    EXPECT_EQ(readAll(copy), QByteArray("pdf"));

    // The count file holds the number of queued messages followed by CRLF: one message gives
    // "1\r\n".
    EXPECT_EQ(readAll(practice + QStringLiteral("System/Mails/OutBox.nb")), QByteArray("1\r\n"));
    // A fresh message, and the window closes because the command line asked for it.
    EXPECT_TRUE(w.txtTo->currentText().isEmpty());
    EXPECT_TRUE(w.rtfMail->Text().isEmpty());
    EXPECT_TRUE(w.Command1[0]->isEnabled());
    // The active timer is what closes the window after queuing.
    EXPECT_TRUE(w.Timer1.isActive());
}

// Each check shows one message and stores nothing; the answer decides where the focus goes back.
TEST_F(Queue, ChecksBeforeAnythingIsStored)
{
    frmMail &w = start(QStringLiteral("NEW"));
    const struct {
        const char *to;
        const char *message;
    } cases[] = {{"", "Veuillez saisir l'adresse du destinataire"},
                 {"labo.analyses.fr", "Veuillez saisir correctement l'adresse du destinataire"}};
    for (const auto &c : cases) {
        fill(w, QString::fromUtf8(c.to));
        dialogs().answerMessage(vbOK, QString::fromUtf8(c.message));
        w.Command1[0]->click();
        // The To box is an editable combo, so focus may sit on it or on its inner line edit.
        EXPECT_TRUE(w.focusWidget() == w.txtTo || w.focusWidget() == w.txtTo->lineEdit()) << c.to;
    }
    fill(w, QStringLiteral("labo@analyses.fr"), QString());
    // Answering No to the empty-subject question stops and puts the cursor in the subject.
    dialogs().answerMessage(vbNo, QStringLiteral("sans sujet"));
    w.Command1[0]->click();
    EXPECT_EQ(w.focusWidget(), w.txtSubject);

    fill(w, QStringLiteral("labo@analyses.fr"), QStringLiteral("Sujet"), QString());
    dialogs().answerMessage(vbNo, QStringLiteral("message vide"));
    w.Command1[0]->click();
    EXPECT_EQ(w.focusWidget(), w.rtfMail);

    // A plain message to an Apicrypt address is questioned.
    fill(w, QStringLiteral("martin@medecin.APICRYPT.org"));
    dialogs().answerMessage(vbNo, QStringLiteral("message non crypté vers une adresse Apicrypt"));
    w.Command1[0]->click();

    // An attachment that is not there stops the message.
    fill(w, QStringLiteral("labo@analyses.fr"));
    w.txtAttach->setText(zelto::testing::tempDir() + QStringLiteral("/absent.pdf"));
    dialogs().answerMessage(vbOK, QStringLiteral("introuvable"));
    w.Command1[0]->click();

    EXPECT_TRUE(outbox().isEmpty());
    // Six messages: two address errors, empty subject, empty body, Apicrypt warning and missing
    // attachment.
    EXPECT_EQ(dialogs().shown().size(), 6);
}

// Answering Yes to every question lets the message through; answers are registered in the order
// the questions come.
TEST_F(Queue, EmptySubjectAndBodyAnsweredYes)
{
    frmMail &w = start(QStringLiteral("NEW"));
    fill(w, QStringLiteral("martin@medecin.apicrypt.org"), QString(), QString());
    dialogs().answerMessage(vbYes, QStringLiteral("non crypté"));
    dialogs().answerMessage(vbYes, QStringLiteral("sans sujet"));
    dialogs().answerMessage(vbYes, QStringLiteral("message vide"));
    dialogs().answerMessage(vbOK, Kept);
    // The Send menu entry takes the same path as the keep button.
    w.mnuSend->trigger();
    const zelto::db::Rows rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    // Empty subject, body and Bcc are stored as a single space; untouched priority is code 3.
    EXPECT_EQ(rows[0].value("Subject").toString(), QStringLiteral(" "));
    EXPECT_EQ(rows[0].value("Message").toString(), QStringLiteral(" "));
    EXPECT_EQ(rows[0].value("CCLong").toString(), QStringLiteral(" "));
    EXPECT_EQ(rows[0].value("Priority").toInt(), 3);
}

TEST_F(Queue, NoConnectionKeepsTheMessageAndStillCloses)
{
    const QString practice = addPractice();
    // SendOut set to 0 together with an offline connection makes the missing-connection message
    // the first one shown.
    setting("Account", "SendOut", QStringLiteral("0"));
    connection->online = false;
    frmMail &w = start(QStringLiteral("NEW"));
    fill(w, QStringLiteral("labo@analyses.fr"));
    dialogs().answerMessage(vbOK, QStringLiteral("La connection Internet n'a pas abouti...."));
    dialogs().answerMessage(vbOK, Kept);
    w.Command1[0]->click();
    EXPECT_EQ(dialogs().shown().first().title, QStringLiteral("Pas de connection active"));
    EXPECT_EQ(outbox().size(), 1);
    EXPECT_EQ(readAll(practice + QStringLiteral("System/Mails/OutBox.nb")), QByteArray("1\r\n"));
    EXPECT_TRUE(w.Timer1.isActive());
    // Frame1 back at x 0 shows the window returned to its starting layout.
    EXPECT_EQ(w.Frame1->x(), 0);
}

TEST_F(Queue, WorkingCopiesThatCannotBeMadeQueueNothing)
{
    const QString file = zelto::testing::tempDir() + QStringLiteral("/bilan.pdf");
    writeAll(file, "pdf");
    frmMail &w = start(QStringLiteral("NEW"));
    // The working-copy folder cannot be made: a file holds its name.
    QDir(program + QStringLiteral("/PJ")).removeRecursively();
    writeAll(program + QStringLiteral("/PJ"), "not a folder");
    fill(w, QStringLiteral("martin@medecin.fr"));
    w.txtAttach->setText(file);
    // The password dialog is answered with "code" and confirmed, so encryption goes ahead.
    dialogs().answerDialog(QStringLiteral("frmPassword"), [](QDialog *d) {
        auto *p = static_cast<frmPassword *>(d);
        p->txtPassword->setText(QStringLiteral("code"));
        p->cmdOK_Click();
        return int(QDialog::Accepted);
    });
    dialogs().answerDialog(QStringLiteral("frmHPRIM"), [](QDialog *) {
        // Cancelling the HPRIM dialog with an empty header lets the send continue without one.
        HprimHeader.clear();
        return int(QDialog::Rejected);
    });
    dialogs().answerMessage(vbOK, QStringLiteral("Une erreur est survenue lors de l'envoi du message : "));
    w.Command1[1]->click();
    EXPECT_TRUE(outbox().isEmpty());
    // After the error the typed subject, body and attachment stay in the window.
    EXPECT_EQ(w.txtSubject->text(), QStringLiteral("Sujet"));
    EXPECT_EQ(w.rtfMail->Text(), QStringLiteral("Bonjour"));
    EXPECT_EQ(w.txtAttach->text(), file);
    // The temporary document made for encryption is removed even though the send failed.
    EXPECT_FALSE(QFile::exists(program + QStringLiteral("/Tmp/ZeltoCrypt.rtf")));
}

// The outbox cannot take the row (another program holds the database beyond the wait):
// the window gives back exactly what was typed, and the same click works once it is free.
TEST_F(Queue, FailedSaveGivesBackTheTypedMessage)
{
    // The space in the file name checks that the path is kept whole through the attachment box.
    const QString file = zelto::testing::tempDir() + QStringLiteral("/bilan sanguin.pdf");
    writeAll(file, "pdf");
    frmMail &w = start(QStringLiteral("NEW"));
    fill(w, QStringLiteral("martin@medecin.fr"), QStringLiteral("Résultats"), QStringLiteral("Bonjour\r\nà vous"));
    w.txtBcc->setText(QStringLiteral("sec@cabinet.fr"));
    w.txtAttach->setText(file);
    // Dialog answers are used up once per click, so this lambda must run again before the second
    // send.
    auto answerEncryption = [this] {
        dialogs().answerDialog(QStringLiteral("frmPassword"), [](QDialog *d) {
            auto *p = static_cast<frmPassword *>(d);
            p->txtPassword->setText(QStringLiteral("code"));
            p->cmdOK_Click();
            return int(QDialog::Accepted);
        });
        dialogs().answerDialog(QStringLiteral("frmHPRIM"), [](QDialog *) {
            HprimHeader = QStringLiteral("DUPONT\r\nJean\r\n");
            return int(QDialog::Accepted);
        });
    };

    zelto::db::Database other(data + QStringLiteral("data.mdb"));
    // BEGIN IMMEDIATE takes the write lock from a second connection, so the outbox insert fails
    // once its wait runs out; the ROLLBACK after the click frees it.
    other.exec(QStringLiteral("BEGIN IMMEDIATE"));
    answerEncryption();
    dialogs().answerMessage(vbOK, QStringLiteral("Le message n'a pas pu être enregistré dans la boite d'envoi"));
    w.Command1[1]->click();
    other.exec(QStringLiteral("ROLLBACK"));
    other.close();

    // allAnswered confirms both encryption dialogs and the error were really shown.
    EXPECT_TRUE(dialogs().allAnswered());
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_EQ(w.txtTo->currentText(), QStringLiteral("martin@medecin.fr"));
    EXPECT_EQ(w.txtSubject->text(), QStringLiteral("Résultats"));
    EXPECT_EQ(w.rtfMail->Text(), QStringLiteral("Bonjour\r\nà vous"));
    EXPECT_EQ(w.txtBcc->text(), QStringLiteral("sec@cabinet.fr"));
    EXPECT_EQ(w.txtAttach->text(), file);
    // The HPRIM header set by the dialog is cleared again when saving fails.
    EXPECT_TRUE(HprimHeader.isEmpty());
    EXPECT_TRUE(w.Command1[0]->isEnabled() && w.Command1[1]->isEnabled() && w.mnuSend->isEnabled());
    // Neither the plain body document nor the encrypted copies stay behind.
    EXPECT_FALSE(QFile::exists(program + QStringLiteral("/Tmp/ZeltoCrypt.rtf")));
    EXPECT_TRUE(QDir(program + QStringLiteral("/PJ")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // A recipient joins the recent list only after a successful save.
    EXPECT_EQ(w.txtTo->findText(QStringLiteral("martin@medecin.fr")), -1) << "not a recent recipient yet";

    answerEncryption();
    dialogs().answerMessage(vbOK, Kept);
    w.Command1[1]->click();
    const zelto::db::Rows rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    // The encrypted message gets the subject suffix, and the HPRIM header goes before the body
    // note.
    EXPECT_EQ(rows[0].value("Subject").toString(), QStringLiteral("Résultats [ZeltoCrypt]"));
    EXPECT_EQ(rows[0].value("CCLong").toString(), QStringLiteral("sec@cabinet.fr "));
    EXPECT_EQ(rows[0].value("Message").toString(), QStringLiteral("DUPONT\r\nJean\r\nMessage crypté (ZeltoCrypt)"));
    // One typed attachment gives two ';'-separated entries in the stored row.
    EXPECT_EQ(rows[0].value("Attachements").toString().split(QLatin1Char(';')).size(), 2);
}

TEST_F(Queue, RecentRecipients)
{
    frmMail &w = start(QStringLiteral("NEW"));
    // Eleven messages go to dest0 through dest10.
    for (int i = 0; i < 11; ++i)
        keep(w, QStringLiteral("dest%1@cabinet.fr").arg(i));
    auto stored = [] {
        QStringList keys;
        // The recent list keeps keys 0 to 9 in the ini file: newest first, so dest10 down to
        // dest1, and dest0 drops out.
        for (int i = 0; i <= 9; ++i)
            keys << ReadSenderIni(QStringLiteral("Last Addresses"), QString::number(i));
        return keys;
    };
    QStringList expected;
    for (int i = 10; i >= 1; --i)
        expected << QStringLiteral("dest%1@cabinet.fr").arg(i);
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(w.txtTo->count(), 10);

    // Sending again to a listed recipient changes neither the list nor the file.
    const QByteArray before = readAll(program + QStringLiteral("/ZeltoMail.ini"));
    // A recipient already listed is not moved up, so the ini file stays byte for byte the same.
    keep(w, QStringLiteral("dest5@cabinet.fr"));
    EXPECT_EQ(readAll(program + QStringLiteral("/ZeltoMail.ini")), before);

    // A long recipient comes back cut to 99 characters at the next start.
    const QString longAddress = QString(110, QLatin1Char('m')) + QStringLiteral("@cabinet.fr");
    keep(w, longAddress);
    // Unloading and running deferred deletes destroys the window; clearing ActivationDone makes
    // the next start read the recent list again.
    frmMail::Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ActivationDone = false;
    frmMail &again = start(QStringLiteral("NEW"));
    // The 121-character address (110 letters plus "@cabinet.fr") comes back as its first 99
    // characters.
    EXPECT_EQ(again.txtTo->itemText(0), longAddress.left(99));
    EXPECT_EQ(RecentAddresses[0], longAddress.left(99));
}

} // namespace
