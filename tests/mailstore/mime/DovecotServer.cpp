/*
 * Runs a private Dovecot POP3 server for tests, rooted in the object's folder dir_.
 * unavailableReason reports the first missing prerequisite. start writes a configuration with a
 * free local port and one plain-password user, launches the master process and waits for the POP3
 * greeting. deliver drops messages into that user's Maildir, where the server picks them up, and
 * storedCount counts what is still stored. stop sends SIGTERM to the pid read during start and
 * waits for the process to exit; the destructor calls it, so a started server does not outlive the
 * object.
 */
#include "DovecotServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// POP3 only, plain login, users from a file, Maildirs below the folder.
const char *const Config = R"(base_dir = @DIR@/run
state_dir = @DIR@/run
log_path = @DIR@/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
default_internal_user = dovecot
default_login_user = dovenull
default_internal_group = dovecot
first_valid_uid = 100
mail_location = maildir:@DIR@/mail/%u
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u @DIR@/users
}
userdb {
  driver = static
  args = uid=dovecot gid=dovecot home=@DIR@/mail/%u
}
service pop3-login {
  inet_listener pop3 {
    port = @PORT@
  }
  chroot =
}
service anvil {
  chroot =
}
)";

// Only the listed system folders are searched, not PATH; an empty result means dovecot was not
// found there.
QString dovecotBinary()
{
    return QStandardPaths::findExecutable(QStringLiteral("dovecot"), {"/usr/sbin", "/usr/bin", "/sbin"});
}

// Does nothing if the dovecot account is missing, and a failed chown is ignored, so permission
// problems only show up later in the server's log.
void chownToDovecot(const QString &path)
{
    if (const passwd *pw = ::getpwnam("dovecot"))
        (void)::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid);
}

// Fails if the file cannot be opened or if fewer bytes are written than given.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace

// An empty string means the server can be started. The checks run in order and only the first
// failure is reported, so a missing binary hides every later problem.
QString DovecotServer::unavailableReason()
{
    if (dovecotBinary().isEmpty())
        return QStringLiteral("dovecot is not installed (packages dovecot-core, dovecot-pop3d)");
    if (!QFile::exists(QStringLiteral("/usr/lib/dovecot/pop3")))
        return QStringLiteral("Dovecot's POP3 server is not installed (package dovecot-pop3d)");
    if (::geteuid() != 0)
        return QStringLiteral("Dovecot serves mail to its own users only when started as root");
    if (!::getpwnam("dovecot") || !::getpwnam("dovenull"))
        return QStringLiteral("the dovecot and dovenull users are missing");
    return {};
}

DovecotServer::DovecotServer(QString user, QString password)
    : user_(std::move(user)), password_(std::move(password))
{
}

DovecotServer::~DovecotServer()
{
    stop();
}

bool DovecotServer::start(QString *error)
{
    const QString dir = dir_.path();
    // Dovecot's processes run as its own users: they must reach the folder.
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    {
        // Binding port 0 lets the system pick a free port. The probe closes at the end of this
        // block so that Dovecot can bind the same number.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
    }
    QString config = QString::fromLatin1(Config);
    config.replace(QStringLiteral("@DIR@"), dir).replace(QStringLiteral("@PORT@"), QString::number(port_));
    QDir().mkpath(dir + "/run");
    const QString maildir = dir + "/mail/" + user_;
    for (const char *sub : {"new", "cur", "tmp"})
        QDir().mkpath(maildir + "/" + sub);
    // Each Maildir level is handed to the dovecot account because the mail processes run as that
    // user.
    for (const QString &p : {dir + "/mail", maildir, maildir + "/new", maildir + "/cur", maildir + "/tmp"})
        chownToDovecot(p);
    // The users file holds one passwd-file line: user "u" with password "p" gives "u:{PLAIN}p".
    if (!writeFile(dir + "/dovecot.conf", config.toUtf8())
        || !writeFile(dir + "/users", (user_ + ":{PLAIN}" + password_ + "\n").toUtf8())) {
        *error = QStringLiteral("cannot write the configuration in ") + dir;
        return false;
    }

    QProcess p;
    // The dovecot command returns once its master process has forked, so a zero exit code means
    // the launch succeeded, not that the server is ready to serve.
    p.start(dovecotBinary(), {"-c", dir + "/dovecot.conf"});
    if (!p.waitForFinished(20000) || p.exitCode() != 0) {
        *error = QStringLiteral("dovecot did not start: ") + QString::fromLocal8Bit(p.readAllStandardError()) + log();
        return false;
    }
    // If the pid file cannot be read, pid_ keeps its previous value, and stop does nothing when
    // that value is zero.
    QFile pidFile(dir + "/run/master.pid");
    if (pidFile.open(QIODevice::ReadOnly))
        pid_ = pidFile.readAll().trimmed().toLongLong();

    // Ready once it greets.
    const QDeadlineTimer deadline(15000);
    // Each attempt uses a fresh socket; the server counts as ready only when it sends a greeting
    // that starts with "+OK".
    while (!deadline.hasExpired()) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(port_));
        if (s.waitForConnected(500) && s.waitForReadyRead(2000) && s.readAll().startsWith("+OK"))
            return true;
        QThread::msleep(20);
    }
    *error = QStringLiteral("dovecot does not answer on port ") + QString::number(port_) + "\n" + log();
    return false;
}

void DovecotServer::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_t(pid_), SIGTERM);
    // The next server on this folder may start only once this one is gone.
    const QDeadlineTimer deadline(10000);
    // Signal 0 only tests whether the process exists, so the loop ends when the process is gone or
    // after ten seconds.
    while (::kill(pid_t(pid_), 0) == 0 && !deadline.hasExpired())
        QThread::msleep(10);
    // Clearing pid_ makes a second stop, or the destructor after an explicit stop, do nothing.
    pid_ = 0;
}

void DovecotServer::deliver(const QByteArray &message)
{
    ++delivered_;
    // Maildir names sort by their time part: one second apart keeps the delivery order.
    const QString name = QStringLiteral("%1.M%2P1.zelto").arg(1700000000 + delivered_).arg(delivered_);
    const QString path = dir_.path() + "/mail/" + user_ + "/new/" + name;
    // A failed write is not reported; storedCount would then show fewer messages.
    writeFile(path, message);
    chownToDovecot(path);
}

int DovecotServer::storedCount() const
{
    const QString maildir = dir_.path() + "/mail/" + user_;
    // Files in tmp are not counted, and messages the server has removed no longer appear in new or
    // cur.
    return int(QDir(maildir + "/new").entryList(QDir::Files).size() + QDir(maildir + "/cur").entryList(QDir::Files).size());
}

QString DovecotServer::log() const
{
    QFile f(dir_.path() + "/dovecot.log");
    // Returns an empty string if the log file has not been created yet.
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}
