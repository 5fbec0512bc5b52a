#include "mailstore/smtp/vbSendMail.h"

#include "mailstore/smtp/MimeWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

// The message as libcurl reads it for one transaction, and when its upload last moved.
struct Upload {
    QByteArray data;
    qsizetype sent = 0;
    bool begun = false; // the server took DATA: libcurl reads the message
    bool whole = false; // libcurl has sent all of it: its end follows
    curl_off_t counted = 0;
    QElapsedTimer moved;
    void restart()
    {
        sent = 0;
        begun = false;
        whole = false;
        counted = 0;
    }
};

size_t readMessage(char *buffer, size_t size, size_t count, void *user)
{
    auto *u = static_cast<Upload *>(user);
    const size_t n = std::min<size_t>(size * count, size_t(u->data.size() - u->sent));
    memcpy(buffer, u->data.constData() + u->sent, n);
    u->sent += qsizetype(n);
    u->begun = true;
    // libcurl asks for more only once what it read before is sent.
    u->whole = u->whole || (n == 0 && size * count > 0);
    u->moved.start();
    return n;
}

// Progress over the whole send: the recipients of the transactions done, and the share of
// the current one that is uploaded.
struct ProgressState {
    vbSendMail *owner;
    qsizetype done = 0, batch = 0, total = 1;
    int last = -1;
    Upload *upload = nullptr;
    qint64 stallMs = 0, replyMs = 0;
    bool stalled = false;
};

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow)
{
    auto *p = static_cast<ProgressState *>(user);
    // A server that stops taking the message would hold the send for ever: no reply is
    // awaited meanwhile.  Once every byte is counted the send waits for the server's reply,
    // which the reply time limit bounds however long it files the message; the dots libcurl
    // doubles at the start of lines, counted past the end, still go within both limits.
    if (Upload &u = *p->upload; u.begun) {
        if (ulnow != u.counted) {
            u.counted = ulnow;
            u.moved.start();
        }
        u.whole = u.whole || (ultotal > 0 && ulnow >= ultotal);
        if (u.moved.hasExpired(ulnow < ultotal ? p->stallMs : p->stallMs + p->replyMs)) {
            p->stalled = true;
            return 1;
        }
    }
    if (ultotal <= 0) return 0;
    const double share = (double(p->done) + double(p->batch) * double(ulnow) / double(ultotal)) / double(p->total);
    const int percent = int(share * 100);
    if (percent != p->last) {
        p->last = percent;
        emit p->owner->Progress(percent);
    }
    return 0;
}

// An address goes into an SMTP command: nothing that could end the command or the path, and
// no longer than a path may be (RFC 5321: 256 characters with its brackets).
bool validAddress(const QString &a)
{
    if (a.isEmpty() || a.size() > 254 || !a.contains(u'@')) return false;
    for (QChar c : a)
        if (c.unicode() <= 0x20 || c == u'<' || c == u'>' || c.unicode() == 0x7f) return false;
    return true;
}

// The name this machine gives in its greeting; only characters a host name may hold.
QByteArray greetingName()
{
    QByteArray name;
    for (char c : QHostInfo::localHostName().toLatin1())
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.')
            name += c;
    return name.isEmpty() ? QByteArray("localhost") : name;
}

// A recipient the server refused: its place in the list, the server's reply, and whether
// the refusal is temporary (4xx: the server asks to try again later).
struct Refusal {
    qsizetype index;
    QString reply;
    bool temporary;
};

// What the server said, as libcurl's debug callback passes it: the last command sent and the
// lines of the server's last reply; how many bytes of replies one transaction took; and the
// transaction's replies to its recipients, which libcurl sends one at a time, in order.
struct Dialogue {
    QByteArray lastCommand;
    QList<QByteArray> reply;
    bool replyComplete = true;
    bool quitting = false;
    qsizetype replyBytes = 0;       // of this transaction
    qsizetype recipientBytes = 0;   // of its replies to RCPT
    qsizetype longestRecipientReply = 0;
    qsizetype currentReply = 0;
    qsizetype recipientsAnswered = 0; // of this transaction
    QList<Refusal> refused;           // of this transaction, indexes within it
    bool utf8Offered = false;         // the last EHLO's reply offers SMTPUTF8
    void startTransaction()
    {
        replyBytes = recipientBytes = longestRecipientReply = currentReply = recipientsAnswered = 0;
        refused.clear();
    }
};

int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    auto *d = static_cast<Dialogue *>(user);
    const QByteArray chunk(data, qsizetype(size));
    if (type == CURLINFO_HEADER_OUT) {
        // The QUIT that ends a session, and its reply, say nothing of what failed; a command
        // after it begins a new session.
        d->quitting = chunk.trimmed().toUpper() == "QUIT";
        if (!d->quitting) d->lastCommand = chunk.trimmed();
        if (d->lastCommand.left(4).toUpper() == "EHLO") d->utf8Offered = false;
    } else if (type == CURLINFO_HEADER_IN && !d->quitting) {
        const bool toRecipient = d->lastCommand.left(4).toUpper() == "RCPT";
        d->replyBytes += qsizetype(size);
        if (toRecipient) d->recipientBytes += qsizetype(size);
        d->currentReply += qsizetype(size);
        for (const QByteArray &raw : chunk.split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty()) continue;
            if (d->replyComplete) d->reply.clear();
            d->reply << line;
            if (d->lastCommand.left(4).toUpper() == "EHLO" && line.startsWith("250") &&
                line.mid(4).trimmed().toUpper() == "SMTPUTF8")
                d->utf8Offered = true;
            // "250-..." goes on, "250 ..." (or a bare code) ends the reply.
            d->replyComplete = line.size() < 4 || line[3] != '-';
        }
        if (d->replyComplete) {
            if (toRecipient) {
                d->longestRecipientReply = std::max(d->longestRecipientReply, d->currentReply);
                const char code = d->reply.isEmpty() || d->reply.last().isEmpty() ? '\0' : d->reply.last()[0];
                if (code == '4' || code == '5')
                    d->refused << Refusal{d->recipientsAnswered, QString::fromUtf8(d->reply.join("\r\n")), code == '4'};
                ++d->recipientsAnswered;
            }
            d->currentReply = 0;
        }
    }
    return 0;
}

// libcurl keeps at most 300 KB of a transfer's server replies ("Too large response headers"):
// a server answers each recipient, so a long list goes in several transactions, each
// carrying the same message.  The first holds as many recipients as replies of the longest
// line SMTP allows (512 bytes) can answer; the next are sized from the replies the server
// really gave, keeping a quarter of the room spare.
constexpr qsizetype CurlReplyLimit = 300 * 1024;
constexpr qsizetype FirstBatch = 500;

qsizetype nextBatch(const Dialogue &d)
{
    const qsizetype room = CurlReplyLimit * 3 / 4 - (d.replyBytes - d.recipientBytes);
    return std::max<qsizetype>(1, room / std::max<qsizetype>(d.longestRecipientReply, 1));
}

// The step the server refused, told from the last command sent.
QString refusedStep(const QByteArray &command)
{
    const QByteArray verb = command.split(' ').value(0).toUpper();
    if (verb.startsWith("MAIL")) return QStringLiteral("Le serveur SMTP a refusé l'adresse de l'expéditeur.");
    if (verb.startsWith("RCPT")) return QStringLiteral("Le serveur SMTP a refusé un destinataire.");
    if (verb == "DATA") return QStringLiteral("Le serveur SMTP a refusé le message.");
    if (verb == "AUTH") return QStringLiteral("Le serveur SMTP a refusé l'identification.");
    if (verb == "STARTTLS") return QStringLiteral("Le serveur SMTP a refusé la connexion sécurisée (TLS).");
    if (verb == "EHLO" || verb == "HELO") return QStringLiteral("Le serveur SMTP a refusé la présentation de ce poste.");
    return QStringLiteral("Le serveur SMTP a refusé la connexion.");
}

// A reply of 4xx or 5xx: the server refused what it was asked.
bool refused(const Dialogue &d)
{
    return !d.reply.isEmpty() && !d.reply.last().isEmpty() && d.reply.last()[0] >= '4' && d.reply.last()[0] <= '5';
}

// libcurl's texts are English: the user reads what went wrong in French, named as libcurl's
// outcome names it, then the server's answer.  A refusal (a reply of 4xx or 5xx) is told from
// the command the server refused, whatever outcome libcurl gives it.
QString failureText(CURLcode rc, const Dialogue &d, const QString &host, int port, const QByteArray &curlText,
                    bool stalled)
{
    if (stalled)
        return QStringLiteral("Le serveur SMTP %1 a cessé de recevoir le message : l'envoi est abandonné.").arg(host);
    QString why;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: why = QStringLiteral("Le serveur SMTP %1 est introuvable.").arg(host); break;
    case CURLE_COULDNT_RESOLVE_PROXY:
        why = QStringLiteral("Le serveur mandataire (proxy) indiqué pour ce poste est introuvable.");
        break;
    case CURLE_COULDNT_CONNECT:
        why = QStringLiteral("Impossible de se connecter au serveur SMTP %1 (port %2).").arg(host).arg(port);
        break;
    case CURLE_URL_MALFORMAT: why = QStringLiteral("Le nom du serveur SMTP « %1 » est incorrect.").arg(host); break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_NOT_BUILT_IN:
        why = QStringLiteral("Le module d'envoi (libcurl) de ce poste ne sait pas envoyer par SMTP.");
        break;
    case CURLE_FAILED_INIT: why = QStringLiteral("Le module d'envoi (libcurl) ne démarre pas."); break;
    case CURLE_OPERATION_TIMEDOUT: why = QStringLiteral("Le serveur SMTP %1 ne répond pas.").arg(host); break;
    case CURLE_USE_SSL_FAILED: why = QStringLiteral("Le serveur SMTP ne propose pas de connexion sécurisée (TLS)."); break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
        why = QStringLiteral("La connexion sécurisée (TLS) au serveur SMTP a échoué.");
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        why = QStringLiteral("Le certificat du serveur SMTP %1 n'est pas valable pour ce nom ou n'est pas garanti "
                             "par une autorité de confiance.").arg(host);
        break;
    case CURLE_OUT_OF_MEMORY: why = QStringLiteral("Mémoire insuffisante pour envoyer le message."); break;
    case CURLE_ABORTED_BY_CALLBACK: why = QStringLiteral("L'envoi a été interrompu."); break;
    case CURLE_READ_ERROR:
    case CURLE_SEND_FAIL_REWIND:
        why = QStringLiteral("Le message n'a pas pu être relu pour l'envoi.");
        break;
    case CURLE_FILESIZE_EXCEEDED:
        why = QStringLiteral("Le message dépasse la taille que le serveur SMTP accepte.");
        break;
    default:
        if (refused(d)) {
            why = refusedStep(d.lastCommand);
            break;
        }
        switch (rc) {
        case CURLE_LOGIN_DENIED:
        case CURLE_AUTH_ERROR: why = QStringLiteral("Le serveur SMTP a refusé l'identification."); break;
        case CURLE_WEIRD_SERVER_REPLY:
            why = QStringLiteral("Le serveur %1 (port %2) a répondu d'une façon qu'un serveur SMTP ne répond pas.")
                      .arg(host)
                      .arg(port);
            break;
        case CURLE_GOT_NOTHING:
            why = QStringLiteral("La connexion au serveur SMTP a été interrompue : le serveur l'a fermée sans répondre.");
            break;
        case CURLE_SEND_ERROR:
            why = QStringLiteral("La connexion au serveur SMTP a été interrompue pendant l'envoi.");
            break;
        case CURLE_RECV_ERROR:
            why = curlText.startsWith("Too large response")
                      ? QStringLiteral("Le serveur SMTP a répondu plus longuement que le module d'envoi ne peut le "
                                       "recevoir (plus de 300 Ko de réponses).")
                      : QStringLiteral("La connexion au serveur SMTP a été interrompue avant sa réponse.");
            break;
        default:
            why = QStringLiteral("L'envoi a échoué (erreur %1 du module d'envoi libcurl).").arg(int(rc));
            break;
        }
        break;
    }
    if (refused(d))
        why += QStringLiteral("\r\nRéponse du serveur : ") + QString::fromUtf8(d.reply.join("\r\n"));
    return why;
}

// The whole message and its end had gone when the server stopped answering, or went away: it
// may have been filed and delivered before the reply was lost. Sending it again could deliver
// it twice.
const QString MayHaveBeenDelivered = QStringLiteral(
    "Le message avait été transmis en entier au serveur quand la connexion a été coupée, avant sa réponse : il a "
    "peut-être déjà été remis à ses destinataires. Avant de l'envoyer à nouveau, assurez-vous auprès d'eux qu'ils "
    "ne l'ont pas reçu.");

bool mayHaveBeenDelivered(CURLcode rc, const Upload &u, const Dialogue &d)
{
    // A send that failed has not sent the end of the message; a refusal is a reply.
    return rc != CURLE_OK && rc != CURLE_SEND_ERROR && u.whole && !refused(d);
}

// The recipients the server refused for good (5xx), or for the moment (4xx), each with the
// server's reply; a long list names its first ones.
QString refusalText(const QList<Refusal> &refused, const QStringList &recipients, bool temporary)
{
    constexpr qsizetype Named = 10;
    constexpr qsizetype LongestReply = 200;
    QList<const Refusal *> these;
    for (const Refusal &r : refused)
        if (r.temporary == temporary) these << &r;
    if (these.isEmpty()) return {};
    const QString refusedWhat = temporary ? QStringLiteral("Le serveur SMTP a refusé pour le moment %1 (il demande de "
                                                           "réessayer plus tard)")
                                          : QStringLiteral("Le serveur SMTP a refusé %1");
    if (these.size() == 1)
        return refusedWhat.arg(QStringLiteral("le destinataire ") + recipients[these[0]->index]) +
               QStringLiteral(".\r\nRéponse du serveur : ") + these[0]->reply;
    QStringList lines{refusedWhat.arg(QStringLiteral("%1 destinataires").arg(these.size())) + QStringLiteral(" :")};
    for (qsizetype i = 0; i < std::min(these.size(), Named); ++i) {
        QString reply = QString(these[i]->reply).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        if (reply.size() > LongestReply)
            reply = reply.left(LongestReply - (reply.at(LongestReply - 1).isHighSurrogate() ? 1 : 0)) + QStringLiteral("…");
        lines << recipients[these[i]->index] + QStringLiteral(" : ") + reply;
    }
    if (these.size() > Named) lines << QStringLiteral("… et %1 autres.").arg(these.size() - Named);
    return lines.join(QStringLiteral("\r\n"));
}

struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

} // namespace

vbSendMail::vbSendMail(QObject *parent) : QObject(parent) {}

QString vbSendMail::NewMessageID()
{
    return QString::fromLatin1(MimeWriter::NewMessageId(QString::fromLatin1(greetingName())));
}

QStringList vbSendMail::split(const QString &list) const
{
    QStringList out;
    const QString delimiter = Delimiter.isEmpty() ? QStringLiteral(";") : Delimiter;
    for (const QString &part : list.split(delimiter)) {
        const QString p = part.trimmed();
        if (!p.isEmpty()) out << p;
    }
    return out;
}

void vbSendMail::Send()
{
    if (sending_) return;
    sending_ = true;
    const auto done = qScopeGuard([this] { sending_ = false; });
    AcceptedRecipients.clear();

    const QString host = SMTPHost.trimmed();
    if (host.isEmpty()) {
        emit SendFailed(QStringLiteral("Aucun serveur SMTP n'est indiqué pour ce compte."));
        return;
    }
    if (!validAddress(From.trimmed())) {
        emit SendFailed(QStringLiteral("Adresse de l'expéditeur incorrecte : ") + From);
        return;
    }
    const QStringList to = split(Recipient), cc = split(CcRecipient), bcc = split(BccRecipient);
    const QStringList envelope = split(EnvelopeRecipients);
    const QStringList recipients = envelope.isEmpty() ? to + cc + bcc : envelope;
    if (recipients.isEmpty()) {
        emit SendFailed(QStringLiteral("Aucun destinataire n'est indiqué."));
        return;
    }
    for (const QString &a : to + cc + bcc + envelope)
        if (!validAddress(a) || MimeWriter::AsciiDomain(a).isEmpty()) {
            emit SendFailed(QStringLiteral("Adresse de destinataire incorrecte : ") + a);
            return;
        }
    const QString sender = MimeWriter::AsciiDomain(From.trimmed());
    if (sender.isEmpty()) {
        emit SendFailed(QStringLiteral("Adresse de l'expéditeur incorrecte : ") + From);
        return;
    }
    // A name beyond ASCII before the "@" goes only to a server that offers SMTPUTF8.
    QStringList unicodeNamed;
    for (const QString &a : QStringList{From.trimmed()} + recipients)
        if (!MimeWriter::AsciiLocalPart(a) && !unicodeNamed.contains(a)) unicodeNamed << a;
    // What comes from a stored row goes into a header only as one well-formed identifier.
    static const QRegularExpression messageId(QStringLiteral("^<[!-;=?-~]+@[!-;=?-~]+>$"));
    if (!messageId.match(MessageID).hasMatch())
        MessageID = NewMessageID();
    if (!MessageDate.isValid())
        MessageDate = QDateTime::currentDateTime();

    MimeWriter::Message m;
    m.from = {From.trimmed(), FromDisplayName};
    for (const QString &a : to) m.to << MimeWriter::Address{a, to.size() == 1 ? RecipientDisplayName : QString()};
    for (const QString &a : cc) m.cc << MimeWriter::Address{a, {}};
    m.subject = Subject;
    m.body = Message;
    m.isHtml = AsHTML;
    m.priority = Priority;
    m.date = MessageDate;
    m.messageId = MessageID.toLatin1();
    m.mailer = QCoreApplication::applicationName();
    for (const QString &path : split(Attachment)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            emit SendFailed(QStringLiteral("Pièce jointe introuvable : ") + path);
            return;
        }
        m.attachments << MimeWriter::Attachment{QFileInfo(path).fileName(), f.readAll()};
    }

    emit Status(QStringLiteral("Connexion au serveur ") + host);
    Upload upload;
    upload.data = MimeWriter::Build(m);

    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // Declared before the handle: its cleanup still talks to the server (QUIT) and reads them.
    Dialogue dialogue;
    ProgressState progress{this, 0, 0, recipients.size()};
    progress.upload = &upload;
    progress.stallMs = qint64(StallTimeout) * 1000;
    progress.replyMs = qint64(ReplyTimeout) * 1000;
    std::unique_ptr<curl_slist, SlistDeleter> rcpt;
    char curlText[CURL_ERROR_SIZE] = {};
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        emit SendFailed(QStringLiteral("Le module d'envoi (libcurl) ne démarre pas."));
        return;
    }
    CURL *c = curl.get();
    const bool implicitTls = SMTPPort == 465;
    const QByteArray url = QByteArray(implicitTls ? "smtps://" : "smtp://") + QUrl::toAce(host) + ":" +
                           QByteArray::number(SMTPPort) + "/" + greetingName();
    // Domains go in their ASCII form; a local part beyond ASCII in UTF-8, and libcurl then
    // adds SMTPUTF8 to MAIL FROM.
    const QByteArray from = "<" + sender.toUtf8() + ">";

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, implicitTls ? "smtps" : "smtp");
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(implicitTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.data.size()));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &progress);
    // A server's answers wait as long as RFC 5321 lets them (its longest, ten minutes, after the
    // message's end, where a server files it for every recipient); a message the server stops
    // taking, three minutes (onProgress).  Sooner, a message the server is still filing would
    // be told lost, and sent again.  Not libcurl's low-speed limit: it counts the message's
    // bytes only, so it would end the wait for the reply to the message's end too.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(ReplyTimeout));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &dialogue);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curlText);

    // One transaction after the other on the same connection, each to its share of the
    // recipients. A refused recipient does not stop its transaction (libcurl would end it at
    // the first refusal, leaving the others without the message): the message goes to those
    // the server took, and the refused are named. A transaction whose recipients were all
    // refused ends without the message, and the next goes on.
#if LIBCURL_VERSION_NUM >= 0x080200
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT_ALLOWFAILS, 1L);
#else
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
#endif
    if (!unicodeNamed.isEmpty()) {
        // What the server offers is read from its reply to EHLO, on a session that sends no
        // message; the transactions then go on that same connection.
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "NOOP");
        const CURLcode rc = curl_easy_perform(c);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        if (rc != CURLE_OK) {
            emit SendFailed(failureText(rc, dialogue, host, SMTPPort, curlText, false));
            return;
        }
        if (!dialogue.utf8Offered) {
            emit SendFailed(
                (unicodeNamed.size() == 1
                     ? QStringLiteral("L'adresse %2 contient avant « @ » des caractères que le serveur SMTP %1 "
                                      "n'accepte pas (accents, lettres non latines : il ne propose pas SMTPUTF8).")
                     : QStringLiteral("Les adresses %2 contiennent avant « @ » des caractères que le serveur SMTP %1 "
                                      "n'accepte pas (accents, lettres non latines : il ne propose pas SMTPUTF8)."))
                    .arg(host, unicodeNamed.join(QStringLiteral(", ")))
                + QStringLiteral("\r\nLe message n'a été envoyé à personne : corrigez l'adresse ou retirez-la."));
            return;
        }
    }

    QList<Refusal> refused; // indexes in `recipients`
    QString stop;           // what ended the send before its last transaction
    qsizetype batch = FirstBatch;
    for (qsizetype done = 0; done < recipients.size();) {
        const qsizetype count = std::min(batch, recipients.size() - done);
        rcpt.reset();
        for (qsizetype k = done; k < done + count; ++k)
            rcpt.reset(curl_slist_append(rcpt.release(),
                                         ("<" + MimeWriter::AsciiDomain(recipients[k]).toUtf8() + ">").constData()));
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
        upload.restart();
        progress.done = done;
        progress.batch = count;
        dialogue.startTransaction();
        if (count == recipients.size())
            emit Status(QStringLiteral("Envoi du message"));
        else
            emit Status(QStringLiteral("Envoi du message aux destinataires %1 à %2 sur %3")
                            .arg(done + 1)
                            .arg(done + count)
                            .arg(recipients.size()));
        curlText[0] = '\0';
        const CURLcode rc = curl_easy_perform(c);
        for (Refusal r : std::as_const(dialogue.refused)) {
            r.index += done;
            refused << r;
        }
        const bool allRefused = dialogue.refused.size() == count && dialogue.recipientsAnswered == count;
        if (rc == CURLE_OK) {
            qsizetype next = 0;
            for (qsizetype k = 0; k < count; ++k) {
                if (next < dialogue.refused.size() && dialogue.refused[next].index == k)
                    ++next;
                else
                    AcceptedRecipients << recipients[done + k];
            }
        } else if (!allRefused) {
            stop = failureText(rc, dialogue, host, SMTPPort, curlText, progress.stalled);
            if (mayHaveBeenDelivered(rc, upload, dialogue))
                stop += QStringLiteral("\r\n") + MayHaveBeenDelivered;
            break;
        }
        done += count;
        batch = nextBatch(dialogue);
    }
    if (!stop.isEmpty() || !refused.isEmpty()) {
        QStringList why;
        if (!stop.isEmpty()) why << stop;
        for (bool temporary : {false, true})
            if (const QString text = refusalText(refused, recipients, temporary); !text.isEmpty()) why << text;
        if (!AcceptedRecipients.isEmpty())
            why << QStringLiteral("Le message a été remis au serveur pour %1 des %2 destinataires ; il n'a pas été "
                                  "envoyé aux autres.")
                       .arg(AcceptedRecipients.size())
                       .arg(recipients.size());
        emit SendFailed(why.join(QStringLiteral("\r\n")));
        return;
    }
    if (progress.last != 100) emit Progress(100);
    emit Status(QStringLiteral("Message envoyé"));
    emit SendSuccesful();
}
