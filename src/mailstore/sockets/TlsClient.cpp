/*
 * Wraps an OpenSSL client connection over an existing non-blocking descriptor. A custom BIO sends
 * and receives on the descriptor directly and reports would-block as a retry, so handshake, read
 * and write return WantRead or WantWrite for the caller to wait for readiness and call again. The
 * constructor sets up certificate checks for the given host name or IPv4 address. Any setup or I/O
 * failure is kept in failure_, after which every operation returns Failed, and outcome turns
 * OpenSSL's error state into a Step, a Failure category and detail text.
 */
#include "mailstore/sockets/TlsClient.h"

#include <QUrl>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <sys/socket.h>

namespace {

int descriptorOf(BIO *b)
{
    // The descriptor is stored in the BIO's data pointer as an integer, not as a pointer to
    // anything.
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b)));
}

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE once the peer has gone;
// this one sends as the rest of the socket layer does.
int bioWrite(BIO *b, const char *data, int len)
{
    const ssize_t n = ::send(descriptorOf(b), data, size_t(len), MSG_NOSIGNAL);
    // Retry flags are cleared on each call and set only when the send failed for a transient
    // reason, so SSL_get_error reports WANT_WRITE instead of a system error.
    BIO_clear_retry_flags(b);
    if (n <= 0 && BIO_sock_should_retry(int(n)))
        BIO_set_retry_write(b);
    return int(n);
}

int bioRead(BIO *b, char *out, int len)
{
    // Same retry handling as bioWrite; a return of 0 is the peer's end of stream.
    const ssize_t n = ::recv(descriptorOf(b), out, size_t(len), 0);
    BIO_clear_retry_flags(b);
    if (n <= 0 && BIO_sock_should_retry(int(n)))
        BIO_set_retry_read(b);
    return int(n);
}

long bioCtrl(BIO *, int cmd, long, void *)
{
    // Flush reports success because send goes straight to the socket; every other control request
    // gets 0.
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO *b)
{
    // Marks the BIO ready at creation; its data is only a descriptor number, so no destroy hook is
    // set.
    BIO_set_init(b, 1);
    return 1;
}

const BIO_METHOD *socketMethod()
{
    // Built once and kept for the life of the process; every TlsClient shares it.
    static BIO_METHOD *const method = [] {
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                     "zelto socket");
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_ctrl(m, bioCtrl);
        BIO_meth_set_create(m, bioCreate);
        return m;
    }();
    return method;
}

// OpenSSL's reason texts are English: the user reads its numbers, which a support desk can look up.
QString reasonText(unsigned long error)
{
    return QStringLiteral("erreur OpenSSL %1:%2").arg(ERR_GET_LIB(error)).arg(ERR_GET_REASON(error));
}

// Sorts verification codes into the categories the caller reports: name mismatch, untrusted chain
// and validity period, with any other code treated as a general certificate failure.
TlsClient::Failure certificateFailure(long verify)
{
    switch (verify) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    case X509_V_ERR_EMAIL_MISMATCH: return TlsClient::Failure::NameMismatch;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED: return TlsClient::Failure::Untrusted;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return TlsClient::Failure::Expired;
    default: return TlsClient::Failure::Certificate;
    }
}

} // namespace

struct TlsClient::Handles {
    SSL *ssl = nullptr;
    ~Handles()
    {
        if (ssl)
            SSL_free(ssl);
    }
};

TlsClient::TlsClient(int descriptor, const QString &hostName) : h_(std::make_unique<Handles>())
{
    // Starts with an empty error queue, so a failure below reports its own error.
    ERR_clear_error();
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (ctx) {
        // Refuses protocol versions below TLS 1.2 and refuses renegotiation. Partial and
        // moving-buffer writes let write() accept fewer bytes, and let a resend come from a
        // different buffer address.
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // Peer verification without a callback makes the handshake fail on a bad certificate;
        // outcome then reads the verify result to classify it.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        // A missing store leaves nothing trusted: the handshake then fails as untrusted.
        SSL_CTX_set_default_verify_paths(ctx);
        h_->ssl = SSL_new(ctx);
        SSL_CTX_free(ctx); // the connection holds its own reference
    }
    BIO *bio = h_->ssl ? BIO_new(socketMethod()) : nullptr;
    // The context, the SSL object or the BIO could not be made; the failure is recorded, so every
    // later call returns Failed.
    if (!bio) {
        failure_ = Failure::Handshake;
        detail_ = reasonText(ERR_get_error());
        ERR_clear_error();
        return;
    }
    BIO_set_data(bio, reinterpret_cast<void *>(std::intptr_t(descriptor)));
    // One BIO serves both directions; SSL_set_bio hands it to the SSL object, which frees it.
    SSL_set_bio(h_->ssl, bio, bio);

    // The name is checked as the user gave it; an address is checked as an address and
    // sent without the name indication, which takes names only.
    const QString host = hostName.trimmed();
    in_addr address{};
    if (::inet_aton(host.toLatin1().constData(), &address) != 0) {
        char dotted[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address, dotted, sizeof dotted);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(h_->ssl), dotted);
    } else {
        // International names are converted to their ASCII form for SNI and the name check; if the
        // conversion yields nothing, the UTF-8 bytes are used as they are.
        QByteArray ace = QUrl::toAce(host);
        if (ace.isEmpty())
            ace = host.toUtf8();
        SSL_set_tlsext_host_name(h_->ssl, ace.constData());
        // A wildcard must cover a whole label, so a certificate for "w*.example.com" does not
        // match.
        SSL_set_hostflags(h_->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(h_->ssl, ace.constData());
    }
    // Sets the client role, so the first handshake call sends the client hello.
    SSL_set_connect_state(h_->ssl);
}

TlsClient::~TlsClient() = default;

TlsClient::Step TlsClient::outcome(int result)
{
    const int error = SSL_get_error(h_->ssl, result);
    switch (error) {
    case SSL_ERROR_NONE: return Step::Done;
    case SSL_ERROR_WANT_READ: return Step::WantRead;
    case SSL_ERROR_WANT_WRITE: return Step::WantWrite;
    case SSL_ERROR_ZERO_RETURN: return Step::Closed;
    default: break;
    }
    // errno and the first queued error are captured before anything else can change them; the
    // queue is then emptied, so the next call starts clean.
    const int savedErrno = errno;
    const unsigned long queued = ERR_get_error();
    ERR_clear_error();
    if (error == SSL_ERROR_SYSCALL) {
        systemError_ = savedErrno;
        failure_ = Failure::ConnectionLost;
    } else if (ERR_GET_LIB(queued) == ERR_LIB_SSL && ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        failure_ = Failure::ConnectionLost;
    } else if (const long verify = SSL_get_verify_result(h_->ssl); !established_ && verify != X509_V_OK) {
        failure_ = certificateFailure(verify);
        detail_ = QStringLiteral("erreur de vérification %1").arg(verify);
    } else {
        failure_ = Failure::Handshake;
        detail_ = reasonText(queued);
    }
    return Step::Failed;
}

TlsClient::Step TlsClient::handshake()
{
    if (failure_ != Failure::None)
        return Step::Failed;
    if (established_)
        return Step::Done;
    ERR_clear_error();
    const int rc = SSL_do_handshake(h_->ssl);
    if (rc == 1) {
        established_ = true;
        return Step::Done;
    }
    const Step step = outcome(rc);
    if (step == Step::Closed || step == Step::Done) { // a close before TLS stands is a loss
        failure_ = Failure::ConnectionLost;
        return Step::Failed;
    }
    return step;
}

TlsClient::Step TlsClient::read(QByteArray &out)
{
    if (failure_ != Failure::None)
        return Step::Failed;
    bool got = false;
    for (;;) {
        constexpr int Chunk = 16384; // one record at most
        const qsizetype at = out.size();
        // The buffer grows by one chunk and is then cut back to what was actually read, so out
        // only ever gains decrypted bytes.
        out.resize(at + Chunk);
        size_t n = 0;
        ERR_clear_error();
        const int rc = SSL_read_ex(h_->ssl, out.data() + at, Chunk, &n);
        out.resize(at + qsizetype(n));
        // Reading goes on until OpenSSL would block, draining records already taken off the
        // socket, for which no further readiness would be reported.
        if (rc == 1) {
            got = true;
            continue;
        }
        const Step step = outcome(rc);
        if (step == Step::WantRead || step == Step::WantWrite)
            return got ? Step::Done : step;
        // A close or failure after some data still returns that Step; the bytes already appended
        // stay in out.
        return step;
    }
}

TlsClient::Step TlsClient::write(const QByteArray &data, qsizetype &written)
{
    written = 0;
    if (failure_ != Failure::None)
        return Step::Failed;
    if (data.isEmpty())
        return Step::Done;
    size_t n = 0;
    ERR_clear_error();
    if (SSL_write_ex(h_->ssl, data.constData(), size_t(data.size()), &n) == 1) {
        written = qsizetype(n);
        return Step::Done;
    }
    // 0 is SSL_write_ex's failure return, so SSL_get_error classifies it; written stays 0.
    return outcome(0);
}

void TlsClient::shutdown()
{
    // Only a live session that has not failed sends a close alert.
    if (!established_ || failure_ != Failure::None)
        return;
    ERR_clear_error();
    // One call sends our close_notify without waiting for the peer's; its result and any queued
    // error are discarded.
    SSL_shutdown(h_->ssl);
    ERR_clear_error();
}
