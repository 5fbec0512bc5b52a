#pragma once
// Runs the benchmarks chosen on the command line and gives the program's exit status: a
// benchmark that reports an error (SkipWithError) makes it 1, which Google Benchmark alone
// does not, so that ./zelto bench fails when a measure could not be taken.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <vector>

namespace benchrun {

// The console's report, noting the runs that ended in an error. Programs that read the
// results derive from it.
class Reporter : public benchmark::ConsoleReporter {
public:
    // In colour on a terminal only, as the library's own report.
    Reporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            failed = failed || r.error_occurred;
        ConsoleReporter::ReportRuns(runs);
    }
    bool failed = false;
};

inline int run(Reporter &reporter)
{
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return reporter.failed ? 1 : 0;
}

inline int run()
{
    Reporter reporter;
    return run(reporter);
}

} // namespace benchrun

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
