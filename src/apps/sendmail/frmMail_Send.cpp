// The composing window: queueing a message, sending it, the send-all and the filing of
// sent messages.
#include "apps/sendmail/ApiCryptSend.h"
#include "apps/sendmail/frmChoixCrypt.h"
#include "apps/sendmail/frmHPRIM.h"
#include "apps/sendmail/frmMail.h"
#include "apps/sendmail/WholeLine.h"
#include "apps/sendmail/SendMailGlobals.h"
#include "common/misc/Globals.h"
#include "common/misc/OperationFichier.h"
#include "common/misc/Wait.h"
#include "common/procedures/ProgramProcedures.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/frmSplash.h"
#include "crypt/ApiCrypt.h"
#include "crypt/EnCryptX.h"
#include "crypt/frmPassword.h"
#include "mailstore/accounts/Accounts.h"
#include "mailstore/db/MailDatabase.h"
#include "mailstore/smtp/MimeWriter.h"
#include "mailstore/smtp/vbSendMail.h"
#include "mailstore/sockets/InetCheck.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"
#include "platform/text/ShownLine.h"
#include "platform/textcontrol/TextControl.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopedValueRollback>
#include <QSet>
#include <QToolButton>

using namespace zelto::dialogs;

namespace {

const QString ErrorTitle = QStringLiteral("Erreur...");
const QString NoConnection = QStringLiteral("La connection Internet n'a pas abouti....");
const QString NoConnectionTitle = QStringLiteral("Pas de connection active");
const QString EmptyOutbox = QStringLiteral("Votre boite d'envoi est vide");

// An outbox that cannot be read is not an empty one.
void showOutboxUnread(const zelto::VbError &e)
{
    msgBox(e.number() == zelto::vberr::JetFileInUse ? MailDatabase::HeldRefusal
                                                    : QStringLiteral("La boite d'envoi n'a pas pu être lue : ") + e.description(),
           vbExclamation, ErrorTitle);
}

void showSendError(const zelto::VbError &e)
{
    msgBox(QStringLiteral("Une erreur est survenue lors de l'envoi du message : \r\n") + e.description(),
           vbExclamation, ErrorTitle);
}

// The HTML stored with the message and sent as HTML: the text as typed, blank for blank.
QString bodyHtml(zelto::TextControl *box)
{
    return zelto::RtfPage(zelto::fromAnsi(box->SaveToMemory(zelto::TextControl::Format::Rtf)));
}

int rowPriority(const QVariant &value)
{
    const int p = value.toInt();
    return p == 1 || p == 5 ? p : 3;
}

// "1 234,5": the elapsed seconds as the French system writes "#,##0.0".
QString secondsText(double seconds)
{
    const qint64 tenths = qint64(seconds * 10 + 0.5);
    QString whole = QString::number(tenths / 10);
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char(' '));
    return whole + QLatin1Char(',') + QString::number(tenths % 10);
}

// The Message-ID and date a message goes with, kept in its row's Header: sent again, to all
// or to those a send did not reach, it is the same message.
QString sentHeader(const QString &messageId, const QDateTime &date)
{
    return QStringLiteral("Message-ID: ") + messageId + QStringLiteral("\r\nDate: ")
           + QString::fromLatin1(MimeWriter::Rfc2822Date(date));
}

QString headerMessageId(const QString &header)
{
    return MailDatabase::HeaderField(header, QLatin1StringView("Message-ID")).trimmed();
}

QDateTime headerDate(const QString &header)
{
    return QDateTime::fromString(MailDatabase::HeaderField(header, QLatin1StringView("Date")).trimmed(),
                                 Qt::RFC2822Date);
}

} // namespace

QString frmMail::elapsedText() const
{
    return secondsText(double(sendClock_.elapsed()) / 1000.0);
}

std::optional<Accounts::Account> frmMail::sendingAccount(const QString &name) const
{
    try {
        if (auto a = Accounts::ByName(Conn, name))
            return a;
        const QList<Accounts::Account> all = Accounts::ByNameOrder(Conn);
        if (!all.isEmpty())
            return all.first();
    } catch (const zelto::VbError &) {
    }
    return std::nullopt;
}

int frmMail::outboxCount()
{
    return Conn.scalar(QStringLiteral("SELECT COUNT(*) FROM OutBox")).toInt();
}

void frmMail::writeOutboxCount()
{
    if (PravenaPresent)
        WriteOutBoxCount(QString::number(outboxCount()));
}

// --- Queueing ----------------------------------------------------------------------------

void frmMail::Command1_Click(int index)
{
    try {
        queueMessage(index);
    } catch (const zelto::VbError &e) {
        Forms::SetArrow();
        showSendError(e);
    }
}

bool frmMail::queueMessage(int index)
{
    // What is queued is the whole body: a large quote is still being built into the view.
    rtfMail->FinishLoading();
    HprimRecipientName.clear();
    const QString to = txtTo->wholeText();

    // Which encryption.
    if (index == 1) {
        if (ApiCrypt::CheckApicryptInstall(ApicryptFolder, ApicryptUserId, true)) {
            if (!to.toUpper().contains(QLatin1String("APICRYPT."))) {
                frmChoixCrypt::Show(this);
            } else {
                ZeltoCryptChosen = false;
                ApicryptChosen = true;
            }
        } else {
            ZeltoCryptChosen = true;
            ApicryptChosen = false;
        }
    } else {
        if (to.contains(QLatin1String("APICRYPT."), Qt::CaseInsensitive)
            && msgBox(QStringLiteral("Attention, vous allez envoyer un message non crypté vers une adresse Apicrypt. "
                                     "\r\nVotre message ne sera probablement pas transmis.\r\nVoulez-vous poursuivre ?"),
                      vbExclamation | vbYesNo, QStringLiteral("Erreur de cryptage"), this)
                   != vbYes)
            return false;
        ZeltoCryptChosen = false;
        ApicryptChosen = false;
    }

    if (MessageAlreadySent
        && msgBox(QStringLiteral("Ce message a été déjà envoyé, êtes vous sûr de vouloir le poster à nouveau ?"),
                  vbQuestion | vbYesNo, {}, this)
               != vbYes)
        return false;

    if (to.isEmpty() || !to.contains(QLatin1Char('@'))) {
        msgBox(to.isEmpty() ? QStringLiteral("Veuillez saisir l'adresse du destinataire")
                            : QStringLiteral("Veuillez saisir correctement l'adresse du destinataire"),
               vbExclamation, {}, this);
        txtTo->setFocus();
        return false;
    }
    HprimRecipientName = to.left(to.indexOf(QLatin1Char('@')));

    if (txtSubject->wholeText().isEmpty()) {
        if (msgBox(QStringLiteral("Etes-vous sûr de vouloir envoyer un message sans sujet ?"), vbExclamation | vbYesNo,
                   {}, this)
            != vbYes) {
            txtSubject->setFocus();
            return false;
        }
        txtSubject->setText(QStringLiteral(" "));
    }
    if (BodyText().isEmpty()) {
        if (msgBox(QStringLiteral("Etes-vous sûr de vouloir envoyer un message vide ?"), vbExclamation | vbYesNo, {},
                   this)
            != vbYes) {
            rtfMail->setFocus();
            return false;
        }
        rtfMail->setText(QStringLiteral(" "));
    }

    // Every listed attachment must be there: a message must not leave without one of
    // the files the user attached.
    for (const QString &item : txtAttach->text().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString path = item.trimmed();
        if (!path.isEmpty() && !QFileInfo(path).isFile()) {
            msgBox(QStringLiteral("La pièce jointe suivante est introuvable :\r\n") + path, vbExclamation, {}, this);
            txtAttach->setFocus();
            return false;
        }
    }

    // What the encryption and the saving change, to give it back should either fail.
    const QString typedSubject = txtSubject->wholeText();
    const QString typedAttachments = txtAttach->text();
    const QString typedCc = txtBcc->wholeText();
    const QString typedHeader = HprimHeader;
    const QByteArray typedBody = rtfMail->SaveToMemory(zelto::TextControl::Format::Native);
    const QString tmp = zelto::paths::programDir() + QStringLiteral("/Tmp/");
    QStringList plainWorkFiles;
    QString workFolder; // the stamp folder of the working copies, once made
    auto appendAttachment = [this](const QString &path) {
        txtAttach->setText(txtAttach->text().isEmpty() ? path : txtAttach->text() + QLatin1Char(';') + path);
    };

    auto restore = [&] {
        txtSubject->setWholeText(typedSubject);
        txtAttach->setText(typedAttachments);
        txtBcc->setWholeText(typedCc);
        HprimHeader = typedHeader;
        rtfMail->LoadFromMemory(typedBody, zelto::TextControl::Format::Native);
        for (const QString &f : plainWorkFiles)
            QFile::remove(f);
        if (!workFolder.isEmpty())
            OperationFichier::DeleteFiles(workFolder, true);
    };
    auto saveBody = [&](const QString &path) {
        if (!zelto::paths::makePrivateFolder(tmp.chopped(1)) || !rtfMail->Save(path, zelto::TextControl::Format::Rtf))
            throw zelto::VbError(zelto::vberr::PathFileAccess, QStringLiteral("Ecriture impossible : ") + path,
                                 QStringLiteral("frmMail"));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        plainWorkFiles << path;
        appendAttachment(path);
    };

    if (ZeltoCryptChosen) {
        for (;;) {
            PassCodeAddress = to;
            frmPassword::Show();
            if (PassCode.compare(EnCryptX::BuiltInKey(), Qt::CaseInsensitive) == 0) {
                const int answer = msgBox(
                    QStringLiteral("Voulez-vous vraiment envoyer un message crypté sans clef ?\r\n Ceci diminue la "
                                   "sécurité du cryptage en permettant à tout utilisateur de ZeltoMail de décoder votre "
                                   "message.\r\n\r\nPour poursuivre, cliquez Oui, pour ressaisir un mot de passe, cliquer "
                                   "Non, pour ne pas crypter ce message, cliquer Annuler."),
                    vbQuestion | vbYesNoCancel, QStringLiteral("Cryptage ZeltoCrypt"), this);
                // "Annuler" is the user's choice to send it unencrypted; no answer sends nothing.
                if (answer == NoAnswer)
                    return false;
                if (answer == vbNo)
                    continue;
                if (answer != vbYes)
                    ZeltoCryptChosen = false;
            } else if (PassCode.isEmpty()) {
                const int answer = msgBox(QStringLiteral("Etes-vous sûr de ne pas vouloir crypter votre message ?"),
                                          vbQuestion | vbYesNo, QStringLiteral("Cryptage ZeltoCrypt"), this);
                if (answer == vbNo)
                    continue;
                if (answer != vbYes)
                    return false;
                ZeltoCryptChosen = false;
            }
            break;
        }
    }

    // Whatever fails from here leaves the message as the user wrote it, and nothing queued.
    QString message;
    try {
        if (ZeltoCryptChosen) {
            sendmail::frmHPRIM::Show(this);
            txtSubject->setWholeText(txtSubject->wholeText() + QStringLiteral(" [ZeltoCrypt]"));
            saveBody(tmp + QStringLiteral("ZeltoCrypt.rtf"));
            rtfMail->setText(HprimHeader + QStringLiteral("Message crypté (ZeltoCrypt)"));
        }

        if (ApicryptChosen) {
            sendmail::frmHPRIM::Show(this);
            txtSubject->setWholeText(txtSubject->wholeText() + QStringLiteral(" [ApiCrypt]"));
            if (mnuRTFCopie->isChecked())
                saveBody(tmp + QStringLiteral("ApiCrypt.rtf"));
            message = ApiCrypt::EncryptApicryptText(HprimHeader + BodyText(), ApicryptFolder, ApicryptUserId, to);
            if (message.trimmed().isEmpty()) {
                restore();
                const QString cause = ApiCrypt::FailureCause();
                msgBox(QStringLiteral("La fonction APICRYPT ne semble pas fonctionner correctement. Veuillez vérifiez "
                                      "son installation")
                           + (cause.isEmpty() ? QString() : QStringLiteral("\r\n\r\n") + cause),
                       vbOKOnly, {}, this);
                return false;
            }
            rtfMail->setText(message);
            HprimHeader.clear();
        } else {
            message = BodyText();
        }

        // Working copies of the attachments.
        const QString attachments = txtAttach->text();
        if (!attachments.isEmpty()) {
            const QString copies =
                ApicryptChosen ? ApiCrypt::EncryptApicryptAttachments(attachments, ApicryptFolder, ApicryptUserId, to)
                               : ApiCrypt::PrepareAttachmentCopies(attachments, ZeltoCryptChosen, PassCode, lstStatus);
            txtAttach->setText(copies);
            if (!copies.isEmpty())
                workFolder = QFileInfo(copies.section(QLatin1Char(';'), 0, 0)).absolutePath();
        }

        // A window or box above closed by the program's end gave no answer: nothing is stored.
        if (endingUnasked_) {
            restore();
            return false;
        }
        txtBcc->setWholeText(txtBcc->wholeText() + QLatin1Char(' '));
        const QString html = bodyHtml(rtfMail);
        const int priority = PriorityCode == 1 || PriorityCode == 5 ? PriorityCode : 3;
        try {
            Conn.exec(QStringLiteral("INSERT INTO OutBox ([To], [From], CCLong, CCILong, Subject, Message, HTMLMessage, "
                                     "Attachements, [Date], Priority, Compte) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      {to, to, txtBcc->wholeText(), txtCc->text(), txtSubject->wholeText(), message, html, txtAttach->text(),
                       QDateTime::currentDateTime(), priority, cbCompte->currentText()});
        } catch (const zelto::VbError &e) {
            throw zelto::VbError(e.number(),
                                 QStringLiteral("Le message n'a pas pu être enregistré dans la boite d'envoi ; il "
                                                "reste dans la fenêtre tel que vous l'avez écrit.\r\n")
                                     + e.description(),
                                 e.source());
        }
    } catch (const zelto::VbError &) {
        restore();
        throw;
    }
    CurrentOutboxId = Conn.lastInsertId();
    PendingRowOpen = false;
    // The row is stored: sending it again needs a fresh message.
    setSendButtons(false);
    // The plain body documents served only to make the (encrypted) copies.
    for (const QString &f : plainWorkFiles)
        QFile::remove(f);
    AddRecentAddress(to);

    if (mnuSendOut->isChecked()) {
        keepInOutbox();
    } else if (InetCheck::CheckConnection(-1)) {
        addStatus(QStringLiteral("Recherche de la Connection..."));
        Forms::SetHourglass();
        send_mail();
        Wait::PumpEvents(50);
    } else {
        ExitStatus = 1;
        msgBox(NoConnection, vbExclamation, NoConnectionTitle, this);
        keepInOutbox();
    }
    return true;
}

QString frmMail::messageHeader(qint64 id)
{
    QString header;
    try {
        const zelto::db::Rows rows = Conn.query(QStringLiteral("SELECT Header FROM OutBox WHERE id = ?"), {id});
        if (rows.isEmpty())
            return {};
        header = rows.first().value(0).toString();
        const QString messageId = headerMessageId(header);
        const QDateTime date = headerDate(header);
        if (!messageId.isEmpty() && date.isValid())
            return header;
        // Written before the send: a send cut off, or a program killed while it sends, leaves
        // the identity the message may already have reached someone with.
        header = sentHeader(messageId.isEmpty() ? vbSendMail::NewMessageID() : messageId,
                            date.isValid() ? date : QDateTime::currentDateTime());
        Conn.exec(QStringLiteral("UPDATE OutBox SET Header = ? WHERE id = ?"), {header, id});
    } catch (const zelto::VbError &) {
        // A row that cannot be given its identity is still sent, as a message of its own.
    }
    return header;
}

void frmMail::keepInOutbox()
{
    writeOutboxCount();
    msgBox(QStringLiteral("Votre message a été déposé dans votre boite d'envoi"), vbInformation, {}, this);
    cmdReset_Click();
    if (CloseAfterSend)
        CloseIn2Seconds();
}

// --- Sending -------------------------------------------------------------------------------

void frmMail::ShowComponentSettings()
{
    if (!poSendMail)
        return;
    txtServer->setText(poSendMail->SMTPHost);
    txtFrom->setText(poSendMail->From);
    txtFromName->setText(poSendMail->FromDisplayName);
}

void frmMail::configureComponent(const Accounts::Account &account, const QString &body, const QString &attachments,
                                 bool html)
{
    poSendMail->SMTPHost = account.smtpserver;
    poSendMail->From = account.Email;
    poSendMail->FromDisplayName = account.lastname;
    poSendMail->Message = body;
    poSendMail->Attachment = attachments.trimmed();
    poSendMail->AsHTML = html;
    poSendMail->Priority = PriorityCode;
}

void frmMail::sendOnce(const QString &to, const QString &toName, const QString &cc, const QString &bcc,
                       const QString &subject, const QString &envelope, const QString &header)
{
    const int copies = qMax(1, txtQty->text().toInt());
    for (int copy = 1; copy <= copies; ++copy) {
        // A row that went to some of its recipients goes to the others as the message they
        // got: its headers as they were, to the recipients it still owes.
        poSendMail->EnvelopeRecipients = envelope;
        poSendMail->MessageID = headerMessageId(header);
        poSendMail->MessageDate = headerDate(header);
        poSendMail->Recipient = to;
        poSendMail->RecipientDisplayName = toName.isEmpty() ? to : toName;
        poSendMail->CcRecipient = cc.trimmed();
        poSendMail->BccRecipient = bcc.trimmed();
        poSendMail->Subject = subject;
        lblTime->setText(QStringLiteral("Envoi du message ") + QString::number(copy));
        poSendMail->Send();
    }
}

void frmMail::send_mail()
{
    Forms::SetArrow();
    addStatus(QStringLiteral("Connection à Internet effectuée"));
    if (SendingAll) {
        SendAllMails();
        return;
    }
    const Accounts::Account account = sendingAccount(cbCompte->currentText()).value_or(Accounts::Account{});
    LastSendFailed = false;
    lstStatus->clear();
    lblTime->clear();
    Forms::SetHourglass();
    sendClock_.start();

    const bool encrypted = ZeltoCryptChosen || ApicryptChosen;
    const QString body = !encrypted && SendAsHtml ? bodyHtml(rtfMail) : BodyText();
    configureComponent(account, body, txtAttach->text(), encrypted ? false : SendAsHtml);
    // The row may be filed and the window reset while it is sent: read the fields first.
    const QString to = txtTo->wholeText(), toName = txtToName->text(), cc = txtBcc->wholeText(), bcc = txtCc->text(),
                  subject = txtSubject->wholeText();
    sendOnce(to, toName, cc, bcc, subject, QString(), messageHeader(CurrentOutboxId));
    if (!LastSendFailed)
        lblTime->setText(txtQty->text() + QStringLiteral(" Messages envoyés en ") + elapsedText()
                         + QStringLiteral(" secondes."));
    Forms::SetArrow();
    if (CloseAfterSend)
        CloseIn2Seconds();
}

void frmMail::Command2_Click()
{
    // One send-all at a time: another started from a wait of this one (a box, a pump) would
    // send the same rows again.
    if (sendAllRunning_)
        return;
    const QScopedValueRollback running(sendAllRunning_, true);
    int count = 0;
    std::optional<zelto::VbError> unread;
    try {
        count = outboxCount();
    } catch (const zelto::VbError &e) {
        unread = e;
    }
    if (unread) {
        ExitStatus = 1;
        showOutboxUnread(*unread);
    } else if (count > 0) {
        addStatus(QStringLiteral("Recherche de la Connection..."));
        if (InetCheck::CheckConnection(-1)) {
            SendingAll = true;
            Forms::SetHourglass();
            send_mail();
        } else {
            ExitStatus = 1;
            msgBox(NoConnection, vbExclamation, NoConnectionTitle, this);
        }
    } else {
        msgBox(EmptyOutbox, vbExclamation, {}, this);
    }
    SendingAll = false;
    Forms::SetArrow();
    // A message being written stays as it is; otherwise a fresh one starts.
    if (!PendingRowOpen)
        cmdReset_Click();
    if (CloseAfterSend)
        CloseIn2Seconds();
}

void frmMail::SendAllMails()
{
    Picture2->move(0, Forms::toPixels(495));
    Forms::SetArrow();
    lstStatus->clear();
    const qint64 shownRow = CurrentOutboxId;
    const bool zelto = ZeltoCryptChosen, apicrypt = ApicryptChosen;
    const int priority = PriorityCode;

    QList<qint64> ids;
    std::optional<zelto::VbError> unread;
    try {
        for (const QSqlRecord &r : Conn.query(QStringLiteral("SELECT id FROM OutBox ORDER BY id")))
            ids << r.value(0).toLongLong();
    } catch (const zelto::VbError &e) {
        unread = e;
    }
    if (ids.isEmpty()) {
        if (unread) {
            ExitStatus = 1;
            showOutboxUnread(*unread);
        } else
            msgBox(EmptyOutbox, vbExclamation, {}, this);
        SendingAll = false;
        Picture2->move(0, Forms::toPixels(49500));
        return;
    }

    for (qint64 id : ids) {
        // Ended meanwhile (SIGTERM): the rows not yet sent stay in the outbox.
        if (endingUnasked_) {
            ExitStatus = 1;
            break;
        }
        zelto::db::Rows rows;
        try {
            rows = Conn.query(QStringLiteral("SELECT * FROM OutBox WHERE id = ?"), {id});
        } catch (const zelto::VbError &) {
        }
        if (rows.isEmpty())
            continue;
        const QSqlRecord &row = rows.first();
        auto text = [&row](const char *column) { return row.value(QLatin1String(column)).toString(); };
        LastSendFailed = false;
        const QString subject = text("Subject");
        ZeltoCryptChosen = subject.contains(QLatin1String("ZeltoCrypt]"), Qt::CaseInsensitive);
        ApicryptChosen = subject.contains(QLatin1String("ApiCrypt]"), Qt::CaseInsensitive);
        lblTime->clear();
        Forms::SetHourglass();
        const Accounts::Account account = sendingAccount(text("Compte")).value_or(Accounts::Account{});
        const bool encrypted = ZeltoCryptChosen || ApicryptChosen;
        const QString body = !encrypted && SendAsHtml ? text("HTMLMessage") : text("Message");
        PriorityCode = rowPriority(row.value(QStringLiteral("Priority")));
        configureComponent(account, body, text("Attachements"), encrypted ? false : SendAsHtml);
        CurrentOutboxId = id;
        sendClock_.start();
        // A failure says which of the rows it was: the box may come for any of them.
        QStringList recipients;
        for (const char *column : {"To", "CCLong", "CCILong"})
            if (const QString r = text(column).trimmed(); !r.isEmpty())
                recipients << r;
        const QString to = recipients.join(QStringLiteral("; "));
        sendAllRow_ = QStringLiteral("\r\n\r\nMessage de la boite d'envoi : « %1 »")
                          .arg(subject.trimmed().isEmpty() ? QStringLiteral("(sans sujet)") : zelto::shownLine(subject))
                      + (to.isEmpty() ? QStringLiteral(", sans destinataire.") : QStringLiteral(", pour ") + zelto::shownLine(to)
                                                                                  + u'.');
        sendOnce(text("To"), QString(), text("CCLong"), text("CCILong"), subject, text("Envelope"), messageHeader(id));
        sendAllRow_.clear();
        if (!LastSendFailed)
            lblTime->setText(txtQty->text() + QStringLiteral(" Messages envoyés en ") + elapsedText()
                             + QStringLiteral(" secondes."));
    }
    CurrentOutboxId = shownRow;
    ZeltoCryptChosen = zelto;
    ApicryptChosen = apicrypt;
    PriorityCode = priority;

    addStatus(QStringLiteral("Archivage des messages envoyés"));
    try {
        QList<qint64> sent;
        for (const QSqlRecord &r : Conn.query(QStringLiteral("SELECT id FROM OutBox WHERE Sent <> 0 ORDER BY id")))
            sent << r.value(0).toLongLong();
        fileIntoSent(sent);
        if (outboxCount() == 0)
            OperationFichier::DeleteFiles(zelto::paths::programDir() + QStringLiteral("/PJ/*"), true);
        writeOutboxCount();
    } catch (const zelto::VbError &e) {
        ExitStatus = 1;
        showSendError(e);
    }
    Forms::SetArrow();
    SendingAll = false;
    Picture2->move(0, Forms::toPixels(49500));
    if (CloseAfterSend)
        CloseIn2Seconds();
}

QString frmMail::sentCopyStatement()
{
    // Columns 1 to 11 of OutBox go to the same positions of Sent; the recipients a copy went
    // to and the headers it went with, where both tables have them, by name.
    const QStringList outbox = Conn.columns(QStringLiteral("OutBox"));
    const QStringList sent = Conn.columns(QStringLiteral("Sent"));
    if (outbox.size() < 12 || sent.size() < 12)
        throw zelto::VbError(zelto::vberr::JetGeneric, QStringLiteral("OutBox et Sent n'ont pas les mêmes colonnes"),
                             QStringLiteral("SauveSendMail"));
    QStringList from, to;
    for (int i = 1; i <= 11; ++i) {
        from << zelto::db::quoteIdentifier(outbox.at(i));
        to << zelto::db::quoteIdentifier(sent.at(i));
    }
    for (const QString &column : {QStringLiteral("Envelope"), QStringLiteral("Header")}) {
        if (outbox.indexOf(column) > 11 && sent.indexOf(column) > 11) {
            from << zelto::db::quoteIdentifier(column);
            to << zelto::db::quoteIdentifier(column);
        }
    }
    return QStringLiteral("INSERT INTO Sent (") + to.join(QStringLiteral(", ")) + QStringLiteral(") SELECT ")
           + from.join(QStringLiteral(", ")) + QStringLiteral(" FROM OutBox WHERE id = ?");
}

void frmMail::fileIntoSent(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    const QString copy = sentCopyStatement();
    for (qint64 id : ids) {
        // A row leaves the outbox only together with its copy in Sent.
        zelto::db::Transaction t(Conn);
        if (Conn.exec(copy, {id}) == 1)
            Conn.exec(QStringLiteral("DELETE FROM OutBox WHERE id = ?"), {id});
        t.commit();
    }
}

QString frmMail::keepOnlyUnserved(const QStringList &accepted)
{
    // The recipients this send was for (those an earlier send still owed the message, else
    // every recipient its headers name) split as the component split them: the served go to
    // a copy in Sent, the others stay owed in the outbox row, so that no later send reaches
    // anyone twice. The headers stay as they were sent, so that a later send is the same
    // message.
    QStringList served, kept;
    const QSet<QString> took(accepted.cbegin(), accepted.cend());
    const qint64 id = CurrentOutboxId;
    try {
        const zelto::db::Rows rows =
            Conn.query(QStringLiteral("SELECT [To], CCLong, CCILong, Envelope FROM OutBox WHERE id = ?"), {id});
        if (rows.isEmpty())
            return {};
        const QSqlRecord &row = rows.first();
        const QString owed = row.value(3).toString().trimmed();
        const QString recipients = !owed.isEmpty() ? owed
                                                   : QStringList{row.value(0).toString(), row.value(1).toString(),
                                                                 row.value(2).toString()}
                                                         .join(u';');
        for (const QString &item : recipients.split(u';')) {
            const QString address = item.trimmed();
            if (!address.isEmpty())
                (took.contains(address) ? served : kept) << address;
        }
        served.removeDuplicates();
        kept.removeDuplicates();
        if (kept.isEmpty()) {
            fileIntoSent({id});
            return {};
        }
        const QString header = sentHeader(poSendMail->MessageID, poSendMail->MessageDate);
        const QString setSent = QStringLiteral(" SET Envelope = ?, Header = ? WHERE id = ?");
        zelto::db::Transaction t(Conn);
        Conn.exec(sentCopyStatement(), {id});
        Conn.exec(QStringLiteral("UPDATE Sent") + setSent, {served.join(u';'), header, Conn.lastInsertId()});
        Conn.exec(QStringLiteral("UPDATE OutBox") + setSent, {kept.join(u';'), header, id});
        t.commit();
    } catch (const zelto::VbError &e) {
        return QStringLiteral("\r\nLa boite d'envoi n'a pas pu être mise à jour : elle garde le message pour tous ses "
                              "destinataires, et un nouvel envoi le remettrait aussi à ceux qui l'ont reçu.\r\n")
               + e.description();
    }
    return kept.size() == 1
               ? QStringLiteral("\r\nLa boite d'envoi ne garde le message que pour le destinataire qui ne l'a pas "
                                "reçu ; ceux qui l'ont reçu ne le recevront pas une seconde fois.")
               : QStringLiteral("\r\nLa boite d'envoi ne garde le message que pour les %1 destinataires qui ne l'ont "
                                "pas reçu ; ceux qui l'ont reçu ne le recevront pas une seconde fois.")
                     .arg(kept.size());
}

void frmMail::SauveSendMail()
{
    fileIntoSent({CurrentOutboxId});
    writeOutboxCount();
}

// --- Events of the component -------------------------------------------------------------

void frmMail::poSendMail_Progress(int percent)
{
    lblProgress->setText(QString::number(percent) + QStringLiteral(" % envoyés"));
}

void frmMail::poSendMail_SendFailed(const QString &explanation)
{
    // Some recipients may have the message already: the outbox keeps it for the others only.
    const QString outbox = poSendMail && !poSendMail->AcceptedRecipients.isEmpty()
                               ? keepOnlyUnserved(poSendMail->AcceptedRecipients)
                               : QString();
    LastSendFailed = true;
    ExitStatus = 1;
    msgBox(QStringLiteral("L'envoi de l'e-mail a échoué pour les raisons suivantes: \r\n") + explanation + outbox
               + sendAllRow_,
           vbOKOnly, {}, this);
    lblProgress->clear();
    lblTime->clear();
}

void frmMail::poSendMail_SendSuccesful()
{
    lblProgress->setText(QStringLiteral("Envoi réussi!"));
    try {
        if (SendingAll) {
            // A row of the outbox went, not the message the window may be holding.
            Conn.exec(QStringLiteral("UPDATE OutBox SET Sent = -1 WHERE id = ?"), {CurrentOutboxId});
        } else {
            MessageAlreadySent = true;
            SauveSendMail();
            cmdReset_Click();
        }
    } catch (const zelto::VbError &e) {
        showSendError(e);
    }
}

void frmMail::poSendMail_Status(const QString &status)
{
    addStatus(status);
}
