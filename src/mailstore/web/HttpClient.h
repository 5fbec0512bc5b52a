#pragma once
// One synchronous HTTP/1.0 request on libcurl, the ground of the suite's HTTP helpers.
//
// The URL may begin with "http://" or "https://" (any case); the host is what comes before
// the first "/" after that, the object path what follows it.  An "https://" URL, or port 443,
// is sent over TLS, with the certificate and host name always verified; an https URL keeps
// https on port 443 whatever port the caller gives, so it is never sent in clear.  A port
// written in the URL ("host:8080") takes precedence over the port argument.  Redirections
// are followed but never from https to http.  The system's proxy variables are honoured.
#include <QByteArray>
#include <QString>

namespace zelto::http {

struct Reply {
    bool answered = false; // a status line was received
    int statusCode = 0;    // e.g. 200; 0 when not answered
    QString statusText;    // e.g. "OK"
    QByteArray body;       // the bytes received, whatever the status
    QString error;         // libcurl's explanation when the transfer failed

    bool ok() const { return answered && error.isEmpty() && statusCode >= 200 && statusCode < 300; }
};

// GET when `post` is empty, else POST of `post` as application/x-www-form-urlencoded.
// `user` and `password`, when given, answer the server's authentication request.
// The agent name is the application's name.  Throws zelto::VbError 6 (overflow) for a
// port outside 0..65535; network failures come back in the reply, never as exceptions.
Reply request(const QString &url, const QByteArray &post = {}, int port = 80, const QString &user = {},
              const QString &password = {});

// The query value escaped for a URL (UTF-8, then percent-encoding of everything that is
// not an unreserved character).
QString escapeQueryValue(const QString &value);

} // namespace zelto::http
