#pragma once
// A Dovecot POP3 server on loopback for one user, in a folder of its own, started and
// stopped by the test or benchmark that needs it.  Mail is delivered by writing files
// into the user's Maildir.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class DovecotServer {
public:
    // Empty when Dovecot can run here; otherwise why it cannot.
    static QString unavailableReason();

    DovecotServer(QString user = QStringLiteral("moi"), QString password = QStringLiteral("secret"));
    ~DovecotServer();
    DovecotServer(const DovecotServer &) = delete;
    DovecotServer &operator=(const DovecotServer &) = delete;

    // Writes the configuration and starts the server on a free port; false with the
    // reason in `error` when it does not answer.
    bool start(QString *error);
    void stop();

    int port() const { return port_; }
    const QString &user() const { return user_; }
    const QString &password() const { return password_; }

    // Delivers one message (CR LF line ends); messages are served in delivery order.
    void deliver(const QByteArray &message);
    // The messages the server holds for the user (the Maildir's new and cur files).
    int storedCount() const;
    QString log() const;

private:
    QString user_;
    QString password_;
    QTemporaryDir dir_;
    int port_ = 0;
    qint64 pid_ = 0;
    int delivered_ = 0;
};
