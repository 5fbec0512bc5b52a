#include "common/misc/Wait.h"
#include "FakeClock.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

constexpr qint64 Midnight = 24LL * 3600 * 1000;

// Counts its events and posts the next one while handling each, so every pass of the
// event queue handles exactly one.
class Chain : public QObject {
public:
    int handled = 0;
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++handled;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        return true;
    }
};

} // namespace

TEST(WaitSeconds, LastsTheGivenTimeAcrossMidnight)
{
    struct Case {
        qint64 start;
        double seconds;
    } cases[] = {
        {Midnight - 1000, 2},
        {Midnight - 250, 2.5},
        {12 * 3600 * 1000, 1.5},
    };
    for (const Case &c : cases) {
        FakeClock clock(c.start, 500);
        Wait::WaitSeconds(c.seconds);
        ASSERT_GE(clock.readings.size(), 2);
        const qint64 wanted = qint64(c.seconds * 1000);
        // Ends at the first reading at or past the wait, not before and not later.
        EXPECT_EQ(clock.readings.last() - clock.readings.first(), wanted) << c.start;
    }
}

TEST(WaitSeconds, ZeroOrNegativeDoesNotWait)
{
    for (double s : {0.0, -3.0}) {
        FakeClock clock(0, 1000);
        Wait::WaitSeconds(s);
        EXPECT_EQ(clock.readings.size(), 2) << s;
    }
}

TEST(WaitSeconds, HourglassDuringArrowAfter)
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); // the caller's own hourglass
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    {
        FakeClock clock(0, 500);
        Wait::WaitSeconds(1);
        for (int shape : clock.cursorShapes)
            EXPECT_EQ(shape, int(Qt::WaitCursor));
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(WaitSeconds, HandlesEventsWhileWaiting)
{
    FakeClock clock(0, 500);
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    Wait::WaitSeconds(1);
    EXPECT_TRUE(fired);
}

TEST(WaitSeconds, RealClockWaitsAndDoesNotSpin)
{
    QElapsedTimer t;
    t.start();
    int wakeups = 0;
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&wakeups] { ++wakeups; });
    counter.start(10);
    Wait::WaitSeconds(0.2);
    EXPECT_GE(t.elapsed(), 200);
    // It ends: a wait that took its seconds for milliseconds would last 200 s.
    EXPECT_LT(t.elapsed(), 20000);
    // The wait let the timer run: its 10 ms are due before the wait's first slice ends, and a
    // loaded machine may run the two together, so once is all that is certain.
    EXPECT_GE(wakeups, 1);
}

TEST(PumpEvents, ProcessesTheQueueCountTimes)
{
    struct Case {
        int count, handled;
    } cases[] = {{0, 0}, {-4, 0}, {1, 1}, {5, 5}};
    for (const Case &c : cases) {
        Chain chain;
        QCoreApplication::postEvent(&chain, new QEvent(QEvent::User));
        Wait::PumpEvents(c.count);
        EXPECT_EQ(chain.handled, c.handled) << c.count;
        QCoreApplication::removePostedEvents(&chain);
    }
}

// What ends a window waits for every wait under it: run inside a pump, a wait of seconds or
// a nested event loop, it comes once that is over, never inside; with none, at once.
TEST(AfterWaits, RunsOnlyOnceNoWaitIsUnderIt)
{
    QObject context;
    std::vector<bool> ranInside;
    bool inside = false;
    const auto asked = [&] {
        Wait::AfterWaits(&context, [&] { ranInside.push_back(inside); });
    };
    const struct {
        const char *what;
        std::function<void()> wait;
    } waits[] = {
        {"PumpEvents", [] { Wait::PumpEvents(3); }},
        {"WaitSeconds", [] { Wait::WaitSeconds(0.1); }},
        {"event loop", [] {
             QEventLoop loop;
             QTimer::singleShot(100, &loop, &QEventLoop::quit);
             loop.exec();
         }},
    };
    // As in the program: everything runs from its own event loop.
    QEventLoop program;
    QTimer::singleShot(0, &program, [&] {
        for (const auto &w : waits) {
            SCOPED_TRACE(w.what);
            ranInside.clear();
            // Asked from an event the wait handles, as a window's close comes.
            QTimer::singleShot(0, &context, asked);
            inside = true;
            w.wait();
            inside = false;
            EXPECT_TRUE(ranInside.empty());
            for (QDeadlineTimer deadline(60000); ranInside.empty() && !deadline.hasExpired();)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            EXPECT_EQ(ranInside, std::vector<bool>{false});
        }
        program.quit();
    });
    program.exec();
    ranInside.clear();
    asked();
    EXPECT_EQ(ranInside, std::vector<bool>{false}) << "no wait: at once";
}
