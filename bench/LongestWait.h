#pragma once
// The longest stretch the window's thread spends without coming back to its loop: a 5 ms
// timer on that thread, whose longest gap (less its own interval) is the wait.
// With ZELTO_BENCH_GAP set, stop() prints where the longest wait lay on the monotonic clock
// ("GAP from to", seconds), so that a profile taken with `perf record -k CLOCK_MONOTONIC`
// can be cut to it (`perf script --time from,to`); set to a number of ms, it prints every
// wait at least that long too ("WAIT from to ms"), so that the next one is seen before the
// longest is gone.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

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
        waits_.clear();
        clock_.start();
        last_ = 0;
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
    qint64 longest = 0;

private:
    void tick(qint64 now)
    {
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
    qint64 listFromNs_ = 0;
    std::vector<std::pair<qint64, qint64>> waits_;
};
