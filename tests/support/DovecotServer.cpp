/*
 * Runs a real Dovecot as a child process on a temporary folder. start builds the folder, the users
 * file and the Maildirs; launch fills ConfigText's placeholders, writes the config, starts dovecot
 * in the foreground and polls until the port answers with a greeting unique to this attempt. When
 * the port is picked here, start retries launch with a new free port, up to ten times, while the
 * failure is an early exit. stop terminates the master, then waits for the children it had (found
 * in /proc by parent and start time) and kills any that linger. deliver and mailbox work on the
 * Maildir files directly; error_ and log() report failures.
 */
#include "support/DovecotServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelto::testing {

namespace {

// POP3 only, plain login, users from a file, Maildirs below the folder; TLS off, or
// required before the login.
const char ConfigText[] = R"(base_dir = @DIR@/run
state_dir = @DIR@/run
log_path = @DIR@/dovecot.log
protocols = pop3
listen = @ADDRESS@
login_greeting = @GREETING@
@SSL@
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
  # No fixed pop3s port: servers of tests running side by side would fight for 995.
  inet_listener pop3s {
    port = 0
  }
  chroot =
}
service anvil {
  chroot =
}
)";

// Only these system folders are searched, not PATH; an empty result makes unavailableReason report
// Dovecot as not installed.
QString dovecotBinary()
{
    return QStandardPaths::findExecutable(QStringLiteral("dovecot"), {"/usr/sbin", "/usr/bin", "/sbin"});
}

// Prefix of error_ for a server that exited while being polled; start checks it with startsWith to
// tell a lost port race, which is worth another attempt, from any other failure.
const QString EndedEarly = QStringLiteral("dovecot ended with status ");

// True only if the file opened and every byte was written, so a short write counts as a failure;
// Truncate replaces earlier content when launch writes the users file and config again on a retry.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// An absent or unreadable file yields an empty string, so log() can join both files without
// checks.
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

// Dovecot refuses to serve mail owned by root.
void giveToDovecot(const QString &path)
{
    // Without a dovecot account nothing changes. Failures of chown are ignored, and lchown changes
    // links themselves rather than their targets.
    const passwd *pw = ::getpwnam("dovecot");
    if (!pw)
        return;
    (void)::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid);
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        (void)::lchown(QFile::encodeName(it.next()).constData(), pw->pw_uid, pw->pw_gid);
}

// Port 0 lets the system pick a port; the probe closes when it leaves scope, so the port is free
// only at that moment. 0 is returned when listening fails, and launch reports that as a failure to
// prepare.
quint16 freePort(const QString &address)
{
    QTcpServer probe;
    return probe.listen(QHostAddress(address), 0) ? probe.serverPort() : 0;
}

// Fields of /proc/<pid>/stat after the command name: state, parent, ..., start time.
struct ProcStat {
    char state = 0;
    qint64 parent = 0;
    // Kept as raw text: it is only compared for equality, to tell a process from a later one that
    // reuses its pid.
    QByteArray startTime;
};

bool procStat(qint64 pid, ProcStat *out)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = f.readAll();
    // The command name may itself hold spaces or ')', so splitting begins after the last ')'; the
    // + 2 skips it and the space that follows.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // state is field 3 of the file, the parent 4, the start time 22.
    if (fields.size() < 20 || fields[0].isEmpty())
        return false;
    // Index 19 is safe because at least 20 fields were checked above.
    out->state = fields[0][0];
    out->parent = fields[1].toLongLong();
    out->startTime = fields[19];
    return true;
}

// A pid alone can be reused once its process ends; pairing it with the start time lets
// stillRunning recognise the same process later.
struct Child {
    qint64 pid;
    QByteArray startTime;
};

// Scans every numeric entry of /proc and keeps those whose parent field equals parent, so only
// direct children are found; entries that vanish during the scan fail procStat and are skipped.
QList<Child> childrenOf(qint64 parent)
{
    QList<Child> out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        ProcStat st;
        if (numeric && procStat(pid, &st) && st.parent == parent)
            out.append({pid, st.startTime});
    }
    return out;
}

// The same process (not a later one with its number), neither ended nor a zombie.
bool stillRunning(const Child &c)
{
    ProcStat st;
    // A missing stat file, a different start time (pid reused), or state Z or X all count as not
    // running.
    return procStat(c.pid, &st) && st.startTime == c.startTime && st.state != 'Z' && st.state != 'X';
}

// Connects within 500 ms, then gathers partial reads until a line end arrives or 3 s pass. The
// greeting built in launch for this attempt is what makes the prefix check tell this server's
// banner from another listener's.
bool greets(const QString &address, quint16 port, const QByteArray &greeting)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress(address), port);
    if (!probe.waitForConnected(500))
        return false;
    QByteArray reply;
    const QDeadlineTimer deadline(3000);
    while (!reply.contains('\n') && !deadline.hasExpired() && probe.waitForReadyRead(int(deadline.remainingTime())))
        reply += probe.readAll();
    // Our own server, not another that took the port first.
    return reply.startsWith("+OK " + greeting);
}

} // namespace

// Checks run in order: the binary, the POP3 program at its fixed path, root, then both accounts;
// the first missing one returns its message, so an empty result means every check passed.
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

// start runs only when nothing is missing. stop then runs whenever error_ is set, whether by
// unavailableReason or by start, so a failed server leaves no process running; the folder stays
// until the destructor.
DovecotServer::DovecotServer(const QList<User> &users, const QString &address, quint16 port, const Tls &tls)
    : address_(address), port_(port)
{
    error_ = unavailableReason();
    if (error_.isEmpty())
        start(users, tls);
    if (!error_.isEmpty())
        stop();
}

DovecotServer::~DovecotServer()
{
    // The server is stopped before its folder is removed; dir_ is empty when mkdtemp failed or
    // start never ran.
    stop();
    if (!dir_.isEmpty())
        QDir(dir_).removeRecursively();
}

void DovecotServer::start(const QList<User> &users, const Tls &tls)
{
    // mkdtemp replaces the XXXXXX in place with a unique suffix, so templ then holds the new
    // folder's path.
    QByteArray templ = QFile::encodeName(QDir::tempPath()) + "/zelto-dovecot-XXXXXX";
    if (!::mkdtemp(templ.data())) {
        error_ = QStringLiteral("no temporary folder in ") + QDir::tempPath();
        return;
    }
    dir_ = QFile::decodeName(templ);
    // Dovecot's own users must reach the mail below it.
    ::chmod(templ.constData(), 0755);
    QDir().mkpath(dir_ + QStringLiteral("/run"));
    QByteArray userLines;
    // Each user gets one passwd-file line name:{PLAIN}password and Maildir folders new, cur and
    // tmp; with no users only the mail folder below is made.
    for (const User &u : users) {
        userLines += u.name.toUtf8() + ":{PLAIN}" + u.password.toUtf8() + "\n";
        for (const char *sub : {"new", "cur", "tmp"})
            QDir().mkpath(dir_ + QStringLiteral("/mail/") + u.name + QLatin1Char('/') + QLatin1String(sub));
    }
    QDir().mkpath(dir_ + QStringLiteral("/mail"));
    // Called after every folder exists, so the walk reaches each of them.
    giveToDovecot(dir_ + QStringLiteral("/mail"));
    // A port left to us is a free one, bound by Dovecot itself a moment later: should another
    // process take it between the two, Dovecot ends at once and the next free port is tried.
    const bool ownPort = port_ == 0;
    // Ten attempts when the port is picked here, one for a fixed port. The loop returns on success
    // or on any failure other than an early exit; after the last attempt error_ holds that
    // attempt's failure.
    for (int attempt = 0; attempt < (ownPort ? 10 : 1); ++attempt) {
        if (ownPort)
            port_ = freePort(address_);
        // Cleared so that the startsWith check sees only this attempt's error.
        error_.clear();
        if (launch(tls, userLines) || !error_.startsWith(EndedEarly))
            return;
    }
}

bool DovecotServer::launch(const Tls &tls, const QByteArray &userLines)
{
    // Drops the previous attempt's QProcess; start retries only after waitForFinished saw that
    // dovecot end.
    process_.reset();
    // Combines this process's pid, the port and a random number, e.g. zelto-4242-40123-<random>,
    // so greets accepts only the server of this attempt.
    const QByteArray greeting = "zelto-" + QByteArray::number(::getpid()) + "-" + QByteArray::number(port_) + "-"
                                + QByteArray::number(QRandomGenerator::global()->generate());
    QByteArray config = ConfigText;
    // Without a certificate, plaintext login is allowed; with one, TLS is required, plaintext
    // authentication is disabled, and the certificate and key are named after Dovecot's < sign.
    const QByteArray ssl = tls.certificateFile.isEmpty()
                               ? QByteArray("ssl = no\ndisable_plaintext_auth = no")
                               : "ssl = required\ndisable_plaintext_auth = yes\nssl_cert = <"
                                     + QFile::encodeName(tls.certificateFile) + "\nssl_key = <"
                                     + QFile::encodeName(tls.keyFile);
    // Each replace edits config in place and returns it, so the calls chain; @DIR@ occurs several
    // times and every occurrence is replaced.
    config.replace("@SSL@", ssl)
        .replace("@DIR@", QFile::encodeName(dir_))
        .replace("@PORT@", QByteArray::number(port_))
        .replace("@ADDRESS@", address_.toUtf8())
        .replace("@GREETING@", greeting);
    const QString conf = dir_ + QStringLiteral("/dovecot.conf");
    // A port of 0 means freePort failed; it is reported as a failure to prepare, which is not an
    // early exit, so start stops trying.
    if (port_ == 0 || !writeFile(dir_ + QStringLiteral("/users"), userLines) || !writeFile(conf, config)) {
        error_ = QStringLiteral("cannot prepare the server in ") + dir_;
        return false;
    }

    // In the foreground, as our child: its pid is known at once, with no pid file to wait
    // for. The system sends it SIGTERM should this process die without stopping it.
    process_ = std::make_unique<QProcess>();
    process_->setProgram(dovecotBinary());
    process_->setArguments({QStringLiteral("-c"), conf, QStringLiteral("-F")});
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // Output and errors, merged above, go to dovecot.out, which log() reads along with
    // dovecot.log.
    process_->setStandardOutputFile(dir_ + QStringLiteral("/dovecot.out"));
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec. If this process already died before prctl took
    // effect, the parent seen by getppid differs and the child exits instead of running orphaned.
    process_->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    });
    process_->start();
    if (!process_->waitForStarted(10000)) {
        error_ = QStringLiteral("dovecot did not start: ") + process_->errorString();
        return false;
    }
    // Polls for up to 120 s: each turn tries the greeting, then waits 50 ms for an exit. An exit
    // gives EndedEarly with the exit code and the log, which start may retry.
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        if (greets(address_, port_, greeting))
            return true;
        if (process_->waitForFinished(50)) {
            error_ = EndedEarly + QStringLiteral("%1: ").arg(process_->exitCode()) + log();
            return false;
        }
    }
    // A timeout does not begin with EndedEarly, so start does not retry it.
    error_ = QStringLiteral("dovecot does not answer on %1 port %2\n").arg(address_).arg(port_) + log();
    return false;
}

void DovecotServer::stop()
{
    // Nothing to do when no process was started or it was already stopped.
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        // Its workers leave with it; those still there after a while are ended too, so that
        // the next server may take the same address and port.
        const QList<Child> children = childrenOf(process_->processId());
        process_->terminate();
        if (!process_->waitForFinished(15000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
        // Gives the workers up to 5 s, checked every 10 ms, to leave by themselves; survivors then
        // get SIGKILL. stillRunning compares the start time, so a pid reused by another process is
        // never killed.
        const QDeadlineTimer deadline(5000);
        auto running = [&] {
            return std::any_of(children.begin(), children.end(), [](const Child &c) { return stillRunning(c); });
        };
        while (running() && !deadline.hasExpired())
            QThread::msleep(10);
        for (const Child &c : children)
            if (stillRunning(c))
                ::kill(pid_t(c.pid), SIGKILL);
    }
    // Later calls return at once, as when the destructor follows the constructor's stop.
    process_.reset();
}

void DovecotServer::deliver(const QString &user, const QByteArray &raw)
{
    // serial_ counts this object's deliveries: the third gets time part 1700000003 and the name
    // 1700000003.M3P<pid>.zelto.
    ++serial_;
    const QString box = dir_ + QStringLiteral("/mail/") + user;
    // Maildir names sort by their time part: one second apart keeps the delivery order.
    const QString name = QStringLiteral("%1.M%2P%3.zelto").arg(1700000000 + serial_).arg(serial_).arg(::getpid());
    // Written aside, then moved in, as a delivery agent does.
    const QString tmp = box + QStringLiteral("/tmp/") + name;
    // The results of writing and renaming are ignored; the rename into new is what puts the
    // message in the mailbox.
    writeFile(tmp, raw);
    giveToDovecot(tmp);
    QFile::rename(tmp, box + QStringLiteral("/new/") + name);
}

// Messages seen by a client leave new for cur, so both are read; sorting by file name across the
// two restores delivery order, since names begin with the growing time part. Files that cannot be
// opened are skipped.
QList<QByteArray> DovecotServer::mailbox(const QString &user) const
{
    QFileInfoList files;
    for (const char *sub : {"new", "cur"})
        files += QDir(dir_ + QStringLiteral("/mail/") + user + QLatin1Char('/') + QLatin1String(sub))
                     .entryInfoList(QDir::Files);
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    QList<QByteArray> out;
    for (const QFileInfo &fi : files) {
        QFile f(fi.filePath());
        if (f.open(QIODevice::ReadOnly))
            out.append(f.readAll());
    }
    return out;
}

QString DovecotServer::log() const
{
    // Dovecot's own log followed by the child's merged output; empty when no folder was made.
    return dir_.isEmpty() ? QString() : readFile(dir_ + QStringLiteral("/dovecot.log")) + readFile(dir_ + QStringLiteral("/dovecot.out"));
}

} // namespace zelto::testing
