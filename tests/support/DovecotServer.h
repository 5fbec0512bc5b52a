#pragma once
// A real Dovecot POP3 server on loopback for the tests and benchmarks, in a temporary
// folder of its own, for as long as the object lives. Users log in with a plain password;
// mail is delivered by writing files into their Maildirs. Dovecot serves mail only when
// started as root.
//
// The server is a child of this process, kept in the foreground, so its pid is known from
// the start; it is stopped by the destructor (also when a test ends on a failed ASSERT),
// and told to stop by the system if this process dies first. Create it on the main
// thread: that request is tied to the thread that started it.
#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QProcess;

namespace zelto::testing {

class DovecotServer {
public:
    struct User {
        QString name;
        QString password;
    };

    // A certificate and its key: the server then requires TLS (STLS) before any login.
    struct Tls {
        QString certificateFile;
        QString keyFile;
    };

    // Empty when Dovecot can run here; otherwise why it cannot.
    static QString unavailableReason();

    // Starts the server for `users`, listening on `address` at `port` (0: a free port), and
    // returns once it greets or has failed.
    explicit DovecotServer(const QList<User> &users, const QString &address = QStringLiteral("127.0.0.1"),
                           quint16 port = 0, const Tls &tls = {});
    ~DovecotServer();
    DovecotServer(const DovecotServer &) = delete;
    DovecotServer &operator=(const DovecotServer &) = delete;

    // Empty when the server runs; otherwise what went wrong (with its log).
    const QString &error() const { return error_; }
    const QString &address() const { return address_; }
    quint16 port() const { return port_; }

    // Delivers one raw message (CR LF line ends) to the user's mailbox; messages are
    // served in delivery order.
    void deliver(const QString &user, const QByteArray &raw);
    // The messages the user's mailbox holds (new and seen), in delivery order.
    QList<QByteArray> mailbox(const QString &user) const;
    QString log() const;

    // Stops the server and waits for it to be gone (SIGTERM, then SIGKILL after a bound).
    void stop();

private:
    void start(const QList<User> &users, const Tls &tls);
    bool launch(const Tls &tls, const QByteArray &userLines);

    QString dir_;
    QString address_;
    quint16 port_ = 0;
    std::unique_ptr<QProcess> process_;
    int serial_ = 0;
    QString error_;
};

} // namespace zelto::testing
