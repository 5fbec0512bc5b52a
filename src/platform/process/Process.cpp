#include "platform/process/Process.h"

#include "platform/paths/Paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>

#include <memory>
#include <utility>
#include <sys/syscall.h>
#include <unistd.h>

namespace zelto::process {

namespace {

QString lastError;

class QProcessLauncher final : public Launcher {
public:
    bool start(const QString &program, const QStringList &args, bool detached) override
    {
        QProcess *p = nullptr;
        QProcess local;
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
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        bool ok;
        if (detached) {
            ok = p->startDetached();
        } else {
            p->start(QIODevice::ReadWrite);
            ok = p->waitForStarted();
            if (ok)
                p->closeWriteChannel();
        }
        if (!ok)
            lastError = p->errorString();
        return ok;
    }

    bool startDetached(const QString &program, const QStringList &args, qint64 *pid) override
    {
        QProcess p;
        p.setProgram(program);
        p.setArguments(args);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        *pid = 0;
        const bool ok = p.startDetached(pid);
        if (!ok)
            lastError = p.errorString();
        return ok;
    }
};

QProcessLauncher realLauncher;
Launcher *current = &realLauncher;

bool endsWithExe(const QString &name)
{
    return name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

} // namespace

void setLauncher(Launcher *launcher)
{
    current = launcher ? launcher : &realLauncher;
}

QString programPath(const QString &name)
{
    QString path = name.contains(u'/') || name.contains(u'\\')
        ? paths::resolveExisting(paths::fromWindowsPath(name))
        : paths::findCaseInsensitive(paths::programDir(), name);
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
            *error = QStringLiteral("No program to start");
        return false;
    }
    const QString program = programPath(name);
    lastError.clear();
    if (current->start(program, args, detached))
        return true;
    if (error)
        *error = lastError.isEmpty() ? QStringLiteral("Cannot start %1").arg(program)
                                     : QStringLiteral("Cannot start %1: %2").arg(program, lastError);
    return false;
}

bool startProgramWatched(const QString &name, const QStringList &args, QObject *context, std::function<void()> ended,
                         QString *error)
{
    if (name.isEmpty()) {
        if (error)
            *error = QStringLiteral("No program to start");
        return false;
    }
    const QString program = programPath(name);
    lastError.clear();
    qint64 pid = 0;
    if (!current->startDetached(program, args, &pid)) {
        if (error)
            *error = lastError.isEmpty() ? QStringLiteral("Cannot start %1").arg(program)
                                         : QStringLiteral("Cannot start %1: %2").arg(program, lastError);
        return false;
    }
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
    auto *notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, open, ended = std::move(ended)] {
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
    p.setProgram(programPath(path));
    p.setArguments(args);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QIODevice::ReadWrite);
    if (!p.waitForStarted())
        return -1;
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace zelto::process
