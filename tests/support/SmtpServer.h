#pragma once
// aiosmtpd for the tests: listening on port 25 of a loopback address of its own;
// accepted messages land in a Maildir.
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"
#include "support/TestServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>

namespace zelto::testing {

class SmtpServer {
public:
    // Starts aiosmtpd on port 25 of a random loopback address. The server binds the address
    // itself; should another test's server hold it, this one ends at once and the next
    // address is tried.
    bool start()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
            return false;
        maildir = zelto::testing::tempDir() + QStringLiteral("/mbox");
        for (int attempt = 0; attempt < 20; ++attempt) {
            host = randomLoopbackAddress();
            process.setProcessChannelMode(QProcess::ForwardedChannels);
            process.start(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"), QStringLiteral("-l"),
                           host + QStringLiteral(":25"), QStringLiteral("-c"),
                           QStringLiteral("aiosmtpd.handlers.Mailbox"), maildir});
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
    QProcess process;
    QString host;
    QString maildir;
};

} // namespace zelto::testing
