#pragma once
// Socket support: the one layer between CSocket and the POSIX socket calls.
//
// It watches every registered socket with QSocketNotifier on the user-interface thread and
// hands each readiness as a Winsock-style notification (read 1, write 2, accept 8, connect 16,
// close 32, with a Winsock error number) to the CSocket that owns the descriptor. Host lookups
// run one after another on a worker thread and their completions come back on the
// user-interface thread in the order they finish. Errors keep their Winsock numbers and texts.
//
// Only CSocket calls this module; everything else reaches sockets through CSocket.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

class CSocket;
class QObject;

namespace MSocketSupport {

// Notification codes, as the socket object expects them.
constexpr int EventRead = 1;
constexpr int EventWrite = 2;
constexpr int EventAccept = 8;
constexpr int EventConnect = 16;
constexpr int EventClose = 32;

// The largest UDP payload over IPv4.
constexpr qint32 MaxDatagramSize = 65507;

// Marks the service started and returns the maximum datagram size. Nothing needs starting on
// Linux, so this never fails.
qint32 InitWinsockService();
// Clears the started mark when no socket is registered any more.
void CleanupWinsockService();

// Registers a descriptor for CSocket's notifications (the descriptor is made non-blocking).
// The first registration creates the dispatcher. On failure returns false with LastError() set
// and leaves nothing registered.
bool RegisterSocket(int handle, CSocket *owner);
// Stops the notifications of one descriptor and forgets it; the last release destroys the
// dispatcher. False for -1 or a descriptor that is not registered.
bool ReleaseSocket(int handle);

// The dispatcher (objectName "SOCKET_WINDOW"); null while no socket is registered.
QObject *SocketWindow();

// What a registered stream socket is doing, so the dispatcher knows which readiness to watch:
// POSIX readiness is level-triggered and cannot tell a fresh socket from a connecting one.
enum class Watch {
    Connect, // connect() is under way: writability delivers connect (16), then write (2)
    Accept,  // listen() done: readability delivers accept (8)
    Write,   // bytes are waiting to be sent: the next writability delivers write (2)
};
void WatchSocket(int handle, Watch what);

// Queues a notification for a registered descriptor; it is delivered after the current call
// chain has returned, and dropped if the descriptor has been released meanwhile.
void PostSocketNotification(int handle, int eventCode, int errorCode);

// Host lookups. A resolver is called on the worker thread and must be thread-safe.
struct HostLookup {
    int error = 0;          // Winsock number (11001 host not found, ...), 0 on success
    quint32 address = 0;    // first IPv4 address, network byte order
    QByteArray officialName;
};

class HostResolver {
public:
    virtual ~HostResolver() = default;
    virtual HostLookup lookup(const QByteArray &name) = 0;
};

// Replaces the resolver (tests); null restores the default, getaddrinfo for IPv4.
void SetHostResolver(std::shared_ptr<HostResolver> resolver);

// Starts a lookup for the owner and returns its task number (never 0 here). Its completion calls
// owner->PostGetHostEvent: with the task, address and official name on success, with task 0,
// address 0 and an empty name on failure. A newer lookup of the same owner supersedes an older
// one, whose completion is then dropped.
int ResolveHost(const QString &hostName, CSocket *owner);
// Forgets the lookups of an owner: their completions are dropped.
void CancelLookups(CSocket *owner);

// Error left by RegisterSocket and ResolveHost for their caller to raise.
struct ErrorInfo {
    int number = 0;
    QString description;
    QString source;
};
const ErrorInfo &LastError();

// French description of a Winsock error number ("Erreur inconnue." for numbers not in the table).
QString WinsockErrorText(int code);
// errno and getaddrinfo results as Winsock numbers.
int WinsockErrorFromErrno(int err);
int WinsockErrorFromResolver(int gaiError);

} // namespace MSocketSupport
