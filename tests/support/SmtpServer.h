#pragma once
// aiosmtpd for the tests: listening on port 25 of a loopback address of its own;
// accepted messages land in a Maildir, the envelope's recipients in their field X-RcptTo.
// Recipients named by refuse() get the reply given there.
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"
#include "support/TestServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTcpSocket>

namespace zelto::testing {

class SmtpServer {
    // aiosmtpd with its Mailbox handler, the envelope's recipients (X-RcptTo) folded as they
    // are added: Python folds one long field in time of the square of its length, minutes for
    // the tens of thousands of recipients of one transaction on a loaded machine.
    static constexpr const char *server = R"PY(
import json, os, sys
from aiosmtpd.handlers import Mailbox
from aiosmtpd.main import main

class Store(Mailbox):
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        try:
            with open(os.environ['ZELTO_SMTP_REFUSALS'], encoding='utf-8') as f:
                reply = json.load(f).get(address)
        except FileNotFoundError:
            reply = None
        if reply:
            return reply
        envelope.rcpt_tos.append(address)
        return '250 OK'

    def prepare_message(self, session, envelope):
        message = super().prepare_message(session, envelope)
        lines, line = [], ''
        for address in envelope.rcpt_tos:
            if line and len(line) + len(address) > 70:
                lines.append(line + ',')
                line = address
            else:
                line = line + ', ' + address if line else address
        lines.append(line)
        message.replace_header('X-RcptTo', '\n '.join(lines))
        return message

main(sys.argv[1:])
)PY";

public:
    // Starts aiosmtpd on port 25 of a random loopback address. The server binds the address
    // itself; should another test's server hold it, this one ends at once and the next
    // address is tried.
    bool start()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
            return false;
        maildir = zelto::testing::tempDir() + QStringLiteral("/mbox");
        refusals = zelto::testing::tempDir() + QStringLiteral("/refusals.json");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZELTO_SMTP_REFUSALS"), refusals);
        process.setProcessEnvironment(env);
        for (int attempt = 0; attempt < 20; ++attempt) {
            host = randomLoopbackAddress();
            process.setProcessChannelMode(QProcess::ForwardedChannels);
            QStringList arguments{QStringLiteral("-c"), QString::fromLatin1(server), QStringLiteral("-n"),
                                  QStringLiteral("-l"), host + QStringLiteral(":25"), QStringLiteral("-c"),
                                  QStringLiteral("__main__.Store"), maildir};
            if (smtputf8)
                arguments.insert(3, QStringLiteral("-u"));
            process.start(QStringLiteral("/usr/bin/python3"), arguments);
            if (!process.waitForStarted(10000))
                return false;
            QDeadlineTimer deadline(120000);
            while (!deadline.hasExpired() && process.state() == QProcess::Running) {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress(host), 25);
                if (probe.waitForConnected(200) && process.state() == QProcess::Running)
                    return true;
                process.waitForFinished(100);
            }
            stop();
        }
        host.clear();
        return false;
    }
    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000))
                process.kill();
            process.waitForFinished(5000);
        }
    }
    ~SmtpServer() { stop(); }
    // The messages received so far, oldest first (waits a little for `count` of them).
    QList<QByteArray> messages(int count = 0)
    {
        QDir dir(maildir + QStringLiteral("/new"));
        QDeadlineTimer deadline(10000);
        while (int(dir.entryList(QDir::Files).size()) < count && !deadline.hasExpired())
            process.waitForFinished(50);
        QList<QByteArray> out;
        QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
        for (const QFileInfo &f : files)
            out << zelto::testing::readAll(f.filePath());
        return out;
    }
    // From now on the server answers RCPT for these addresses with their reply ("550 ..."),
    // and takes every other.
    void refuse(const QHash<QString, QString> &replies)
    {
        QJsonObject o;
        for (auto i = replies.cbegin(); i != replies.cend(); ++i)
            o.insert(i.key(), i.value());
        QSaveFile f(refusals);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(QJsonDocument(o).toJson());
            f.commit();
        }
    }
    // Set before start(): the server offers SMTPUTF8 (addresses beyond ASCII before the "@").
    bool smtputf8 = false;
    QProcess process;
    QString host;
    QString maildir;
    QString refusals;
};

} // namespace zelto::testing
