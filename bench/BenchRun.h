#pragma once
// Runs the benchmarks chosen on the command line and gives the program's exit status: a
// benchmark that reports an error (SkipWithError) makes it 1, which Google Benchmark alone
// does not, so that ./zelto bench fails when a measure could not be taken.
// Beside its benchmarks a program states its headline figures and their bounds (state()):
// once the benchmarks have run, each figure they measured is printed, and one that falls
// short makes the status 1 too. With ZELTO_BENCH_FIGURES naming a file, each figure is also
// appended to it as one line of tab-separated fields, which ./zelto bench gathers into one
// table.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace benchrun {

// A figure held to its bound. With a peer (other software doing the same work, measured in
// the same run) the bound is on ours / the peer's, so that the machine's speed and load weigh
// on both; without one, on the figure itself, which must then be measured so that the load
// does not stretch it (processor time, or a time less what the threads spent waiting for a
// processor).
struct Figure {
    std::string name;
    double value = 0;
    std::string unit;
    double most = 0;
    std::string peer; // empty: none
    double peerValue = 0;
    bool peerMissing = false; // the peer was to be measured and was not

    double ratio() const { return value / peerValue; }
    bool holds() const
    {
        if (peerMissing)
            return false;
        return (peer.empty() ? value : ratio()) <= most;
    }
};

// The calling thread's processor time, in ms: for benchmarks that time two pieces of work
// taking turns.
inline double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

inline std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, v >= 100 || v <= -100 ? "%.0f" : v >= 10 || v <= -10 ? "%.1f" : "%.2f", v);
    return text;
}

// The figure as the table shows it: name, ours, peer, ratio, bound, load, verdict.
inline std::vector<std::string> row(const Figure &f, const std::string &load)
{
    const std::string ours = number(f.value) + ' ' + f.unit;
    if (f.peerMissing)
        return {f.name, ours, f.peer + " not measured", "-", "<= " + number(f.most), load, "NO PEER"};
    if (f.peer.empty())
        return {f.name, ours, "-", "-", "<= " + number(f.most) + ' ' + f.unit, load, f.holds() ? "ok" : "SHORT"};
    return {f.name,          ours, f.peer + ' ' + number(f.peerValue) + ' ' + f.unit, number(f.ratio()),
            "<= " + number(f.most), load, f.holds() ? "ok" : "SHORT"};
}

// Prints the figure, appends it to $ZELTO_BENCH_FIGURES when set; whether it holds.
inline bool report(const Figure &f)
{
    std::string load = "?";
    std::ifstream("/proc/loadavg") >> load;
    const std::vector<std::string> fields = row(f, load);
    std::printf("Figure: %s: %s; peer %s; ratio %s; bound %s; load %s: %s\n", fields[0].c_str(), fields[1].c_str(),
                fields[2].c_str(), fields[3].c_str(), fields[4].c_str(), fields[5].c_str(), fields[6].c_str());
    std::fflush(stdout);
    const char *path = std::getenv("ZELTO_BENCH_FIGURES");
    if (path && *path) {
        std::ofstream out(path, std::ios::app);
        for (size_t i = 0; i < fields.size(); ++i)
            out << fields[i] << (i + 1 < fields.size() ? '\t' : '\n');
    }
    return f.holds();
}

// A headline figure stated beside the benchmarks that measure it: what the runs named `runs`
// (that benchmark and every one below it: "BM_ReadToEnd" for each of its shapes, the worst
// counting; several names parted by '|') measured as `measure`, held to `most`; with `peer`, the ratio to what the run of
// that name measured as `peerMeasure` (the same unless given), the peer being `peerName` in
// the table; with no `peer` but a `peerMeasure`, the ratio to what each run measured as that
// beside its own (a peer measured in the same iterations), the worst ratio counting. A measure
// is "time_ms" (the time per iteration: real, or the benchmark's own with UseManualTime),
// "cpu_ms" (the benchmark thread's processor time per iteration) or one of the run's counters,
// whose unit ends its name.
struct Bound {
    std::string figure, runs, measure;
    double most = 0;
    std::string peer = {}, peerName = {}, peerMeasure = {};
};

inline std::vector<Bound> &bounds()
{
    static std::vector<Bound> stated;
    return stated;
}

inline bool state(Bound b)
{
    bounds().push_back(std::move(b));
    return true;
}

// The console's report, noting the runs that ended in an error and keeping the others for
// the figures, which it states at the end.
class Reporter : public benchmark::ConsoleReporter {
public:
    // In colour on a terminal only, as the library's own report.
    Reporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            failed = failed || r.error_occurred;
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                measured.push_back(r);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const Bound &b : bounds()) {
            Figure f;
            if (figureOf(b, &f) && !report(f))
                fellShort = true;
        }
    }

    bool failed = false;    // a measure could not be taken
    bool fellShort = false; // a figure is beyond its bound

private:
    // The figure `b` states, from the runs measured; false when none of its runs was.
    bool figureOf(const Bound &b, Figure *f) const
    {
        const bool pairedPeer = b.peer.empty() && !b.peerMeasure.empty();
        const Run *worst = nullptr;
        double value = 0, pairedValue = 0;
        for (const Run &r : measured) {
            double v = 0, p = 0;
            if (!below(r, b.runs) || !measure(r, b.measure, &v))
                continue;
            if (pairedPeer && (!measure(r, b.peerMeasure, &p) || p <= 0))
                continue;
            if (!worst || (pairedPeer ? v / p > value / pairedValue : v > value)) {
                worst = &r;
                value = v;
                pairedValue = p;
            }
        }
        if (!worst)
            return false;
        const std::string name = plainName(*worst);
        *f = Figure{};
        f->name = b.figure;
        f->value = value;
        f->unit = unitOf(b.measure);
        f->most = b.most;
        if (const std::string shape = shapeOf(name, b.runs); !shape.empty())
            f->name += " (worst: " + shape + ')';
        if (pairedPeer) {
            f->peer = b.peerName;
            f->peerValue = pairedValue;
            return true;
        }
        if (b.peer.empty())
            return true;
        f->peer = b.peerName;
        f->peerMissing = true;
        for (const Run &r : measured) {
            if (plainName(r) == b.peer && measure(r, b.peerMeasure.empty() ? b.measure : b.peerMeasure, &f->peerValue)) {
                f->peerMissing = false;
                break;
            }
        }
        return true;
    }

    // The benchmark's name with its arguments, without the run's settings.
    static std::string plainName(const Run &r)
    {
        return r.run_name.args.empty() ? r.run_name.function_name : r.run_name.function_name + '/' + r.run_name.args;
    }
    // The names parted by '|' in `runs`.
    static std::vector<std::string> alternatives(const std::string &runs)
    {
        std::vector<std::string> names;
        for (size_t from = 0;;) {
            const size_t bar = runs.find('|', from);
            names.push_back(runs.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos)
                return names;
            from = bar + 1;
        }
    }
    static bool below(const std::string &name, const std::string &runs)
    {
        return name == runs || name.rfind(runs + '/', 0) == 0;
    }
    static bool below(const Run &r, const std::string &runs)
    {
        const std::string name = plainName(r);
        for (const std::string &alternative : alternatives(runs))
            if (below(name, alternative))
                return true;
        return false;
    }
    // What tells the run `name` among `runs`: what follows the name it is below, or, where
    // several are named, what follows its benchmark's name.
    static std::string shapeOf(const std::string &name, const std::string &runs)
    {
        const std::vector<std::string> names = alternatives(runs);
        for (const std::string &alternative : names)
            if (below(name, alternative) && name != alternative)
                return name.substr(alternative.size() + 1);
        return names.size() > 1 && name.find('/') != std::string::npos ? name.substr(name.find('/') + 1) : std::string();
    }
    static std::string unitOf(const std::string &measure) { return measure.substr(measure.rfind('_') + 1); }
    static bool measure(const Run &r, const std::string &what, double *v)
    {
        const double toMs = 1e3 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        if (what == "time_ms")
            *v = r.GetAdjustedRealTime() * toMs;
        else if (what == "cpu_ms")
            *v = r.GetAdjustedCPUTime() * toMs;
        else if (const auto c = r.counters.find(what); c != r.counters.end())
            *v = c->second.value;
        else
            return false;
        return true;
    }

    std::vector<Run> measured;
};

inline int run(Reporter &reporter)
{
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return reporter.failed || reporter.fellShort ? 1 : 0;
}

inline int run()
{
    Reporter reporter;
    return run(reporter);
}

} // namespace benchrun

// States a headline figure (the fields of a benchrun::Bound) beside the BENCHMARK lines.
#define ZELTO_BENCH_FIGURE(...) ZELTO_BENCH_FIGURE_AT(__LINE__, __VA_ARGS__)
#define ZELTO_BENCH_FIGURE_AT(line, ...) ZELTO_BENCH_FIGURE_NAMED(line, __VA_ARGS__)
#define ZELTO_BENCH_FIGURE_NAMED(line, ...)                                                                    \
    [[maybe_unused]] static const bool zeltoBenchFigure##line = benchrun::state({__VA_ARGS__})

// For programs that need nothing before their benchmarks.
#define ZELTO_BENCHMARK_MAIN()                                                                                 \
    int main(int argc, char **argv)                                                                            \
    {                                                                                                          \
        benchmark::Initialize(&argc, argv);                                                                    \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))                                                \
            return 1;                                                                                          \
        const int status = benchrun::run();                                                                    \
        benchmark::Shutdown();                                                                                 \
        return status;                                                                                         \
    }
