#include "BenchRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A benchmark that reports an error makes its program, and so ./zelto bench, fail; the
// library's own exit status would be 0.
TEST(BenchRun, ABenchmarkThatReportsAnErrorFailsTheProgram)
{
    benchmark::RegisterBenchmark("measured", [](benchmark::State &state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(state.iterations());
    })->Iterations(1);
    benchmark::RegisterBenchmark("failing", [](benchmark::State &state) {
        state.SkipWithError("the server did not start");
    })->Iterations(1);
    const struct {
        const char *filter;
        int status;
    } cases[] = {{"measured", 0}, {"failing", 1}, {".", 1}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.filter);
        benchmark::SetBenchmarkFilter(k.filter);
        benchrun::Reporter reporter;
        EXPECT_EQ(benchrun::run(reporter), k.status);
    }
}

// Headline figures: the worst of the runs below a name, or the ratio to a peer measured the
// same way or as it is told, held to a bound (times in ms whatever the run's unit). One beyond its bound, or whose peer was not measured, fails the
// program; a figure none of whose runs ran is not stated. Each is written for the table.
TEST(BenchRun, FiguresAreHeldToTheirBoundsAndWrittenForTheTable)
{
    const auto counter = [](double ms) {
        return [ms](benchmark::State &state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(state.iterations());
            state.counters["wait_ms"] = ms;
        };
    };
    benchmark::RegisterBenchmark("Wait/short", counter(40))->Iterations(1);
    benchmark::RegisterBenchmark("Wait/long", counter(400))->Iterations(1);
    benchmark::RegisterBenchmark("Ours", counter(90))->Iterations(1);
    benchmark::RegisterBenchmark("Slow", counter(120))->Iterations(1);
    benchmark::RegisterBenchmark("Peer", counter(100))->Iterations(1);
    benchmark::RegisterBenchmark("Other", counter(90))->Iterations(1);
    // 0.3 s a pass, reported in microseconds.
    benchmark::RegisterBenchmark("Manual", [](benchmark::State &state) {
        for (auto _ : state)
            state.SetIterationTime(0.3);
    })->Iterations(2)->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchrun::state({"longest wait", "Wait", "wait_ms", 250});
    benchrun::state({"ours against the peer", "Ours", "wait_ms", 0.95, "Peer", "the peer"});
    benchrun::state({"slow against the peer", "Slow", "wait_ms", 0.95, "Peer", "the peer"});
    benchrun::state({"a pass", "Manual", "time_ms", 350});
    benchrun::state({"other against a pass", "Other", "wait_ms", 0.5, "Manual", "a pass", "time_ms"});

    const std::string file = ::testing::TempDir() + "figures.txt";
    ::setenv("ZELTO_BENCH_FIGURES", file.c_str(), 1);
    // Each row without its load.
    using Rows = std::vector<std::vector<std::string>>;
    const struct {
        const char *filter;
        int status;
        Rows rows;
    } cases[] = {
        {"Wait/short", 0, {{"longest wait (worst: short)", "40.0 ms", "-", "-", "<= 250 ms", "ok"}}},
        {"Wait", 1, {{"longest wait (worst: long)", "400 ms", "-", "-", "<= 250 ms", "SHORT"}}},
        {"Ours|Peer", 0, {{"ours against the peer", "90.0 ms", "the peer 100 ms", "0.90", "<= 0.95", "ok"}}},
        {"Slow|Peer", 1, {{"slow against the peer", "120 ms", "the peer 100 ms", "1.20", "<= 0.95", "SHORT"}}},
        {"Ours", 1, {{"ours against the peer", "90.0 ms", "the peer not measured", "-", "<= 0.95", "NO PEER"}}},
        {"Manual", 0, {{"a pass", "300 ms", "-", "-", "<= 350 ms", "ok"}}},
        {"Other|Manual", 0, {{"a pass", "300 ms", "-", "-", "<= 350 ms", "ok"},
                             {"other against a pass", "90.0 ms", "a pass 300 ms", "0.30", "<= 0.50", "ok"}}},
        {"Peer", 0, {}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.filter);
        std::remove(file.c_str());
        benchmark::SetBenchmarkFilter(k.filter);
        benchrun::Reporter reporter;
        EXPECT_EQ(benchrun::run(reporter), k.status);
        Rows rows;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            std::istringstream split(line);
            for (std::string field; std::getline(split, field, '\t');)
                fields.push_back(field);
            ASSERT_EQ(fields.size(), 7u) << line;
            EXPECT_FALSE(fields[5].empty()) << "the load";
            fields.erase(fields.begin() + 5);
            rows.push_back(fields);
        }
        EXPECT_EQ(rows, k.rows);
    }
    ::unsetenv("ZELTO_BENCH_FIGURES");
}
