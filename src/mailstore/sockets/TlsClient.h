#pragma once
// The client side of TLS on a connected, non-blocking stream descriptor, through OpenSSL.
//
// The server's certificate is verified against the system's trusted authorities (OpenSSL's
// default paths, which the standard SSL_CERT_FILE and SSL_CERT_DIR variables replace when
// set) and against the host name the caller gives, never the name a lookup returned.
// TLS 1.2 at least. Every call returns at once: Step says what the caller waits for next.
#include <QByteArray>
#include <QString>

#include <memory>

class TlsClient {
public:
    enum class Step {
        Done,      // the call did its work
        WantRead,  // call again once the descriptor is readable
        WantWrite, // call again once the descriptor is writable
        Closed,    // the peer ended TLS (or the connection) cleanly
        Failed,    // see failure()
    };
    // Why a handshake or a transfer failed.
    enum class Failure {
        None,
        Untrusted,    // the chain leads to no trusted authority
        NameMismatch, // the certificate does not name the host
        Expired,      // outside its validity dates
        Certificate,  // refused for another reason (detail: OpenSSL's text)
        Handshake,    // the negotiation failed (detail: OpenSSL's text)
        ConnectionLost,
    };

    // Prepares TLS over `descriptor` (which the caller keeps owning) for `hostName`: a name
    // or a dotted address, as the user typed it.
    TlsClient(int descriptor, const QString &hostName);
    ~TlsClient();
    TlsClient(const TlsClient &) = delete;
    TlsClient &operator=(const TlsClient &) = delete;

    // Drives the handshake.
    Step handshake();
    bool established() const { return established_; }
    // Appends the decrypted bytes waiting to `out`; Done when some or none came, WantRead
    // when nothing was there.
    Step read(QByteArray &out);
    // Encrypts from the start of `data`; `written` is how many of its bytes were taken.
    // Retries must start with the same bytes.
    Step write(const QByteArray &data, qsizetype &written);
    // Sends the closing alert when TLS is up; never waits.
    void shutdown();

    Failure failure() const { return failure_; }
    const QString &detail() const { return detail_; }
    // errno of a transfer that failed in the system call, 0 otherwise.
    int systemError() const { return systemError_; }

private:
    Step outcome(int result);

    struct Handles;
    std::unique_ptr<Handles> h_;
    bool established_ = false;
    Failure failure_ = Failure::None;
    QString detail_;
    int systemError_ = 0;
};
