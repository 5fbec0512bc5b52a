#include "mailstore/smtp/vbSendMail.h"

#include "mailstore/smtp/MimeWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QScopeGuard>
#include <QUrl>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

struct Upload {
    QByteArray data;
    qsizetype sent = 0;
};

size_t readMessage(char *buffer, size_t size, size_t count, void *user)
{
    auto *u = static_cast<Upload *>(user);
    const size_t n = std::min<size_t>(size * count, size_t(u->data.size() - u->sent));
    memcpy(buffer, u->data.constData() + u->sent, n);
    u->sent += qsizetype(n);
    return n;
}

struct ProgressState {
    vbSendMail *owner;
    int last = -1;
};

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow)
{
    auto *p = static_cast<ProgressState *>(user);
    if (ultotal <= 0) return 0;
    const int percent = int(ulnow * 100 / ultotal);
    if (percent != p->last) {
        p->last = percent;
        emit p->owner->Progress(percent);
    }
    return 0;
}

// An address goes into an SMTP command: nothing that could end the command or the path.
bool validAddress(const QString &a)
{
    if (a.isEmpty() || !a.contains(u'@')) return false;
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

// What the server said, as libcurl's debug callback passes it: the last command sent and the
// lines of the server's last reply.
struct Dialogue {
    QByteArray lastCommand;
    QList<QByteArray> reply;
    bool replyComplete = true;
    bool quitting = false;
};

int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    auto *d = static_cast<Dialogue *>(user);
    const QByteArray chunk(data, qsizetype(size));
    // The QUIT that ends every session, and its reply, say nothing of what failed.
    if (d->quitting) return 0;
    if (type == CURLINFO_HEADER_OUT) {
        if (chunk.trimmed().toUpper() == "QUIT") {
            d->quitting = true;
            return 0;
        }
        d->lastCommand = chunk.trimmed();
    } else if (type == CURLINFO_HEADER_IN) {
        for (const QByteArray &raw : chunk.split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty()) continue;
            if (d->replyComplete) d->reply.clear();
            d->reply << line;
            // "250-..." goes on, "250 ..." (or a bare code) ends the reply.
            d->replyComplete = line.size() < 4 || line[3] != '-';
        }
    }
    return 0;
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

// libcurl's texts are English: the user reads what went wrong in French, then the server's answer.
QString failureText(CURLcode rc, const Dialogue &d, const QString &host, int port)
{
    QString why;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: why = QStringLiteral("Le serveur SMTP %1 est introuvable.").arg(host); break;
    case CURLE_COULDNT_CONNECT:
        why = QStringLiteral("Impossible de se connecter au serveur SMTP %1 (port %2).").arg(host).arg(port);
        break;
    case CURLE_OPERATION_TIMEDOUT: why = QStringLiteral("Le serveur SMTP %1 ne répond pas.").arg(host); break;
    case CURLE_LOGIN_DENIED: why = QStringLiteral("Le serveur SMTP a refusé l'identification."); break;
    case CURLE_USE_SSL_FAILED: why = QStringLiteral("Le serveur SMTP ne propose pas de connexion sécurisée (TLS)."); break;
    case CURLE_SSL_CONNECT_ERROR: why = QStringLiteral("La connexion sécurisée (TLS) au serveur SMTP a échoué."); break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        why = QStringLiteral("Le certificat du serveur SMTP %1 n'est pas valable pour ce nom ou n'est pas garanti "
                             "par une autorité de confiance.").arg(host);
        break;
    case CURLE_OUT_OF_MEMORY: why = QStringLiteral("Mémoire insuffisante pour envoyer le message."); break;
    case CURLE_ABORTED_BY_CALLBACK: why = QStringLiteral("L'envoi a été interrompu."); break;
    default: // a refused command (send, weird reply, access denied) or a broken connection
        // A refusal carries the server's reply; without one the connection broke off.
        why = refused(d) ? refusedStep(d.lastCommand)
                         : QStringLiteral("La connexion au serveur SMTP a été interrompue (erreur %1).").arg(int(rc));
        break;
    }
    if (refused(d))
        why += QStringLiteral("\r\nRéponse du serveur : ") + QString::fromUtf8(d.reply.join("\r\n"));
    return why;
}

struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

} // namespace

vbSendMail::vbSendMail(QObject *parent) : QObject(parent) {}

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
    if (to.isEmpty() && cc.isEmpty() && bcc.isEmpty()) {
        emit SendFailed(QStringLiteral("Aucun destinataire n'est indiqué."));
        return;
    }
    for (const QString &a : to + cc + bcc)
        if (!validAddress(a)) {
            emit SendFailed(QStringLiteral("Adresse de destinataire incorrecte : ") + a);
            return;
        }

    MimeWriter::Message m;
    m.from = {From.trimmed(), FromDisplayName};
    for (const QString &a : to) m.to << MimeWriter::Address{a, to.size() == 1 ? RecipientDisplayName : QString()};
    for (const QString &a : cc) m.cc << MimeWriter::Address{a, {}};
    m.subject = Subject;
    m.body = Message;
    m.isHtml = AsHTML;
    m.priority = Priority;
    m.messageIdHost = QString::fromLatin1(greetingName());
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
    Upload upload{MimeWriter::Build(m)};

    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        emit SendFailed(QStringLiteral("Le module d'envoi (libcurl) ne démarre pas."));
        return;
    }
    CURL *c = curl.get();
    const bool implicitTls = SMTPPort == 465;
    const QByteArray url = QByteArray(implicitTls ? "smtps://" : "smtp://") + QUrl::toAce(host) + ":" +
                           QByteArray::number(SMTPPort) + "/" + greetingName();
    const QByteArray from = "<" + From.trimmed().toLatin1() + ">";
    std::unique_ptr<curl_slist, SlistDeleter> rcpt;
    for (const QString &a : to + cc + bcc) rcpt.reset(curl_slist_append(rcpt.release(), ("<" + a.toLatin1() + ">").constData()));
    ProgressState progress{this};
    Dialogue dialogue;

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, implicitTls ? "smtps" : "smtp");
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(implicitTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.data.size()));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &dialogue);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);

    emit Status(QStringLiteral("Envoi du message"));
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        emit SendFailed(failureText(rc, dialogue, host, SMTPPort));
        return;
    }
    if (progress.last != 100) emit Progress(100);
    emit Status(QStringLiteral("Message envoyé"));
    emit SendSuccesful();
}
