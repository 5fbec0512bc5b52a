/*
 * Starts another program, either detached or watched until it ends, through the platform's process
 * functions. When it cannot start, the reason the platform gave is shown in a warning box titled
 * with the application's name, and false is returned.
 */
#include "common/misc/ProgramStart.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/process/Process.h"

#include <QCoreApplication>

namespace ProgramStart {

void Tell(const QString &why)
{
    zelto::dialogs::msgBox(why, zelto::dialogs::vbExclamation, QCoreApplication::applicationName());
}

bool Start(const QString &name, const QStringList &args)
{
    QString error;
    if (zelto::process::startProgram(name, args, true, &error))
        return true;
    Tell(error);
    return false;
}

bool StartWatched(const QString &name, const QStringList &args, QObject *context, std::function<void()> ended)
{
    QString error;
    if (zelto::process::startProgramWatched(name, args, context, std::move(ended), &error))
        return true;
    Tell(error);
    return false;
}

} // namespace ProgramStart
