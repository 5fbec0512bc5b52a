#pragma once
// A small HTTP server on loopback for the tests, in its own thread because the requests
// under test block the test's thread until they are answered.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

class QTcpServer;

struct HttpRequestSeen {
    QByteArray method, target, version;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

class HttpTestServer {
public:
    // The handler returns the raw reply; an empty reply closes the connection unanswered.
    using Handler = std::function<QByteArray(const HttpRequestSeen &)>;
    explicit HttpTestServer(Handler handler);
    ~HttpTestServer();

    quint16 port() const { return port_; }
    QString base() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port_); }
    QList<HttpRequestSeen> requests() const;
    // Connections that opened with something other than an HTTP request line.
    int foreignConnections() const;

    // "HTTP/1.0 <status>" with the body.
    static QByteArray reply(const QByteArray &body, const QByteArray &status = "200 OK");

private:
    Handler handler_;
    QThread thread_;
    QTcpServer *server_ = nullptr;
    quint16 port_ = 0;
    mutable QMutex mutex_;
    QList<HttpRequestSeen> requests_;
    int foreign_ = 0;
};
