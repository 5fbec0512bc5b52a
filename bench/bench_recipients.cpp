// "Répondre à tous" on a message sent to very many people: the copy list without the user's
// own addresses and the sender, each address once (a linear search per address takes minutes).
#include "common/procedures/ProgramProcedures.h"

#include "BenchRun.h"

#include <benchmark/benchmark.h>

namespace {

// `count` mailboxes as a laboratory's mailing list writes them: names beyond Windows-1252,
// quoted names holding commas, every tenth address again in other case, the user among them.
QString recipients(qsizetype count)
{
    QString field;
    for (qsizetype i = 0; i < count; ++i) {
        if (i % 10 == 9)
            field += QStringLiteral("PATIENT.%1@LABO.FR, ").arg(i - 5);
        else if (i % 1000 == 500)
            field += QStringLiteral("Moi <moi@cabinet.fr>, ");
        else
            field += QStringLiteral("\"Łukasz Œdème, n° %1\" <patient.%1@labo.fr>, ").arg(i);
    }
    return field;
}

void BM_ReplyAllRecipients(benchmark::State &state)
{
    const QString field = recipients(state.range(0));
    const QString own = QStringLiteral("§moi@cabinet.fr§secretariat@cabinet.fr§jean@labo.fr§");
    for (auto _ : state) {
        QString copy = ExtractAddresses(field, own);
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_ReplyAllRecipients)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
ZELTO_BENCHMARK_MAIN()
