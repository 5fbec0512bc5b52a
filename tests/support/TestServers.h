#pragma once
// What the tests that use real servers share: where to put a server so that tests running
// side by side never meet, a port that refuses every connection for as long as it is held,
// and whether a server that cannot start is a skip (a developer's machine) or a failure (CI).
#include <QByteArray>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QString>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelto::testing {

// Set by .ci/run: there every server the tests start must start.
inline bool serversRequired()
{
    return qEnvironmentVariableIntValue("ZELTO_TEST_SERVERS_REQUIRED") != 0;
}

// A loopback address of 127.0.0.0/8 picked at random (never 127.0.0.1, where the system's
// own outgoing connections take their ports): a server bound there by one test does not
// meet another test's server, whatever port each uses.
inline QString randomLoopbackAddress()
{
    auto *r = QRandomGenerator::global();
    return QStringLiteral("127.%1.%2.%3").arg(r->bounded(10, 250)).arg(r->bounded(1, 250)).arg(r->bounded(2, 250));
}

// A TCP port bound and never listened on: every connection to it is refused, and nobody
// else can take it while this object lives.
class ClosedPort {
public:
    explicit ClosedPort(const QString &address = QStringLiteral("127.0.0.1"), quint16 wanted = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(wanted);
        if (fd_ < 0 || ::inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr) != 1
            || ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return;
        socklen_t len = sizeof a;
        if (::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
        address_ = address;
    }
    // On a random loopback address at `wanted` (a fixed port the code under test always uses).
    static ClosedPort atRandomAddress(quint16 wanted)
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            ClosedPort p(randomLoopbackAddress(), wanted);
            if (p.port() != 0)
                return p;
        }
        return ClosedPort(QStringLiteral("127.0.0.1"), 0);
    }
    ClosedPort(ClosedPort &&o) noexcept : fd_(o.fd_), port_(o.port_), address_(o.address_) { o.fd_ = -1; }
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;
    ClosedPort &operator=(ClosedPort &&) = delete;
    ~ClosedPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    quint16 port() const { return port_; }
    const QString &address() const { return address_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    QString address_;
};

} // namespace zelto::testing

// In a test or its SetUp: a real server the test needs is not there. Skipped on a
// developer's machine that lacks it; a failure in CI, where a broken set-up must show.
#define ZELTO_SERVER_MISSING(why)                                                                                      \
    do {                                                                                                               \
        if (::zelto::testing::serversRequired())                                                                       \
            FAIL() << "server required in CI: " << (why);                                                              \
        else                                                                                                           \
            GTEST_SKIP() << (why);                                                                                     \
    } while (0)
