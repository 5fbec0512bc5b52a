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
        emit SendFailed(QStringLiteral("SMTP host not specified"));
        return;
    }
    if (!validAddress(From.trimmed())) {
        emit SendFailed(QStringLiteral("Invalid sender address: ") + From);
        return;
    }
    const QStringList to = split(Recipient), cc = split(CcRecipient), bcc = split(BccRecipient);
    if (to.isEmpty() && cc.isEmpty() && bcc.isEmpty()) {
        emit SendFailed(QStringLiteral("No recipient specified"));
        return;
    }
    for (const QString &a : to + cc + bcc)
        if (!validAddress(a)) {
            emit SendFailed(QStringLiteral("Invalid recipient address: ") + a);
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
            emit SendFailed(QStringLiteral("Attachment not found: ") + path);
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
        emit SendFailed(QStringLiteral("libcurl could not start"));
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
    char errorText[CURL_ERROR_SIZE] = {};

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
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);

    emit Status(QStringLiteral("Envoi du message"));
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        long code = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
        QString why = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
        if (code > 0) why += QStringLiteral(" (") + QString::number(code) + u')';
        emit SendFailed(why);
        return;
    }
    if (progress.last != 100) emit Progress(100);
    emit Status(QStringLiteral("Message envoyé"));
    emit SendSuccesful();
}
