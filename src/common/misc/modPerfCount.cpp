/*
 * Times code in milliseconds from std::chrono::steady_clock ticks, kept in file-level state so
 * that only one measurement runs at a time. PerfInit must come first: it sets the tick frequency,
 * then measures the cost of a start/stop pair, which PerfElapsed subtracts from every result.
 */
#include "common/misc/modPerfCount.h"

#include "platform/dialogs/Dialogs.h"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace modPerfCount {
namespace {

using Counter = std::chrono::steady_clock;

std::int64_t frequency = 0; // counts per second; 0 until PerfInit
std::int64_t startCount = 0;
std::int64_t stopCount = 0;
double overhead = 0;  // ms
double deviation = 0; // ms
bool running = false;
bool warned = false;

std::int64_t currentCount()
{
    return Counter::now().time_since_epoch().count();
}

std::int64_t counterFrequency()
{
    // Ticks per second come from the clock's period: a nanosecond period gives 1,000,000,000.
    return std::int64_t(Counter::period::den / Counter::period::num);
}

} // namespace

void PerfInit()
{
    const std::int64_t f = counterFrequency();
    if (f <= 0) {
        zelto::dialogs::msgBox(QStringLiteral("Le compteur de performance n'est pas accessible sur cet ordinateur."));
        return;
    }
    frequency = f;

    constexpr int Rounds = 1000;
    // Zeroed first so that the calibration rounds measure the raw cost of a start/stop pair,
    // averaged over 1000 rounds.
    overhead = 0;
    double sum = 0;
    for (int i = 0; i < Rounds; ++i) {
        PerfStart();
        PerfStop();
        sum += PerfElapsed();
    }
    overhead = sum / Rounds;

    deviation = 0;
    sum = 0;
    for (int i = 0; i < Rounds; ++i) {
        PerfStart();
        PerfStop();
        const double a = PerfElapsed();
        const double b = PerfElapsed();
        sum += (b - overhead) * (a - overhead);
    }
    deviation = std::sqrt(sum / Rounds);
}

void PerfStart()
{
    if (running)
        return;
    if (frequency != 0) {
        running = true;
        startCount = currentCount();
    } else if (!warned) {
        zelto::dialogs::msgBox(QStringLiteral("Please Initialize with PerfInit before calling this Sub"));
        warned = true;
    }
}

void PerfStop()
{
    stopCount = currentCount();
    running = false;
}

double PerfElapsed()
{
    if (frequency == 0)
        return 0;
    const std::int64_t now = running ? currentCount() : stopCount;
    // Example: 2,500,000 ticks at 1,000,000,000 per second give 2.5 ms, less the measured
    // overhead.
    return double(now - startCount) * 1000.0 / double(frequency) - overhead;
}

} // namespace modPerfCount
