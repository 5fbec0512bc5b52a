// Sends through a real SMTP server on loopback (aiosmtpd) and reads the message back.
#include "mailstore/smtp/vbSendMail.h"
#include "support/ScriptedDialogs.h"
#include "support/SmtpServer.h"
#include "support/TestServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

namespace {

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
    const int port = 25;
};

TEST_F(SmtpServer, SendsMessageWithAttachment)
{
    const QString attachment = zelto::testing::tempDir() + QStringLiteral("/r\u00e9sultat.pdf");
    QByteArray content;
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
    msg.replace("\r\n", "\n");
    const qsizetype headEnd = msg.indexOf("\n\n");
    const QByteArray head = msg.left(headEnd + 1);
    EXPECT_TRUE(head.contains("From: \"Dr Martin\" <dr.martin@cabinet.test>\n"));
    EXPECT_TRUE(head.contains("To: \"Laboratoire\" <labo@analyses.test>\n"));
    EXPECT_TRUE(head.contains("Cc: <secretariat@cabinet.test>\n"));
    EXPECT_FALSE(head.contains("Bcc"));
    EXPECT_TRUE(head.contains("archive@cabinet.test")); // in the envelope (X-RcptTo) only
    EXPECT_TRUE(head.contains("Subject: =?ISO-8859-1?Q?R=E9sultats?=\n"));
    EXPECT_TRUE(head.contains("X-Priority: 1\n"));

    const qsizetype b = head.indexOf("boundary=\"");
    ASSERT_GT(b, 0);
    const QByteArray boundary = "--" + head.mid(b + 10, head.indexOf('"', b + 10) - b - 10);
    const QList<QByteArray> parts = msg.mid(headEnd + 2).split('\n');
    QList<QByteArray> sections;
    QByteArray current;
    for (const QByteArray &line : parts) {
        if (line.startsWith(boundary)) {
            sections << current;
            current.clear();
        } else {
            current += line + "\n";
        }
    }
    ASSERT_EQ(sections.size(), 3); // preamble, body, attachment
    const QByteArray bodyPart = sections[1], attachPart = sections[2];
    EXPECT_EQ(decodeQuotedPrintable(bodyPart.mid(bodyPart.indexOf("\n\n") + 2).replace("\n", "\r\n")),
              QByteArray("Bonjour,\r\nci-joint le compte rendu \xe0 lire.\r\n.\r\nFin\r\n"));
    EXPECT_TRUE(attachPart.contains("filename=\"=?ISO-8859-1?Q?r=E9sultat=2Epdf?=\""));
    QByteArray b64 = attachPart.mid(attachPart.indexOf("\n\n") + 2);
    b64.replace("\n", "");
    EXPECT_EQ(QByteArray::fromBase64(b64), content);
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
        EXPECT_EQ(events.failures.size(), 1) << c.name;
        EXPECT_EQ(events.successes, 0) << c.name;
    }
    EXPECT_TRUE(QDir(maildir + QStringLiteral("/new")).entryList(QDir::Files).isEmpty());
}

} // namespace
