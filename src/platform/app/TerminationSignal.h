#pragma once
// SIGTERM (a shutdown, a logout without a session manager, `kill`) as an event of the
// program instead of its end at once: the handler runs on the thread that installed it,
// from its event loop, and decides how the program ends.
#include <QObject>

#include <functional>

namespace zelto {

// From now on SIGTERM no longer ends the program by itself: it is kept for the handler that
// OnTerminationSignal installs, which runs once there is one. A program calls it first thing
// in main(), before anything that may hold the user's work; it needs no application object.
// SIGTERM is also unblocked, so that a launcher that blocked it does not keep a shutdown from
// the program.
void CatchTerminationSignal();

// From now on SIGTERM runs `handler` while `context` lives (a SIGTERM caught before runs it
// too, from the event loop); once it is gone the signal ends the process as it would without
// a handler. A later call replaces the handler.
void OnTerminationSignal(QObject *context, std::function<void()> handler);

} // namespace zelto
