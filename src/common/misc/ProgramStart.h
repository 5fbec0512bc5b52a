#pragma once
// Starting another program of the suite from a window: one that cannot be started is told
// to the user in a box, in French, never passed over.
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace ProgramStart {

// Starts the program (named as for zelto::process::programPath) detached; false once the
// user has been told why it could not start.
bool Start(const QString &name, const QStringList &args);

// The same, calling `ended` on `context`'s thread once the program has ended.
bool StartWatched(const QString &name, const QStringList &args, QObject *context, std::function<void()> ended);

// Tells the user that something could not be started, with the reason given.
void Tell(const QString &why);

} // namespace ProgramStart
