// Text replacement on a message-sized text with very many occurrences (a quadratic build takes minutes).
#include "common/misc/Misc.h"

#include "BenchRun.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ReplaceText(benchmark::State &state)
{
    QString text;
    for (int i = 0; i < state.range(0); ++i)
        text += QStringLiteral("ligne ") + QString::number(i) + QStringLiteral("\r\n");
    for (auto _ : state) {
        QString longer = Misc::ReplaceText(text, QStringLiteral("\r\n"), QStringLiteral("<br>\r\n"));
        benchmark::DoNotOptimize(longer);
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

} // namespace

BENCHMARK(BM_ReplaceText)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
ZELTO_BENCHMARK_MAIN()
