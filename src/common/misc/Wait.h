#pragma once
// Waiting without freezing the one user-interface thread: the wait runs a local event
// loop, so timers, clicks and socket events are handled in the middle of the caller's
// work.  Callers that must not be re-entered guard themselves.
#include <QtGlobal>

#include <functional>

class QObject;

namespace Wait {

// Monotonic time in milliseconds.  Tests install their own to make waits instant.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() = 0;
};

Clock &clock();
// Installs a clock (not owned); nullptr restores the steady one.  Returns the previous one.
Clock *setClock(Clock *c);

// Waits `seconds` under the hourglass, handling events; afterwards no override cursor is
// left, so the pointer is the arrow (or each window's own) everywhere.
void WaitSeconds(double seconds);

// Processes pending events `count` times (none below 1; at most 32767 times).
void PumpEvents(int count);

// True when no wait runs on this thread under the caller: no PumpEvents, no WaitSeconds,
// no modal window, box or menu loop; only the program's own event loop, if any.
bool NoWaitRuns();
// Runs `work` at once when no wait runs, else once none does (looked at every 50 ms), while
// `context` lives. What unloads windows goes through here: code waiting under the caller
// would otherwise go on with windows unloaded, and deleted, under it.
void AfterWaits(QObject *context, std::function<void()> work);

} // namespace Wait
