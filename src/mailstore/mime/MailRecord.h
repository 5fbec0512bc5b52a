#pragma once
// One received message as the mail reader parsed it, ready to be stored.
#include <QByteArray>
#include <QList>
#include <QString>

// One attachment: its file name and its MIME part as received (header lines, the empty
// line and the still encoded body, CR LF between lines).  It is decoded only when stored,
// through vbMime::DecodeAttachment.
struct MailAttachment {
    QString Name;
    QByteArray Lines;
    QString ContentId; // between its angle brackets; empty when the part has none
};

struct MailRecord {
    QString Header;      // the header block, folded lines joined, lines separated by CR LF
    QString From;        // the sender's address
    QString To;          // the To field, encoded words decoded
    QString Date;        // "yyyy/mm/dd hh:mm:ss", or the date decoder's fallback text
    QString Subject;     // encoded words decoded, double quotes and "#" turned into "_"
    QString Message;     // the text body
    QString HTMLMessage; // the HTML body
    qint32 Size = 0;     // length of the raw message in characters
    QList<MailAttachment> Attachments;
    QString Box;         // "@" once parsed: received, not yet sorted
    qint16 Priority = 0; // 1 or 5 when X-Priority says so, 3 otherwise
    QByteArray Digest;   // SHA-256 of the whole message (line ends as CR LF), in hex

    int AttachmentCount() const { return int(Attachments.size()); }
};
