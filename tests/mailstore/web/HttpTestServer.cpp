#include "HttpTestServer.h"

#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

HttpTestServer::HttpTestServer(Handler handler) : handler_(std::move(handler))
{
    // Requests to this server never go through a proxy the environment may name.
    qputenv("no_proxy", "127.0.0.1,localhost");
    qputenv("NO_PROXY", "127.0.0.1,localhost");
    thread_.start();
    server_ = new QTcpServer;
    server_->moveToThread(&thread_);
    QMetaObject::invokeMethod(
        server_,
        [this] {
            server_->listen(QHostAddress::LocalHost, 0);
            port_ = server_->serverPort();
            QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
                while (QTcpSocket *s = server_->nextPendingConnection()) {
                    auto buffer = std::make_shared<QByteArray>();
                    QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                    QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                        *buffer += s->readAll();
                        // Not a request line (a TLS handshake): note it and hang up.
                        if (!buffer->isEmpty() && !(buffer->at(0) >= 'A' && buffer->at(0) <= 'Z')) {
                            QMutexLocker lock(&mutex_);
                            ++foreign_;
                            buffer->clear();
                            s->abort();
                            return;
                        }
                        const qsizetype end = buffer->indexOf("\r\n\r\n");
                        if (end < 0) return;
                        HttpRequestSeen r;
                        const QList<QByteArray> lines = buffer->left(end).split('\n');
                        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                        r.method = first.value(0);
                        r.target = first.value(1);
                        r.version = first.value(2);
                        for (qsizetype i = 1; i < lines.size(); ++i) {
                            const qsizetype colon = lines[i].indexOf(':');
                            if (colon > 0)
                                r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
                        }
                        const qsizetype length = r.headers.value("content-length").toLongLong();
                        if (buffer->size() - end - 4 < length) return;
                        r.body = buffer->mid(end + 4, length);
                        buffer->clear();
                        {
                            QMutexLocker lock(&mutex_);
                            requests_.append(r);
                        }
                        const QByteArray answer = handler_(r);
                        if (!answer.isEmpty()) s->write(answer);
                        s->disconnectFromHost();
                    });
                }
            });
        },
        Qt::BlockingQueuedConnection);
}

HttpTestServer::~HttpTestServer()
{
    QMetaObject::invokeMethod(server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

QList<HttpRequestSeen> HttpTestServer::requests() const
{
    QMutexLocker lock(&mutex_);
    return requests_;
}

int HttpTestServer::foreignConnections() const
{
    QMutexLocker lock(&mutex_);
    return foreign_;
}

QByteArray HttpTestServer::reply(const QByteArray &body, const QByteArray &status)
{
    return "HTTP/1.0 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}
