#pragma once
// High-resolution timing on the monotonic counter, corrected by the timer's own cost.

namespace modPerfCount {

// Reads the counter frequency and measures the timer's own overhead and deviation.
void PerfInit();
// Starts a measurement (nothing while one runs; a one-time notice before PerfInit).
void PerfStart();
void PerfStop();
// Milliseconds from start to stop, or to now while running, less the measured overhead;
// 0 before PerfInit.
double PerfElapsed();

} // namespace modPerfCount
