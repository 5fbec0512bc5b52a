#pragma once
// The SMTP sending component: the caller sets the message's properties and calls Send;
// the component builds the message text (MimeWriter) and hands it to the server through
// libcurl's SMTP, raising its events while it sends, all before Send returns.
//
// Port 465 is SMTP over TLS; on any other port STARTTLS is used when the server offers it.
// Certificates and host names are always verified.
#include <QDateTime>
#include <QObject>
#include <QString>

class vbSendMail : public QObject {
    Q_OBJECT
public:
    explicit vbSendMail(QObject *parent = nullptr);

    QString SMTPHost;
    int SMTPPort = 25;
    QString From;
    QString FromDisplayName;
    QString Recipient;            // one or more addresses separated by Delimiter
    QString RecipientDisplayName; // used when there is one recipient
    QString CcRecipient;
    QString BccRecipient;
    QString Subject;
    QString Message;
    QString Attachment;           // file paths separated by Delimiter
    bool AsHTML = false;
    int Priority = 3;             // 1 high, 3 normal, 5 low
    QString Delimiter = QStringLiteral(";");
    // The addresses the message goes to when they are not all those the headers name (a
    // message sent again to the recipients a first send did not reach, whose headers stay
    // as they were). Empty: Recipient, CcRecipient and BccRecipient.
    QString EnvelopeRecipients;
    // The message's Message-ID ("<...@...>") and date: given, those of the message sent
    // before, which this send is; empty or invalid, new ones. Send leaves there those the
    // message goes with (read them from its events).
    QString MessageID;
    QDateTime MessageDate;
    // Time limits in seconds (tests shorten them): each reply of the server, and a message
    // the server stops taking.
    int ReplyTimeout = 600;
    int StallTimeout = 180;

    // Sends the message; every outcome comes as SendSuccesful or SendFailed.
    void Send();

    // A new Message-ID on this machine's name, as Send makes one.
    static QString NewMessageID();

    // The recipients the server took the message for in the last send, as given (read it
    // from SendFailed: a failure may come after some recipients were served). A recipient
    // the server refuses does not stop the others; the failure names it. Recipients whose
    // transaction was cut after the whole message had gone are not among them, though it may
    // have reached them: the failure says so.
    QStringList AcceptedRecipients;

signals:
    void Progress(int PercentComplete);
    void SendFailed(const QString &Explanation);
    void SendSuccesful();
    void Status(const QString &Status);

private:
    QStringList split(const QString &list) const;
    bool sending_ = false;
};
