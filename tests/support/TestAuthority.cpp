/*
 * Builds a certificate authority and its server certificates by running the openssl command-line
 * tool on files it writes into the caller's folder. The constructor writes a req config with the
 * name filled in and has openssl self-sign a CA certificate and key. issue() then writes an
 * extensions file for each host, makes a key and signing request, and signs that request with the
 * CA key. Every tool call goes through run(), which stores the tool's output in error_ on failure;
 * once error_ is set, issue() returns empty paths. TrustOnly sets the two variables while it lives
 * and unsets them when destroyed.
 */
#include "support/TestAuthority.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>

namespace zelto::testing {

namespace {

// The "ca" extensions make this self-signed certificate one that may sign other certificates;
// @NAME@ is replaced by the common name before the file is written.
const char AuthorityConfig[] = R"([req]
distinguished_name = dn
x509_extensions = ca
prompt = no
[dn]
CN = @NAME@
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
)";

// @NAME@ becomes "DNS:<host>" or "IP:<host>", the certificate's only subject alternative name.
const char ServerExtensions[] = R"(basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = @NAME@
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // True only when the file opened and every byte went in.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A new P-256 key; -nodes writes it without a passphrase.
const QStringList EcKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                           QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

TestAuthority::TestAuthority(const QString &folder, const QString &name) : folder_(folder)
{
    QDir().mkpath(folder_);
    const QString config = folder_ + QStringLiteral("/ca.cnf");
    // A failed write returns before openssl runs, leaving error() set so that every later issue()
    // returns empty.
    if (!writeFile(config, QByteArray(AuthorityConfig).replace("@NAME@", name.toUtf8()))) {
        error_ = QStringLiteral("cannot write in ") + folder_;
        return;
    }
    run(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"), config} + EcKey
        + QStringList{QStringLiteral("-keyout"), folder_ + QStringLiteral("/ca.key"), QStringLiteral("-out"),
                      certificateFile(), QStringLiteral("-days"), QStringLiteral("2")});
}

TestAuthority::Issued TestAuthority::issue(const QString &host)
{
    if (!error_.isEmpty())
        return {};
    // serial_ is incremented first, so the first certificate uses server1.pem, server1.key,
    // server1.ext and server1.csr.
    const QString base = folder_ + QStringLiteral("/server%1").arg(++serial_);
    const Issued out{base + QStringLiteral(".pem"), base + QStringLiteral(".key")};
    const QByteArray name = (QHostAddress(host).isNull() ? "DNS:" : "IP:") + host.toUtf8();
    if (!writeFile(base + QStringLiteral(".ext"), QByteArray(ServerExtensions).replace("@NAME@", name))) {
        error_ = QStringLiteral("cannot write in ") + folder_;
        return {};
    }
    // Request, then signing; || skips the signing when the request failed, and server1 is given
    // serial 1001.
    if (!run(QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-subj"),
                         QStringLiteral("/CN=") + host} + EcKey
             + QStringList{QStringLiteral("-keyout"), out.keyFile, QStringLiteral("-out"), base + QStringLiteral(".csr")})
        || !run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), base + QStringLiteral(".csr"),
                 QStringLiteral("-CA"), certificateFile(), QStringLiteral("-CAkey"), folder_ + QStringLiteral("/ca.key"),
                 QStringLiteral("-set_serial"), QString::number(serial_ + 1000), QStringLiteral("-days"),
                 QStringLiteral("2"), QStringLiteral("-extfile"), base + QStringLiteral(".ext"), QStringLiteral("-out"),
                 out.certificateFile}))
        return {};
    return out;
}

bool TestAuthority::run(const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("openssl"), arguments);
    // A timeout, a crash and a nonzero exit all count as failure; with merged channels readAll()
    // holds both stdout and stderr.
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        error_ = QStringLiteral("openssl ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
                 + tool.errorString() + QLatin1Char('\n') + QString::fromLocal8Bit(tool.readAll());
        return false;
    }
    return true;
}

TrustOnly::TrustOnly(const QString &certificateFile)
{
    qputenv("SSL_CERT_FILE", QFile::encodeName(certificateFile));
    // An empty folder, so that the directory lookup finds no other certificate.
    qputenv("SSL_CERT_DIR", QFile::encodeName(empty_.path()));
}

TrustOnly::~TrustOnly()
{
    qunsetenv("SSL_CERT_FILE");
    qunsetenv("SSL_CERT_DIR");
}

} // namespace zelto::testing
