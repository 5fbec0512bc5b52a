#pragma once
// Builds the text of an outgoing message: headers, a quoted-printable body (plain text or
// HTML) and base64 attachments in a multipart/mixed message.  Body and header words are
// labelled with the charset their bytes are in: US-ASCII, ISO-8859-1 when the text fits it,
// Windows-1252, else UTF-8.  Attachment names go out in both forms readers know: an encoded
// word in the type's name and RFC 2231 in the disposition's filename.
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
    QByteArray messageId; // "<...@...>"; empty: a new one on messageIdHost
    QString messageIdHost = QStringLiteral("localhost");
    QString mailer;   // X-Mailer, left out when empty
};

QByteArray Build(const Message &m);

// Pieces, for their own tests.
QByteArray QuotedPrintable(const QByteArray &bytes);     // CR LF are hard line breaks
// As is when plain ASCII, else encoded words of at most longestWord characters.
QByteArray EncodeHeaderWord(const QString &text, int longestWord = 75);
// An unstructured field's value (Subject): plain ASCII folded before blanks, else encoded
// words; no line passes 998 characters, and readers unfold it to the same text.
QByteArray UnstructuredText(const QString &text);
QByteArray FileNameParameters(const QString &fileName);  // "; filename=..." or RFC 2231 sections
// "Name" <address> or <address>; the address's domain in ASCII form, its local part in UTF-8
// (which only a message sent with SMTPUTF8 may hold).
QByteArray FormatAddress(const Address &a);
// The address with its domain in ASCII form ("b@xn--bcher-kva.test" for "b@bücher.test"),
// its local part as given; empty when the domain has no ASCII form.
QString AsciiDomain(const QString &address);
// The part before the last "@" is plain ASCII: any server takes it, where other local parts
// need one that offers SMTPUTF8.
bool AsciiLocalPart(const QString &address);
QByteArray Rfc2822Date(const QDateTime &when);           // "Tue, 04 Mar 2025 09:05:00 +0100"
QByteArray NewMessageId(const QString &host);             // "<random hex@host>"

} // namespace MimeWriter
