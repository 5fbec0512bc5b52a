#pragma once
// One non-blocking IPv4 socket, TCP or UDP, that never waits: every outcome comes back as a
// signal, raised on the user-interface thread from the event loop.
//
// A TCP client, as the POP3 session uses it:
//
//     CSocket sock;
//     QString pending;                                   // bytes received but not yet a line
//     QObject::connect(&sock, &CSocket::OnConnect, [&] {
//         sock.SendData(QStringLiteral("USER name\r\n")); // text goes out as Windows-1252 bytes
//     });
//     QObject::connect(&sock, &CSocket::OnDataArrival, [&](qint32) {
//         QString chunk;
//         sock.GetData(chunk);                           // everything waiting, one char per byte
//         pending += chunk;                              // data comes in arbitrary pieces:
//         qsizetype eol;                                 // cut complete lines at CR LF
//         while ((eol = pending.indexOf(QLatin1String("\r\n"))) >= 0) {
//             handleLine(pending.left(eol));
//             pending.remove(0, eol + 2);
//         }
//     });
//     QObject::connect(&sock, &CSocket::OnClose, [&] { /* both sides closed, socket gone */ });
//     QObject::connect(&sock, &CSocket::OnError, [&](int number, const QString &text) {
//         /* Winsock number and text (10061 "Connection refused.", 11001 "Host not found.");
//            the socket is gone and State() is 9; no OnClose follows */
//     });
//     sock.CloseSocket();
//     sock.setLocalPort(0);
//     sock.Connect(QStringLiteral("pop.example.org"), 110); // returns at once: State() 4 or 6
//     ...
//     sock.CloseSocket(); // State() 8 at once; OnClose once the server has closed its side
//
// Errors of the methods are thrown as zelto::VbError with the Winsock number, its English text
// and the source "CSocket.<method>"; CloseSocket never throws. Problems found while handling
// what the network reports come as OnError instead. A handler may call any method, but must
// not delete the object it is called from (use deleteLater).
//
// Listening: Bind (optional), Listen; each incoming connection raises OnConnectionRequest with
// a connected descriptor, which a new CSocket takes over with Accept (and owns from then on);
// a request nobody takes over stays open until closed with ::close.
// UDP: setProtocol(ProtocolUdp), Bind to receive; set RemoteHost/RemotePort and SendData to
// send; each datagram raises OnDataArrival and sets the remote end to its sender.
//
// TLS: once a connected TCP socket has agreed with its peer to protect the rest of the
// exchange (POP3's STLS), StartTls negotiates over the same descriptor; OnTlsReady or
// OnTlsFailed follows. From the call on, nothing is sent in clear: data given to SendData
// waits for the negotiation and goes encrypted, or not at all when it fails.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class TlsClient;

class CSocket : public QObject {
    Q_OBJECT
public:
    enum : int {
        StateClosed = 0,
        StateListening = 2,
        StateResolvingHost = 4,
        StateHostResolved = 5,
        StateConnecting = 6,
        StateConnected = 7,
        StateClosing = 8,
        StateError = 9,
    };
    enum : int { ProtocolTcp = 0, ProtocolUdp = 1 };
    // Type numbers for typed GetData/PeekData (0 or 8: text).
    enum : int {
        TypeEmpty = 0,
        TypeInteger = 2,  // 16-bit
        TypeLong = 3,     // 32-bit
        TypeSingle = 4,
        TypeDouble = 5,
        TypeCurrency = 6, // 64-bit count of ten-thousandths, given as a double
        TypeDate = 7,     // the date's double value
        TypeString = 8,
        TypeBoolean = 11, // 2 bytes, true when not zero
        TypeByte = 17,
        TypeByteArray = 8209,
    };

    explicit CSocket(QObject *parent = nullptr);
    ~CSocket() override;

    // Appends the data to what is waiting to be sent and starts sending. A text becomes one byte
    // per character (Windows-1252), a QByteArray its bytes; numbers their little-endian bytes
    // (bool 2 bytes, -1 for true; quint8 1; qint16 2; qint32 and float 4; double 8); other
    // types send nothing. TCP without a socket throws 40006.
    void SendData(const QVariant &varData);
    // Copy (PeekData) or take (GetData) received bytes: the first maxLen when 0 < maxLen <= what
    // is waiting, otherwise all. Nothing waiting leaves varData untouched.
    void PeekData(QVariant &varData, int varType = TypeEmpty, int maxLen = 0);
    void PeekData(QString &varData, int maxLen = 0);
    void PeekData(QByteArray &varData, int maxLen = 0);
    void GetData(QVariant &varData, int varType = TypeEmpty, int maxLen = 0);
    void GetData(QString &varData, int maxLen = 0);
    void GetData(QByteArray &varData, int maxLen = 0);
    void Listen();
    // A host name is looked up in the background (State 4); a dotted address is used as it is.
    void Connect(const QString &strRemoteHost = QString(), std::optional<qint32> lngRemotePort = {});
    void CloseSocket();
    void Bind(qint32 lngLocalPort = 0, const QString &strLocalIP = QString());
    void Accept(qint32 requestID);
    // Starts TLS on the connected stream for `hostName`, the name the user gave (not the one
    // a lookup returned), which the server's certificate must carry. Bytes received in clear
    // and not yet taken are dropped. Throws 40006 when not connected over TCP.
    void StartTls(const QString &hostName);
    bool Encrypted() const;

    int State() const { return m_state; }
    int SocketHandle() const { return m_socket; }
    qint32 RemotePort() const { return m_remotePort; }
    void setRemotePort(qint32 NewValue) { m_remotePort = NewValue; }
    QString RemoteHostIP() const { return m_remoteHostIP; }
    QString RemoteHost() const { return m_remoteHost; }
    void setRemoteHost(const QString &NewValue);
    int protocol() const { return m_protocol; }
    void setProtocol(int NewValue);
    qint32 LocalPort() const { return m_localPort; }
    void setLocalPort(qint32 NewValue) { m_localPort = NewValue; }
    QString LocalIP() const { return m_localIP; }
    // The local address's official name after a connect (its reverse lookup, run on each
    // call, may wait for a name server), its dotted form after Accept.
    QString LocalHostName() const;
    qint32 BytesReceived() const { return m_bytesReceived; }

    // Makes and registers a descriptor for the current protocol; -1 when none could be made.
    int vbSocket();

    // Called by the socket support module only.
    void PostSocketEvent(int eventCode, int errorCode);
    void PostGetHostEvent(int taskHandle, quint32 address, const QString &hostName, int errorCode);

signals:
    void OnClose();
    void OnConnect();
    void OnConnectionRequest(qint32 requestID);
    void OnDataArrival(qint32 bytesTotal);
    // Scode, HelpFile and HelpContext are always 0, empty and 0; CancelDisplay is always false
    // and what a handler does with it is ignored.
    void OnError(int Number, const QString &Description, qint32 Scode, const QString &Source,
                 const QString &HelpFile, qint32 HelpContext, bool CancelDisplay);
    void OnSendComplete();
    void OnSendProgress(qint32 bytesSent, qint32 bytesRemaining);
    void OnTlsReady();
    // reason: a TlsClient::Failure; detail: the library's own words, in English.
    void OnTlsFailed(int reason, const QString &detail);

private:
    bool SocketExists();
    void ReadBufferSizes();
    qint32 RecvToBuffer();
    void TakeFromRecvBuffer(QVariant &varData, bool peek, int varType, int maxLen);
    void FlushSendBuffer();
    void DestroySocket();
    int startConnect(quint32 address);
    void continueHandshake();
    qint32 recvTls();

    enum class Tls { None, Handshaking, Up, Failed };

    int m_protocol = ProtocolTcp;
    int m_state = StateClosed;
    int m_socket = -1;
    qint32 m_bytesReceived = 0;
    QString m_localHostName;
    QString m_localIP;
    qint32 m_localPort = 0;
    QString m_remoteHost;
    QString m_remoteHostIP;
    qint32 m_remotePort = 0;
    int m_lookupTask = 0;
    int m_actionAfterLookup = 0; // 0 connect, 1 send
    QByteArray m_sendBuffer;
    QByteArray m_recvBuffer;
    qint32 m_recvChunk = 8192;
    qint32 m_maxDatagram = 0;
    bool m_bound = false;
    bool m_sendCompletePending = false;
    bool m_broadcast = false;
    Tls m_tlsState = Tls::None;
    std::unique_ptr<TlsClient> m_tls;
    bool m_tlsWriteWaitsRead = false;
};
