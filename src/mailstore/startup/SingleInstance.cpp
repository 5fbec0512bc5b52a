/*
 * Keeps one instance per user and program folder through a named local socket. A starting instance
 * calls OtherInstanceRuns, which connects to that name and, if it gets through, may send one
 * "RESTORE <handle>" line. When nobody answers, the instance calls Listen to take the name itself.
 * The listening instance reads one line per connection, drops the connection, and turns a RESTORE
 * line into RestoreRequested.
 */
#include "mailstore/startup/SingleInstance.h"

#include "platform/paths/Paths.h"

#include <QCryptographicHash>
#include <QLocalSocket>

#include <unistd.h>

namespace {
constexpr int WaitMs = 2000;
} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
    // UserAccessOption restricts connections to the same user, which matches the uid placed in the
    // name.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        // A single newConnection signal may stand for several connections, so every pending one is
        // taken.
        while (QLocalSocket *s = server_.nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, s, [this, s] {
                // Nothing is done until a whole line has arrived; readyRead fires again as more
                // bytes come in.
                if (!s->canReadLine())
                    return;
                const QString line = QString::fromUtf8(s->readLine()).trimmed();
                // Done with the socket before the request runs: the window's restoring
                // lets events run, which may destroy it.
                s->disconnectFromServer();
                // The handle is whatever follows the eight characters of "RESTORE ". Any other
                // line is dropped.
                if (line.startsWith(QLatin1String("RESTORE ")))
                    emit RestoreRequested(line.mid(8));
            });
        }
    });
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::ServerName()
{
    const QByteArray folder = zelto::paths::programDir().toUtf8();
    // Only the first 16 hex characters of the folder's SHA-1 are used, which keeps the name short
    // while installs in different folders still get different names.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(16));
    return QStringLiteral("ZeltoMail-%1-%2").arg(getuid()).arg(digest);
}

bool SingleInstance::OtherInstanceRuns(const QString &storedHandle)
{
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    // No connection within WaitMs (two seconds) counts as no other instance.
    if (!socket.waitForConnected(WaitMs))
        return false;
    if (!storedHandle.isEmpty() && storedHandle != QLatin1String("0")) {
        socket.write(QStringLiteral("RESTORE %1\n").arg(storedHandle).toUtf8());
        socket.waitForBytesWritten(WaitMs);
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(WaitMs);
    return true;
}

bool SingleInstance::Listen()
{
    if (server_.isListening())
        return true;
    if (server_.listen(ServerName()))
        return true;
    // Left behind by an instance that did not end normally: nobody answers on it.
    QLocalServer::removeServer(ServerName());
    return server_.listen(ServerName());
}
