#pragma once
// SIGTERM (a shutdown, a logout without a session manager, `kill`) as an event of the
// program instead of its end at once: the handler runs on the thread that installed it,
// from its event loop, and decides how the program ends.
#include <QObject>

#include <functional>

namespace zelto {

// From now on SIGTERM runs `handler` while `context` lives; once it is gone the signal ends
// the process as it would without a handler. A later call replaces the handler.
void OnTerminationSignal(QObject *context, std::function<void()> handler);

} // namespace zelto
