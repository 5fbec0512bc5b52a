/*
 * Turns a program name into a file path and starts it through a replaceable Launcher, keeping in
 * lastError, in French, why a start failed. startProgram and startProgramWatched resolve the name
 * with programPath, clear lastError, then call the current launcher. The real launcher first runs
 * obstacle (stat, regular file, execute permission, argument sizes) before handing the program to
 * QProcess, and failure() builds the message from the path and lastError. startProgramWatched also
 * learns of a detached program's end through a pidfd and a QSocketNotifier, while
 * runProgramAndWait bypasses the launcher and blocks on QProcess.
 */
#include "platform/process/Process.h"

#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>

#include <memory>
#include <utility>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zelto::process {

namespace {

// Set by the launcher, read by failure(); startProgram and startProgramWatched clear it before
// each start, so a launcher that records nothing leaves it empty.
QString lastError;

// The system takes no single argument longer than 32 pages (MAX_ARG_STRLEN), and not all
// of them beyond its own total: such a start fails inside the new process, where Qt tells
// it in English only.
constexpr qsizetype LongestArgumentBytes = 32 * 4096;

// Why the program cannot be started, in French, or nothing when nothing stands in its way.
QString obstacle(const QString &program, const QStringList &args)
{
    struct stat st {};
    // stat follows links, so a link to a program passes; its errno (a missing file, say) becomes
    // the described reason.
    if (::stat(QFile::encodeName(program).constData(), &st) != 0)
        return vbErrorFromErrnoValue(errno).description();
    // A directory or any other file that is not regular is refused as a permission problem, as is
    // a regular file this process may not execute.
    if (!S_ISREG(st.st_mode) || ::access(QFile::encodeName(program).constData(), X_OK) != 0)
        return vbErrorDescription(vberr::PermissionDenied);
    qint64 total = 0;
    for (const QString &arg : args) {
        // Counted in the local 8-bit encoding plus its terminating NUL: an argument of 131071
        // bytes counts 131072 and passes, one of 131072 counts 131073 and is refused.
        const qsizetype bytes = arg.toLocal8Bit().size() + 1;
        if (bytes > LongestArgumentBytes)
            return QStringLiteral("La ligne de commande est trop longue");
        total += bytes;
    }
    // All arguments together, NULs included, may take at most half of ARG_MAX: with an ARG_MAX of
    // 2097152 that is 1048576 bytes.
    if (total > ::sysconf(_SC_ARG_MAX) / 2)
        return QStringLiteral("La ligne de commande est trop longue");
    return {};
}

// QProcess describes its failures in English: the user reads the reason in French.
constexpr QLatin1StringView Refused{"le système a refusé de le lancer"};

class QProcessLauncher final : public Launcher {
public:
    bool start(const QString &program, const QStringList &args, bool detached) override
    {
        // The check runs before any QProcess exists, so a refused start only leaves its reason in
        // lastError.
        lastError = obstacle(program, args);
        if (!lastError.isEmpty())
            return false;
        QProcess *p = nullptr;
        QProcess local;
        // Detached, the QProcess only carries the settings for startDetached and goes with this
        // call; attached, it is parented to the application object and deletes itself once the
        // program finishes or fails to start.
        if (detached) {
            p = &local;
        } else {
            p = new QProcess(QCoreApplication::instance());
            QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
            QObject::connect(p, &QProcess::errorOccurred, p, [p](QProcess::ProcessError e) {
                if (e == QProcess::FailedToStart)
                    p->deleteLater();
            });
        }
        p->setProgram(program);
        p->setArguments(args);
        // The program writes to this process's own stdout and stderr, so nothing has to read its
        // output.
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        bool ok;
        if (detached) {
            ok = p->startDetached();
        } else {
            p->start(QIODevice::ReadWrite);
            // The start is waited for so that failure is known here; the write channel is then
            // closed so a program reading its standard input gets end of file instead of waiting.
            ok = p->waitForStarted();
            if (ok)
                p->closeWriteChannel();
        }
        // QProcess's English reason is not kept; Refused stands in its place.
        if (!ok)
            lastError = Refused;
        return ok;
    }

    bool startDetached(const QString &program, const QStringList &args, qint64 *pid) override
    {
        *pid = 0;
        lastError = obstacle(program, args);
        if (!lastError.isEmpty())
            return false;
        QProcess p;
        p.setProgram(program);
        p.setArguments(args);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        // On any failure *pid stays 0, as set at the top.
        const bool ok = p.startDetached(pid);
        if (!ok)
            lastError = Refused;
        return ok;
    }
};

QProcessLauncher realLauncher;
// Never null: setLauncher puts realLauncher back for a null launcher.
Launcher *current = &realLauncher;

bool endsWithExe(const QString &name)
{
    return name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

QString failure(const QString &program)
{
    // For /opt/app/mail this gives "Impossible de démarrer mail (/opt/app/mail)", then " : " and
    // the reason when one was recorded, then a full stop.
    QString text = QStringLiteral("Impossible de démarrer %1 (%2)").arg(QFileInfo(program).fileName(), program);
    if (!lastError.isEmpty())
        text += QStringLiteral(" : ") + lastError;
    return text + QLatin1Char('.');
}

} // namespace

void setLauncher(Launcher *launcher)
{
    current = launcher ? launcher : &realLauncher;
}

QString programPath(const QString &name)
{
    // Any slash or backslash makes the name a path; otherwise it is looked up in the program
    // directory.
    QString path = name.contains(u'/') || name.contains(u'\\')
        ? paths::resolveExisting(paths::fromWindowsPath(name))
        : paths::findCaseInsensitive(paths::programDir(), name);
    // Example: "Viewer.exe" resolving to no file while "Viewer" exists gives the path without its
    // last four characters.
    if (!QFileInfo::exists(path) && endsWithExe(path)) {
        const QString bare = paths::resolveExisting(path.chopped(4));
        if (QFileInfo::exists(bare))
            path = bare;
    }
    return path;
}

bool startProgram(const QString &name, const QStringList &args, bool detached, QString *error)
{
    if (name.isEmpty()) {
        if (error)
            *error = QStringLiteral("Aucun programme à démarrer");
        return false;
    }
    const QString program = programPath(name);
    // Cleared before the start so failure() never reports a reason left by an earlier call.
    lastError.clear();
    if (current->start(program, args, detached))
        return true;
    if (error)
        *error = failure(program);
    return false;
}

bool startProgramWatched(const QString &name, const QStringList &args, QObject *context, std::function<void()> ended,
                         QString *error)
{
    if (name.isEmpty()) {
        if (error)
            *error = QStringLiteral("Aucun programme à démarrer");
        return false;
    }
    const QString program = programPath(name);
    lastError.clear();
    qint64 pid = 0;
    if (!current->startDetached(program, args, &pid)) {
        if (error)
            *error = failure(program);
        return false;
    }
    // A launcher that gives no process id (the base class default) gets no watch, and ended is
    // never called.
    if (pid <= 0)
        return true;
    // A detached program is no child of ours: its end is read from a descriptor of its
    // process, which becomes readable when it ends.
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0) {
        // Already ended (and reaped).
        QMetaObject::invokeMethod(context, std::move(ended), Qt::QueuedConnection);
        return true;
    }
    // The descriptor is closed once, by whichever comes first: the end or the context's end.
    auto open = std::make_shared<bool>(true);
    // The notifier is a child of context, so it is destroyed with it, which runs the destroyed
    // handler below.
    auto *notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, open, ended = std::move(ended)] {
        // Disabled first so no further activation arrives for a descriptor about to be closed.
        notifier->setEnabled(false);
        if (std::exchange(*open, false))
            ::close(fd);
        notifier->deleteLater();
        ended();
    });
    QObject::connect(notifier, &QObject::destroyed, [fd, open] {
        if (std::exchange(*open, false))
            ::close(fd);
    });
    return true;
}

int runProgramAndWait(const QString &path, const QStringList &args, int timeoutMs)
{
    if (path.isEmpty())
        return -1;
    QProcess p;
    // The name is resolved as for startProgram, but the start goes straight to QProcess, so an
    // installed launcher never sees it.
    p.setProgram(programPath(path));
    p.setArguments(args);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QIODevice::ReadWrite);
    if (!p.waitForStarted())
        return -1;
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        // After a timeout the program is killed and waited for again, and the call reports -1.
        p.kill();
        p.waitForFinished();
        return -1;
    }
    // A crash gives -1 whatever exitCode holds.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace zelto::process
