/*
 * Maps POSIX sockets onto a Winsock-style, message-driven model for CSocket. Each registered
 * descriptor gets an Entry with a read notifier and a write notifier, both children of one shared
 * dispatcher object. Notifier activations go through onReadable and onWritable, which use the
 * entry's mode to turn readiness into event codes for the owner, delivered at once or queued
 * through post. Entries are matched by descriptor and serial, so notifications for a released or
 * reused descriptor are dropped. Host lookups are queued to a LookupContext worker, and
 * completeLookup takes their results back on the context's thread, keeping only each owner's
 * latest task.
 */
#include "mailstore/sockets/MSocketSupport.h"

#include "mailstore/sockets/CSocket.h"
#include "platform/text/Cp1252.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <climits>
#include <fcntl.h>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace MSocketSupport {

namespace {

// Host lookups run one after another on one worker thread, so they complete in the order they
// were started. A plain thread: it needs no event loop of its own. The context outlives every
// lookup it runs: its destructor waits for the one under way and drops the others.
class LookupContext : public QObject {
public:
    // Parented to the application object when ResolveHost creates it, so it is destroyed along
    // with it.
    explicit LookupContext(QObject *parent) : QObject(parent) {}
    // stop_ is set under the lock before notifying, so the worker exits at its next check without
    // running queued jobs. join waits for a job already running, which may still use this pointer
    // to post its completion.
    ~LookupContext() override
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable())
            worker_.join();
    }

    // The worker thread is started on the first job and then reused; jobs run in the order they
    // were pushed.
    void start(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        if (!worker_.joinable())
            worker_ = std::thread([this] { run(); });
        wake_.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                // The predicate guards against spurious wakeups and against a notify sent before
                // the worker reached wait.
                wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
                // Stop wins over pending jobs: anything still queued is discarded.
                if (stop_)
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // The job runs outside the lock, so start() can queue more while it runs.
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::thread worker_;
};

// Resolves IPv4 names only and keeps the first result.
class GetAddrInfoResolver : public HostResolver {
public:
    HostLookup lookup(const QByteArray &name) override
    {
        HostLookup out;
        // getaddrinfo would stop at an embedded NUL and resolve a shorter name, so such names are
        // refused up front as 11001, host not found.
        if (name.contains('\0')) {
            out.error = 11001;
            return out;
        }
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        // AI_CANONNAME asks for the official name in the first result.
        hints.ai_flags = AI_CANONNAME;
        addrinfo *res = nullptr;
        const int rc = ::getaddrinfo(name.constData(), nullptr, &hints, &res);
        if (rc != 0) {
            // EAI_SYSTEM means the real cause is in errno, so it goes through the errno table;
            // every other code goes through the resolver table.
            out.error = rc == EAI_SYSTEM ? WinsockErrorFromErrno(errno) : WinsockErrorFromResolver(rc);
            return out;
        }
        // With AF_INET hints each result is a sockaddr_in, so the cast holds; s_addr stays in
        // network byte order, as HostLookup expects.
        out.address = reinterpret_cast<const sockaddr_in *>(res->ai_addr)->sin_addr.s_addr;
        // Falls back to the requested name when no canonical name came back.
        out.officialName = res->ai_canonname ? QByteArray(res->ai_canonname) : name;
        ::freeaddrinfo(res);
        return out;
    }
};

// Bookkeeping for one descriptor: mode decides how readiness is read, and both notifiers are
// children of the dispatcher window.
struct Entry {
    enum Mode { Idle, Connecting, Stream, Listening, Datagram };
    CSocket *owner = nullptr;
    quint64 serial = 0; // tells a reused descriptor number from the one a notification was for
    Mode mode = Idle;
    QSocketNotifier *reader = nullptr;
    QSocketNotifier *writer = nullptr;
};

// Read and written on the event-loop thread; the lookup worker sees only the copies captured into
// its job.
struct ModuleState {
    bool started = false;
    QObject *window = nullptr;
    std::map<int, Entry> sockets; // not empty while the window exists
    quint64 nextSerial = 1;

    // QPointer becomes null if the context is destroyed with the application, and ResolveHost then
    // creates a new one.
    QPointer<LookupContext> lookups;
    QHash<int, CSocket *> tasks;        // task -> owner
    QHash<CSocket *, int> latestTask;   // owner -> the one task whose completion counts
    int nextTask = 1;
    std::shared_ptr<HostResolver> resolver;

    ErrorInfo lastError;
};

ModuleState &state()
{
    static ModuleState s;
    return s;
}

// Returns the entry only if the descriptor is still registered under the same serial. For example,
// a notification queued for serial 3 on descriptor 7 is dropped once 7 has been released and
// registered again as serial 4.
Entry *findEntry(int handle, quint64 serial)
{
    auto &s = state();
    auto it = s.sockets.find(handle);
    if (it == s.sockets.end() || it->second.serial != serial)
        return nullptr;
    return &it->second;
}

// Errors raised while a socket object handles a notification go no further.
void deliver(int handle, quint64 serial, int eventCode, int errorCode)
{
    Entry *e = findEntry(handle, serial);
    if (!e)
        return;
    // owner is copied before the call and e is not used after it: if the handler released the
    // descriptor, the map entry e points to would be gone.
    CSocket *owner = e->owner;
    try {
        owner->PostSocketEvent(eventCode, errorCode);
    } catch (...) {
    }
}

// Queued on the dispatcher, so the event arrives after the current call chain. The lambda carries
// handle and serial rather than the entry, and deliver checks them again. With no dispatcher,
// nothing is posted.
void post(int handle, quint64 serial, int eventCode, int errorCode)
{
    auto &s = state();
    if (!s.window)
        return;
    QMetaObject::invokeMethod(
        s.window, [=] { deliver(handle, serial, eventCode, errorCode); }, Qt::QueuedConnection);
}

void onReadable(int handle, quint64 serial)
{
    Entry *e = findEntry(handle, serial);
    if (!e)
        return;
    // Readability means something different in each mode: a datagram is waiting, a connection is
    // waiting to be accepted, or the stream has data, an end of stream or an error.
    switch (e->mode) {
    case Entry::Datagram:
        deliver(handle, serial, EventRead, 0);
        break;
    case Entry::Listening:
        deliver(handle, serial, EventAccept, 0);
        break;
    case Entry::Stream: {
        // Readable means data, the peer's close, or a reset: a one-byte peek tells which.
        char c;
        const ssize_t n = ::recv(handle, &c, 1, MSG_PEEK);
        if (n > 0) {
            deliver(handle, serial, EventRead, 0);
        } else if (n == 0) {
            e->reader->setEnabled(false); // end of stream stays readable; report it once
            deliver(handle, serial, EventClose, 0);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            const int err = WinsockErrorFromErrno(errno);
            e->reader->setEnabled(false);
            deliver(handle, serial, EventClose, err);
        }
        break;
    }
    // Idle and connecting sockets are not meant to be read-watched; a stray activation, such as a
    // hang-up, turns the reader off so the level-triggered notifier does not keep firing.
    default:
        e->reader->setEnabled(false);
        break;
    }
}

void onWritable(int handle, quint64 serial)
{
    Entry *e = findEntry(handle, serial);
    if (!e)
        return;
    // Writability is level-triggered, so the writer goes off after each report and only
    // WatchSocket or a connect turns it back on.
    e->writer->setEnabled(false);
    if (e->mode != Entry::Connecting) {
        deliver(handle, serial, EventWrite, 0);
        return;
    }
    int err = 0;
    socklen_t len = sizeof err;
    // A non-blocking connect reports its outcome through SO_ERROR; if getsockopt itself fails, its
    // errno stands in as the connect error.
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    if (err != 0) {
        // A failed connect goes back to Idle, so the reader stays off.
        e->mode = Entry::Idle;
        deliver(handle, serial, EventConnect, WinsockErrorFromErrno(err));
        return;
    }
    e->mode = Entry::Stream;
    e->reader->setEnabled(true);
    // The write event is queued while connect is delivered at once, so the owner sees connect (16)
    // first and write (2) afterwards.
    post(handle, serial, EventWrite, 0); // a connected socket is ready to send
    deliver(handle, serial, EventConnect, 0);
}

// Works out the mode of a descriptor that may already be in use when it is registered: datagram
// first, then listening, then a stream with a peer. Anything else, such as a fresh stream socket,
// is Idle.
Entry::Mode modeOf(int handle)
{
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_DGRAM)
        return Entry::Datagram;
    int listening = 0;
    len = sizeof listening;
    if (::getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening)
        return Entry::Listening;
    sockaddr_storage peer{};
    len = sizeof peer;
    if (::getpeername(handle, reinterpret_cast<sockaddr *>(&peer), &len) == 0)
        return Entry::Stream;
    return Entry::Idle;
}

// A notifier may be the one whose activation is running: disable now, delete later.
void retire(QSocketNotifier *n)
{
    if (!n)
        return;
    n->setEnabled(false);
    n->deleteLater();
}

// The dispatcher lives only while some socket is registered. deleteLater is used because this may
// run inside an activation of one of its child notifiers.
void dropWindowIfUnused()
{
    auto &s = state();
    if (s.window && s.sockets.empty()) {
        s.window->deleteLater();
        s.window = nullptr;
    }
}

// Keeps the number, its French text and where it came from, for the caller to read through
// LastError.
void setLastError(int number, const QString &source)
{
    state().lastError = {number, WinsockErrorText(number), source};
}

// Runs on the context's thread when a lookup job finishes. A task missing from tasks was
// cancelled, and a task that is not the owner's latest was superseded; in either case the result
// is dropped.
void completeLookup(int task, const HostLookup &result)
{
    auto &s = state();
    auto it = s.tasks.find(task);
    if (it == s.tasks.end())
        return;
    CSocket *owner = it.value();
    s.tasks.erase(it);
    auto latest = s.latestTask.find(owner);
    if (latest == s.latestTask.end() || latest.value() != task)
        return; // superseded by a newer lookup of the same object
    // Erased before the call: if the handler starts another lookup, its new latestTask entry must
    // survive.
    s.latestTask.erase(latest);
    try {
        // The official name comes back as ANSI bytes and is decoded with the counterpart of the
        // toAnsi used when the lookup started.
        if (result.error == 0)
            owner->PostGetHostEvent(task, result.address, zelto::fromAnsi(result.officialName), 0);
        else
            owner->PostGetHostEvent(0, 0, QString(), result.error);
    } catch (...) {
    }
}

} // namespace

qint32 InitWinsockService()
{
    state().started = true;
    return MaxDatagramSize;
}

void CleanupWinsockService()
{
    auto &s = state();
    if (s.sockets.empty() && s.started)
        s.started = false;
}

bool RegisterSocket(int handle, CSocket *owner)
{
    auto &s = state();
    // A descriptor that is already registered is refused, and its owner and serial stay unchanged;
    // no LastError is set in this case.
    if (s.sockets.count(handle))
        return false;
    // Non-blocking mode makes calls issued after a readiness report return at once instead of
    // waiting.
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0 || ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) < 0) {
        setLastError(WinsockErrorFromErrno(errno), QStringLiteral("MSocketSupport.RegisterSocket"));
        return false;
    }
    if (!s.window) {
        s.window = new QObject(QCoreApplication::instance());
        s.window->setObjectName(QStringLiteral("SOCKET_WINDOW"));
    }
    Entry e;
    e.owner = owner;
    // Serials only grow, so a descriptor number reused after a release gets a new serial.
    e.serial = s.nextSerial++;
    e.mode = modeOf(handle);
    e.reader = new QSocketNotifier(QSocketNotifier::Read, s.window);
    e.writer = new QSocketNotifier(QSocketNotifier::Write, s.window);
    e.reader->setSocket(handle);
    e.writer->setSocket(handle);
    const quint64 serial = e.serial;
    // The window is the connection context, so these connections end when the dispatcher is
    // deleted; each activation looks the entry up again by handle and serial.
    QObject::connect(e.reader, &QSocketNotifier::activated, s.window,
                     [handle, serial] { onReadable(handle, serial); });
    QObject::connect(e.writer, &QSocketNotifier::activated, s.window,
                     [handle, serial] { onWritable(handle, serial); });
    // A fresh or failed stream socket reports a hang-up, so reads are watched only once it is
    // connected, listening, or a datagram socket.
    e.reader->setEnabled(e.mode != Entry::Idle);
    // The Entry is copied into the map; the notifier handlers find it by handle and serial, not by
    // its address.
    s.sockets.emplace(handle, e);
    return true;
}

bool ReleaseSocket(int handle)
{
    auto &s = state();
    // Without a dispatcher nothing is registered, so the call is refused without a lookup.
    if (handle == -1 || !s.window)
        return false;
    auto it = s.sockets.find(handle);
    if (it == s.sockets.end())
        return false;
    retire(it->second.reader);
    retire(it->second.writer);
    s.sockets.erase(it);
    dropWindowIfUnused();
    return true;
}

QObject *SocketWindow()
{
    return state().window;
}

void WatchSocket(int handle, Watch what)
{
    auto &s = state();
    auto it = s.sockets.find(handle);
    if (it == s.sockets.end())
        return;
    Entry &e = it->second;
    switch (what) {
    // The reader is off while connecting, because a connecting stream socket can report a hang-up;
    // onWritable turns it back on after success.
    case Watch::Connect:
        e.mode = Entry::Connecting;
        e.reader->setEnabled(false);
        e.writer->setEnabled(true);
        break;
    case Watch::Accept:
        // Covers a socket that started listening after registration, when modeOf saw it as Idle.
        e.mode = Entry::Listening;
        e.reader->setEnabled(true);
        break;
    case Watch::Write:
        if (e.mode != Entry::Connecting) // the connection itself brings a write notification
            e.writer->setEnabled(true);
        break;
    }
}

// The current serial is captured now, so if the descriptor is released and registered again before
// delivery, the event is dropped.
void PostSocketNotification(int handle, int eventCode, int errorCode)
{
    auto &s = state();
    auto it = s.sockets.find(handle);
    if (it != s.sockets.end())
        post(handle, it->second.serial, eventCode, errorCode);
}

void SetHostResolver(std::shared_ptr<HostResolver> resolver)
{
    state().resolver = std::move(resolver);
}

// Task numbers run from 1 to INT_MAX and then wrap back to 1, never reaching 0, which marks a
// failed lookup.
int ResolveHost(const QString &hostName, CSocket *owner)
{
    auto &s = state();
    if (!s.lookups)
        s.lookups = new LookupContext(QCoreApplication::instance());
    if (!s.resolver)
        s.resolver = std::make_shared<GetAddrInfoResolver>();
    const int task = s.nextTask;
    s.nextTask = s.nextTask == INT_MAX ? 1 : s.nextTask + 1;
    s.tasks.insert(task, owner);
    // insert overwrites the owner's previous latest task, which is how a newer lookup supersedes
    // an older one; the older task stays in tasks until it completes and is then dropped.
    s.latestTask.insert(owner, task);

    LookupContext *context = s.lookups;
    // The resolver is copied, so a later SetHostResolver does not affect jobs already queued.
    std::shared_ptr<HostResolver> resolver = s.resolver;
    // The name is converted here, on the calling thread, to the byte form the resolver receives.
    const QByteArray name = zelto::toAnsi(hostName);
    context->start([context, resolver, name, task] {
        HostLookup result;
        // A throwing resolver is reported as 11003; otherwise the exception would leave the worker
        // thread's function and std::terminate would end the process.
        try {
            result = resolver->lookup(name);
        } catch (...) {
            result = HostLookup{11003, 0, {}};
        }
        // The completion is queued to the context object, so completeLookup runs on its thread in
        // the order the worker finished.
        QMetaObject::invokeMethod(
            context, [task, result] { completeLookup(task, result); }, Qt::QueuedConnection);
    });
    return task;
}

void CancelLookups(CSocket *owner)
{
    auto &s = state();
    s.latestTask.remove(owner);
    // Both maps are cleaned: removing only latestTask would still leave the task to be looked up,
    // and removing only the tasks would leave a stale latest entry for the owner.
    s.tasks.removeIf([owner](const QHash<int, CSocket *>::iterator it) { return it.value() == owner; });
}

const ErrorInfo &LastError()
{
    return state().lastError;
}

// Numbers missing from the table, 0 included, get the unknown-error text.
QString WinsockErrorText(int code)
{
    switch (code) {
    case 10004: return QStringLiteral("Appel de fonction interrompu.");
    case 10013: return QStringLiteral("Autorisation refusée.");
    case 10014: return QStringLiteral("Adresse incorrecte.");
    case 10022: return QStringLiteral("Argument incorrect.");
    case 10024: return QStringLiteral("Trop de fichiers ouverts.");
    case 10035: return QStringLiteral("Ressource temporairement indisponible.");
    case 10036: return QStringLiteral("Opération en cours.");
    case 10037: return QStringLiteral("Opération déjà en cours.");
    case 10038: return QStringLiteral("Opération de socket sur un élément qui n'est pas un socket.");
    case 10039: return QStringLiteral("Adresse de destination requise.");
    case 10040: return QStringLiteral("Message trop long.");
    case 10041: return QStringLiteral("Type de protocole incorrect pour ce socket.");
    case 10042: return QStringLiteral("Option de protocole incorrecte.");
    case 10043: return QStringLiteral("Protocole non pris en charge.");
    case 10044: return QStringLiteral("Type de socket non pris en charge.");
    case 10045: return QStringLiteral("Opération non prise en charge.");
    case 10046: return QStringLiteral("Famille de protocoles non prise en charge.");
    case 10047: return QStringLiteral("Famille d'adresses non prise en charge par la famille de protocoles.");
    case 10048: return QStringLiteral("Adresse déjà utilisée.");
    case 10049: return QStringLiteral("Impossible d'attribuer l'adresse demandée.");
    case 10050: return QStringLiteral("Le réseau est hors service.");
    case 10051: return QStringLiteral("Le réseau est inaccessible.");
    case 10052: return QStringLiteral("Le réseau a abandonné la connexion lors de sa réinitialisation.");
    case 10053: return QStringLiteral("La connexion a été abandonnée par ce poste.");
    case 10054: return QStringLiteral("La connexion a été réinitialisée par le serveur.");
    case 10055: return QStringLiteral("Plus de mémoire tampon disponible.");
    case 10056: return QStringLiteral("Le socket est déjà connecté.");
    case 10057: return QStringLiteral("Le socket n'est pas connecté.");
    case 10058: return QStringLiteral("Envoi impossible après la fermeture du socket.");
    case 10060: return QStringLiteral("Le délai de connexion est dépassé.");
    case 10061: return QStringLiteral("Connexion refusée.");
    case 10064: return QStringLiteral("L'hôte est hors service.");
    case 10065: return QStringLiteral("Aucun itinéraire vers l'hôte.");
    case 10067: return QStringLiteral("Trop de processus.");
    case 10091: return QStringLiteral("Le sous-système réseau est indisponible.");
    case 10092: return QStringLiteral("Version de Winsock.dll hors limites.");
    case 10093: return QStringLiteral("WSAStartup n'a pas encore été exécuté avec succès.");
    case 10101: return QStringLiteral("Arrêt de la connexion en cours.");
    case 10107: return QStringLiteral("Échec d'un appel système.");
    case 10109: return QStringLiteral("Type de classe introuvable.");
    case 11001: return QStringLiteral("Hôte introuvable.");
    case 11002: return QStringLiteral("Hôte introuvable (réponse non autoritaire).");
    case 11003: return QStringLiteral("Erreur irrécupérable.");
    case 11004: return QStringLiteral("Nom correct, mais aucun enregistrement de données du type demandé.");
    default: return QStringLiteral("Erreur inconnue.");
    }
}

int WinsockErrorFromErrno(int err)
{
    if (err == EWOULDBLOCK) // same value as EAGAIN on Linux, kept apart for clarity
        return 10035;
    // errno values not listed map to 10107, the generic system-call failure.
    switch (err) {
    case 0: return 0;
    case EINTR: return 10004;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK:
    case EBADF: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case EPIPE:
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return 10107;
    }
}

int WinsockErrorFromResolver(int gaiError)
{
    // Resolver codes not listed are treated as unrecoverable (11003).
    switch (gaiError) {
    case 0: return 0;
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return 11004;
    case EAI_MEMORY: return 10055;
    case EAI_FAMILY: return 10047;
    case EAI_SOCKTYPE: return 10044;
    case EAI_SERVICE: return 10109;
    case EAI_BADFLAGS: return 10022;
    default: return 11003;
    }
}

} // namespace MSocketSupport
