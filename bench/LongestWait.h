#pragma once
// The longest stretch the window's thread spends without coming back to its loop: a 5 ms
// timer on that thread, whose longest gap (less its own interval) is the wait. Its "own" wait
// is the longest gap less the time the thread stood ready for a processor that other work
// held (the kernel's run delay): what the program itself costs the window, which the
// machine's load does not stretch.
// With ZELTO_BENCH_GAP set, stop() prints where the longest wait lay on the monotonic clock
// ("GAP from to", seconds), so that a profile taken with `perf record -k CLOCK_MONOTONIC`
// can be cut to it (`perf script --time from,to`); set to a number of ms, it prints every
// wait at least that long too ("WAIT from to ms"), so that the next one is seen before the
// longest is gone.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

// A thread's time on a processor and time ready for one that other work held, in ns, from
// its schedstat file (the calling thread's unless named); zeros where the kernel does not say.
struct SchedTimes {
    qint64 running = 0, ready = 0;
};

inline SchedTimes schedTimes(const QString &schedstat = QStringLiteral("/proc/thread-self/schedstat"))
{
    QFile f(schedstat);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = f.readAll().split(' ');
    return {fields.value(0).toLongLong(), fields.value(1).trimmed().toLongLong()};
}

inline qint64 readyNs() { return schedTimes().ready; }

// The same for every thread of this process, by thread id.
inline QHash<QString, SchedTimes> threadsSchedTimes()
{
    QHash<QString, SchedTimes> times;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        times.insert(task, schedTimes(tasks.filePath(task + QStringLiteral("/schedstat"))));
    return times;
}

// The share of the time its threads were ready to run since `before` (a threadsSchedTimes())
// that this process had a processor: 1 on an idle machine, 1/5 when others held four fifths.
// Threads started since count whole, those ended since not.
inline double runShareSince(const QHash<QString, SchedTimes> &before)
{
    qint64 running = 0, ready = 0;
    const QHash<QString, SchedTimes> now = threadsSchedTimes();
    for (auto t = now.cbegin(); t != now.cend(); ++t) {
        const SchedTimes was = before.value(t.key());
        running += t.value().running - was.running;
        ready += t.value().ready - was.ready;
    }
    return running + ready > 0 ? double(running) / double(running + ready) : 1.0;
}

class LongestWait final : public QObject {
public:
    LongestWait()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        listFromNs_ = qint64(qEnvironmentVariableIntValue("ZELTO_BENCH_GAP")) * 1'000'000;
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(clock_.nsecsElapsed()); });
    }
    void start()
    {
        longest = 0;
        own_ = 0;
        waits_.clear();
        clock_.start();
        last_ = 0;
        lastReady_ = readyNs();
        timer_.start(5);
    }
    // The longest wait since start(), in ms.
    double stop()
    {
        // The stretch still running counts too.
        const qint64 now = clock_.nsecsElapsed();
        tick(now);
        timer_.stop();
        if (qEnvironmentVariableIsSet("ZELTO_BENCH_GAP")) {
            timespec monotonic{};
            clock_gettime(CLOCK_MONOTONIC, &monotonic);
            const double end = double(monotonic.tv_sec) + double(monotonic.tv_nsec) / 1e9 - double(now - gapEnd_) / 1e9;
            std::fprintf(stderr, "GAP %.6f %.6f\n", end - double(longest) / 1e9, end);
            const double base = end - double(gapEnd_) / 1e9;
            for (const auto &[from, to] : waits_)
                std::fprintf(stderr, "WAIT %.6f %.6f %.1f\n", base + double(from) / 1e9, base + double(to) / 1e9,
                             double(to - from - 5'000'000) / 1e6);
        }
        return double(std::max<qint64>(0, longest - 5'000'000)) / 1e6;
    }
    // The longest own wait between start() and stop(), in ms.
    double own() const { return double(std::max<qint64>(0, own_ - 5'000'000)) / 1e6; }
    qint64 longest = 0;

private:
    void tick(qint64 now)
    {
        const qint64 ready = readyNs();
        own_ = std::max(own_, now - last_ - (ready - lastReady_));
        lastReady_ = ready;
        if (listFromNs_ > 0 && now - last_ - 5'000'000 >= listFromNs_)
            waits_.emplace_back(last_, now);
        if (now - last_ > longest) {
            longest = now - last_;
            gapEnd_ = now;
        }
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 gapEnd_ = 0;
    qint64 own_ = 0;
    qint64 lastReady_ = 0;
    qint64 listFromNs_ = 0;
    std::vector<std::pair<qint64, qint64>> waits_;
};
