/*
 * Waits that keep the user-interface thread responsive. WaitSeconds runs short local event loops,
 * or sleeps when there is no application object, until the clock says the time is up. PumpEvents
 * processes pending events a given number of times. Both count themselves in a per-thread depth
 * that NoWaitRuns reads together with the thread's loop level, and AfterWaits holds work back
 * until that shows no wait under way.
 */
#include "common/misc/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace Wait {
namespace {

class SteadyClock final : public Clock {
public:
    SteadyClock() { timer_.start(); }
    qint64 nowMs() override { return timer_.elapsed(); }

private:
    QElapsedTimer timer_; // monotonic
};

SteadyClock &steadyClock()
{
    static SteadyClock c;
    return c;
}

// Shared by every thread and not owned; nullptr means the steady clock is used.
Clock *current = nullptr;

// Longest stretch the loop runs before looking at the clock again.
constexpr qint64 SliceMs = 50;

bool hasGui()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

// The waits of this thread under way (PumpEvents, WaitSeconds).
thread_local int depth = 0;

struct Nested {
    Nested() { ++depth; }
    ~Nested() { --depth; }
    Nested(const Nested &) = delete;
    Nested &operator=(const Nested &) = delete;
};

} // namespace

Clock &clock()
{
    return current ? *current : steadyClock();
}

Clock *setClock(Clock *c)
{
    Clock *previous = current;
    current = c;
    return previous;
}

void WaitSeconds(double seconds)
{
    const Nested nested;
    const bool gui = hasGui();
    if (gui)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));

    const double ms = seconds * 1000.0;
    // Negative, zero and NaN seconds give 0, so there is no wait, and the total is capped at 1e15
    // ms. Example: 0.12 s gives 120 ms, run as slices of 50, 50 and 20 ms.
    const qint64 total = !(ms > 0) ? 0 : ms > 1e15 ? qint64(1e15) : std::llround(ms);
    Clock &c = clock();
    const qint64 start = c.nowMs();
    for (;;) {
        const qint64 elapsed = c.nowMs() - start;
        if (elapsed >= total)
            break;
        // Each slice ends after at most 50 ms, so the clock, possibly a test clock, is read again
        // before the next one.
        const qint64 slice = std::min(total - elapsed, SliceMs);
        if (QCoreApplication::instance()) {
            QEventLoop loop;
            QTimer::singleShot(std::chrono::milliseconds(slice), Qt::PreciseTimer, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        }
    }

    // Drop every override, the caller's hourglass included: the arrow everywhere.
    if (gui) {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
}

void PumpEvents(int count)
{
    const Nested nested;
    // A count of 0 or less runs no pass.
    const int n = std::min(count, 32767);
    for (int i = 0; i < n; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool NoWaitRuns()
{
    // A modal window, a menu's or a box's loop raise the thread's loop level above the
    // program's own loop.
    return depth == 0 && QThread::currentThread()->loopLevel() <= 1;
}

void AfterWaits(QObject *context, std::function<void()> work)
{
    if (NoWaitRuns()) {
        work();
        return;
    }
    // Checks again every 50 ms on the context's thread; once the context is gone the work is
    // dropped and never runs.
    QTimer::singleShot(50, context, [guard = QPointer<QObject>(context), work = std::move(work)]() mutable {
        if (guard)
            AfterWaits(guard, std::move(work));
    });
}

} // namespace Wait
