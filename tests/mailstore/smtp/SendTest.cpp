// Sends through a real SMTP server on loopback (aiosmtpd) and reads the message back.
#include "mailstore/smtp/vbSendMail.h"
#include "support/EnglishWords.h"
#include "support/PythonEmail.h"
#include "support/ScriptedPeer.h"
#include "support/ScriptedDialogs.h"
#include "support/SmtpServer.h"
#include "support/TestServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Records every signal vbSendMail emits. The tests read these lists right after Send() returns, so
// they expect each signal to come before then.
struct Events {
    explicit Events(vbSendMail &m)
    {
        QObject::connect(&m, &vbSendMail::Progress, [this](int p) { progress << p; });
        QObject::connect(&m, &vbSendMail::Status, [this](const QString &s) { status << s; });
        QObject::connect(&m, &vbSendMail::SendFailed, [this](const QString &e) { failures << e; });
        QObject::connect(&m, &vbSendMail::SendSuccesful, [this] { ++successes; });
    }
    QList<int> progress;
    QStringList status, failures;
    int successes = 0;
};

// Undoes quoted-printable for the checks below. "=" followed by CRLF is a soft break and is
// dropped; "=" followed by two characters becomes the byte they give in hex. An "=" too near the
// end is copied as it is.
QByteArray decodeQuotedPrintable(const QByteArray &in)
{
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '=' && i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n') {
            i += 2;
        } else if (in[i] == '=' && i + 2 < in.size()) {
            out += char(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

class SmtpServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.start())
            ZELTO_SERVER_MISSING("aiosmtpd could not be started");
        host = server.host;
        maildir = server.maildir;
    }
    // Waits up to ten seconds for a message file to appear in the maildir's new folder, pausing at
    // most 50 ms between looks. It returns empty unless exactly one file is there.
    QByteArray receivedMessage()
    {
        QDir dir(maildir + QStringLiteral("/new"));
        QDeadlineTimer deadline(10000);
        while (dir.entryList(QDir::Files).isEmpty() && !deadline.hasExpired()) server.process.waitForFinished(50);
        const QStringList files = dir.entryList(QDir::Files);
        if (files.size() != 1) return {};
        QFile f(dir.filePath(files.first()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    zelto::testing::SmtpServer server;
    QString host;
    QString maildir;
    // Every test in this fixture sends to port 25 on the started server's host.
    const int port = 25;
};

TEST_F(SmtpServer, SendsMessageWithAttachment)
{
    const QString attachment = zelto::testing::tempDir() + QStringLiteral("/r\u00e9sultat.pdf");
    QByteArray content;
    // The content covers every byte value 0 to 255 in turn, so the base64 round trip checks binary
    // data, not just text.
    for (int i = 0; i < 3000; ++i) content += char(i % 256);
    {
        QFile f(attachment);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    vbSendMail mail;
    Events events(mail);
    mail.SMTPHost = host;
    mail.SMTPPort = port;
    mail.From = QStringLiteral("dr.martin@cabinet.test");
    mail.FromDisplayName = QStringLiteral("Dr Martin");
    mail.Recipient = QStringLiteral("labo@analyses.test");
    mail.RecipientDisplayName = QStringLiteral("Laboratoire");
    mail.CcRecipient = QStringLiteral("secretariat@cabinet.test");
    mail.BccRecipient = QStringLiteral("archive@cabinet.test");
    mail.Subject = QStringLiteral("R\u00e9sultats");
    // The lone "." line must reach the stored body unchanged, and à is one that the encoded body
    // must carry.
    mail.Message = QStringLiteral("Bonjour,\r\nci-joint le compte rendu \u00e0 lire.\r\n.\r\nFin");
    mail.Attachment = attachment;
    mail.Priority = 1;
    mail.Send();

    EXPECT_TRUE(events.failures.isEmpty()) << events.failures.join(u'\n').toStdString();
    EXPECT_EQ(events.successes, 1);
    ASSERT_FALSE(events.progress.isEmpty());
    EXPECT_EQ(events.progress.last(), 100);
    EXPECT_FALSE(events.status.isEmpty());

    const QByteArray text = receivedMessage();
    ASSERT_FALSE(text.isEmpty());
    // The server writes with its own line ends; compare on LF.
    QByteArray msg = text;
    // From here on the head and the parts are compared with LF line ends.
    msg.replace("\r\n", "\n");
    const qsizetype headEnd = msg.indexOf("\n\n");
    const QByteArray head = msg.left(headEnd + 1);
    EXPECT_TRUE(head.contains("From: \"Dr Martin\" <dr.martin@cabinet.test>\n"));
    EXPECT_TRUE(head.contains("To: \"Laboratoire\" <labo@analyses.test>\n"));
    EXPECT_TRUE(head.contains("Cc: <secretariat@cabinet.test>\n"));
    EXPECT_FALSE(head.contains("Bcc"));
    // The Bcc address must not appear as a header, but the server's X-RcptTo line, which lists the
    // envelope recipients, still names it.
    EXPECT_TRUE(head.contains("archive@cabinet.test")); // in the envelope (X-RcptTo) only
    EXPECT_TRUE(head.contains("Subject: =?ISO-8859-1?Q?R=E9sultats?=\n"));
    EXPECT_TRUE(head.contains("X-Priority: 1\n"));

    const qsizetype b = head.indexOf("boundary=\"");
    ASSERT_GT(b, 0);
    // b + 10 skips the ten characters of boundary=" so the value runs up to the next quote; a part
    // delimiter is that value prefixed with "--".
    const QByteArray boundary = "--" + head.mid(b + 10, head.indexOf('"', b + 10) - b - 10);
    const QList<QByteArray> parts = msg.mid(headEnd + 2).split('\n');
    QList<QByteArray> sections;
    QByteArray current;
    for (const QByteArray &line : parts) {
        // The closing delimiter "--X--" also starts with the boundary, so it closes the attachment
        // section. Anything after it is never added, which leaves exactly preamble, body and
        // attachment.
        if (line.startsWith(boundary)) {
            sections << current;
            current.clear();
        } else {
            current += line + "\n";
        }
    }
    ASSERT_EQ(sections.size(), 3); // preamble, body, attachment
    const QByteArray bodyPart = sections[1], attachPart = sections[2];
    // The body part's LF line ends go back to CRLF before decoding. The expected bytes hold à as
    // the single byte \xe0 and end with the CRLF the writer adds.
    EXPECT_EQ(decodeQuotedPrintable(bodyPart.mid(bodyPart.indexOf("\n\n") + 2).replace("\n", "\r\n")),
              QByteArray("Bonjour,\r\nci-joint le compte rendu \xe0 lire.\r\n.\r\nFin\r\n"));
    // The attachment name is given twice: as an encoded word in name, and percent-encoded UTF-8 in
    // filename*.
    EXPECT_TRUE(attachPart.contains("name=\"=?ISO-8859-1?Q?r=E9sultat=2Epdf?=\""));
    EXPECT_TRUE(attachPart.contains("filename*=utf-8''r%C3%A9sultat.pdf"));
    QByteArray b64 = attachPart.mid(attachPart.indexOf("\n\n") + 2);
    b64.replace("\n", "");
    EXPECT_EQ(QByteArray::fromBase64(b64), content);
}

// Every character arrives: Python's email package reads subject, sender name, body and
// attachment name back from what the server stored.
TEST_F(SmtpServer, EveryCharacterArrives)
{
    // The text mixes characters inside ISO-8859-1, characters only in Windows-1252, characters
    // beyond both, and one outside the Basic Multilingual Plane.
    const QString text = QStringLiteral("Taux \u2264 5 \u00b5g/l, \u03a9, 25 \u20ac, \u0153d\u00e8me, \u0141ukasz, \U0001F389");
    struct Case {
        const char *what;
        QString subject, name, body, file;
    } cases[] = {
        {"beyond Windows-1252", text, text, text + QStringLiteral("\r\nligne 2"),
         QString(text).replace(u'/', u'-') + QStringLiteral(".pdf")},
        {"Windows-1252 only", QStringLiteral("25 \u20ac \u0153d\u00e8me"), QStringLiteral("\u0152uvre \u00e9"),
         QStringLiteral("25 \u20ac \u2014 \u00e9"), QStringLiteral("\u20ac.txt")},
        // A long name is cut into sections, never inside a character.
        {"long name", QStringLiteral("plain"), QStringLiteral("Dr L\u00e9a"), QStringLiteral("ok"),
         QString(30, QChar(0x0141)) + QString(12, QChar(0x00e9)) + QStringLiteral(" \U0001F389.pdf")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir dir(maildir + QStringLiteral("/new"));
        // Emptying the new folder first leaves only this case's message for Python to read.
        for (const QString &f : dir.entryList(QDir::Files)) dir.remove(f);
        const QString attachment = zelto::testing::tempDir() + u'/' + c.file;
        {
            QFile f(attachment);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("data");
        }
        vbSendMail mail;
        Events events(mail);
        mail.SMTPHost = host;
        mail.SMTPPort = port;
        mail.From = QStringLiteral("dr@cabinet.test");
        mail.FromDisplayName = c.name;
        mail.Recipient = QStringLiteral("labo@analyses.test");
        mail.Subject = c.subject;
        mail.Message = c.body;
        mail.Attachment = attachment;
        mail.Send();
        ASSERT_TRUE(events.failures.isEmpty()) << events.failures.join(u'\n').toStdString();
        QFile::remove(attachment);

        // Called only to wait for the message to arrive; the file is then taken by name from the
        // listing.
        receivedMessage();
        const QString stored = dir.filePath(dir.entryList(QDir::Files).value(0));
        QProcess python;
        // Python's email package, with the default policy, decodes the headers and the body. It
        // prints the subject, sender name, plain body, attachment filename and body charset as one
        // JSON object.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QStringLiteral(R"PY(
import email, json, sys
from email import policy
with open(sys.argv[1], 'rb') as f:
    m = email.message_from_binary_file(f, policy=policy.default)
body = m.get_body(('plain',))
att = next(m.iter_attachments())
json.dump({'subject': str(m['subject']), 'name': m['from'].addresses[0].display_name,
           'body': body.get_content(), 'file': att.get_filename(),
           'charset': body.get_content_charset()}, sys.stdout)
)PY"), stored});
        ASSERT_TRUE(python.waitForFinished(30000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        const QByteArray json = python.readAllStandardOutput();
        const QJsonObject got = QJsonDocument::fromJson(json).object();
        EXPECT_EQ(got.value("subject").toString().toStdString(), c.subject.toStdString());
        EXPECT_EQ(got.value("name").toString().toStdString(), c.name.toStdString());
        QString body = got.value("body").toString();
        // Line ends are compared as LF on both sides, since the stored body may carry either.
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_EQ(body.toStdString(), QString(c.body).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toStdString());
        EXPECT_EQ(got.value("file").toString().toStdString(), c.file.toStdString());
    }
}

// No header line passes what servers take (aiosmtpd answers "500 Line too long" past 1001
// bytes), and libcurl's bound on a transfer's replies (300 KB, some 38,000 answers of
// aiosmtpd) never stops a send: a reply to a 5 MB subject and replies to all of 10,000 and
// 100,000 recipients arrive, and Python reads them back whole.
TEST_F(SmtpServer, LongSubjectsAndLongRecipientListsArriveWhole)
{
    // Python's header reader takes time in the square of a subject's count of words: this
    // one's words are long (up to 900 characters), so that it reads 5 MB in seconds.
    QString huge = QStringLiteral("RE:");
    for (int i = 0; huge.size() < 5 * 1024 * 1024; ++i)
        huge += u' ' + QStringLiteral("m%1").arg(i).leftJustified(1 + (i * 37) % 897, u'o');
    const auto addresses = [](int count) {
        QStringList list;
        // Spreading the addresses over 97 domains gives each one a distinct address and varies the
        // domains.
        for (int i = 0; i < count; ++i) list << QStringLiteral("dr.%1@cabinet-%2.test").arg(i).arg(i % 97);
        return list;
    };
    const struct Case {
        const char *what;
        QString subject;
        QStringList cc;
    } cases[] = {
        {"5 MB subject", huge, {}},
        {"reply to 10,000", QStringLiteral("RE: Résultats du 12/03"), addresses(10000)},
        {"reply to 100,000", QStringLiteral("RE: Résultats du 12/03"), addresses(100000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir dir(maildir + QStringLiteral("/new"));
        for (const QString &f : dir.entryList(QDir::Files)) dir.remove(f);
        vbSendMail mail;
        Events events(mail);
        mail.SMTPHost = host;
        mail.SMTPPort = port;
        mail.From = QStringLiteral("dr@cabinet.test");
        mail.Recipient = QStringLiteral("labo@analyses.test");
        mail.CcRecipient = c.cc.join(u';');
        mail.Subject = c.subject;
        mail.Message = QStringLiteral("Bien reçu, merci.");
        mail.Send();
        ASSERT_TRUE(events.failures.isEmpty()) << events.failures.join(u'\n').toStdString();
        ASSERT_EQ(events.successes, 1);
        EXPECT_EQ(events.progress.last(), 100);

        // Each transaction the server took is one stored message: all the same message, and
        // between them every recipient once.
        QStringList stored;
        // The send may take several transactions, and each stored file is one of them.
        for (const QString &f : dir.entryList(QDir::Files)) stored << dir.filePath(f);
        ASSERT_FALSE(stored.isEmpty());
        // The address lists through the address reader that stays linear in their length.
        const QJsonArray judged = zelto::testing::readByPython(QStringLiteral(
            "{'subject': str(m['subject']), 'id': raw['Message-ID'].strip(),"
            " 'to': [a for _, a in email.utils.getaddresses([raw['To']])],"
            " 'cc': [a for _, a in email.utils.getaddresses([raw['Cc']])] if 'Cc' in raw else [],"
            " 'rcpt': [a.strip() for a in raw['X-RcptTo'].split(',')]}"), stored);
        // readByPython is expected to give one result per stored file.
        ASSERT_EQ(judged.size(), stored.size());
        const auto list = [](const QJsonValue &v) {
            QStringList out;
            for (const QJsonValue &a : v.toArray()) out << a.toString();
            return out;
        };
        QStringList received;
        for (const QJsonValue &v : judged) {
            const QJsonObject message = v.toObject();
            EXPECT_TRUE(message.value("subject").toString() == c.subject) << "subject not read back whole";
            // Every stored copy carries the first copy's Message-ID, which shows they are one
            // message sent in parts.
            EXPECT_EQ(message.value("id"), judged.first().toObject().value("id"));
            EXPECT_EQ(list(message.value("to")), QStringList{mail.Recipient});
            EXPECT_TRUE(list(message.value("cc")) == c.cc) << "copy list not read back whole";
            received += list(message.value("rcpt"));
        }
        received.sort();
        QStringList expected = QStringList{mail.Recipient} + c.cc;
        expected.sort();
        // Once sorted, the envelope recipients of all copies must equal To plus Cc exactly, so no
        // recipient is missed or served twice.
        EXPECT_TRUE(received == expected) << "each recipient once";
    }
}

// A recipient the server refuses stops no other: each transaction goes on past its refusals
// (one whose recipients were all refused ends, and the next begins), every other recipient
// gets the message once, the refused are named with the server's reply, and the caller
// reads who was served. Permanent (5xx) and temporary (4xx) refusals are told apart.
TEST_F(SmtpServer, ARefusedRecipientStopsNoOtherAndIsNamed)
{
    const auto addresses = [](int count) {
        QStringList list;
        for (int i = 0; i < count; ++i) list << QStringLiteral("dr.%1@cabinet-%2.test").arg(i).arg(i % 7);
        return list;
    };
    const QString unknown = QStringLiteral("550 5.1.1 Utilisateur inconnu");
    const QString later = QStringLiteral("451 4.7.1 Reessayez plus tard");
    const struct Case {
        const char *what;
        QStringList cc;
        QHash<QString, QString> refusals;
        QString told; // the refusals' part of the failure
    } cases[] = {
        // A reply to all: the first transaction holds 500 recipients, the refusal is in the second.
        {"one of 3,001 refused in the second transaction", addresses(3000),
         {{QStringLiteral("dr.1700@cabinet-6.test"), unknown}},
         QStringLiteral("Le serveur SMTP a refusé le destinataire dr.1700@cabinet-6.test.\r\nRéponse du serveur : ") +
             unknown},
        {"refused for good and for the moment", addresses(4),
         {{QStringLiteral("dr.1@cabinet-1.test"), unknown}, {QStringLiteral("dr.2@cabinet-2.test"), unknown},
          {QStringLiteral("dr.3@cabinet-3.test"), later}},
         QStringLiteral("Le serveur SMTP a refusé 2 destinataires :\r\ndr.1@cabinet-1.test : %1\r\n"
                        "dr.2@cabinet-2.test : %1\r\nLe serveur SMTP a refusé pour le moment le destinataire "
                        "dr.3@cabinet-3.test (il demande de réessayer plus tard).\r\nRéponse du serveur : %2")
             .arg(unknown, later)},
        // The whole first transaction refused: the second still goes; the list names ten.
        {"a whole transaction refused", addresses(700), {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir dir(maildir + QStringLiteral("/new"));
        for (const QString &f : dir.entryList(QDir::Files)) dir.remove(f);
        QHash<QString, QString> refusals = c.refusals;
        QString told = c.told;
        // For the whole-transaction case, the first 500 recipients (To and the first 499 Cc) are
        // refused. Of the 701 recipients, 201 are served, and the expected text names ten and
        // counts 500 - 10 = 490 others.
        if (refusals.isEmpty()) {
            QStringList lines{QStringLiteral("Le serveur SMTP a refusé 500 destinataires :")};
            for (int i = 0; i < 500; ++i) {
                const QString address = i == 0 ? QStringLiteral("labo@analyses.test") : c.cc[i - 1];
                refusals.insert(address, unknown);
                if (i < 10) lines << address + QStringLiteral(" : ") + unknown;
            }
            told = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n… et 490 autres.");
        }
        // The test server answers each listed address with its given reply and accepts the others.
        server.refuse(refusals);
        vbSendMail mail;
        Events events(mail);
        mail.SMTPHost = host;
        mail.SMTPPort = port;
        mail.From = QStringLiteral("dr@cabinet.test");
        mail.Recipient = QStringLiteral("labo@analyses.test");
        mail.CcRecipient = c.cc.join(u';');
        mail.Subject = QStringLiteral("RE: Résultats");
        mail.Message = QStringLiteral("Bien reçu.");
        QStringList accepted; // as the caller reads it during the failure event
        // AcceptedRecipients is read at the moment the failure is signalled, which is when a
        // caller would read it.
        QObject::connect(&mail, &vbSendMail::SendFailed, [&] { accepted = mail.AcceptedRecipients; });
        mail.Send();

        const QStringList all = QStringList{mail.Recipient} + c.cc;
        QStringList served;
        for (const QString &a : all)
            if (!refusals.contains(a)) served << a;
        EXPECT_EQ(events.successes, 0);
        ASSERT_EQ(events.failures.size(), 1);
        // The expected text is the refusals, then a count of those served out of all. For example,
        // "refused for good and for the moment" gives 2 of 5: the To address and dr.0.
        EXPECT_EQ(events.failures[0].toStdString(),
                  (told + QStringLiteral("\r\nLe message a été remis au serveur pour %1 des %2 destinataires ; il n'a "
                                         "pas été envoyé aux autres.")
                              .arg(served.size())
                              .arg(all.size()))
                      .toStdString());
        // zelto::testing::englishWords is expected to find nothing in the failure text.
        EXPECT_EQ(zelto::testing::englishWords(events.failures[0]), QStringList());
        EXPECT_TRUE(accepted == served) << accepted.size() << " served of " << served.size();

        // Who received what: every recipient served, once, and no refused one.
        QStringList stored;
        for (const QString &f : dir.entryList(QDir::Files)) stored << dir.filePath(f);
        QStringList received;
        for (const QJsonValue &v : zelto::testing::readByPython(
                 QStringLiteral("[a.strip() for a in raw['X-RcptTo'].split(',')]"), stored))
            for (const QJsonValue &a : v.toArray()) received << a.toString();
        received.sort();
        served.sort();
        EXPECT_TRUE(received == served) << received.size() << " received of " << served.size();
    }
    // Clears the refusals set for this test.
    server.refuse({});
}

TEST_F(SmtpServer, FailuresAreReportedNotRaised)
{
    struct Case {
        const char *name;
        QString host;
        int port;
        QString from, to, attachment;
    };
    const zelto::testing::ClosedPort closed;
    // The failure cases are: no listener on the port, no host, a recipient list of only separators
    // and blanks, an address carrying CRLF and a second RCPT command, and an attachment that does
    // not exist.
    const Case cases[] = {
        {"NoServer", QStringLiteral("127.0.0.1"), closed.port(), QStringLiteral("a@b.test"), QStringLiteral("c@d.test"), {}},
        {"NoHost", QString(), port, QStringLiteral("a@b.test"), QStringLiteral("c@d.test"), {}},
        {"NoRecipient", host, port, QStringLiteral("a@b.test"), QStringLiteral(" ; "), {}},
        {"CommandInAddress", host, port, QStringLiteral("a@b.test"),
         QStringLiteral("c@d.test>\r\nRCPT TO:<x@y.test"), {}},
        {"MissingAttachment", host, port, QStringLiteral("a@b.test"), QStringLiteral("c@d.test"),
         QStringLiteral("/nonexistent/file.pdf")},
    };
    for (const Case &c : cases) {
        vbSendMail mail;
        Events events(mail);
        mail.SMTPHost = c.host;
        mail.SMTPPort = c.port;
        mail.From = c.from;
        mail.Recipient = c.to;
        mail.Attachment = c.attachment;
        mail.Send();
        // Each case must give one failure signal and no success; none may throw.
        EXPECT_EQ(events.failures.size(), 1) << c.name;
        EXPECT_EQ(events.successes, 0) << c.name;
    }
    // No case may have put a message in the store.
    EXPECT_TRUE(QDir(maildir + QStringLiteral("/new")).entryList(QDir::Files).isEmpty());
}

// An address whose domain has accents goes out in the domain's ASCII form, in the envelope
// and in the headers, to any server. One whose name before the "@" goes beyond ASCII goes
// only to a server that offers SMTPUTF8; any other is told before the message goes to
// anyone, the address named.
TEST(SmtpAddresses, AccentedDomainsGoInAsciiFormAndOtherNamesOnlyWithSmtpUtf8)
{
    zelto::testing::SmtpServer ascii, utf8;
    // Only the second server offers SMTPUTF8, so the same addresses can be sent with and without
    // it.
    utf8.smtputf8 = true;
    if (!ascii.start() || !utf8.start())
        ZELTO_SERVER_MISSING("aiosmtpd could not be started");
    const QString bucher = QStringLiteral("xn--bcher-kva.test");
    const struct Case {
        const char *what;
        zelto::testing::SmtpServer *server;
        QString from, to, cc;
        // When refused is set, the send must fail before any message goes out. Otherwise the
        // asciiFrom, asciiTo and asciiCc fields give the addresses as they must read in the
        // headers.
        QString refused; // the address the failure names; empty: sent
        QString asciiFrom;
        QStringList asciiTo, asciiCc;
    } cases[] = {
        {"accented domains", &ascii, QStringLiteral("dr@cabinet-médical.test"), QStringLiteral("labo@bücher.test"),
         QStringLiteral("b@Bücher.test; c@analyses.test"), {}, QStringLiteral("dr@xn--cabinet-mdical-jkb.test"),
         {QStringLiteral("labo@") + bucher}, {QStringLiteral("b@") + bucher, QStringLiteral("c@analyses.test")}},
        {"a name beyond ASCII, no SMTPUTF8", &ascii, QStringLiteral("dr@cabinet.test"),
         QStringLiteral("łukasz@bücher.test"), QStringLiteral("c@analyses.test"), QStringLiteral("łukasz@bücher.test")},
        {"a sender beyond ASCII, no SMTPUTF8", &ascii, QStringLiteral("hélène@cabinet.test"),
         QStringLiteral("c@analyses.test"), {}, QStringLiteral("hélène@cabinet.test")},
        {"a name beyond ASCII, SMTPUTF8", &utf8, QStringLiteral("dr@cabinet.test"), QStringLiteral("łukasz@bücher.test"),
         QStringLiteral("c@analyses.test"), {}, QStringLiteral("dr@cabinet.test"),
         {QStringLiteral("łukasz@") + bucher}, {QStringLiteral("c@analyses.test")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir dir(c.server->maildir + QStringLiteral("/new"));
        for (const QString &f : dir.entryList(QDir::Files))
            dir.remove(f);
        vbSendMail mail;
        Events events(mail);
        mail.SMTPHost = c.server->host;
        mail.From = c.from;
        mail.Recipient = c.to;
        mail.CcRecipient = c.cc;
        mail.Subject = QStringLiteral("Résultats ≥ 5 µg/l");
        mail.Message = QStringLiteral("Œdème, Łukasz, 🎉");
        mail.Send();
        if (!c.refused.isEmpty()) {
            ASSERT_EQ(events.failures.size(), 1);
            EXPECT_TRUE(events.failures[0].contains(c.refused)) << events.failures[0].toStdString();
            EXPECT_TRUE(events.failures[0].contains(QStringLiteral("n'a été envoyé à personne")))
                << events.failures[0].toStdString();
            // A failure found before sending leaves no recipient served and nothing at the server.
            EXPECT_TRUE(mail.AcceptedRecipients.isEmpty());
            EXPECT_EQ(c.server->messages().size(), 0);
            continue;
        }
        ASSERT_TRUE(events.failures.isEmpty()) << events.failures.join(u'\n').toStdString();
        const QList<QByteArray> got = c.server->messages(1);
        ASSERT_EQ(got.size(), 1);
        // No byte beyond ASCII in the headers where the server did not take UTF-8.
        const QByteArray head = got[0].left(got[0].indexOf("\n\n"));
        // Only the server without SMTPUTF8 requires every header byte to be below 0x80; the other
        // may carry UTF-8 local parts.
        if (c.server == &ascii)
            EXPECT_TRUE(std::all_of(head.cbegin(), head.cend(), [](char b) { return uchar(b) < 0x80; }))
                << head.toStdString();
        // The message is written to a file so that readByPython can open it as UTF-8 text.
        const QString file = zelto::testing::tempDir() + QStringLiteral("/adresses.eml");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(got[0]);
        out.close();
        // Read as text: Python's reader of bytes takes UTF-8 in a header (RFC 6532) for bytes
        // it cannot read. It flags each local part beyond ASCII, as valid under SMTPUTF8 only.
        const QJsonArray read = zelto::testing::readByPython(
            QStringLiteral("(lambda u: [u['From'].addresses[0].addr_spec, [a.addr_spec for a in u['To'].addresses],"
                           " [a.addr_spec for a in u['Cc'].addresses],"
                           " [x.strip() for x in str(u['X-RcptTo']).split(',')],"
                           " [type(d).__name__ for h in ('From', 'To', 'Cc') for d in u[h].defects]])"
                           "(email.message_from_string(open(path, 'rb').read().decode('utf-8'), policy=policy.default))"),
            {file});
        ASSERT_EQ(read.size(), 1);
        const QJsonArray m = read[0].toArray();
        const auto list = [](const QJsonValue &v) {
            QStringList out;
            for (const QJsonValue &a : v.toArray())
                out << a.toString();
            return out;
        };
        EXPECT_EQ(m[0].toString(), c.asciiFrom);
        EXPECT_EQ(list(m[1]), c.asciiTo);
        EXPECT_EQ(list(m[2]), c.asciiCc);
        QStringList envelope = list(m[3]), expected = c.asciiTo + c.asciiCc;
        envelope.sort();
        expected.sort();
        EXPECT_EQ(envelope, expected);
        // Only the SMTPUTF8 case keeps a local part beyond ASCII, and Python flags exactly that
        // one defect.
        EXPECT_EQ(list(m[4]), c.server == &utf8 ? QStringList{QStringLiteral("NonASCIILocalPartDefect")} : QStringList{});
        // The caller reads who was served as it gave them.
        QStringList accepted = mail.AcceptedRecipients, given = (c.to + u';' + c.cc).split(u';');
        for (QString &a : given)
            a = a.trimmed();
        accepted.sort();
        given.sort();
        EXPECT_EQ(accepted, given);
    }
}

// A server that answers each recipient at length (up to the 512 bytes a reply line may
// hold) still gets the message for every one: the replies to one transaction stay within
// what libcurl keeps.
TEST(SmtpTransactions, LongAnswersToManyRecipients)
{
    // The reply line is 10 + 500 = 510 characters, or 512 bytes with CRLF. 2000 such replies come
    // to about 1 MB, well past the 300 KB bound on one transfer's replies.
    const QByteArray answer = "250 2.1.5 " + QByteArray(500, 'o');
    zelto::testing::ScriptedPeer peer(QStringLiteral("127.0.0.1"), 0, "220 peer.test ESMTP", {{"RCPT", answer}});
    ASSERT_NE(peer.port(), 0);
    QStringList recipients;
    for (int i = 0; i < 2000; ++i) recipients << QStringLiteral("dr.%1@cabinet.test").arg(i);
    vbSendMail mail;
    Events events(mail);
    mail.SMTPHost = QStringLiteral("127.0.0.1");
    mail.SMTPPort = peer.port();
    mail.From = QStringLiteral("a@b.test");
    mail.Recipient = recipients.join(u';');
    mail.Subject = QStringLiteral("Résultats");
    mail.Message = QStringLiteral("Bonjour");
    mail.Send();
    EXPECT_TRUE(events.failures.isEmpty()) << events.failures.join(u'\n').toStdString();
    EXPECT_EQ(events.successes, 1);
    EXPECT_EQ(events.progress.last(), 100);
}

// The most the kernel holds of what a connection sends (its send buffer at its largest).
qint64 largestSendBuffer()
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
    const QList<QByteArray> sizes = f.open(QIODevice::ReadOnly) ? f.readAll().simplified().split(' ') : QList<QByteArray>();
    // tcp_wmem holds the minimum, default and maximum send buffer sizes; the third is taken. If
    // the file cannot be read, 64 MB is assumed.
    return sizes.size() == 3 ? sizes[2].toLongLong() : 64 * 1024 * 1024;
}

// A server that takes longer to file the message than a stalled message is given is waited
// for: its reply comes; one that stops taking the message is left, and the user told.
TEST(SmtpTransactions, AServerFilingIsWaitedForAndOneThatStopsTakingIsLeft)
{
    // A message larger than the kernel holds on its way: the sender sees the stop.
    const QString attachment = zelto::testing::tempDir() + QStringLiteral("/imagerie.dcm");
    {
        QFile f(attachment);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One megabyte more than the kernel can buffer means that a peer which stops reading makes
        // the sender itself wait.
        ASSERT_TRUE(f.resize(largestSendBuffer() + 1024 * 1024));
    }
    const struct Case {
        const char *name;
        bool stops;
        QString attachment;
        QString failure; // empty: sent
    } cases[] = {
        {"files the message at length", false, {}, {}},
        {"stops taking the message", true, attachment,
         QStringLiteral("Le serveur SMTP 127.0.0.1 a cessé de recevoir le message : l'envoi est abandonné.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zelto::testing::ScriptedPeer peer(QStringLiteral("127.0.0.1"), 0, "220 peer.test ESMTP", {});
        ASSERT_NE(peer.port(), 0);
        // Past the stall bound and the five seconds libcurl's own pace is measured over.
        peer.delayReply(".", 8000);
        if (c.stops)
            peer.stopTakingData();
        vbSendMail mail;
        Events events(mail);
        mail.SMTPHost = QStringLiteral("127.0.0.1");
        mail.SMTPPort = peer.port();
        mail.StallTimeout = 1;
        mail.From = QStringLiteral("a@b.test");
        mail.Recipient = QStringLiteral("c@d.test");
        mail.Subject = QStringLiteral("Résultats");
        mail.Message = QStringLiteral("Bonjour");
        mail.Attachment = c.attachment;
        mail.Send();
        // An empty expected failure means no failure signal at all. Joining the list compares both
        // the count and the text.
        EXPECT_EQ(events.failures.join(u'\n').toStdString(), c.failure.toStdString());
        EXPECT_EQ(events.successes, c.failure.isEmpty() ? 1 : 0);
    }
    QFile::remove(attachment);
}

// A connection cut, or a server silent, once the whole message and its end have gone: the
// message may have been delivered, and the user reads so before sending it again. A cut before
// the message's end, and a refusal of the message, do not say it.
TEST(SmtpFailures, AMessageWhoseEndWentMayHaveBeenDeliveredAndTheUserIsTold)
{
    const QString mayHave = QStringLiteral(
        "Le message avait été transmis en entier au serveur quand la connexion a été coupée, avant sa réponse : il a "
        "peut-être déjà été remis à ses destinataires. Avant de l'envoyer à nouveau, assurez-vous auprès d'eux "
        "qu'ils ne l'ont pas reçu.");
    const struct Case {
        const char *name;
        QByteArray hangUpAfter;
        // reset makes the peer drop the connection abruptly instead of closing it normally.
        bool reset;
        QHash<QByteArray, QByteArray> replies;
        // With a 120000 ms delay and ReplyTimeout set to 5, the sender gives up waiting for the
        // reply to the message's end.
        int silentMs; // the reply to the message's end comes this late
        bool told;
    } cases[] = {
        {"closed after the end", ".", false, {}, 0, true},
        {"reset after the end", ".", true, {}, 0, true},
        {"silent after the end", {}, false, {}, 120000, true},
        {"closed after DATA", "DATA", false, {}, 0, false},
        {"reset after DATA", "DATA", true, {}, 0, false},
        {"message refused", {}, false, {{".", "554 5.7.1 Rejete"}}, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zelto::testing::ScriptedPeer peer(QStringLiteral("127.0.0.1"), 0, "220 peer.test ESMTP", c.replies,
                                          c.hangUpAfter, c.reset);
        ASSERT_NE(peer.port(), 0);
        if (c.silentMs > 0)
            peer.delayReply(".", c.silentMs);
        vbSendMail mail;
        Events events(mail);
        mail.SMTPHost = QStringLiteral("127.0.0.1");
        mail.SMTPPort = peer.port();
        if (c.silentMs > 0)
            mail.ReplyTimeout = 5;
        mail.From = QStringLiteral("a@b.test");
        mail.Recipient = QStringLiteral("c@d.test;e@f.test");
        mail.Subject = QStringLiteral("Résultat ≥ 5 µg/l");
        mail.Message = QStringLiteral("œdème, Łukasz, 🎉");
        mail.Send();
        ASSERT_EQ(events.failures.size(), 1);
        const QString &text = events.failures.first();
        EXPECT_EQ(text.contains(mayHave), c.told) << text.toStdString();
        EXPECT_EQ(zelto::testing::englishWords(text), QStringList()) << text.toStdString();
        // Even when the message may have arrived, no recipient is reported as served.
        EXPECT_TRUE(mail.AcceptedRecipients.isEmpty()) << "no recipient counts as served";
    }
}

// Every failure reads in French: what went wrong, then the server's own answer when it gave one.
TEST(SmtpFailures, AreToldInFrenchWithTheServersReply)
{
    const QByteArray ready = "220 peer.test ESMTP";
    struct Case {
        const char *name;
        QByteArray greeting;
        QHash<QByteArray, QByteArray> replies;
        QByteArray hangUpAfter;
        QString told, reply;
    } cases[] = {
        {"greeting refused", "554 5.3.2 No service here", {}, {}, "Le serveur SMTP a refusé la connexion.",
         "554 5.3.2 No service here"},
        {"EHLO and HELO refused", ready, {{"EHLO", "500 5.5.1 Weird"}, {"HELO", "502 5.5.2 Go away"}}, {},
         "Le serveur SMTP a refusé la présentation de ce poste.", "502 5.5.2 Go away"},
        {"sender refused", ready, {{"MAIL", "553 5.1.8 Sender address rejected"}}, {},
         "Le serveur SMTP a refusé l'adresse de l'expéditeur.", "553 5.1.8 Sender address rejected"},
        {"recipient refused", ready, {{"RCPT", "550 5.1.1 <c@d.test>: Recipient address rejected"}}, {},
         "Le serveur SMTP a refusé le destinataire c@d.test.", "550 5.1.1 <c@d.test>: Recipient address rejected"},
        {"message refused", ready, {{".", "552 5.3.4 Message size exceeds fixed limit"}}, {},
         "Le serveur SMTP a refusé le message.", "552 5.3.4 Message size exceeds fixed limit"},
        {"multi-line refusal", ready, {{"DATA", "451-4.3.0 Temporary failure\r\n451 4.3.0 Try again later"}}, {},
         "Le serveur SMTP a refusé le message.", "451-4.3.0 Temporary failure\r\n451 4.3.0 Try again later"},
        {"hung up", ready, {}, "RCPT", "La connexion au serveur SMTP a été interrompue", {}},
        // Past libcurl's 300 KB of replies in one transfer.
        {"replies too long", ready, {{"RCPT", QByteArray("250-" + QByteArray(400, 'x') + "\r\n").repeated(800) + "250 OK"}},
         {}, "Le serveur SMTP a répondu plus longuement que le module d'envoi ne peut le recevoir", {}},
    };
    for (const Case &c : cases) {
        zelto::testing::ScriptedPeer peer(QStringLiteral("127.0.0.1"), 0, c.greeting, c.replies, c.hangUpAfter);
        ASSERT_NE(peer.port(), 0) << c.name;
        vbSendMail mail;
        Events events(mail);
        mail.SMTPHost = QStringLiteral("127.0.0.1");
        mail.SMTPPort = peer.port();
        mail.From = QStringLiteral("a@b.test");
        mail.Recipient = QStringLiteral("c@d.test");
        mail.Subject = QStringLiteral("Résultat ≥ 5 µg/l");
        mail.Message = QStringLiteral("œdème, Łukasz, 🎉");
        mail.Send();
        ASSERT_EQ(events.failures.size(), 1) << c.name;
        const QString &text = events.failures.first();
        EXPECT_TRUE(text.startsWith(c.told)) << c.name << ": " << text.toStdString();
        if (c.reply.isEmpty())
            EXPECT_FALSE(text.contains(QStringLiteral("Réponse du serveur"))) << c.name << ": " << text.toStdString();
        else
            EXPECT_TRUE(text.endsWith(QStringLiteral("\r\nRéponse du serveur : ") + c.reply))
                << c.name << ": " << text.toStdString();
        EXPECT_EQ(zelto::testing::englishWords(text), QStringList()) << c.name << ": " << text.toStdString();
    }

    // No server at all, and the failures found before any connection.
    const zelto::testing::ClosedPort closed;
    // One object is reused for four sends, each failing for one reason in turn; the failures must
    // arrive in this order with these exact texts.
    vbSendMail mail;
    Events events(mail);
    mail.SMTPHost = QStringLiteral("127.0.0.1");
    mail.SMTPPort = closed.port();
    mail.From = QStringLiteral("a@b.test");
    mail.Recipient = QStringLiteral("c@d.test");
    mail.Send();
    // An empty host fails on its own, whatever the port.
    mail.SMTPPort = 25;
    mail.SMTPHost.clear();
    mail.Send();
    mail.SMTPHost = QStringLiteral("127.0.0.1");
    // The trailing ">" makes the recipient address invalid.
    mail.Recipient = QStringLiteral("c@d.test>");
    mail.Send();
    mail.Recipient = QStringLiteral("c@d.test");
    mail.Attachment = QStringLiteral("/nonexistent/file.pdf");
    mail.Send();
    const QStringList expected = {
        QStringLiteral("Impossible de se connecter au serveur SMTP 127.0.0.1 (port %1).").arg(closed.port()),
        QStringLiteral("Aucun serveur SMTP n'est indiqué pour ce compte."),
        QStringLiteral("Adresse de destinataire incorrecte : c@d.test>"),
        QStringLiteral("Pièce jointe introuvable : /nonexistent/file.pdf"),
    };
    EXPECT_EQ(events.failures, expected);
}

} // namespace
