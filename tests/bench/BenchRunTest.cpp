#include "BenchRun.h"

#include <gtest/gtest.h>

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
