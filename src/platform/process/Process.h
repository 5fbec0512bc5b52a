#pragma once
// Starting the suite's programs: always a program file with an argument list, never a
// shell, so no argument is ever split, quoted or expanded on the way.
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace zelto::process {

// Does the actual start; tests install their own to capture requests.
class Launcher {
public:
    virtual ~Launcher() = default;
    // program is a full path; detached programs outlive the caller.
    virtual bool start(const QString &program, const QStringList &args, bool detached) = 0;
    // Starts the program detached and gives its process id (0 when it is not known, as
    // with this default, which watches nothing).
    virtual bool startDetached(const QString &program, const QStringList &args, qint64 *pid)
    {
        *pid = 0;
        return start(program, args, true);
    }
};

// nullptr puts back the real launcher (QProcess). The launcher is not owned.
void setLauncher(Launcher *launcher);

// The path a program name stands for: a plain name is a program of paths::programDir(),
// found ignoring case; a path (native or Windows, see paths::fromWindowsPath) has its
// components matched ignoring case. A trailing ".exe" is dropped when only the program
// without it exists.
QString programPath(const QString &name);

// Starts the program with these arguments through the launcher. Detached, it runs on its
// own; otherwise it belongs to this process and ends with it. On failure returns false and
// describes it in *error.
bool startProgram(const QString &name, const QStringList &args, bool detached = true, QString *error = nullptr);

// Starts the program detached, as startProgram does, and calls `ended` on `context`'s
// thread once it has ended (the program outlives this process all the same). Nothing is
// called when it could not start or when the launcher gives no process id.
bool startProgramWatched(const QString &name, const QStringList &args, QObject *context,
                         std::function<void()> ended, QString *error = nullptr);

// Runs the program (named as for programPath) and waits for it: its exit code, or -1 when
// it could not start, crashed or outlived timeoutMs (-1: no limit), in which case it is
// killed. This runs the program for real, without the launcher.
int runProgramAndWait(const QString &path, const QStringList &args, int timeoutMs = -1);

} // namespace zelto::process
