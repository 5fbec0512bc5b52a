// The socket object on loopback, against Qt's own sockets as the peers.
#include "mailstore/sockets/CSocket.h"
#include "mailstore/sockets/MSocketSupport.h"
#include "platform/error/VbError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using MSocketSupport::HostLookup;

// Runs the event loop until pred holds or ms have passed. The wake-up timer is armed again
// before each wait, so that a wait never outlasts the deadline.
template <typename Pred> bool waitUntil(Pred pred, int ms = 60000)
{
    // WaitForMoreEvents blocks until some event arrives. The single-shot timer makes sure one does
    // arrive by the deadline, even when the sockets stay silent.
    QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    // The predicate is checked before any wait, so a condition that already holds returns at once
    // without running the loop.
    while (!pred()) {
        const qint64 left = deadline.remainingTime();
        // Callers wrap the false result in ASSERT_TRUE, so a wait that times out ends the test
        // instead of hanging it.
        if (left <= 0)
            return false;
        wake.start(int(left));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Each open descriptor becomes "number -> target", and the list is sorted so two snapshots compare
// as text. The error code absorbs a link that cannot be read, which leaves that entry with an
// empty target.
QStringList openDescriptors()
{
    QStringList out;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        out << QString::fromStdString(entry.path().filename().string() + " -> " +
                                      std::filesystem::read_symlink(entry.path(), ec).string());
    }
    out.sort();
    return out;
}

// Returns the VbError that f throws, or nothing if f returns normally. Exceptions of any other
// type are not caught.
template <typename F> std::optional<zelto::VbError> errorOf(F f)
{
    try {
        f();
    } catch (const zelto::VbError &e) {
        return e;
    }
    return std::nullopt;
}

// Reads the IPv4 port a raw descriptor is bound to and converts it to host byte order. It is used
// for sockets bound to port 0, whose port only the kernel knows.
quint16 localPortOf(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

// One OnError report, keeping only the number, description and source out of the signal's
// arguments.
struct ErrorEvent {
    int number;
    QString description;
    QString source;
};

// Everything a socket object reports, in order.
struct Events {
    // Every signal appends a short name to log in arrival order, so tests can check ordering as
    // well as presence. Progress pairs, request ids and errors also keep their arguments.
    explicit Events(CSocket &s)
    {
        QObject::connect(&s, &CSocket::OnConnect, [this] { log << "connect"; });
        QObject::connect(&s, &CSocket::OnClose, [this] { log << "close"; });
        QObject::connect(&s, &CSocket::OnDataArrival, [this](qint32 n) { log << QStringLiteral("data %1").arg(n); });
        QObject::connect(&s, &CSocket::OnSendComplete, [this] { log << "sendcomplete"; });
        QObject::connect(&s, &CSocket::OnSendProgress, [this](qint32 sent, qint32 left) {
            log << "progress";
            progress.append({sent, left});
        });
        QObject::connect(&s, &CSocket::OnConnectionRequest, [this](qint32 id) { log << "request"; requests << id; });
        QObject::connect(&s, &CSocket::OnError,
                         [this](int n, const QString &d, qint32, const QString &src, const QString &, qint32, bool) {
                             log << "error";
                             errors.append({n, d, src});
                         });
    }
    // Matches whole entries only, so has("data") never matches the "data N" entries.
    bool has(const QString &name) const { return log.contains(name); }
    QStringList log;
    QList<QPair<qint32, qint32>> progress;
    QList<qint32> requests;
    QList<ErrorEvent> errors;
};

// A peer that accepts one connection and keeps what it receives.
struct Peer {
    // Listening on port 0 lets the system pick a free loopback port, which port() reads back.
    Peer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // Only the latest connection is kept. Its read and close handlers are wired before
            // onConnection runs, so anything the callback provokes is already captured.
            socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this] { received += socket->readAll(); });
            QObject::connect(socket, &QTcpSocket::disconnected, [this] { disconnected = true; });
            if (onConnection)
                onConnection(socket);
        });
    }
    quint16 port() const { return server.serverPort(); }
    QByteArray received;
    bool disconnected = false;
    std::function<void(QTcpSocket *)> onConnection;
    QTcpSocket *socket = nullptr;
    QTcpServer server; // last, so its sockets go before what their handlers write to
};

// Answers from its table. Any name missing from it gets HostLookup{11001, 0, {}}, which the
// failure test expects to surface as error 11001, "Hôte introuvable.".
class FakeResolver : public MSocketSupport::HostResolver {
public:
    HostLookup lookup(const QByteArray &name) override { return answers.value(name, HostLookup{11001, 0, {}}); }
    QHash<QByteArray, HostLookup> answers;
};

quint32 loopback()
{
    return htonl(INADDR_LOOPBACK);
}

// Qt's own UDP socket opens a descriptor of its own on first use, kept for the process: take it
// before the descriptors are counted.
class QtNetworkWarmUp : public ::testing::Environment {
    void SetUp() override
    {
        QUdpSocket udp;
        udp.bind(QHostAddress::LocalHost, 0);
    }
};
// Registered at namespace scope, so googletest runs the warm-up once before any test and takes
// ownership of the environment.
const auto *const warmUp = ::testing::AddGlobalTestEnvironment(new QtNetworkWarmUp);

class SocketTest : public ::testing::Test {
protected:
    // Snapshot taken before each test. TearDown compares it with the descriptors open afterwards,
    // so any descriptor a socket object leaves open fails the test that leaked it.
    void SetUp() override { descriptors_ = openDescriptors(); }
    void TearDown() override
    {
        // Reset here too, because a failed ASSERT returns before a test's own reset.
        MSocketSupport::SetHostResolver(nullptr);
        // The test body's sockets are destroyed before TearDown, so the shared dispatcher must be
        // gone by then.
        EXPECT_EQ(MSocketSupport::SocketWindow(), nullptr);
        EXPECT_EQ(openDescriptors().join("\n").toStdString(), descriptors_.join("\n").toStdString())
            << "descriptors left open";
    }

private:
    QStringList descriptors_;
};

struct ConnectCase {
    const char *name;
    QString host;
    bool fakeResolver;
    int stateAfterConnect;
    QString remoteHost; // after the connection
};

// A dotted address goes straight to connecting, while names pass through resolving first. With the
// injected resolver, RemoteHost afterwards is the name the lookup returned, not the one asked for.
TEST_F(SocketTest, ClientSessionByAddressAndByName)
{
    const ConnectCase cases[] = {
        {"dotted address", "127.0.0.1", false, CSocket::StateConnecting, "127.0.0.1"},
        {"name, injected resolver", "pop.example.test", true, CSocket::StateResolvingHost, "mail.example.test"},
        {"localhost, real lookup", "localhost", false, CSocket::StateResolvingHost, "localhost"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fakeResolver) {
            auto fake = std::make_shared<FakeResolver>();
            fake->answers.insert("pop.example.test", HostLookup{0, loopback(), "mail.example.test"});
            MSocketSupport::SetHostResolver(fake);
        }
        Peer peer;
        CSocket s;
        Events ev(s);
        QString text;
        QObject::connect(&s, &CSocket::OnDataArrival, [&] {
            QString chunk;
            s.GetData(chunk);
            text += chunk;
        });
        // Sends the moment the connection is up. Each \xe9 is one character, to check that it
        // leaves as one byte.
        QObject::connect(&s, &CSocket::OnConnect, [&] { s.SendData(QStringLiteral("USER \xe9t\xe9\r\n")); });

        s.Connect(c.host, peer.port());
        EXPECT_EQ(s.State(), c.stateAfterConnect);
        ASSERT_TRUE(waitUntil([&] { return ev.has("connect") || ev.has("error"); }));
        ASSERT_EQ(ev.log.first(), "connect");
        EXPECT_EQ(s.State(), CSocket::StateConnected);
        EXPECT_EQ(s.RemoteHost(), c.remoteHost);
        EXPECT_EQ(s.RemoteHostIP(), "127.0.0.1");
        EXPECT_EQ(s.LocalIP(), "127.0.0.1");

        // Text goes out one byte per character.
        ASSERT_TRUE(waitUntil([&] { return peer.received.size() >= 10; }));
        EXPECT_EQ(peer.received, QByteArray("USER \xe9t\xe9\r\n"));
        // The peer's view of its remote port is the client's local port.
        EXPECT_EQ(s.LocalPort(), peer.socket->peerPort());
        peer.socket->write("+OK ready\r\n");
        // "+OK ready\r\n" is 11 characters: 3 + 1 + 5 + 2.
        ASSERT_TRUE(waitUntil([&] { return text.size() >= 11; }));
        EXPECT_EQ(text, "+OK ready\r\n");

        // Closing while connected waits for the server's side.
        s.CloseSocket();
        // The state stays at closing and no close event fires until the peer has closed its side.
        // Only then is the descriptor released and the handle becomes -1.
        EXPECT_EQ(s.State(), CSocket::StateClosing);
        EXPECT_FALSE(ev.has("close"));
        ASSERT_TRUE(waitUntil([&] { return ev.has("close"); }));
        EXPECT_TRUE(peer.disconnected);
        EXPECT_EQ(s.State(), CSocket::StateClosed);
        EXPECT_EQ(s.SocketHandle(), -1);
        EXPECT_TRUE(ev.errors.isEmpty());
        // Reset inside the loop, so the next case's real lookup does not reach the fake table.
        MSocketSupport::SetHostResolver(nullptr);
    }
}

TEST_F(SocketTest, ConnectFailuresEndInErrorState)
{
    // A port that is bound but not listening refuses connections.
    const int reserved = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = loopback();
    ASSERT_EQ(::bind(reserved, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // The descriptor stays bound for all cases so no other socket can take the port; it is closed
    // at the end.
    const quint16 refusedPort = localPortOf(reserved);

    struct Case {
        const char *name;
        QString host;
        int number;
        QString description;
        bool socketGone;
    } cases[] = {
        {"refused port", "127.0.0.1", 10061, "Connexion refusée.", true},
        {"unknown name", "nowhere.example.test", 11001, "Hôte introuvable.", false},
    };
    // An empty table: every name looked up fails with 11001. The dotted address in the first case
    // reaches the refused port instead.
    MSocketSupport::SetHostResolver(std::make_shared<FakeResolver>());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CSocket s;
        Events ev(s);
        s.Connect(c.host, refusedPort);
        // Waits for the first event of any kind, then requires the log to hold exactly one error
        // with nothing before it.
        ASSERT_TRUE(waitUntil([&] { return !ev.log.isEmpty(); }));
        EXPECT_EQ(ev.log, QStringList{"error"});
        EXPECT_EQ(ev.errors[0].number, c.number);
        EXPECT_EQ(ev.errors[0].description, c.description);
        EXPECT_EQ(ev.errors[0].source, "");
        EXPECT_EQ(s.State(), CSocket::StateError);
        // Only the refused case checks that its descriptor is already released when the error is
        // reported.
        if (c.socketGone) {
            EXPECT_EQ(s.SocketHandle(), -1);
        }
    }
    ::close(reserved);
}

TEST_F(SocketTest, CloseWhileResolvingReportsNothingLater)
{
    auto fake = std::make_shared<FakeResolver>();
    fake->answers.insert("pop.example.test", HostLookup{0, loopback(), "pop.example.test"});
    MSocketSupport::SetHostResolver(fake);
    Peer peer;
    CSocket cancelled, later;
    Events cancelledEvents(cancelled), laterEvents(later);

    cancelled.Connect("pop.example.test", peer.port());
    // Closing while the lookup is still pending sets the state to closed at once, with no
    // descriptor.
    cancelled.CloseSocket();
    EXPECT_EQ(cancelled.State(), CSocket::StateClosed);
    EXPECT_EQ(cancelled.SocketHandle(), -1);
    // Lookups complete in order: once the later one has, the cancelled one has too.
    later.Connect("unknown.example.test", 110);
    ASSERT_TRUE(waitUntil([&] { return laterEvents.has("error"); }));
    EXPECT_TRUE(cancelledEvents.log.isEmpty()) << cancelledEvents.log.join(",").toStdString();
    EXPECT_EQ(cancelled.State(), CSocket::StateClosed);
    // No connection reached the peer, so the cancelled lookup's answer was never used to connect.
    EXPECT_EQ(peer.socket, nullptr);
}

TEST_F(SocketTest, DataSentWithTheCloseArrivesBeforeOnClose)
{
    Peer peer;
    // The peer writes and closes in the same step, so the data and the close reach the client
    // together.
    peer.onConnection = [](QTcpSocket *socket) {
        socket->write("+OK bye\r\n");
        socket->disconnectFromHost();
    };
    CSocket s;
    Events ev(s);
    QString text;
    QObject::connect(&s, &CSocket::OnDataArrival, [&] {
        QString chunk;
        s.GetData(chunk);
        text += chunk;
    });
    s.Connect("127.0.0.1", peer.port());
    ASSERT_TRUE(waitUntil([&] { return ev.has("close") || ev.has("error"); }));
    EXPECT_EQ(text, "+OK bye\r\n");
    // At least the connect, one data report and the close.
    ASSERT_GE(ev.log.size(), 3);
    EXPECT_EQ(ev.log.first(), "connect");
    EXPECT_TRUE(ev.log[1].startsWith("data")) << ev.log.join(",").toStdString();
    EXPECT_EQ(ev.log.last(), "close");
    EXPECT_EQ(s.State(), CSocket::StateClosed);
    EXPECT_EQ(s.SocketHandle(), -1);
}

// The peer writes 5 bytes as soon as it accepts.
TEST_F(SocketTest, GetDataAndPeekDataTakeUpToTheMaximum)
{
    Peer peer;
    peer.onConnection = [](QTcpSocket *socket) { socket->write("hello"); };
    CSocket s;
    s.Connect("127.0.0.1", peer.port());
    ASSERT_TRUE(waitUntil([&] { return s.BytesReceived() >= 5; }));

    // The steps run in order on one socket. The three peeks leave all 5 bytes waiting, and a
    // maximum of 0 peeks everything. The gets then take "hel", leaving 2, and "lo", leaving 0.
    struct Step {
        bool peek;
        int maxLen;
        QString expected;
        qint32 bytesLeft;
    } steps[] = {
        {true, 3, "hel", 5},  {true, 0, "hello", 5}, {true, 9, "hello", 5},
        {false, 3, "hel", 2}, {false, 9, "lo", 0},
        {false, 3, "unchanged", 0}, // nothing waiting: the target keeps its value
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(step.peek ? "peek" : "get").arg(step.maxLen).toStdString());
        QString target = "unchanged";
        if (step.peek)
            s.PeekData(target, step.maxLen);
        else
            s.GetData(target, step.maxLen);
        EXPECT_EQ(target, step.expected);
        EXPECT_EQ(s.BytesReceived(), step.bytesLeft);
    }
}

// With no socket at all, SendData throws 40006. Once bound but unconnected, it throws 10057.
TEST_F(SocketTest, SendFailureIsNotSentOnTheNextConnection)
{
    Peer peer;
    CSocket s;
    Events ev(s);
    const auto noSocket = errorOf([&] { s.SendData(QStringLiteral("x")); });
    ASSERT_TRUE(noSocket);
    EXPECT_EQ(noSocket->number(), 40006);
    EXPECT_EQ(noSocket->source(), "CSocket.SendData");

    s.Bind(0, "127.0.0.1"); // a socket now exists, but is not connected
    const auto notConnected = errorOf([&] { s.SendData(QStringLiteral("stale")); });
    ASSERT_TRUE(notConnected);
    EXPECT_EQ(notConnected->number(), 10057);
    EXPECT_EQ(notConnected->description(), "Le socket n'est pas connecté.");
    EXPECT_EQ(notConnected->source(), "CSocket.SendData");

    // The peer must receive exactly "fresh". Had the refused "stale" been kept for later, it would
    // have arrived first.
    s.Connect("127.0.0.1", peer.port());
    ASSERT_TRUE(waitUntil([&] { return ev.has("connect"); }));
    s.SendData(QStringLiteral("fresh"));
    ASSERT_TRUE(waitUntil([&] { return peer.received.size() >= 5 && ev.has("sendcomplete"); }));
    EXPECT_EQ(peer.received, "fresh");
}

TEST_F(SocketTest, ListenAndAccept)
{
    CSocket listener;
    Events listenerEvents(listener);
    listener.Bind(0, "127.0.0.1");
    listener.Listen();
    EXPECT_EQ(listener.State(), CSocket::StateListening);
    const quint16 port = localPortOf(listener.SocketHandle());

    std::unique_ptr<CSocket> accepted;
    std::unique_ptr<Events> acceptedEvents;
    QByteArray acceptedData;
    // The accepted object lives in a unique_ptr outside the handler so it outlasts the signal. Its
    // Events and data handler are attached before Accept so no early report is missed.
    QObject::connect(&listener, &CSocket::OnConnectionRequest, [&](qint32 id) {
        accepted = std::make_unique<CSocket>();
        acceptedEvents = std::make_unique<Events>(*accepted);
        QObject::connect(accepted.get(), &CSocket::OnDataArrival, [&] {
            QByteArray chunk;
            accepted->GetData(chunk);
            acceptedData += chunk;
        });
        accepted->Accept(id);
    });

    QTcpSocket client;
    QByteArray clientData;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { clientData += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, port);
    // Waits until both ends see the connection, not just the accepting side.
    ASSERT_TRUE(waitUntil([&] { return accepted && client.state() == QAbstractSocket::ConnectedState; }));
    EXPECT_EQ(accepted->State(), CSocket::StateConnected);
    // An accepted socket shares the listener's local port.
    EXPECT_EQ(accepted->LocalPort(), port);
    EXPECT_EQ(accepted->RemotePort(), client.localPort());
    EXPECT_EQ(accepted->RemoteHostIP(), "127.0.0.1");
    EXPECT_EQ(accepted->protocol(), CSocket::ProtocolTcp);

    client.write("ping");
    ASSERT_TRUE(waitUntil([&] { return acceptedData.size() >= 4; }));
    EXPECT_EQ(acceptedData, "ping");
    accepted->SendData(QByteArray("pong"));
    ASSERT_TRUE(waitUntil([&] { return clientData.size() >= 4; }));
    EXPECT_EQ(clientData, "pong");

    // Once the client closes, the accepted socket reports close and releases its descriptor. The
    // listener keeps listening, with one request counted.
    client.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return acceptedEvents->has("close"); }));
    EXPECT_EQ(accepted->SocketHandle(), -1);
    EXPECT_EQ(listenerEvents.requests.size(), 1);
    EXPECT_EQ(listener.State(), CSocket::StateListening);
    listener.CloseSocket();
    EXPECT_EQ(listener.State(), CSocket::StateClosed);
}

TEST_F(SocketTest, UdpSendAndReceive)
{
    struct Case {
        const char *name;
        QString remoteHost; // the peer, by address or by a name to look up when sending
    } cases[] = {{"by address", "127.0.0.1"}, {"by name", "peer.example.test"}};
    auto fake = std::make_shared<FakeResolver>();
    fake->answers.insert("peer.example.test", HostLookup{0, loopback(), "peer.example.test"});
    MSocketSupport::SetHostResolver(fake);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QUdpSocket peer;
        ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
        CSocket u;
        Events ev(u);
        // The protocol is chosen before Bind, which creates the descriptor.
        u.setProtocol(CSocket::ProtocolUdp);
        u.Bind(0, "127.0.0.1");
        const quint16 port = localPortOf(u.SocketHandle());

        // No Connect for UDP: the destination is set as properties, and a name is looked up when
        // sending.
        u.setRemoteHost(c.remoteHost);
        u.setRemotePort(peer.localPort());
        u.SendData(QStringLiteral("ping"));
        ASSERT_TRUE(waitUntil([&] { return peer.hasPendingDatagrams() && ev.has("sendcomplete"); }));
        QByteArray datagram(int(peer.pendingDatagramSize()), '\0');
        quint16 senderPort = 0;
        peer.readDatagram(datagram.data(), datagram.size(), nullptr, &senderPort);
        EXPECT_EQ(datagram, "ping");
        // The datagram leaves from the port u was bound to.
        EXPECT_EQ(senderPort, port);

        QUdpSocket other; // a second sender: the remote end follows each datagram
        other.bind(QHostAddress::LocalHost, 0);
        other.writeDatagram("pong", QHostAddress::LocalHost, port);
        ASSERT_TRUE(waitUntil([&] { return u.BytesReceived() >= 4; }));
        QString text;
        u.GetData(text);
        EXPECT_EQ(text, "pong");
        // After the reply, the remote port is the second sender's, no longer the first peer's.
        EXPECT_EQ(u.RemotePort(), other.localPort());
        EXPECT_EQ(u.RemoteHostIP(), "127.0.0.1");
        EXPECT_TRUE(ev.errors.isEmpty());
    }
}

TEST_F(SocketTest, LargeSendArrivesWholeWithProgressAndOneCompletion)
{
    QByteArray payload(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7 + i / 251);
    // 8388608 payload bytes plus the 4-byte tail give 8388612 expected.
    const QByteArray expected = payload + "TAIL";

    Peer peer;
    CSocket s;
    Events ev(s);
    QObject::connect(&s, &CSocket::OnConnect, [&] {
        // A send buffer far smaller than the payload: the kernel takes it in many parts
        // whatever its defaults and autotuning, so the parts the layer reports are certain.
        const int small = 256 * 1024;
        ASSERT_EQ(::setsockopt(s.SocketHandle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        s.SendData(payload);
        s.SendData(QByteArray("TAIL")); // joins what is still waiting
    });
    s.Connect("127.0.0.1", peer.port());
    // However long a loaded machine takes, the bytes keep coming until the last: only a send
    // that stops moving fails.
    for (qsizetype seen = -1; seen < peer.received.size() && peer.received.size() < expected.size() && !ev.has("error");) {
        seen = peer.received.size();
        waitUntil([&] { return peer.received.size() > seen || ev.has("error"); });
    }
    ASSERT_FALSE(ev.has("error"));
    EXPECT_TRUE(peer.received == expected) << "received " << peer.received.size() << " bytes";
    ASSERT_TRUE(waitUntil([&] { return ev.has("sendcomplete"); }));

    // The parts reported by progress events add up to all 8388612 bytes, so each event counts its
    // own part rather than a running total.
    qint64 sent = 0;
    for (const auto &p : ev.progress)
        sent += p.first;
    EXPECT_EQ(sent, expected.size());
    EXPECT_GT(ev.progress.size(), 2) << "a send larger than the socket buffer is taken in parts";
    // The last progress event reports nothing left.
    EXPECT_EQ(ev.progress.last().second, 0);
    // That last progress event comes directly before the single completion.
    EXPECT_EQ(ev.log.lastIndexOf("progress"), ev.log.indexOf("sendcomplete") - 1);

    s.CloseSocket();
    ASSERT_TRUE(waitUntil([&] { return ev.has("close"); }));
    // Closing after the send does not report a second completion.
    EXPECT_EQ(ev.log.count("sendcomplete"), 1);
}

// One dispatcher object is shared by all sockets. It appears with the first descriptor, is reused
// by later ones, and goes away when the last one closes, then appears again on the next Bind.
TEST_F(SocketTest, DispatcherLivesFromTheFirstSocketToTheLast)
{
    CSocket tcp, udp, bad;
    udp.setProtocol(CSocket::ProtocolUdp);
    // Constructing objects and setting a protocol open no descriptor, so no dispatcher is created.
    EXPECT_EQ(MSocketSupport::SocketWindow(), nullptr); // objects alone make no socket

    tcp.Bind(0, "127.0.0.1");
    QObject *window = MSocketSupport::SocketWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "SOCKET_WINDOW");
    udp.Bind(0, "127.0.0.1");
    EXPECT_EQ(MSocketSupport::SocketWindow(), window);
    tcp.CloseSocket();
    EXPECT_EQ(MSocketSupport::SocketWindow(), window);
    udp.CloseSocket();
    EXPECT_EQ(MSocketSupport::SocketWindow(), nullptr);

    tcp.Bind(0, "127.0.0.1");
    EXPECT_NE(MSocketSupport::SocketWindow(), nullptr);
    tcp.CloseSocket();
    EXPECT_EQ(MSocketSupport::SocketWindow(), nullptr);

    // A descriptor that cannot be registered leaves no dispatcher behind.
    bad.Accept(-1);
    // The failed Accept leaves the object closed rather than in an error state.
    EXPECT_EQ(bad.State(), CSocket::StateClosed);
    EXPECT_EQ(MSocketSupport::SocketWindow(), nullptr);
}

} // namespace
