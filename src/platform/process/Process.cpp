#include "platform/process/Process.h"

#include "platform/paths/Paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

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
            *error = QStringLiteral("Aucun programme à démarrer");
        return false;
    }
    const QString program = programPath(name);
    lastError.clear();
    if (current->start(program, args, detached))
        return true;
    if (error)
        *error = lastError.isEmpty() ? QStringLiteral("Impossible de démarrer %1").arg(program)
                                     : QStringLiteral("Impossible de démarrer %1 : %2").arg(program, lastError);
    return false;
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
