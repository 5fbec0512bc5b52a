#pragma once
// A certificate authority of the test's own, made with the openssl tool in a folder the
// caller owns, and the server certificates it issues (EC keys, valid two days).
#include <QString>
#include <QTemporaryDir>

namespace zelto::testing {

class TestAuthority {
public:
    // Makes the authority "<folder>/ca.pem" (and its key) under the common name `name`.
    TestAuthority(const QString &folder, const QString &name);

    // Empty when every step worked; otherwise what the tool said.
    const QString &error() const { return error_; }
    QString certificateFile() const { return folder_ + QStringLiteral("/ca.pem"); }

    struct Issued {
        QString certificateFile;
        QString keyFile;
    };
    // A server certificate for `host`, a DNS name or an IPv4 address (its only subject
    // name), signed by this authority; empty paths and error() set when it could not be made.
    Issued issue(const QString &host);

private:
    bool run(const QStringList &arguments);

    QString folder_;
    QString error_;
    int serial_ = 0;
};

// OpenSSL trusts only `certificateFile` in this process for as long as this lives (through
// the standard SSL_CERT_FILE and SSL_CERT_DIR variables, the folder an empty one).
class TrustOnly {
public:
    explicit TrustOnly(const QString &certificateFile);
    ~TrustOnly();
    TrustOnly(const TrustOnly &) = delete;
    TrustOnly &operator=(const TrustOnly &) = delete;

private:
    QTemporaryDir empty_;
};

} // namespace zelto::testing
