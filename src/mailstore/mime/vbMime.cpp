// The POP3 session of the mail reader.
#include "mailstore/mime/vbMime.h"

#include "common/misc/Wait.h"
#include "mailstore/mime/MimeHost.h"
#include "mailstore/sockets/CSocket.h"
#include "mailstore/sockets/TlsClient.h"
#include "platform/error/VbError.h"
#include "platform/text/Cp1252.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaMethod>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace {

QString winsockText(int number, const QString &description)
{
    return QStringLiteral("Erreur Winsock n° ") + QString::number(number) + QStringLiteral(" : ") + description;
}

// The Winsock numbers by which an established connection says that it is gone (a reset, the
// server's close met by a send, a network that went away).
bool connectionCut(int number)
{
    switch (number) {
    case 10050: case 10051: case 10052: case 10053: case 10054: case 10057: case 10058: case 10060: case 10064:
    case 10065: case 10101:
        return true;
    default:
        return false;
    }
}

const QString NoAnswer = QStringLiteral("Le serveur POP3 ne répond pas !");
const QString ConnectionLost = QStringLiteral("La connexion au serveur POP3 a été interrompue !");
const QString TlsStatus = QStringLiteral("Établissement de la connexion sécurisée (TLS)...");
const QString LineTooLong = QStringLiteral("Le serveur POP3 a envoyé une ligne sans fin : la session est interrompue, "
                                           "les messages non relevés restent sur le serveur.");

const QString EndlessReply = QStringLiteral("Le serveur POP3 a envoyé une réponse sans fin : la session est "
                                            "interrompue, les messages non relevés restent sur le serveur.");
const QString Stalled = QStringLiteral("Le serveur POP3 n'envoie presque plus rien : la session est interrompue, "
                                       "les messages non relevés restent sur le serveur.");
// Without QUIT the server deletes nothing, not even what it was asked to delete before.
const QString OutOfStep = QStringLiteral("Le serveur POP3 a envoyé une réponse hors de propos : la session est "
                                         "interrompue et aucun message n'a été effacé du serveur.");

// "3 min", "2 min 25 s", "45 s".
QString durationText(qint64 ms)
{
    const qint64 seconds = (ms + 999) / 1000;
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" s");
    if (seconds % 60 == 0)
        return QString::number(seconds / 60) + QStringLiteral(" min");
    return QString::number(seconds / 60) + QStringLiteral(" min ") + QString::number(seconds % 60) + QStringLiteral(" s");
}

// Longer status lines than any server writes (the standard allows 512 bytes), and a
// capability list far longer than any real one.
constexpr qsizetype MaxLine = 8192;
constexpr qsizetype MaxCapabilities = 64 * 1024;
// A message may run past the size the server announced (line ends, doubled dots) but not
// far: beyond twice it and a megabyte it has no end, and the session stops before the
// memory fills.
constexpr qint64 RunawaySlack = 1024 * 1024;

// Why TLS failed, as the user reads it after "impossible : ".
QString tlsReason(int reason, const QString &detail, const QString &server)
{
    switch (static_cast<TlsClient::Failure>(reason)) {
    case TlsClient::Failure::Untrusted:
        return QStringLiteral("son certificat n'est pas garanti par une autorité de confiance");
    case TlsClient::Failure::NameMismatch:
        return QStringLiteral("son certificat n'est pas établi au nom de ") + server;
    case TlsClient::Failure::Expired:
        return QStringLiteral("son certificat est expiré ou pas encore valable");
    case TlsClient::Failure::Certificate:
        return QStringLiteral("son certificat est refusé (") + detail + QLatin1Char(')');
    case TlsClient::Failure::ConnectionLost:
        return QStringLiteral("le serveur a coupé la connexion pendant la négociation TLS");
    default:
        return QStringLiteral("la négociation TLS a échoué (") + detail + QLatin1Char(')');
    }
}

// "256 Mo", "512 Ko", "300 octets".
QString bytesText(qint64 bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" Mo");
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QString::number(bytes / 1024) + QStringLiteral(" Ko");
    return QString::number(bytes) + QStringLiteral(" octets");
}

// A status line of that word ("+OK", "-ERR"; RFC 1939 writes them upper case, not every server does).
bool isStatus(QByteArrayView line, QByteArrayView word)
{
    return line.size() >= word.size() && qstrnicmp(line.data(), word.size(), word.data(), word.size()) == 0;
}

// The text begins with a status line: "+OK" or "-ERR" as a word, which no message begins with.
bool beginsWithStatusLine(QByteArrayView text)
{
    for (const QByteArrayView word : {QByteArrayView("+OK"), QByteArrayView("-ERR")}) {
        if (isStatus(text, word)
            && (text.size() == word.size() || text[word.size()] == ' ' || text[word.size()] == '\r'
                || text[word.size()] == '\n'))
            return true;
    }
    return false;
}

bool holdsLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// Undoes the doubled leading dot of the lines of a multi-line reply, in place.
void unstuffDots(QByteArray &text)
{
    char *const begin = text.data();
    const char *r = begin;
    const char *const end = begin + text.size();
    char *w = begin;
    bool lineStart = true;
    while (r < end) {
        if (lineStart && *r == '.') {
            ++r;
            if (r == end)
                break;
        }
        // Copy up to and including the next line feed.
        const char *lf = static_cast<const char *>(std::memchr(r, '\n', size_t(end - r)));
        const char *stop = lf ? lf + 1 : end;
        if (w != r)
            std::memmove(w, r, size_t(stop - r));
        w += stop - r;
        r = stop;
        lineStart = lf != nullptr;
    }
    text.truncate(w - begin);
}

std::function<void()> parseHook;

bool defaultLocalServerRule(const QString &address)
{
    const QByteArray text = address.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::function<bool(const QString &)> &localServerRule()
{
    static std::function<bool(const QString &)> rule = defaultLocalServerRule;
    return rule;
}

} // namespace

// A message being parsed on the parsing thread, and what came of it.
struct vbMime::Parse {
    quint64 gathering = 0;
    int number = 0;
    MailRecord record;
    std::optional<QString> failure;
};

void vbMime::SetParseHook(std::function<void()> hook)
{
    parseHook = std::move(hook);
}

vbMime::vbMime(MimeHost *host, QObject *parent) : QObject(parent), host_(host), Pop3sck(new CSocket(this))
{
    connect(Pop3sck, &CSocket::OnConnect, this, &vbMime::Pop3sck_OnConnect);
    connect(Pop3sck, &CSocket::OnDataArrival, this, [this](qint32) { Pop3sck_OnDataArrival(); });
    connect(Pop3sck, &CSocket::OnClose, this, &vbMime::Pop3sck_OnClose);
    connect(Pop3sck, &CSocket::OnError, this,
            [this](int number, const QString &description, qint32, const QString &, const QString &, qint32, bool) {
                Pop3sck_OnError(number, description);
            });
    connect(Pop3sck, &CSocket::OnTlsReady, this, &vbMime::Pop3sck_OnTlsReady);
    connect(Pop3sck, &CSocket::OnTlsFailed, this, &vbMime::Pop3sck_OnTlsFailed);
    replyTimer_.setSingleShot(true);
    connect(&replyTimer_, &QTimer::timeout, this, &vbMime::replyTimedOut);
    parser_.setMaxThreadCount(1);
}

vbMime::~vbMime()
{
    if (Pop3sck->State() != CSocket::StateClosed)
        Pop3sck->CloseSocket();
    // What is left to parse is dropped; what is being parsed ends before its owner does.
    parser_.clear();
    parser_.waitForDone();
}

void vbMime::GetMail(const QString &user, const QString &password, const QString &server, int &port)
{
    server_ = server;
    user_ = user;
    password_ = password;
    state_ = Greeting;
    // Records of an earlier receive that failed are never stored under this account, and a
    // message of it still being parsed is dropped when it is done.
    ClearMails();
    dropGathered();
    allReceivedSaid_ = false;
    pipelining_ = false;
    cut_ = false;
    endText_.clear();
    endStatus_.clear();
    closedWhileEnding_ = false;
    leftWhileReading_ = Left::No;
    asked_ = 0;
    unread_.clear();
    outstanding_ = 1; // the greeting
    unaskedWhileReading_ = false;
    Refusals.clear();
    handedBytes_ = 0;
    storePending_ = false;
    goOn_ = true;
    buffer_.clear();
    newMessage();
    toDelete_.clear();
    deleteIndex_ = 0;
    connected_ = false;
    connectFailed_ = false;
    stopTimers();

    Pop3sck->CloseSocket();
    Pop3sck->setLocalPort(0);
    if (port == 0)
        port = 110;
    // A line break would end the command early and send the rest as a command of its own.
    const QString field = holdsLineBreak(user)       ? QStringLiteral("Le nom d'utilisateur")
                          : holdsLineBreak(password) ? QStringLiteral("Le mot de passe")
                                                     : QString();
    if (!field.isEmpty()) {
        state_ = Idle;
        emit MimeFailed(field + QStringLiteral(" du compte contient un retour à la ligne : corrigez-le dans les "
                                               "paramètres du compte."));
        return;
    }
    emit Pop3Status(QStringLiteral("Connection au Serveur POP3..."));
    try {
        Pop3sck->Connect(server, port);
    } catch (const zelto::VbError &e) {
        state_ = Idle;
        emit Pop3Status(QString());
        emit MimeFailed(winsockText(e.number(), e.description()));
        return;
    }
    WaitForFlag(connected_, connectTimeoutMs_, true);
}

bool vbMime::ConnectionOpen() const
{
    // A socket in error is gone too.
    return Pop3sck->State() != CSocket::StateClosed && Pop3sck->State() != CSocket::StateError;
}

bool vbMime::WaitForFlag(const bool &flag, int milliseconds, bool raiseTimeout)
{
    if (milliseconds < 1)
        return false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The socket's handlers end the wait as soon as the flag is set or the attempt failed.
    const auto onConnect = connect(Pop3sck, &CSocket::OnConnect, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    const auto onError = connect(Pop3sck, &CSocket::OnError, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    deadline.start(milliseconds);
    while (!flag && !connectFailed_ && deadline.isActive())
        loop.exec();
    disconnect(onConnect);
    disconnect(onError);
    if (flag)
        return true;
    if (!connectFailed_ && raiseTimeout)
        ConnectTimeout();
    return false;
}

void vbMime::ConnectTimeout()
{
    state_ = Idle;
    stopTimers();
    emit Pop3Status(QString());
    emit MimeFailed(QStringLiteral("Impossible de se connecter au Serveur !"));
    Pop3sck->CloseSocket();
}

void vbMime::Pop3sck_OnConnect()
{
    connected_ = true;
    emit Pop3Status(QString());
    if (state_ == Greeting) {
        replyTimer_.start(replyTimeoutMs_);
        progressMade();
    }
}

void vbMime::Pop3sck_OnError(int number, const QString &description)
{
    // The socket is gone: the session ends here, and no close will follow.
    if (!connected_)
        connectFailed_ = true;
    if (state_ == TlsHandshake) {
        failTls(tlsReason(int(TlsClient::Failure::ConnectionLost), QString(), server_));
        return;
    }
    // A session already over, or ending, has told or will tell its own failure.
    if (state_ == Idle || state_ == Ending)
        return;
    // A connection that was made and then cut is told as the close of the server is.
    const QString text =
        cut_ || (connected_ && connectionCut(number)) ? ConnectionLost : winsockText(number, description);
    if (reading_ && awaitingReply()) {
        leftWhileReading_ = Left::Failed;
        leftText_ = text;
        return;
    }
    endSession(text, QString());
}

void vbMime::Pop3sck_OnClose()
{
    connected_ = false;
    // What came before the close is read first, by the read under way.
    if (reading_ && awaitingReply()) {
        leftWhileReading_ = Left::Closed;
        return;
    }
    if (state_ != Idle && state_ != Ending) {
        // The server went away before the session's end: nothing was deleted.
        endSession(ConnectionLost, QString());
    }
    // The next step starts once the failure is told.
    if (state_ == Ending) {
        closedWhileEnding_ = true;
        return;
    }
    if (host_)
        host_->EnvoieTOUT();
}

void vbMime::Pop3sck_OnTlsReady()
{
    if (state_ == TlsHandshake)
        sendUser();
}

void vbMime::Pop3sck_OnTlsFailed(int reason, const QString &detail)
{
    if (state_ == TlsHandshake)
        failTls(tlsReason(reason, detail, server_));
}

// The server offered to protect the session and could not: it gets no password.
void vbMime::failTls(const QString &reason)
{
    const QString text = QStringLiteral("Connexion sécurisée au serveur ") + server_ + QStringLiteral(" impossible : ")
                         + reason + QStringLiteral(". Le mot de passe n'a pas été envoyé, aucun message n'a été relevé.");
    fail(text, text);
}

void vbMime::replyTimedOut()
{
    if (state_ == Idle || state_ == AwaitingStore || state_ == AwaitingParse || state_ == Ending)
        return;
    fail(cut_ ? ConnectionLost : NoAnswer);
}

void vbMime::stopTimers()
{
    replyTimer_.stop();
}

void vbMime::progressMade()
{
    ++replyStarts_;
    replyBytes_ = 0;
    pace_ = {{Wait::clock().nowMs(), 0}};
}

// A server that sends a byte now and then keeps the reply timer from ever running out. Over
// a stretch of minutes any real link, however slow, brings far more than the floor, and such
// a server far less: it is told apart by the pace of the last stretch, so that neither a
// message's size nor a slow start cuts an honest link, and a trickle ends within minutes
// wherever it begins.
void vbMime::checkPace()
{
    const qint64 now = Wait::clock().nowMs();
    const qint64 from = now - progressWindowMs_;
    // The reading at or before the stretch's start is kept: what came since counts.
    while (pace_.size() >= 2 && pace_[1].ms <= from)
        pace_.removeFirst();
    const qint64 brought = replyBytes_ - pace_.first().bytes;
    if (pace_.first().ms <= from && brought < progressFloorBytes_) {
        if (state_ != Receiving) {
            fail(Stalled);
            return;
        }
        fail(QStringLiteral("Le message ") + QString::number(current_)
             + QStringLiteral(" envoyé par le serveur POP3 arrive bien trop lentement (") + QString::number(brought)
             + QStringLiteral(" octets reçus en ") + durationText(progressWindowMs_)
             + QStringLiteral(", quand une liaison même très lente en apporte plus de ")
             + bytesText(progressFloorBytes_)
             + QStringLiteral(") : la session est interrompue. Les messages qui n'étaient pas encore enregistrés, "
                              "celui-ci et les suivants compris, restent sur le serveur."));
        return;
    }
    // Readings a small part of the stretch apart are enough, and keep the list short.
    if (now - pace_.last().ms >= std::max(progressWindowMs_ / 180, 1))
        pace_.append({now, replyBytes_});
}

// A server that closes the connection in the middle of a mailbox (at every receive, some
// do) must not keep the messages it did send from the user: they are stored, and stay on the
// server since nothing more can be deleted, before the failure is told.
void vbMime::endSession(const QString &text, const QString &status)
{
    stopTimers();
    buffer_.clear();
    newMessage();
    asked_ = 0;
    unread_.clear();
    outstanding_ = 0;
    toDelete_.clear();
    deleteIndex_ = 0;
    state_ = Ending;
    endText_ = text;
    endStatus_ = status;
    finishEnding();
}

// Once the messages that came whole are parsed and the owner has answered for the batch
// before, they go as the last batch, and the failure is told (the owner waits for a batch
// it is still storing).
void vbMime::finishEnding()
{
    if (state_ != Ending || inParse_ > 0 || (storePending_ && !gathered_.isEmpty()))
        return;
    state_ = Idle;
    if (!gathered_.isEmpty())
        passGathered();
    dropGathered();
    emit Pop3Status(std::exchange(endStatus_, {}));
    emit MimeFailed(std::exchange(endText_, {}));
    if (std::exchange(closedWhileEnding_, false) && host_)
        host_->EnvoieTOUT();
}

void vbMime::fail(const QString &text, const QString &status)
{
    endSession(text, status);
    Pop3sck->CloseSocket();
}

bool vbMime::write(const QByteArray &command)
{
    // A session that ends, or is to end once the read under way returns, sends nothing more.
    if (state_ == Idle || state_ == Ending || unaskedWhileReading_)
        return false;
    // The server has gone: what it sent before is still read, up to its close, which ends the
    // session.
    if (cut_ || leftWhileReading_ != Left::No) {
        cut_ = true;
        return false;
    }
    try {
        Pop3sck->SendData(QVariant(command + "\r\n"));
    } catch (const zelto::VbError &e) {
        if (connected_ && connectionCut(e.number())) {
            cut_ = true;
            return false;
        }
        fail(winsockText(e.number(), e.description()));
        return false;
    }
    ++outstanding_;
    return true;
}

void vbMime::send(const QByteArray &command)
{
    // After a cut the close is awaited as a reply is: the timer ends a socket that never tells it.
    if (!write(command) && !cut_)
        return;
    replyTimer_.start(replyTimeoutMs_);
    progressMade();
}

bool vbMime::awaitingReply() const
{
    // No command is in flight while a batch waits for the owner or for its last parses.
    return state_ != Idle && state_ != AwaitingStore && state_ != AwaitingParse && state_ != Ending;
}

void vbMime::Pop3sck_OnDataArrival()
{
    QByteArray chunk;
    Pop3sck->GetData(chunk);
    if (chunk.isEmpty() || state_ == Idle || state_ == Ending)
        return;
    // Bytes that come when no reply is awaited answer nothing: read as the reply to the next
    // command, they would put every reply after one step out.
    if (outstanding_ <= 0) {
        if (reading_)
            unaskedWhileReading_ = true;
        else
            outOfStep();
        return;
    }
    replyTimer_.start(replyTimeoutMs_);
    replyBytes_ += chunk.size();
    unread_ += chunk;
    // A handler below this read let events run (the tray's update does): what came then is
    // read there, after what came before it.
    if (reading_)
        return;
    const quint64 sent = replyStarts_;
    reading_ = true;
    while (!unread_.isEmpty() && awaitingReply() && !unaskedWhileReading_) {
        // What came while the replies before were read, once they are all read.
        if (outstanding_ <= 0) {
            unaskedWhileReading_ = true;
            break;
        }
        handleData(std::exchange(unread_, {}));
    }
    reading_ = false;
    if (std::exchange(unaskedWhileReading_, false)) {
        if (state_ != Idle && state_ != Ending)
            outOfStep();
    } else if (!awaitingReply()) {
        unread_.clear(); // answers nothing
    // The reply is still under way: no command went out and the session goes on.
    } else if (sent == replyStarts_ && leftWhileReading_ == Left::No) {
        checkPace();
    }
    // The server left while this read let events run: what came before is read.
    switch (std::exchange(leftWhileReading_, Left::No)) {
    case Left::Closed:
        Pop3sck_OnClose();
        break;
    case Left::Failed:
        if (state_ != Idle && state_ != Ending)
            endSession(std::exchange(leftText_, {}), QString());
        break;
    case Left::No:
        break;
    }
}

void vbMime::handleData(QByteArray chunk)
{
    if (state_ == Receiving) {
        handleMessageData(std::move(chunk));
        return;
    }
    buffer_ += chunk;
    if (state_ == SizesSent) {
        handleSizes();
        return;
    }
    if (state_ == CapaSent && buffer_.startsWith('+')) {
        // The capability list is a multi-line reply.
        const qsizetype end = buffer_.indexOf("\n.\r\n");
        if (end < 0) {
            if (buffer_.size() > MaxCapabilities)
                lineTooLong();
            return;
        }
        const QByteArray reply = buffer_.left(end + 4);
        if (!replyRead(QByteArrayView(buffer_).sliced(end + 4)))
            return;
        buffer_.clear();
        handleCapabilities(reply);
        return;
    }
    // A one-line reply is complete at its line end, however many reads it took.
    const qsizetype eol = buffer_.indexOf("\r\n");
    if (eol < 0) {
        if (buffer_.size() > MaxLine)
            lineTooLong();
        return;
    }
    const QByteArray reply = buffer_.left(eol + 2);
    // Once QUIT is answered the server has made the deletions: what it sends after changes nothing.
    if (state_ == Quitting)
        --outstanding_;
    else if (!replyRead(QByteArrayView(buffer_).sliced(eol + 2)))
        return;
    buffer_.clear();
    handleReply(reply);
}

bool vbMime::replyRead(QByteArrayView rest)
{
    --outstanding_;
    if (rest.isEmpty())
        return true;
    if (outstanding_ <= 0) {
        outOfStep();
        return false;
    }
    unread_.prepend(rest);
    return true;
}

void vbMime::outOfStep()
{
    dropGathered();
    fail(OutOfStep);
}

void vbMime::checkInStep()
{
    state_ = NoopSent;
    send("NOOP");
}

void vbMime::lineTooLong()
{
    fail(LineTooLong);
}

void vbMime::handleCapabilities(const QByteArray &reply)
{
    bool stls = false;
    if (reply.startsWith('+')) {
        const QList<QByteArray> lines = reply.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray name = lines[i].trimmed().split(' ').first();
            stls = stls || name.compare("STLS", Qt::CaseInsensitive) == 0;
            // Kept over TLS: it only lets the session ask for a message before the one under
            // way has come whole.
            pipelining_ = pipelining_ || name.compare("PIPELINING", Qt::CaseInsensitive) == 0;
        }
    }
    if (!stls) {
        clearLogin();
        return;
    }
    if (memory_ != ServerMemory::OffersStls) {
        memory_ = ServerMemory::OffersStls;
        emit StlsOffered();
    }
    state_ = StlsSent;
    emit Pop3Status(TlsStatus);
    send("STLS");
}

// A server that offers no STLS: the password goes in clear only where the account's memory
// lets it, and nothing at all goes out otherwise.
void vbMime::clearLogin()
{
    const QString server = QStringLiteral("Le serveur POP3 ") + server_;
    const QString notSent = QStringLiteral(" Le mot de passe n'a pas été envoyé, aucun message n'a été relevé.");
    switch (memory_) {
    case ServerMemory::OffersStls: {
        const QString text = server + QStringLiteral(" ne propose plus la connexion sécurisée (STLS) qu'il proposait "
                                                     "jusqu'ici : quelqu'un a peut-être retiré cette offre de sa réponse "
                                                     "pour lire le mot de passe.")
                             + notSent;
        emit StlsWithdrawn();
        fail(text, text);
        return;
    }
    case ServerMemory::ClearRefused: {
        const QString text = server + QStringLiteral(" ne propose pas de connexion sécurisée (STLS), et vous avez refusé "
                                                     "que le mot de passe lui soit envoyé en clair.")
                             + notSent
                             + QStringLiteral(" Pour que la question vous soit reposée, enregistrez à nouveau le compte "
                                              "(Outils, « Comptes... », « Modifier » puis « OK »).");
        fail(text, text);
        return;
    }
    case ServerMemory::ClearAccepted:
        sendUser();
        return;
    case ServerMemory::Unknown:
        break;
    }
    if (localServerRule()(Pop3sck->RemoteHostIP())) {
        sendUser();
        return;
    }
    const QString text = server + QStringLiteral(" ne propose pas de connexion sécurisée (STLS) : le mot de passe ne "
                                                 "lui est pas envoyé sans votre accord.");
    emit ClearLoginQuestion();
    fail(text, text);
}

void vbMime::SetLocalServerRule(std::function<bool(const QString &)> rule)
{
    localServerRule() = rule ? std::move(rule) : defaultLocalServerRule;
}

void vbMime::sendUser()
{
    state_ = UserSent;
    emit Pop3Status(QStringLiteral("Authentification de l'utilisateur..."));
    send("USER " + zelto::toAnsi(user_));
}

void vbMime::handleReply(const QByteArray &reply)
{
    if (state_ == CapaSent) {
        handleCapabilities(reply); // a server that knows no CAPA answers -ERR
        return;
    }
    if (state_ == ListSent) {
        handleListReply(reply);
        return;
    }
    if (state_ == NoopSent) {
        // A server may refuse NOOP; any other line is not its reply.
        if (isStatus(reply, "+OK") || isStatus(reply, "-ERR"))
            handOver();
        else
            outOfStep();
        return;
    }
    if (state_ == StlsSent && !reply.startsWith('+')) {
        failTls(QStringLiteral("le serveur a refusé la commande STLS (") + zelto::fromAnsi(reply).trimmed()
                + QLatin1Char(')'));
        return;
    }
    if (!reply.startsWith('+')) {
        fail(zelto::fromAnsi(reply));
        return;
    }
    switch (state_) {
    case Greeting:
        count_ = 0;
        current_ = 0;
        state_ = CapaSent;
        send("CAPA");
        break;
    case StlsSent:
        state_ = TlsHandshake;
        try {
            Pop3sck->StartTls(server_);
        } catch (const zelto::VbError &e) {
            fail(winsockText(e.number(), e.description()));
        }
        break;
    case UserSent:
        state_ = PassSent;
        emit Pop3Status(QStringLiteral("Envoi du mot de passe..."));
        send("PASS " + zelto::toAnsi(password_));
        break;
    case PassSent:
        state_ = StatSent;
        emit Pop3Status(QStringLiteral("Recherche du nombre d'E-Mails..."));
        send("STAT");
        break;
    case StatSent: {
        // "+OK count size"
        qsizetype i = reply.indexOf(' ');
        while (i >= 0 && i < reply.size() && reply[i] == ' ')
            ++i;
        qsizetype j = i;
        while (j >= 0 && j < reply.size() && reply[j] >= '0' && reply[j] <= '9')
            ++j;
        bool ok = false;
        const int count = i >= 0 && j > i && j - i <= 9 ? reply.mid(i, j - i).toInt(&ok) : 0;
        if (!ok) {
            fail(zelto::fromAnsi(reply));
            return;
        }
        // The count is read as the mail client always did, into 16 bits: a larger mailbox
        // is received 32767 messages at a time.
        count_ = std::min(count, 32767);
        if (count_ < 1) {
            state_ = Quitting;
            send("QUIT");
            emit Pop3Status(QStringLiteral("Vous n'avez pas de message !"));
            emit Pop3Status(QStringLiteral("*****"));
            return;
        }
        // Then the mailbox's size, and each message's from LIST: a message that runs far
        // past its size is a server sending without end.
        listedCount_ = count;
        qsizetype k = j;
        while (k < reply.size() && reply[k] == ' ')
            ++k;
        qsizetype l = k;
        while (l < reply.size() && l - k < 18 && reply[l] >= '0' && reply[l] <= '9')
            ++l;
        mailboxBytes_ = l > k ? reply.mid(k, l - k).toLongLong() : -1;
        sizes_.fill(-1, count_);
        sizesStarted_ = false;
        sizeLines_ = 0;
        state_ = SizesSent;
        send("LIST");
        break;
    }
    case Deleting:
        nextCommand();
        break;
    case Quitting:
        state_ = Idle;
        stopTimers();
        emit Pop3Status(QString());
        emit ReceivedSuccesful();
        Pop3sck->CloseSocket();
        break;
    default:
        break;
    }
}

// The reply to LIST: its status line, a line "number size" a message, then a lone dot. Each
// line is read as it comes, so the reply is never held whole.
void vbMime::handleSizes()
{
    qsizetype pos = 0;
    for (;;) {
        const QByteArrayView rest = QByteArrayView(buffer_).sliced(pos);
        const qsizetype eol = rest.first(std::min(rest.size(), MaxLine)).indexOf("\r\n");
        if (eol < 0) {
            if (rest.size() >= MaxLine) {
                lineTooLong();
                return;
            }
            break;
        }
        const QByteArray line = rest.first(eol).toByteArray();
        pos += eol + 2;
        if (!sizesStarted_) {
            // A server that lists no sizes: the mailbox's size bounds each message.
            if (!line.startsWith('+')) {
                if (replyRead(QByteArrayView(buffer_).sliced(pos)))
                    startReceiving();
                return;
            }
            sizesStarted_ = true;
            continue;
        }
        if (line == ".") {
            if (replyRead(QByteArrayView(buffer_).sliced(pos)))
                startReceiving();
            return;
        }
        if (++sizeLines_ > qsizetype(listedCount_) + 100) {
            fail(EndlessReply);
            return;
        }
        const QList<QByteArray> words = line.simplified().split(' ');
        bool numbered = false, sized = false;
        const int n = words.size() >= 2 ? words[0].toInt(&numbered) : 0;
        const qint64 size = words.size() >= 2 ? words[1].toLongLong(&sized) : -1;
        if (numbered && sized && n >= 1 && n <= count_ && size >= 0)
            sizes_[n - 1] = size;
    }
    buffer_.remove(0, pos);
}

void vbMime::startReceiving()
{
    buffer_.clear();
    dropGathered();
    if (announcedTooLarge(1)) {
        current_ = 0;
        emit Pop3Status(QStringLiteral("Vous avez ") + QString::number(count_) + QStringLiteral(" message(s)"));
        emit Pop3Status(QStringLiteral("->"));
        nextCommand();
        return;
    }
    current_ = 1;
    asked_ = 1;
    state_ = Receiving;
    newMessage();
    send("RETR 1");
    if (state_ != Receiving)
        return;
    emit Pop3Status(QStringLiteral("Vous avez ") + QString::number(count_) + QStringLiteral(" message(s)"));
    emit Pop3Status(QStringLiteral("->"));
    if (state_ == Receiving)
        askAhead();
}

bool vbMime::announcedTooLarge(int n) const
{
    return sizes_.value(n - 1, -1) > messageCeiling_;
}

// The next message, listed larger than any message taken: not asked for, named, left there.
void vbMime::passOverTooLarge()
{
    ++current_;
    const QString text = QStringLiteral("Le message ") + QString::number(current_) + QStringLiteral(" (")
                         + QString::number(sizes_.value(current_ - 1)) + QStringLiteral(" octets) n'a pas été relevé : "
                                                                                  "il dépasse la taille maximale d'un message (")
                         + bytesText(messageCeiling_) + QStringLiteral("). Il reste sur le serveur.");
    Refusals.append(text);
    emit Pop3Status(text);
    emit Pop3Status(QStringLiteral("->"));
    sayAllReceived();
}

// The size of message `current_` as the server announced it (-1: unknown).
qint64 vbMime::announcedSize() const
{
    const qint64 listed = sizes_.value(current_ - 1, -1);
    return listed >= 0 ? listed : mailboxBytes_;
}

void vbMime::newMessage()
{
    statusEnd_ = 0;
    blocks_.clear();
    messageBytes_ = 0;
    tail_.clear();
    head_.clear();
}

void vbMime::handleMessageData(QByteArray chunk)
{
    // The status line first: a refusal names the message, and a line without end is no
    // server's answer.
    if (statusEnd_ == 0) {
        buffer_ += chunk;
        const qsizetype eol = QByteArrayView(buffer_).first(std::min(buffer_.size(), MaxLine)).indexOf("\r\n");
        if (eol < 0) {
            if (buffer_.size() >= MaxLine)
                lineTooLong();
            return;
        }
        const QByteArrayView status = QByteArrayView(buffer_).first(eol);
        if (isStatus(status, "-ERR")) {
            // When the next message was asked for ahead, its reply follows.
            const QByteArray refusal = status.toByteArray();
            if (replyRead(QByteArrayView(buffer_).sliced(eol + 2)))
                messageRefused(refusal);
            return;
        }
        // A line that is no status: what stood before it was cut short, or was never asked for.
        if (!isStatus(status, "+OK")) {
            outOfStep();
            return;
        }
        statusEnd_ = eol + 2;
        chunk = buffer_.sliced(statusEnd_);
        buffer_.clear();
        // An empty message ends right after the status line's end.
        tail_ = "\r\n";
    }
    // The reply ends with a line holding a lone dot. Only what is new is searched, with the
    // bytes before it, since the end may straddle two reads. The message ends with the
    // line feed before the dot: `length` counts its bytes.
    std::optional<qsizetype> length;
    qsizetype end = 0; // in the chunk, past the dot line
    if (const qsizetype seam = (tail_ + chunk.left(3)).indexOf("\n.\r\n"); seam >= 0) {
        length = messageBytes_ - tail_.size() + seam + 1;
        end = seam + 4 - tail_.size();
    } else if (const qsizetype at = chunk.indexOf("\n.\r\n"); at >= 0) {
        length = messageBytes_ + at + 1;
        end = at + 4;
    }
    // What follows the dot line is the next reply when the next message was asked for ahead,
    // read before anything that comes later; otherwise it answers nothing.
    if (length) {
        if (!replyRead(QByteArrayView(chunk).sliced(end)))
            return;
        chunk.truncate(end);
    }
    if (head_.size() < 5)
        head_ += QByteArrayView(chunk).first(std::min<qsizetype>(5 - head_.size(), chunk.size()));
    // Kept in blocks of a fixed room: a read is copied into the last one, which never grows,
    // so nothing received before it is copied again on this thread, and a block's fresh
    // pages are first touched a read at a time (a block grown by doubling touched megabytes
    // of them at once: tens of milliseconds on a loaded machine).
    messageBytes_ += chunk.size();
    tail_ = (tail_ + chunk.right(3)).right(3);
    if (chunk.size() >= MessageBlock) {
        blocks_.append(std::move(chunk));
    } else {
        if (blocks_.isEmpty() || blocks_.last().size() + chunk.size() > blocks_.last().capacity()) {
            // A message listed small gets a first block of its size, with room for doubled dots
            // and the end line: a block of 4 MB a message made the heap grow and shrink, and
            // fresh pages fault in, at every message of a mailbox of small ones.
            qsizetype room = MessageBlock;
            if (const qint64 listed = sizes_.value(current_ - 1, -1); blocks_.isEmpty() && listed >= 0)
                room = qsizetype(std::clamp<qint64>(listed + listed / 64 + 1024, chunk.size(), MessageBlock));
            blocks_.append(QByteArray());
            blocks_.last().reserve(room);
        }
        blocks_.last().append(chunk);
    }
    if (length) {
        // The server's status line read as the message's first line: an unasked line came
        // before it and was taken for the status.
        if (beginsWithStatusLine(QByteArrayView(head_).first(std::min<qsizetype>(head_.size(), *length)))) {
            outOfStep();
            return;
        }
        messageComplete(*length);
        return;
    }
    // The ceiling holds whatever the server announced; a message that runs far past its
    // announced size is cut sooner. The messages that came whole before it are stored; it and
    // the rest stay on the server.
    const qint64 received = messageBytes_;
    const qint64 announced = announcedSize();
    const QString cut = QStringLiteral("Le message ") + QString::number(current_)
                        + QStringLiteral(" envoyé par le serveur POP3 ");
    const QString rest = QStringLiteral(" : la session est interrompue. Les messages qui n'étaient pas encore "
                                        "enregistrés, celui-ci et les suivants compris, restent sur le serveur.");
    if (received > messageCeiling_)
        fail(cut + QStringLiteral("dépasse la taille maximale d'un message (") + bytesText(messageCeiling_)
             + QLatin1Char(')') + rest);
    else if (announced >= 0 && received > 2 * announced + RunawaySlack)
        fail(cut + QStringLiteral("dépasse de loin sa taille annoncée (") + QString::number(announced)
             + QStringLiteral(" octets)") + rest);
}

void vbMime::messageComplete(qsizetype length)
{
    // The message is the first `length` bytes after the status line: it ends with the CR LF
    // before the dot. Joining, unstuffing and parsing it take a time of its size (seconds
    // for tens of megabytes on a busy machine): they run on the parsing thread, in the order
    // the messages came, while the session asks for the next message and the window goes on.
    auto parse = std::make_shared<Parse>();
    parse->gathering = gathering_;
    parse->number = current_;
    emit Pop3Status(QStringLiteral("=> Décodage du Mail...") + QString::number(parse->number));
    if (state_ != Receiving)
        return; // the status's handler ended the session
    ++inParse_;
    batchSize_ += length;
    parser_.start([this, parse, blocks = std::exchange(blocks_, {}), length]() mutable {
        if (parseHook)
            parseHook();
        QByteArray raw;
        if (blocks.size() == 1) {
            // Most messages fit their first block: it is the message, and nothing is copied.
            raw = std::move(blocks.first());
            raw.truncate(length);
        } else {
            raw.reserve(length);
            for (QByteArray &block : blocks) {
                raw.append(block.constData(), std::min(block.size(), length - raw.size()));
                block = QByteArray(); // the message is held once, not twice
            }
        }
        blocks.clear();
        unstuffDots(raw);
        try {
            ParseMail(raw, parse->record);
        } catch (const std::exception &) {
            parse->failure = zelto::toVbError(std::current_exception()).description();
        }
        raw = QByteArray();
        // Handed to the session's thread in order, with one wake for all that are ready then;
        // dropped with the reader.
        {
            const std::lock_guard<std::mutex> locked(parsedLock_);
            parsed_.append(parse);
            if (std::exchange(parsedPosted_, true))
                return;
        }
        QMetaObject::invokeMethod(this, &vbMime::deliverParsed, Qt::QueuedConnection);
    });
    newMessage();
    if (asked_ > current_)
        receiveAhead();
    else
        nextCommand();
}

// The next message was asked for with this one: its reply follows, and may have begun.
void vbMime::receiveAhead()
{
    ++current_;
    state_ = Receiving;
    replyTimer_.start(replyTimeoutMs_);
    progressMade();
    replyBytes_ = unread_.size();
    emit Pop3Status(QStringLiteral("=> Réception du Mail...") + QString::number(current_));
    showNewMail();
    if (state_ == Receiving)
        askAhead();
}

// With a server that takes commands ahead of their replies (PIPELINING), the next messages are
// asked for with this one, as long as that is what would come next whatever they hold: the
// server then goes from one message to the next without waiting for a round trip, and each
// wake of either side carries several. A few commands ahead are enough. The batch must not
// fill with the messages asked for, at their listed sizes, and nothing else may have to go
// first (deletions, a message passed over).
void vbMime::askAhead()
{
    if (!pipelining_ || !goOn_ || deleteIndex_ < toDelete_.size())
        return;
    qint64 bytes = batchSize_;
    for (int n = current_; n <= asked_; ++n) {
        const qint64 size = sizes_.value(n - 1, -1);
        if (size < 0)
            return;
        bytes += size;
    }
    while (asked_ - current_ < MaxAhead && asked_ < count_ && !announcedTooLarge(asked_ + 1)) {
        if (gathered_.size() + inParse_ + (asked_ - current_ + 1) >= batchMessages_ || bytes >= batchBytes_
            || (storePending_ && handedBytes_ + bytes >= batchBytes_))
            return;
        const qint64 size = sizes_.value(asked_, -1);
        // The reply under way keeps its timers.
        if (size < 0 || !write("RETR " + QByteArray::number(asked_ + 1)))
            return;
        ++asked_;
        bytes += size;
    }
}

void vbMime::deliverParsed()
{
    QList<std::shared_ptr<Parse>> ready;
    {
        const std::lock_guard<std::mutex> locked(parsedLock_);
        ready.swap(parsed_);
        parsedPosted_ = false;
    }
    for (const std::shared_ptr<Parse> &parse : std::as_const(ready))
        messageParsed(*parse);
}

void vbMime::messageParsed(Parse &parse)
{
    // The batch it belonged to was dropped (the owner stopped the session, or another
    // began): the message stays on the server.
    if (parse.gathering != gathering_)
        return;
    --inParse_;
    if (parse.failure) {
        // While the session ends, that message stays on the server with the failure being told.
        if (state_ == Ending)
            finishEnding();
        else
            fail(QStringLiteral("Erreur lors du décodage du Mail ") + QString::number(parse.number)
                 + QStringLiteral(" : ") + *parse.failure);
        return;
    }
    gathered_.append(std::move(parse.record));
    gatheredNumbers_.append(parse.number);
    if (state_ == AwaitingParse)
        nextCommand();
    else if (state_ == Ending)
        finishEnding();
}

// The server would not send message `current_`: it stays there, the others are received.
// Its size comes from LIST, so that the user can tell which message it is; when the next
// message was asked for ahead, its reply follows, and the size listed at the start names it.
void vbMime::messageRefused(const QByteArray &reply)
{
    refusal_ = reply.trimmed();
    buffer_.clear();
    if (asked_ <= current_) {
        state_ = ListSent;
        send("LIST " + QByteArray::number(current_));
        return;
    }
    tellRefusal(sizes_.value(current_ - 1, -1));
    if (state_ == Receiving)
        receiveAhead();
}

void vbMime::handleListReply(const QByteArray &reply)
{
    // "+OK number size", for the message asked about; a refusal when it is gone.
    const QList<QByteArray> words = reply.simplified().split(' ');
    const bool refused = isStatus(reply, "-ERR");
    if (!refused && !(isStatus(reply, "+OK") && words.value(1) == QByteArray::number(current_))) {
        outOfStep();
        return;
    }
    bool known = false;
    const qint64 size = !refused && words.size() >= 3 ? words[2].toLongLong(&known) : 0;
    tellRefusal(known ? size : -1);
    if (state_ == ListSent)
        nextCommand();
}

void vbMime::tellRefusal(qint64 size)
{
    const QString text = QStringLiteral("Le message ") + QString::number(current_) + QStringLiteral(" (")
                         + (size >= 0 ? QString::number(size) + QStringLiteral(" octets") : QStringLiteral("taille inconnue"))
                         + QStringLiteral(") n'a pas pu être relevé et reste sur le serveur. Réponse du serveur : ")
                         + zelto::fromAnsi(refusal_);
    refusal_.clear();
    Refusals.append(text);
    emit Pop3Status(text);
    // The progress line goes on below it.
    emit Pop3Status(QStringLiteral("->"));
}

void vbMime::sayAllReceived()
{
    if (current_ < count_ || inParse_ > 0 || allReceivedSaid_)
        return;
    allReceivedSaid_ = true;
    emit Pop3Status(QStringLiteral("Tous les mails reçus !"));
}

// What the session does once no command is in flight: the deletions the owner allowed,
// then the batch gathered when it is full and parsed or the mailbox is through, else the
// next message, while the messages received before are parsed. A batch is handed over once
// the owner has answered for the one before; meanwhile the next messages are received while
// both batches stay within the byte limit, so that what is held stays bounded whatever the
// mailbox holds.
void vbMime::nextCommand()
{
    sayAllReceived();
    if (state_ == Idle)
        return;
    if (deleteIndex_ < toDelete_.size()) {
        state_ = Deleting;
        send("DELE " + QByteArray::number(toDelete_[deleteIndex_++]));
        return;
    }
    toDelete_.clear();
    deleteIndex_ = 0;
    // A loop, not a call per message passed over: a mailbox may list thousands of them.
    for (;;) {
        const bool more = goOn_ && current_ < count_;
        const qsizetype received = gathered_.size() + inParse_;
        const bool full = received >= batchMessages_ || batchSize_ >= batchBytes_;
        if (goOn_ && received > 0 && (full || !more)) {
            if (storePending_)
                awaitStore();
            else if (inParse_ > 0)
                awaitParse();
            else
                checkInStep();
            return;
        }
        if (more) {
            if (storePending_ && handedBytes_ + batchSize_ >= batchBytes_) {
                awaitStore();
            } else if (announcedTooLarge(current_ + 1)) {
                passOverTooLarge();
                continue;
            } else {
                sendNextRetr();
            }
            return;
        }
        if (storePending_) {
            awaitStore();
            return;
        }
        // What was received after the owner stopped the session stays on the server.
        dropGathered();
        state_ = Quitting;
        send("QUIT");
        return;
    }
}

void vbMime::dropGathered()
{
    gathered_.clear();
    gatheredNumbers_.clear();
    batchSize_ = 0;
    ++gathering_;
    inParse_ = 0;
}

void vbMime::awaitStore()
{
    state_ = AwaitingStore;
    stopTimers();
}

void vbMime::awaitParse()
{
    state_ = AwaitingParse;
    stopTimers();
}

void vbMime::handOver()
{
    awaitStore();
    passGathered();
    // The owner stores on: the session receives on meanwhile.
    if (storePending_ && state_ == AwaitingStore)
        nextCommand();
}

void vbMime::passGathered()
{
    MailRecords = std::exchange(gathered_, {});
    MailNumbers = std::exchange(gatheredNumbers_, {});
    handedBytes_ = std::exchange(batchSize_, 0);
    storePending_ = true;
    // Nothing is deleted before the owner has stored the messages and said which it kept.
    if (isSignalConnected(QMetaMethod::fromSignal(&vbMime::RecordsReady)))
        emit RecordsReady();
    else
        RecordsStored({});
}

void vbMime::sendNextRetr()
{
    asked_ = ++current_;
    state_ = Receiving;
    newMessage();
    emit Pop3Status(QStringLiteral("=> Réception du Mail...") + QString::number(current_));
    send("RETR " + QByteArray::number(current_));
    showNewMail();
    if (state_ == Receiving)
        askAhead();
}

void vbMime::showNewMail()
{
    if (state_ == Receiving && !NewMailIconShown && host_) {
        host_->RemoveTrayIcon();
        host_->UpdateTrayIcon(0);
        NewMailIconShown = true;
    }
}

void vbMime::RecordsStored(const QList<bool> &kept, bool goOn)
{
    if (!storePending_)
        return;
    storePending_ = false;
    // An ending session sends nothing more.
    if (delMail_ && state_ != Idle && state_ != Ending) {
        for (qsizetype i = 0; i < MailNumbers.size() && i < kept.size(); ++i) {
            if (kept[i])
                toDelete_.append(MailNumbers[i]);
        }
    }
    ClearMails();
    handedBytes_ = 0;
    goOn_ = goOn_ && goOn;
    // Otherwise a command is in flight, and its reply goes on.
    if (state_ == AwaitingStore)
        nextCommand();
    else if (state_ == Ending)
        finishEnding();
}
