/*
 * Wraps one IPv4 descriptor, TCP or UDP, behind methods that return at once and signals that
 * report results later. SendData appends to m_sendBuffer and FlushSendBuffer writes what the
 * kernel or TlsClient accepts, watching for writability when bytes remain. The support module
 * calls PostSocketEvent on read, write, accept, connect and close readiness and PostGetHostEvent
 * when a lookup ends; these drive RecvToBuffer, the TLS handshake and the signals. Received bytes
 * collect in m_recvBuffer until GetData or PeekData take them, converted by type number.
 * m_tlsState gates sending and receiving: Handshaking holds data, Up routes it through TlsClient
 * and Failed drops it.
 */
#include "mailstore/sockets/CSocket.h"

#include "mailstore/sockets/MSocketSupport.h"
#include "mailstore/sockets/TlsClient.h"
#include "platform/error/VbError.h"
#include "platform/text/Cp1252.h"

#include <QPointer>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using zelto::VbError;
namespace ms = MSocketSupport;

namespace {

// Thrown, with wrongStateText, when an operation does not fit the socket's state or protocol;
// SendData also turns Winsock number 10038 into it.
constexpr int WrongStateNumber = 40006;

QString wrongStateText()
{
    return QStringLiteral("Protocole ou état de la connexion incorrect pour la transaction ou la requête demandée.");
}

// Callers pass a number already converted from errno; the text is looked up from that number.
[[noreturn]] void raiseWinsock(int number, const QString &source)
{
    throw VbError(number, ms::WinsockErrorText(number), source);
}

// Same error, reported by the public operation that was called.
[[noreturn]] void rethrowAs(const VbError &e, const QString &source)
{
    // Number and description are kept and only the source changes, so a failure deep in
    // FlushSendBuffer surfaces as "CSocket.SendData" or as the public method that led to it.
    throw VbError(e.number(), e.description(), source);
}

// What inet_addr accepts: dotted forms such as "10.1.2.3", and also "10.1" or "0x0a.1".
bool parseDotted(const QString &text, in_addr *out)
{
    // A NUL would end the C string early and let a longer text pass as a shorter address, so it is
    // refused, as is an empty text. Short forms are accepted: "10.1" gives 10.0.0.1.
    const QByteArray bytes = zelto::toAnsi(text);
    return !bytes.isEmpty() && !bytes.contains('\0') && ::inet_aton(bytes.constData(), out) != 0;
}

// Takes an address already in network order, as kept in s_addr; the zeroed buffer yields an empty
// string if inet_ntop fails.
QString dotted(quint32 networkAddress)
{
    in_addr a{};
    a.s_addr = networkAddress;
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// Ports are kept as 32-bit values and must fit an unsigned 16-bit field when used.
quint16 checkedPort(qint32 port)
{
    // For example, -1 and 65536 both throw Overflow, while 0 is accepted.
    if (port < 0 || port > 65535)
        throw VbError(zelto::vberr::Overflow, zelto::vbErrorDescription(zelto::vberr::Overflow));
    return static_cast<quint16>(port);
}

// The official name of an address, or its dotted form when the reverse lookup finds none.
QString nameOf(const sockaddr_in &address)
{
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes getnameinfo fail instead of returning a numeric form, so the dotted
    // fallback below is the only numeric answer. The lookup blocks until the name server replies.
    if (::getnameinfo(reinterpret_cast<const sockaddr *>(&address), sizeof address, host, sizeof host,
                      nullptr, 0, NI_NAMEREQD) == 0)
        return zelto::fromAnsi(host);
    return dotted(address.sin_addr.s_addr);
}

// Sends numbers with a fixed size in little-endian order, whatever the host's byte order.
template <typename T> QByteArray littleEndian(T value)
{
    QByteArray out(sizeof(T), Qt::Uninitialized);
    qToLittleEndian(value, out.data());
    return out;
}

template <typename T> T fromLittleEndian(const QByteArray &bytes)
{
    // Only the first sizeof(T) bytes count and the rest of the input is ignored. A short input is
    // padded: bytes 01 00 read as qint32 become 01 00 00 00, which is 1.
    QByteArray b = bytes.left(sizeof(T));
    if (b.size() < qsizetype(sizeof(T)))
        b.append(QByteArray(sizeof(T) - b.size(), '\0')); // too few bytes waiting: zeros
    return qFromLittleEndian<T>(b.constData());
}

QByteArray toBytes(const QVariant &data)
{
    // Unlisted types yield an empty array, so SendData appends nothing but still runs a flush.
    // Example: true becomes -1, sent as FF FF.
    switch (data.typeId()) {
    case QMetaType::QString: return zelto::toAnsi(data.toString());
    case QMetaType::QByteArray: return data.toByteArray();
    case QMetaType::Bool: return littleEndian<qint16>(data.toBool() ? -1 : 0);
    case QMetaType::UChar:
    case QMetaType::SChar:
    case QMetaType::Char: return QByteArray(1, static_cast<char>(data.toUInt()));
    case QMetaType::Short:
    case QMetaType::UShort: return littleEndian<qint16>(static_cast<qint16>(data.toInt()));
    case QMetaType::Int:
    // UInt goes through toLongLong and is cut to 32 bits, so 4294967295 is sent as FF FF FF FF;
    // 258 becomes 02 01 00 00.
    case QMetaType::UInt: return littleEndian<qint32>(static_cast<qint32>(data.toLongLong()));
    case QMetaType::Float: return littleEndian<float>(data.toFloat());
    case QMetaType::Double: return littleEndian<double>(data.toDouble());
    default: return {};
    }
}

} // namespace

// Starting the support service returns the largest datagram size, which becomes the UDP receive
// chunk; the destructor's CleanupWinsockService balances it.
CSocket::CSocket(QObject *parent) : QObject(parent), m_maxDatagram(ms::InitWinsockService()) {}

CSocket::~CSocket()
{
    // A destructor must not throw, so an error from close is swallowed.
    try {
        if (m_socket != -1)
            DestroySocket();
    } catch (...) {
    }
    // Also needed when no descriptor exists, since DestroySocket, which cancels lookups too, is
    // skipped then; no lookup result then reaches a destroyed object.
    ms::CancelLookups(this);
    ms::CleanupWinsockService();
}

int CSocket::vbSocket()
{
    const bool udp = m_protocol == ProtocolUdp;
    // SOCK_CLOEXEC keeps the descriptor out of child processes.
    const int h = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC,
                           udp ? IPPROTO_UDP : IPPROTO_TCP);
    if (h == -1)
        return -1;
    // The descriptor is closed when registration fails so none leaks; -1 then makes SocketExists
    // report false.
    if (!ms::RegisterSocket(h, this)) {
        ::close(h);
        return -1;
    }
    return h;
}

bool CSocket::SocketExists()
{
    // The descriptor is made on first use, so setProtocol, which only works while m_socket is -1,
    // can still choose its type until then.
    if (m_socket == -1) {
        m_socket = vbSocket();
        if (m_socket == -1)
            return false;
        ReadBufferSizes();
    }
    return true;
}

void CSocket::ReadBufferSizes()
{
    // A UDP read uses the largest datagram size so a whole datagram fits one recvfrom. For TCP, a
    // kernel SO_RCVBUF of 131072 becomes the chunk; on failure the default 8192 stays.
    if (m_protocol == ProtocolUdp) {
        m_recvChunk = m_maxDatagram;
        return;
    }
    int size = 0;
    socklen_t len = sizeof size;
    if (::getsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, &len) == 0 && size > 0)
        m_recvChunk = size;
}

void CSocket::SendData(const QVariant &varData)
{
    const QString source = QStringLiteral("CSocket.SendData");
    try {
        // TCP needs a descriptor made by Connect or Accept. UDP makes one here since sendto needs
        // no connection, and returns silently if it cannot.
        if (m_protocol != ProtocolUdp) {
            if (m_socket == -1)
                throw VbError(WrongStateNumber, wrongStateText(), source);
        } else if (!SocketExists()) {
            return;
        }
        // Appended, not replaced: what an earlier call could not send yet still goes first.
        m_sendBuffer += toBytes(varData);
        // Set so that the write event posted once the buffer empties raises OnSendComplete once.
        m_sendCompletePending = true;
        FlushSendBuffer();
    } catch (const VbError &e) {
        // A 10038 from below is reported as the state error 40006 instead.
        if (e.number() == 10038)
            throw VbError(WrongStateNumber, wrongStateText(), source);
        rethrowAs(e, source);
    }
}

void CSocket::FlushSendBuffer()
{
    m_sendCompletePending = true;
    // A copy is sent because m_sendBuffer is trimmed afterwards by the number of bytes that went
    // out.
    const QByteArray data = m_sendBuffer;
    ssize_t sent = -1;
    bool awaitingLookup = false;
    // Once TLS was asked for, bytes leave only through TlsClient.
    if (m_tlsState != Tls::None) {
        if (m_tlsState == Tls::Handshaking)
            return; // sent once the negotiation is done
        if (m_tlsState == Tls::Failed) {
            m_sendBuffer.clear(); // never in clear after TLS was asked for
            throw VbError(WrongStateNumber, wrongStateText(), QStringLiteral("CSocket.SendData"));
        }
        qsizetype written = 0;
        // Cleared on each attempt and set only when the TLS write needs incoming data first;
        // PostSocketEvent's read branch then retries the flush.
        m_tlsWriteWaitsRead = false;
        switch (m_tls->write(data, written)) {
        case TlsClient::Step::Done: sent = written; break;
        // The buffer stays intact; the write event retries it.
        case TlsClient::Step::WantWrite: ms::WatchSocket(m_socket, ms::Watch::Write); return;
        case TlsClient::Step::WantRead: m_tlsWriteWaitsRead = true; return;
        default:
            m_sendBuffer.clear();
            // Without a system error from the library, 10053 is reported.
            raiseWinsock(m_tls->systemError() ? ms::WinsockErrorFromErrno(m_tls->systemError()) : 10053,
                         QStringLiteral("CSocket.SendData"));
        }
    } else if (m_protocol != ProtocolUdp) {
        // With MSG_NOSIGNAL a closed peer gives EPIPE instead of a SIGPIPE that would end the
        // process.
        sent = ::send(m_socket, data.constData(), data.size(), MSG_NOSIGNAL);
    } else if (m_remoteHostIP.isEmpty()) {
        // A UDP send to a name not yet resolved starts a lookup. Action 1 makes PostGetHostEvent
        // flush instead of connect, and sent = 0 keeps the buffer and reports progress 0 without
        // watching writes.
        m_actionAfterLookup = 1;
        m_lookupTask = ms::ResolveHost(m_remoteHost, this);
        awaitingLookup = true;
        sent = 0;
    } else {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(checkedPort(m_remotePort));
        if (!parseDotted(m_remoteHostIP, &to.sin_addr)) {
            // The error path below reports this errno; sent stays -1.
            errno = EDESTADDRREQ;
        } else {
            sent = ::sendto(m_socket, data.constData(), data.size(), MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr *>(&to), sizeof to);
        }
    }

    if (sent >= 0) {
        // Example: with 10000 bytes buffered and 6000 sent, 4000 remain, writability is watched
        // and OnSendProgress(6000, 4000) follows. A full send clears the buffer, and the posted
        // write event then finds it empty.
        if (sent >= data.size()) {
            m_sendBuffer.clear();
            ms::PostSocketNotification(m_socket, ms::EventWrite, 0); // OnSendComplete follows
        } else {
            m_sendBuffer.remove(0, sent);
            if (!awaitingLookup)
                ms::WatchSocket(m_socket, ms::Watch::Write);
        }
        emit OnSendProgress(static_cast<qint32>(sent), static_cast<qint32>(m_sendBuffer.size()));
        return;
    }
    // Saved first because getpeername below may overwrite errno.
    const int err = errno;
    // Would-block is not a failure: the bytes stay and wait for writability.
    if (err == EAGAIN || err == EWOULDBLOCK) {
        ms::WatchSocket(m_socket, ms::Watch::Write);
        return;
    }
    int number = ms::WinsockErrorFromErrno(err);
    if (err == EPIPE) {
        // Linux says "broken pipe" both before a connection exists and after a shutdown.
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        // ENOTCONN from getpeername shows the socket was never connected, so 10057 is reported
        // instead of the mapping of EPIPE.
        if (::getpeername(m_socket, reinterpret_cast<sockaddr *>(&peer), &len) != 0 && errno == ENOTCONN)
            number = 10057;
    }
    // Bytes that failed on this connection are not kept for a later one.
    m_sendBuffer.clear();
    raiseWinsock(number, QStringLiteral("CSocket.SendData"));
}

qint32 CSocket::RecvToBuffer()
{
    // Once TLS was asked for, reads go through recvTls, which also drains the socket after a
    // failed negotiation.
    if (m_tlsState != Tls::None)
        return recvTls();
    QByteArray chunk(m_recvChunk, Qt::Uninitialized);
    ssize_t n;
    if (m_protocol != ProtocolUdp) {
        n = ::recv(m_socket, chunk.data(), chunk.size(), 0);
    } else {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        n = ::recvfrom(m_socket, chunk.data(), chunk.size(), 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (n >= 0) {
            // Each datagram sets the remote end to its sender, so a later SendData replies to it;
            // nameOf runs a reverse lookup for each datagram.
            m_remotePort = ntohs(from.sin_port);
            m_remoteHostIP = dotted(from.sin_addr.s_addr);
            m_remoteHost = nameOf(from);
        }
    }
    if (n > 0) {
        m_recvBuffer.append(chunk.constData(), n);
        return static_cast<qint32>(n);
    }
    // 0 means end of stream on TCP or an empty datagram on UDP; the close handler's drain loop
    // stops on it.
    if (n == 0)
        return 0;
    raiseWinsock(ms::WinsockErrorFromErrno(errno), QStringLiteral("CSocket.RecvToBuffer"));
}

void CSocket::TakeFromRecvBuffer(QVariant &varData, bool peek, int varType, int maxLen)
{
    // Nothing waiting leaves varData invalid or unchanged, which the typed wrappers test with
    // isValid.
    if (m_recvBuffer.isEmpty())
        return;
    QByteArray taken;
    // With 10 bytes waiting, maxLen 4 takes the first 4, while maxLen 0 or 20 takes all 10; a peek
    // leaves the buffer as it was.
    if (maxLen > 0 && maxLen <= m_recvBuffer.size()) {
        taken = m_recvBuffer.left(maxLen);
        if (!peek)
            m_recvBuffer.remove(0, maxLen);
    } else {
        taken = m_recvBuffer;
        if (!peek)
            m_recvBuffer.clear();
    }
    switch (varType) {
    case TypeEmpty:
    case TypeString: varData = zelto::fromAnsi(taken); break;
    case TypeByteArray: varData = taken; break;
    case TypeBoolean: varData = fromLittleEndian<qint16>(taken) != 0; break;
    // The buffer is not empty here, so taken holds at least one byte and at(0) exists.
    case TypeByte: varData = QVariant::fromValue(static_cast<quint8>(taken.at(0))); break;
    // Example: bytes holding 25000 give 2.5.
    case TypeCurrency: varData = fromLittleEndian<qint64>(taken) / 10000.0; break;
    case TypeDate:
    case TypeDouble: varData = fromLittleEndian<double>(taken); break;
    case TypeInteger: varData = QVariant::fromValue(fromLittleEndian<qint16>(taken)); break;
    case TypeLong: varData = fromLittleEndian<qint32>(taken); break;
    case TypeSingle: varData = fromLittleEndian<float>(taken); break;
    default: break;
    }
    // Set to what is still waiting, not to a running total; PostSocketEvent adds each read's count
    // on top.
    m_bytesReceived = static_cast<qint32>(m_recvBuffer.size());
}

void CSocket::GetData(QVariant &varData, int varType, int maxLen)
{
    try {
        TakeFromRecvBuffer(varData, false, varType, maxLen);
    } catch (const VbError &e) {
        rethrowAs(e, QStringLiteral("CSocket.GetData"));
    }
}

void CSocket::GetData(QString &varData, int maxLen)
{
    QVariant v;
    // varData is assigned only when bytes were waiting.
    GetData(v, TypeString, maxLen);
    if (v.isValid())
        varData = v.toString();
}

void CSocket::GetData(QByteArray &varData, int maxLen)
{
    QVariant v;
    GetData(v, TypeByteArray, maxLen);
    if (v.isValid())
        varData = v.toByteArray();
}

void CSocket::PeekData(QVariant &varData, int varType, int maxLen)
{
    try {
        TakeFromRecvBuffer(varData, true, varType, maxLen);
    } catch (const VbError &e) {
        rethrowAs(e, QStringLiteral("CSocket.PeekData"));
    }
}

void CSocket::PeekData(QString &varData, int maxLen)
{
    QVariant v;
    PeekData(v, TypeString, maxLen);
    if (v.isValid())
        varData = v.toString();
}

void CSocket::PeekData(QByteArray &varData, int maxLen)
{
    QVariant v;
    PeekData(v, TypeByteArray, maxLen);
    if (v.isValid())
        varData = v.toByteArray();
}

// Decrypted bytes into the receive buffer: their count, 0 when none came, -1 when TLS failed
// (the connection is then unusable).
qint32 CSocket::recvTls()
{
    // Bytes are read raw and dropped: data or would-block give 0, while end of stream or an error
    // give -1, which ends the connection.
    if (m_tlsState != Tls::Up) {
        // After a failed negotiation what the peer still sends is read and dropped.
        char sink[4096];
        const ssize_t n = ::recv(m_socket, sink, sizeof sink, 0);
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ? 0 : -1;
    }
    const qsizetype before = m_recvBuffer.size();
    const TlsClient::Step step = m_tls->read(m_recvBuffer);
    // TlsClient::read appends, so the count is the buffer's growth. Bytes decrypted before a
    // failure are still returned, and the failure shows on a later read.
    const auto got = static_cast<qint32>(m_recvBuffer.size() - before);
    if (step != TlsClient::Step::Failed || got > 0)
        return got;
    // A peer that leaves without the closing alert has simply closed: its close follows.
    return m_tls->failure() == TlsClient::Failure::ConnectionLost ? 0 : -1;
}

void CSocket::StartTls(const QString &hostName)
{
    // Only a connected TCP descriptor without an earlier TLS attempt may start one.
    if (m_socket == -1 || m_protocol == ProtocolUdp || m_state != StateConnected || m_tlsState != Tls::None)
        throw VbError(WrongStateNumber, wrongStateText(), QStringLiteral("CSocket.StartTls"));
    // Whatever came in clear before the negotiation must not pass for protected data.
    m_recvBuffer.clear();
    // TlsClient works on the same descriptor, which this object keeps owning and closing.
    m_tls = std::make_unique<TlsClient>(m_socket, hostName);
    // From here FlushSendBuffer holds sends until the handshake ends.
    m_tlsState = Tls::Handshaking;
    // The negotiation runs from the event loop, so no event comes from inside this call.
    ms::PostSocketNotification(m_socket, ms::EventWrite, 0);
}

bool CSocket::Encrypted() const
{
    return m_tlsState == Tls::Up;
}

void CSocket::continueHandshake()
{
    // One handshake step, driven by read, write and close events.
    switch (m_tls->handshake()) {
    case TlsClient::Step::Done: {
        m_tlsState = Tls::Up;
        // A handler may delete the object or close it, so both are checked before data queued
        // during the handshake goes out.
        QPointer<CSocket> alive(this);
        emit OnTlsReady();
        if (alive && m_tlsState == Tls::Up && !m_sendBuffer.isEmpty())
            FlushSendBuffer();
        break;
    }
    case TlsClient::Step::WantRead: break; // reads are watched on a connected stream
    case TlsClient::Step::WantWrite: ms::WatchSocket(m_socket, ms::Watch::Write); break;
    default:
        // Queued bytes are dropped so nothing leaves in clear; later sends throw 40006.
        m_tlsState = Tls::Failed;
        m_sendBuffer.clear();
        emit OnTlsFailed(static_cast<int>(m_tls->failure()), m_tls->detail());
        break;
    }
}

// Starts connect() to the remote port; returns 0 or the Winsock number of the failure.
int CSocket::startConnect(quint32 address)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(checkedPort(m_remotePort));
    to.sin_addr.s_addr = address;
    // An immediate success still goes to Connecting on TCP, so OnConnect always comes from the
    // connect event. A UDP connect only records the peer and leaves the state as it is.
    if (::connect(m_socket, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) {
        if (m_protocol != ProtocolUdp) { // a stream connection still reports through the dispatcher
            m_state = StateConnecting;
            ms::WatchSocket(m_socket, ms::Watch::Connect);
        }
        return 0;
    }
    const int err = errno;
    // EINPROGRESS is the normal answer of a non-blocking connect.
    if (err == EINPROGRESS) {
        m_state = StateConnecting;
        ms::WatchSocket(m_socket, ms::Watch::Connect);
        return 0;
    }
    // A non-blocking connect says EAGAIN when no local port is left.
    return err == EAGAIN ? 10055 : ms::WinsockErrorFromErrno(err);
}

void CSocket::Connect(const QString &strRemoteHost, std::optional<qint32> lngRemotePort)
{
    const QString source = QStringLiteral("CSocket.Connect");
    try {
        if (!SocketExists())
            return;
        // setRemoteHost also records a dotted host as the IP and adjusts broadcast for UDP.
        if (!strRemoteHost.isEmpty())
            setRemoteHost(strRemoteHost);
        if (lngRemotePort)
            m_remotePort = *lngRemotePort;
        // Raises 10049 when neither the argument nor an earlier setting gave a host.
        if (m_remoteHost.isEmpty())
            raiseWinsock(10049, source);
        checkedPort(m_remotePort); // refused here rather than after a lookup
        // Action 0 makes a finished lookup connect rather than send.
        m_actionAfterLookup = 0;
        in_addr address{};
        // A dotted address connects at once; a name moves to State 4 and waits for
        // PostGetHostEvent.
        if (parseDotted(m_remoteHost, &address)) {
            if (const int err = startConnect(address.s_addr))
                raiseWinsock(err, source);
        } else {
            m_state = StateResolvingHost;
            m_lookupTask = ms::ResolveHost(m_remoteHost, this);
            // Handle 0 means the lookup did not start; the descriptor is dropped and the support
            // module's error is thrown.
            if (m_lookupTask == 0) {
                const ms::ErrorInfo err = ms::LastError();
                DestroySocket();
                throw VbError(err.number, err.description, source);
            }
        }
    } catch (const VbError &e) {
        rethrowAs(e, source);
    }
}

void CSocket::PostGetHostEvent(int taskHandle, quint32 address, const QString &hostName, int errorCode)
{
    // A failed lookup is reported before the handle check, with State 9.
    if (errorCode > 0) {
        m_state = StateError;
        emit OnError(errorCode, ms::WinsockErrorText(errorCode), 0, QString(), QString(), 0, false);
        return;
    }
    // Results for an earlier or cancelled lookup no longer match m_lookupTask and are ignored.
    if (taskHandle == 0 || taskHandle != m_lookupTask)
        return;
    m_state = StateHostResolved;
    // The lookup's name replaces the one given.
    m_remoteHost = hostName;
    m_remoteHostIP = dotted(address);
    if (m_actionAfterLookup == 0) {
        // Nobody waits on a call here, so a connect failure becomes OnError.
        if (const int err = startConnect(address))
            emit OnError(err, ms::WinsockErrorText(err), 0, QStringLiteral("CSocket.PostGetHostEvent"),
                         QString(), 0, false);
    } else {
        FlushSendBuffer();
    }
}

void CSocket::PostSocketEvent(int eventCode, int errorCode)
{
    try {
        // Our own close of a protected stream sends its closing alert; a peer that had already
        // gone answers it with a reset, which is the end we were waiting for, not a fault.
        if (errorCode == 10054 && eventCode == ms::EventClose && m_state == StateClosing && m_tlsState == Tls::Up)
            errorCode = 0;
        // Any other error drops the descriptor before reporting, so no OnClose follows.
        if (errorCode > 0) {
            m_state = StateError;
            DestroySocket();
            emit OnError(errorCode, ms::WinsockErrorText(errorCode), 0, QString(), QString(), 0, false);
            return;
        }
        switch (eventCode) {
        case ms::EventRead: {
            // During the handshake incoming bytes belong to TLS.
            if (m_tlsState == Tls::Handshaking) {
                continueHandshake();
                break;
            }
            const qint32 n = RecvToBuffer();
            // Only recvTls returns -1.
            if (n < 0) {
                // The protected stream broke: the connection cannot go on.
                m_state = StateError;
                DestroySocket();
                emit OnError(10053, ms::WinsockErrorText(10053), 0, QString(), QString(), 0, false);
                break;
            }
            m_bytesReceived += n;
            // Handlers may delete the object; alive is tested before members are touched again.
            QPointer<CSocket> alive(this);
            if (n > 0)
                emit OnDataArrival(static_cast<qint32>(m_recvBuffer.size()));
            // A TLS write that needed input first is retried now.
            if (alive && m_tlsWriteWaitsRead && !m_sendBuffer.isEmpty())
                FlushSendBuffer();
            break;
        }
        case ms::EventWrite:
            // One write event serves the handshake, the remaining bytes, or the single
            // OnSendComplete, in that order.
            if (m_tlsState == Tls::Handshaking) {
                continueHandshake();
            } else if (!m_sendBuffer.isEmpty()) {
                FlushSendBuffer();
            } else if (m_sendCompletePending) {
                m_sendCompletePending = false;
                emit OnSendComplete();
            }
            break;
        case ms::EventAccept: {
            // The new descriptor, or -1 if accept4 failed, goes to the handler unregistered until
            // a CSocket takes it with Accept.
            const int accepted = ::accept4(m_socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            emit OnConnectionRequest(accepted);
            break;
        }
        case ms::EventConnect: {
            sockaddr_in local{};
            socklen_t len = sizeof local;
            // The local port and address are known only once the connection exists.
            if (::getsockname(m_socket, reinterpret_cast<sockaddr *>(&local), &len) == 0) {
                m_localPort = ntohs(local.sin_port);
                m_localIP = dotted(local.sin_addr.s_addr);
                // Looked up when asked: a name server that does not answer would hold the
                // window here for seconds at every connection.
                m_localHostName.clear();
            }
            m_state = StateConnected;
            emit OnConnect();
            break;
        }
        case ms::EventClose: {
            // Whatever arrived with the close is reported before it.
            QPointer<CSocket> alive(this);
            // A close during the handshake gives it a last step to read what is left.
            if (m_tlsState == Tls::Handshaking) {
                continueHandshake(); // reads what is left, then meets the end of the stream
                if (!alive)
                    return;
                if (m_tlsState == Tls::Handshaking) { // the library saw no end yet: it is one
                    m_tlsState = Tls::Failed;
                    m_sendBuffer.clear();
                    emit OnTlsFailed(static_cast<int>(TlsClient::Failure::ConnectionLost), QString());
                    if (!alive)
                        return;
                }
            }
            // What arrived before the close is reported first, one OnDataArrival per read, until a
            // read returns 0 or -1.
            while (RecvToBuffer() > 0) {
                emit OnDataArrival(static_cast<qint32>(m_recvBuffer.size()));
                if (!alive)
                    return;
            }
            // On a close from the peer, remaining bytes are still tried. After CloseSocket the
            // state is already Closing and writes are shut, so no flush is tried.
            if (m_state != StateClosing) {
                m_state = StateClosing;
                if (!m_sendBuffer.isEmpty()) {
                    // A peer that has gone may refuse it: the close is told all the same.
                    try {
                        FlushSendBuffer();
                    } catch (const VbError &) {
                    }
                    if (!alive)
                        return;
                }
            }
            // The descriptor goes first, so State() is 0 by the time OnClose runs.
            DestroySocket();
            m_state = StateClosed;
            emit OnClose();
            break;
        }
        default:
            break;
        }
    } catch (const VbError &e) {
        rethrowAs(e, QStringLiteral("CSocket.PostSocketEvent"));
    }
}

void CSocket::CloseSocket()
{
    // Without a descriptor there is nothing to close and the state is left as it is.
    if (m_socket == -1)
        return;
    // A connected socket is only half-closed: the TLS closing alert, then SHUT_WR. The peer's
    // close arrives as EventClose and finishes in DestroySocket and OnClose.
    if (m_state == StateConnected) {
        m_state = StateClosing;
        if (m_tlsState == Tls::Up)
            m_tls->shutdown();
        ::shutdown(m_socket, SHUT_WR); // the socket lives on until the peer closes too
        return;
    }
    // In other states the descriptor is closed at once; errors are swallowed so CloseSocket never
    // throws.
    try {
        DestroySocket();
    } catch (...) {
    }
    m_state = StateClosed;
}

void CSocket::DestroySocket()
{
    // Received data and TLS state are reset even when no descriptor exists.
    m_recvBuffer.clear();
    ms::CancelLookups(this); // a lookup for a socket that is gone neither connects nor reports
    m_tls.reset();
    m_tlsState = Tls::None;
    m_tlsWriteWaitsRead = false;
    if (m_socket == -1)
        return;
    // Unregistered while the number still refers to this socket.
    ms::ReleaseSocket(m_socket);
    const int rc = ::close(m_socket);
    // Saved at once, before anything else can change errno.
    const int err = errno;
    // Linux frees the descriptor even when close reports an error: never close it twice.
    m_socket = -1;
    m_bound = false;
    m_broadcast = false;
    // EINTR is not reported because the descriptor is freed either way.
    if (rc != 0 && err != EINTR)
        raiseWinsock(ms::WinsockErrorFromErrno(err), QStringLiteral("CSocket.DestroySocket"));
}

void CSocket::Listen()
{
    const QString source = QStringLiteral("CSocket.Listen");
    try {
        if (!SocketExists())
            return;
        // An unbound socket is bound to the stored port on any address; port 0 lets the kernel
        // choose.
        if (!m_bound)
            Bind(0, QString());
        // At most 5 connections wait in the backlog; each later raises EventAccept.
        if (::listen(m_socket, 5) != 0) {
            const int err = ms::WinsockErrorFromErrno(errno);
            m_state = StateError;
            raiseWinsock(err, source);
        }
        m_state = StateListening;
        ms::WatchSocket(m_socket, ms::Watch::Accept);
    } catch (const VbError &e) {
        rethrowAs(e, source);
    }
}

void CSocket::Bind(qint32 lngLocalPort, const QString &strLocalIP)
{
    const QString source = QStringLiteral("CSocket.Bind");
    try {
        if (!SocketExists())
            return;
        if (!strLocalIP.isEmpty())
            m_localIP = strLocalIP;
        // Empty or zero arguments keep the stored values: Bind(0, "") after setLocalPort(110)
        // binds port 110.
        if (lngLocalPort > 0)
            m_localPort = lngLocalPort;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        // An empty IP means any address; one that does not parse raises 10022.
        if (!m_localIP.isEmpty() && !parseDotted(m_localIP, &local.sin_addr))
            raiseWinsock(10022, source);
        local.sin_port = htons(checkedPort(m_localPort));
        // SO_REUSEADDR lets a TCP port whose old connections linger be bound again.
        if (m_protocol != ProtocolUdp) {
            // As on the original platform, a port whose old connections linger can be bound again.
            const int one = 1;
            ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        }
        if (::bind(m_socket, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
            raiseWinsock(ms::WinsockErrorFromErrno(errno), source);
        // Listen reads this to skip its own Bind.
        m_bound = true;
    } catch (const VbError &e) {
        rethrowAs(e, source);
    }
}

QString CSocket::LocalHostName() const
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // The cached name is returned when set (dotted after Accept, cleared after connect) or when
    // the IP does not parse; otherwise each call runs a reverse lookup.
    if (!m_localHostName.isEmpty() || !parseDotted(m_localIP, &local.sin_addr))
        return m_localHostName;
    return nameOf(local);
}

void CSocket::Accept(qint32 requestID)
{
    try {
        // Takes over the descriptor handed out by OnConnectionRequest.
        m_socket = requestID;
        sockaddr_in address{};
        socklen_t len = sizeof address;
        if (::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &len) == 0) {
            m_localPort = ntohs(address.sin_port);
            m_localIP = dotted(address.sin_addr.s_addr);
            // Names are set to the dotted forms, so LocalHostName needs no lookup after Accept.
            m_localHostName = m_localIP;
        }
        len = sizeof address;
        if (::getpeername(m_socket, reinterpret_cast<sockaddr *>(&address), &len) == 0) {
            m_remotePort = ntohs(address.sin_port);
            m_remoteHostIP = dotted(address.sin_addr.s_addr);
            m_remoteHost = m_remoteHostIP;
        }
        int type = 0;
        len = sizeof type;
        if (::getsockopt(m_socket, SOL_SOCKET, SO_TYPE, &type, &len) == 0)
            m_protocol = type == SOCK_STREAM ? ProtocolTcp : ProtocolUdp;
        ReadBufferSizes();
        // Registered last; only a successful registration moves the state to Connected.
        if (ms::RegisterSocket(m_socket, this))
            m_state = StateConnected;
    } catch (const VbError &e) {
        rethrowAs(e, QStringLiteral("CSocket.Accept"));
    }
}

void CSocket::setRemoteHost(const QString &NewValue)
{
    const QString source = QStringLiteral("CSocket.RemoteHost");
    try {
        m_remoteHost = NewValue;
        in_addr unused{};
        if (parseDotted(NewValue, &unused))
            m_remoteHostIP = NewValue;
        // Broadcast only matters for UDP, whose descriptor is made here if needed.
        if (m_protocol != ProtocolUdp || !SocketExists())
            return;
        const bool broadcast = NewValue.endsWith(QLatin1String(".255"));
        if (broadcast != m_broadcast) {
            const int on = broadcast ? 1 : 0;
            if (::setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
                raiseWinsock(ms::WinsockErrorFromErrno(errno), source);
            m_broadcast = broadcast;
        }
    } catch (const VbError &e) {
        rethrowAs(e, source);
    }
}

void CSocket::setProtocol(int NewValue)
{
    // Once a descriptor exists its type is fixed, and later calls are ignored without error.
    if (m_socket == -1)
        m_protocol = NewValue;
}
