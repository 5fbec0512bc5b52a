/*
 * Sends one HTTP/1.0 request through libcurl's easy interface and collects the result in a Reply.
 * request splits the URL itself into scheme, host, optional port and path, and rebuilds it with
 * the chosen scheme. It then sets every option before one blocking curl_easy_perform, during which
 * onBody appends the body bytes and onHeader records the status line, both into the Reply that is
 * returned. Transfer failures come back in Reply::error; only an out-of-range port argument
 * throws.
 */
#include "mailstore/web/HttpClient.h"

#include "platform/error/VbError.h"

#include <QCoreApplication>
#include <QUrl>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace zelto::http {
namespace {

void initCurl()
{
    // curl_global_init must run once before any easy handle is made, and call_once keeps
    // concurrent first requests from running it twice.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    // Returning anything other than size * count makes libcurl abort the transfer, so every chunk
    // is accepted.
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
    return size * count;
}

// Keeps the status line of the last response ("HTTP/1.0 404 Not Found").
size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    // Each response of a redirection chain has a status line, so the last one overwrites the
    // earlier ones. For "HTTP/1.0 404 Not Found", parts[1] gives 404 and the second space is at
    // 12, so statusText is "Not Found"; "HTTP/2 200" has no second space and leaves it empty.
    if (line.startsWith("HTTP/")) {
        auto *reply = static_cast<Reply *>(user);
        const QList<QByteArray> parts = line.split(' ');
        reply->answered = true;
        reply->statusCode = parts.size() > 1 ? parts[1].toInt() : 0;
        const qsizetype reason = line.indexOf(' ', line.indexOf(' ') + 1);
        reply->statusText = reason > 0 ? QString::fromLatin1(line.mid(reason + 1)) : QString();
    }
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

} // namespace

QString escapeQueryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

Reply request(const QString &url, const QByteArray &post, int port, const QString &user, const QString &password)
{
    if (port < 0 || port > 65535) throw VbError(6, vbErrorDescription(6), QStringLiteral("UrlRequest"));

    // Scheme, host and object path.
    QString rest = url.trimmed();
    bool secure = port == 443;
    if (rest.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        rest = rest.mid(8);
        secure = true;
        port = 443;
    } else if (rest.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        rest = rest.mid(7);
    }
    const qsizetype slash = rest.indexOf(u'/');
    QString host = slash < 0 ? rest : rest.left(slash);
    const QString path = slash < 0 ? QString() : rest.mid(slash + 1);
    const qsizetype colon = host.lastIndexOf(u':');
    // A host ending in "]" is a bracketed IPv6 address without a port, whose colons separate
    // nothing; "[::1]:8080" still gives 8080. Text after the colon that is not a number in
    // 1..65535 stays part of the host.
    if (colon > 0 && !host.endsWith(u']')) {
        bool isNumber = false;
        const int p = host.mid(colon + 1).toInt(&isNumber);
        if (isNumber && p > 0 && p <= 65535) {
            port = p;
            host = host.left(colon);
        }
    }

    Reply reply;
    initCurl();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        reply.error = QStringLiteral("libcurl could not start");
        return reply;
    }
    CURL *c = curl.get();
    const QByteArray full = QByteArray(secure ? "https://" : "http://") + host.toUtf8() + '/' + path.toUtf8();
    const QByteArray agent = QCoreApplication::applicationName().toUtf8();
    const QByteArray userBytes = user.toUtf8(), passwordBytes = password.toUtf8();
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, full.constData());
    curl_easy_setopt(c, CURLOPT_PORT, long(port));
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops sending for a minute counts as gone.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply);
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, userBytes.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, passwordBytes.constData());
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    }
    // libcurl does not copy POSTFIELDS, so `post` must stay alive until curl_easy_perform returns;
    // the header list also lives in a local that is freed only after the request.
    if (!post.isEmpty()) {
        headers.reset(curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, post.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(post.size()));
    }

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK)
        reply.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
    return reply;
}

} // namespace zelto::http
