#pragma once
// Builds the text of an outgoing message: headers, a quoted-printable body (plain text or
// HTML) and base64 attachments in a multipart/mixed message.  Text becomes bytes through
// Windows-1252, as everywhere in the suite; header words that need it are encoded words
// labelled ISO-8859-1, the label the suite's own reader decodes.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace MimeWriter {

struct Address {
    QString address;
    QString name; // may be empty
};

struct Attachment {
    QString fileName; // the name shown to the recipient, without folder
    QByteArray data;
};

struct Message {
    Address from;
    QList<Address> to;
    QList<Address> cc; // Bcc recipients never appear in the text
    QString subject;
    QString body;
    bool isHtml = false;
    int priority = 3; // X-Priority 1, 3 or 5
    QList<Attachment> attachments;
    QDateTime date;   // invalid: now
    QString messageIdHost = QStringLiteral("localhost");
    QString mailer;   // X-Mailer, left out when empty
};

QByteArray Build(const Message &m);

// Pieces, for their own tests.
QByteArray QuotedPrintable(const QByteArray &bytes);     // CR LF are hard line breaks
QByteArray EncodeHeaderWord(const QString &text);        // as is when plain ASCII
QByteArray FormatAddress(const Address &a);              // "Name" <address> or <address>
QByteArray Rfc2822Date(const QDateTime &when);           // "Tue, 04 Mar 2025 09:05:00 +0100"

} // namespace MimeWriter
