#pragma once
// A line-based server (SMTP, POP3) that answers one session from a script, on a thread of its
// own so that a caller that blocks (libcurl) can talk to it: its greeting, a reply per command
// (by the whole command line, else by verb; "." for the end of an SMTP message), and a
// command (or ".", the message's end) after which it hangs up, or resets the connection. The test may send more of a reply later (a server that trickles),
// and reads the commands received, each listed once its reply is sent (or the connection is
// hung up on it), so that what the test sends on seeing it comes after that reply. A reply
// may come late (a server filing a message), and the server may stop taking a message after
// its reply to DATA.
#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QString>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zelto::testing {

class ScriptedPeer {
public:
    // `port` 0 takes a free one. A greeting of "5..." ends the session at once.
    ScriptedPeer(const QString &address, quint16 port, QByteArray greeting, QHash<QByteArray, QByteArray> replies,
                 QByteArray hangUpAfter = {}, bool reset = false)
        : greeting_(std::move(greeting)), replies_(std::move(replies)), hangUpAfter_(std::move(hangUpAfter)),
          reset_(reset)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        socklen_t len = sizeof a;
        if (listener_ < 0 || ::inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr) != 1 ||
            ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;
    ~ScriptedPeer()
    {
        {
            const std::lock_guard<std::mutex> locked(lock_);
            closing_ = true;
        }
        closed_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    // 0 when the address could not be taken.
    quint16 port() const { return port_; }

    // Sends `bytes` on the session, as is; false when there is none (not yet, or over).
    bool send(const QByteArray &bytes)
    {
        const std::lock_guard<std::mutex> locked(lock_);
        return fd_ >= 0 && ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // The reply to `verb` ("." for the message's end) is sent `ms` after the command.
    void delayReply(const QByteArray &verb, int ms)
    {
        const std::lock_guard<std::mutex> locked(lock_);
        delays_[verb] = ms;
    }
    // After its reply to DATA the server reads nothing more while the session lasts. Its
    // side of the connection then holds little of the message: the smallest receive buffer
    // the kernel gives, set before the session.
    void stopTakingData()
    {
        const int smallest = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
        const std::lock_guard<std::mutex> locked(lock_);
        stopTakingData_ = true;
    }
    // The lines of the messages received after DATA, as they came (dots doubled).
    QByteArray message() const
    {
        const std::lock_guard<std::mutex> locked(lock_);
        return message_;
    }
    // Every command line answered so far, in order.
    QByteArrayList commands() const
    {
        const std::lock_guard<std::mutex> locked(lock_);
        return commands_;
    }
    // The most commands the client had sent at once that were not answered yet: 1 for a
    // client that waits for each reply. Counted from what had come by then, so never more
    // than the client really had in flight.
    int mostInFlight() const
    {
        const std::lock_guard<std::mutex> locked(lock_);
        return mostInFlight_;
    }

private:
    void serve()
    {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 120000) <= 0) return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        {
            const std::lock_guard<std::mutex> locked(lock_);
            fd_ = fd;
        }
        const auto say = [this](const QByteArray &reply) { return send(reply + "\r\n"); };
        const auto wait = [this](const QByteArray &verb) {
            std::unique_lock<std::mutex> locked(lock_);
            closed_.wait_for(locked, std::chrono::milliseconds(delays_.value(verb)), [this] { return closing_; });
        };
        QByteArray pending;
        QByteArray hungUpOn; // listed once the connection is closed
        bool inData = false;
        char buffer[4096];
        if (say(greeting_) && !greeting_.startsWith('5')) {
            for (;;) {
                const qsizetype eol = pending.indexOf("\r\n");
                if (eol < 0) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    pending.append(buffer, n);
                    continue;
                }
                const QByteArray line = pending.left(eol);
                pending.remove(0, eol + 2);
                if (inData) {
                    if (line != ".") {
                        const std::lock_guard<std::mutex> locked(lock_);
                        message_ += line + "\r\n";
                        continue;
                    }
                    inData = false;
                    if (hangUpAfter_ == ".") {
                        hangUp(fd);
                        break;
                    }
                    wait(".");
                    if (!say(replies_.value(".", "250 OK"))) break;
                    continue;
                }
                // What else has come behind this command, unanswered like it.
                for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
                    pending.append(buffer, n);
                {
                    const std::lock_guard<std::mutex> locked(lock_);
                    mostInFlight_ = std::max(mostInFlight_, 1 + int(pending.count("\r\n")));
                }
                const QByteArray verb = line.split(' ').value(0).toUpper();
                if (!hangUpAfter_.isEmpty() && verb == hangUpAfter_) {
                    hangUp(fd);
                    hungUpOn = line;
                    break;
                }
                const QByteArray reply =
                    replies_.value(line, replies_.value(verb, verb == "DATA"   ? "354 End data with <CR><LF>.<CR><LF>"
                                                              : verb == "QUIT" ? "221 Bye"
                                                                               : "250 OK"));
                wait(verb);
                const bool said = say(reply);
                {
                    const std::lock_guard<std::mutex> locked(lock_);
                    commands_ << line;
                }
                if (!said || verb == "QUIT") break;
                inData = verb == "DATA" && reply.startsWith("354");
                if (inData) {
                    std::unique_lock<std::mutex> locked(lock_);
                    if (stopTakingData_) {
                        closed_.wait(locked, [this] { return closing_; });
                        break;
                    }
                }
            }
        }
        const std::lock_guard<std::mutex> locked(lock_);
        fd_ = -1;
        ::close(fd);
        if (!hungUpOn.isNull())
            commands_ << hungUpOn;
    }

    void hangUp(int fd) const
    {
        if (reset_) {
            const linger hard{1, 0}; // the close sends a reset
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
    }

    QByteArray greeting_;
    QHash<QByteArray, QByteArray> replies_;
    QByteArray hangUpAfter_;
    bool reset_ = false;
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    mutable std::mutex lock_;
    std::condition_variable closed_;
    bool closing_ = false;
    int fd_ = -1; // the session's socket while it lasts
    QByteArrayList commands_;
    QByteArray message_;
    int mostInFlight_ = 0;
    QHash<QByteArray, int> delays_;
    bool stopTakingData_ = false;
};

} // namespace zelto::testing
