// Encrypted messages: ZeltoCrypt under the correspondent's pass code and Apicrypt through
// the installation's library, each read back as the mail client reads it.
#include "ComposerFixture.h"
#include "apps/sendmail/frmChoixCrypt.h"
#include "apps/sendmail/frmHPRIM.h"
#include "crypt/EnCryptX.h"
#include "platform/textcontrol/TextControl.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace composer_test;
using namespace zelto::dialogs;
using sendmail::frmHPRIM;

namespace {

// The confirmation shown when a message is placed in the outbox; tests answer it with vbOK.
const QString Kept = QStringLiteral("Votre message a été déposé dans votre boite d'envoi");

class Encrypt : public Composer {
protected:
    void SetUp() override
    {
        Composer::SetUp();
        // The name has a space in it, and the explicit length of 11 keeps the NUL byte and the
        // bytes after it in the file.
        document = zelto::testing::tempDir() + QStringLiteral("/radio thorax.jpg");
        writeAll(document, QByteArray("\xff\xd8jpeg\0data", 11));
    }

    // Fills every field a send reads, including one attachment.
    void fill(frmMail &w, const QString &to)
    {
        w.txtTo->setEditText(to);
        w.txtSubject->setText(QStringLiteral("Compte rendu"));
        w.rtfMail->setText(QStringLiteral("Secret médical\r\nà garder"));
        w.txtAttach->setText(document);
    }

    // The pass-code window answers with a code ("" for an empty field), or is cancelled.
    void passCode(std::optional<QString> code)
    {
        // Runs when frmPassword opens: a null optional cancels, and an empty string submits an
        // empty field.
        dialogs().answerDialog(QStringLiteral("frmPassword"), [code](QDialog *d) {
            auto *w = static_cast<frmPassword *>(d);
            if (!code) {
                w->cmdCancel_Click();
                return int(QDialog::Rejected);
            }
            w->txtPassword->setText(*code);
            w->cmdOK_Click();
            return int(QDialog::Accepted);
        });
    }

    // The header window: "Oui" with a patient, or "Non".
    void header(bool yes)
    {
        dialogs().answerDialog(QStringLiteral("frmHPRIM"), [yes](QDialog *d) {
            auto *w = static_cast<frmHPRIM *>(d);
            if (!yes) {
                w->cmdNon_Click();
                return int(QDialog::Rejected);
            }
            w->Text1(1)->setText(QStringLiteral("DUPONT"));
            w->Text1(2)->setText(QStringLiteral("Jean"));
            w->Text1(6)->setText(QStringLiteral("01"));
            w->Text1(61)->setText(QStringLiteral("02"));
            w->Text1(62)->setText(QStringLiteral("1960"));
            // Field 101 is filled only when the window left it empty, so a preset value is kept.
            if (w->Text1(101)->text().isEmpty())
                w->Text1(101)->setText(QStringLiteral("Dr Expéditeur"));
            w->cmdOui_Click();
            return int(QDialog::Accepted);
        });
    }

    static QByteArray decryptCopy(const QString &path, const QString &key)
    {
        EnCryptX cipher;
        // A failed decryption yields a marker that matches no expected content, so the comparison
        // fails visibly instead of passing on empty data.
        const auto plain = cipher.DecryptString(QString::fromLatin1(readAll(path)), key, true);
        return plain ? zelto::toAnsi(*plain) : QByteArray("<not decrypted>");
    }

    QString document;
};

TEST_F(Encrypt, ZeltoCryptMessageAndAttachments)
{
    frmMail &w = start(QStringLiteral("NEW"));
    fill(w, QStringLiteral("martin@medecin.fr"));
    passCode(QStringLiteral("s3cret"));
    header(true);
    dialogs().answerMessage(vbOK, Kept);
    // Command1[1] is the encrypted send; the answers above are scripted before the click that
    // shows their dialogs.
    w.Command1[1]->click();

    const zelto::db::Rows rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("Subject").toString(), QStringLiteral("Compte rendu [ZeltoCrypt]"));
    // HprimHeader starts with the names typed in the header window, and the stored Message is that
    // header followed by the placeholder text.
    ASSERT_TRUE(HprimHeader.startsWith(QStringLiteral("\r\nDUPONT\r\nJean\r\n")));
    EXPECT_EQ(rows[0].value("Message").toString(), HprimHeader + QStringLiteral("Message crypté (ZeltoCrypt)"));
    // The HTML copy must not carry the plain body.
    EXPECT_FALSE(rows[0].value("HTMLMessage").toString().contains(QStringLiteral("Secret")));

    // The user's files first, then the body document; all hex text under the pass code.
    const QStringList copies = rows[0].value("Attachements").toString().split(QLatin1Char(';'));
    ASSERT_EQ(copies.size(), 2);
    EXPECT_TRUE(copies[0].endsWith(QLatin1String("/radio thorax.jpg")));
    EXPECT_TRUE(copies[1].endsWith(QLatin1String("/ZeltoCrypt.rtf")));
    EXPECT_EQ(decryptCopy(copies[0], QStringLiteral("s3cret")), readAll(document));
    const QByteArray body = decryptCopy(copies[1], QStringLiteral("s3cret"));
    EXPECT_TRUE(body.startsWith("{\\rtf"));
    EXPECT_TRUE(body.contains("Secret m\\'e9dical"));
    // No plain copy of the body stays behind.
    EXPECT_FALSE(QFile::exists(program + QStringLiteral("/Tmp/ZeltoCrypt.rtf")));
}

TEST_F(Encrypt, PassCodeAnswers)
{
    // Case one cancels the pass code; vbNo to the first question asks for the code again, which is
    // cancelled too, and vbYes then sends plain. Cases two and three submit an empty code, and the
    // "sans clef" answer chooses between BuiltInKey and a plain send.
    const struct {
        const char *name;
        std::optional<QString> first, second;
        int question;       // answer to the first question
        bool encrypted;
    } cases[] = {
        {"cancel, again, cancel, yes", std::nullopt, std::nullopt, vbNo, false},
        {"built-in key accepted", QString(), std::nullopt, vbYes, true},
        {"built-in key refused", QString(), std::nullopt, vbCancel, false},
    };
    for (const auto &c : cases) {
        frmMail &w = start(QStringLiteral("NEW"));
        fill(w, QStringLiteral("martin@medecin.fr"));
        passCode(c.first);
        if (!c.first) {
            dialogs().answerMessage(c.question, QStringLiteral("ne pas vouloir crypter"));
            passCode(c.second);
            dialogs().answerMessage(vbYes, QStringLiteral("ne pas vouloir crypter"));
        } else {
            dialogs().answerMessage(c.question, QStringLiteral("sans clef"));
        }
        // Only an encrypted send asks for the header, answered Non here.
        if (c.encrypted)
            header(false);
        dialogs().answerMessage(vbOK, Kept);
        w.Command1[1]->click();

        const zelto::db::Rows rows = outbox();
        ASSERT_EQ(rows.size(), 1) << c.name;
        const QString subject = rows[0].value("Subject").toString();
        const QStringList copies = rows[0].value("Attachements").toString().split(QLatin1Char(';'));
        if (c.encrypted) {
            EXPECT_EQ(subject, QStringLiteral("Compte rendu [ZeltoCrypt]")) << c.name;
            EXPECT_EQ(rows[0].value("Message").toString(), QStringLiteral("Message crypté (ZeltoCrypt)"));
            // An empty code encrypts under EnCryptX::BuiltInKey.
            EXPECT_EQ(decryptCopy(copies[0], EnCryptX::BuiltInKey()), readAll(document)) << c.name;
        } else {
            EXPECT_EQ(subject, QStringLiteral("Compte rendu")) << c.name;
            EXPECT_EQ(rows[0].value("Message").toString(), QStringLiteral("Secret médical\r\nà garder"));
            ASSERT_EQ(copies.size(), 1);
            EXPECT_EQ(readAll(copies[0]), readAll(document)) << c.name;
        }
        frmMail::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // OutBox is emptied so that the next case's one-row check starts from zero.
        Conn.open(data + QStringLiteral("data.mdb"));
        Conn.exec(QStringLiteral("DELETE FROM OutBox"));
        Conn.close();
        ActivationDone = false;
    }
}

// Each question of the send closed by the program's end (a shutdown, the program's own end):
// no answer, so nothing is queued or sent and the message stays as typed. Only "Oui" goes on
// (and "Annuler" where it means sending unencrypted).
TEST_F(Encrypt, AQuestionLeftUnansweredSendsNothing)
{
    // Each case leads to one question, answered NoAnswer as when the program ends with it open;
    // the send must then stop.
    const struct {
        const char *question;
        const char *to;
        int button; // 0 plain, 1 encrypted
        bool alreadySent;
        bool noSubject;
        std::optional<QString> code; // the pass code typed, for an encrypted message
    } cases[] = {
        {"non crypté vers une adresse Apicrypt", "martin@medecin.apicrypt.org", 0, false, false, {}},
        {"déjà envoyé", "martin@medecin.fr", 0, true, false, {}},
        {"sans sujet", "martin@medecin.fr", 0, false, true, {}},
        {"sans clef", "martin@medecin.fr", 1, false, false, QString()},
        {"ne pas vouloir crypter", "martin@medecin.fr", 1, false, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.question);
        frmMail &w = start(QStringLiteral("NEW"));
        fill(w, QString::fromUtf8(c.to));
        if (c.noSubject)
            w.txtSubject->clear();
        // Set per case, so the "déjà envoyé" question appears only where asked for.
        MessageAlreadySent = c.alreadySent;
        if (c.button == 1)
            passCode(c.code);
        dialogs().answerMessage(NoAnswer, QString::fromUtf8(c.question));
        w.Command1[c.button]->click();
        EXPECT_TRUE(outbox().isEmpty());
        EXPECT_EQ(w.txtTo->currentText(), QString::fromUtf8(c.to));
        EXPECT_EQ(w.txtAttach->text(), document);
        // Command1[0] still enabled shows the window was left ready for another try.
        EXPECT_TRUE(w.Command1[0]->isEnabled());
        EXPECT_TRUE(dialogs().allAnswered());
        frmMail::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ActivationDone = MessageAlreadySent = false;
    }
}

TEST_F(Encrypt, ApicryptMessageAndAttachments)
{
    const QString install = addApicrypt();
    frmMail &w = start(QStringLiteral("NEW"));
    // With an installation set up, the image's tooltip refers to the Apicrypt LDAP directory.
    EXPECT_EQ(w.Image1->toolTip(), QStringLiteral("Consulter l'annuaire LDAP Apicrypt"));
    fill(w, QStringLiteral("martin@medecin.apicrypt.org"));
    header(true);
    dialogs().answerMessage(vbOK, Kept);
    w.Command1[1]->click();
    // HprimRecipientName is the part of the address before '@', here "martin".
    EXPECT_EQ(HprimRecipientName, QStringLiteral("martin"));

    const zelto::db::Rows rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("Subject").toString(), QStringLiteral("Compte rendu [ApiCrypt]"));
    const QString message = rows[0].value("Message").toString();
    // The stored message is the library's encrypted text, recognised by its $APICRYPT and BINASCII
    // markers.
    EXPECT_TRUE(message.contains(QLatin1String("$APICRYPT")) && message.contains(QLatin1String("BINASCII")));
    // HprimHeader stays empty; the header is carried inside the encrypted text instead, as the
    // decrypted start shows.
    EXPECT_TRUE(HprimHeader.isEmpty());
    QString folder = install;
    const QString plain = ApiCrypt::DecryptApicryptText(message, folder);
    EXPECT_TRUE(plain.startsWith(QStringLiteral("\r\nDUPONT\r\nJean\r\n")));
    // The plain text ends with a period, ten spaces, the recipient name and then the body.
    EXPECT_TRUE(plain.endsWith(QStringLiteral(".") + QString(10, u' ') + QStringLiteral("martin\r\nSecret médical\r\nà garder")));

    // The user's file and the RTF copy of the body, each an ".apz" of the installation.
    const QStringList apz = rows[0].value("Attachements").toString().split(QLatin1Char(';'));
    ASSERT_EQ(apz.size(), 2);
    // The space in the file name becomes an underscore in the .apz name.
    EXPECT_TRUE(apz[0].endsWith(QLatin1String("/radio_thorax.jpg.apz")));
    EXPECT_TRUE(apz[1].endsWith(QLatin1String("/ApiCrypt.rtf.apz")));
    const QString names = ApiCrypt::DecryptApicryptAttachments(zelto::fromAnsi(readAll(apz[0])), folder);
    EXPECT_EQ(ApiCrypt::TakeDecryptedAttachment(folder, names).value_or(QByteArray()), readAll(document));
    const QString rtf = ApiCrypt::DecryptApicryptAttachments(zelto::fromAnsi(readAll(apz[1])), folder);
    EXPECT_TRUE(ApiCrypt::TakeDecryptedAttachment(folder, rtf).value_or(QByteArray()).contains("Secret m\\'e9dical"));
    // The plain RTF working copy is removed after encryption.
    EXPECT_FALSE(QFile::exists(program + QStringLiteral("/Tmp/ApiCrypt.rtf")));
}

TEST_F(Encrypt, ApicryptFailureQueuesNothingAndKeepsTheMessage)
{
    const QString install = addApicrypt();
    frmMail &w = start(QStringLiteral("NEW"));
    // The library is removed after the window starts, so encryption fails only at send time.
    QFile::remove(install + QLatin1Char('/') + QLatin1String(ApiCrypt::LibraryFileName));
    fill(w, QStringLiteral("martin@medecin.apicrypt.org"));
    header(false);
    dialogs().answerMessage(vbOK, QStringLiteral("La fonction APICRYPT ne semble pas fonctionner correctement"));
    w.Command1[1]->click();
    // The user learns why.
    ASSERT_FALSE(dialogs().messageTexts().isEmpty());
    // The last message shown names the cause.
    EXPECT_TRUE(dialogs().messageTexts().last().contains(QStringLiteral("Cause : Bibliothèque Apicrypt introuvable")))
        << dialogs().messageTexts().last().toStdString();
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_EQ(w.txtSubject->text(), QStringLiteral("Compte rendu"));
    EXPECT_EQ(w.rtfMail->Text(), QStringLiteral("Secret médical\r\nà garder"));
    EXPECT_EQ(w.txtAttach->text(), document);
    EXPECT_TRUE(w.Command1[0]->isEnabled());
}

// The library writes no ".apz" for a name it cannot extend (252 characters): nothing is
// queued, the message stays as typed and the user is told which file failed.
TEST_F(Encrypt, ApicryptAttachmentThatIsNotEncryptedQueuesNothing)
{
    const QString install = addApicrypt();
    // 248 "c" plus ".pdf" gives the 252-character name that the library will not extend.
    const QString longName = zelto::testing::tempDir() + QLatin1Char('/') + QString(248, u'c') + QStringLiteral(".pdf");
    writeAll(longName, "pdf");
    frmMail &w = start(QStringLiteral("NEW"));
    fill(w, QStringLiteral("martin@medecin.apicrypt.org"));
    w.txtAttach->setText(document + QLatin1Char(';') + longName);
    header(true);
    dialogs().answerMessage(vbOK, QStringLiteral("La pièce jointe suivante n'a pas pu être cryptée par Apicrypt :\r\n")
                                      + longName);
    w.Command1[1]->click();

    EXPECT_TRUE(dialogs().allAnswered());
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_EQ(w.txtSubject->text(), QStringLiteral("Compte rendu"));
    EXPECT_EQ(w.rtfMail->Text(), QStringLiteral("Secret médical\r\nà garder"));
    EXPECT_EQ(w.txtAttach->text(), document + QLatin1Char(';') + longName);
    // Command1[1] stays enabled, so the user can send again once the attachment is changed.
    EXPECT_TRUE(w.Command1[1]->isEnabled());
    // No working copy, plain or encrypted, is left in the installation.
    EXPECT_TRUE(QDir(install + QStringLiteral("/PJ")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(QFile::exists(program + QStringLiteral("/Tmp/ApiCrypt.rtf")));
}

TEST_F(Encrypt, ChoiceWindowForOtherAddresses)
{
    addApicrypt();
    frmMail &w = start(QStringLiteral("NEW"));
    fill(w, QStringLiteral("labo@analyses.fr"));
    // For an address outside Apicrypt, frmChoixCrypt is shown; choice 0 sends plain and leaves
    // both crypt flags false.
    dialogs().answerDialog(QStringLiteral("frmChoixCrypt"), [](QDialog *d) {
        static_cast<frmChoixCrypt *>(d)->Command1_Click(0);
        return int(QDialog::Accepted);
    });
    dialogs().answerMessage(vbOK, Kept);
    w.Command1[1]->click();
    const zelto::db::Rows rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("Subject").toString(), QStringLiteral("Compte rendu"));
    EXPECT_FALSE(ZeltoCryptChosen || ApicryptChosen);
}

} // namespace
