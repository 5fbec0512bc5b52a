// RTF to HTML on generated message bodies of 1, 10 and 20 MB, as a simple editor and as a
// word processor write them. The documents of 10 MB are also read into HTML by unrtf, the
// peer of the headline figures, taking turns with ours: each timed by its processor time.
#include "platform/rtf/Rtf2HTML.h"

#include "BenchRun.h"

#include <QByteArray>
#include <QDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

// A letter as a word processor writes it: font and colour tables, then paragraphs with
// bold, italic, colours, sizes, accented escapes, list items and a centred title.
QString makeDocument(qsizetype bytes)
{
    QString rtf = QStringLiteral(
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue255;}\r\n"
        "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n");
    const QString paragraphs[] = {
        QStringLiteral("\\pard\\qc\\b\\fs28 Compte rendu d'examen\\b0\\fs22\\par\r\n"),
        QStringLiteral("\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang12 Cher confr\\'e8re, je vous adresse "
                       "\\b M. Dupont\\b0 , vu ce jour pour un contr\\'f4le \\i annuel\\i0 .\\par\r\n"),
        QStringLiteral("\\cf1 R\\'e9sultat\\cf0  : taux < 5 & stable, \\cf2 sans\\cf0  anomalie \\'e0 signaler.\\par\r\n"),
        QStringLiteral("{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720 "
                       "premier point\\par\r\n"),
        QStringLiteral("{\\pntext\\f1\\'B7\\tab}second point \\ul soulign\\'e9\\ulnone\\par\r\n"),
        QStringLiteral("\\pard\\sa200 Bien confraternellement,\\par\r\n"),
    };
    for (int i = 0; rtf.size() < bytes; ++i) rtf += paragraphs[i % 6];
    rtf += u'}';
    return rtf;
}

// The same letter as a word processor writes it: each run on its own source line, no-break
// spaces, Unicode characters with their stand-ins, results in a table.
QString makeWordProcessorDocument(qsizetype bytes)
{
    const QString pard = QStringLiteral("\\pard\\plain \\s0\\rtlch\\af5\\afs24\\alang1081 \\ltrch\\lang1033\\langfe2052"
                                        "\\hich\\af3\\loch\\nowidctlpar\\hyphpar0\\ltrpar\\cf0\\f3\\fs24\\lang1033\\kerning1");
    QString rtf = QStringLiteral(
        "{\\rtf1\\ansi\\deff3\\adeflang1025\r\n{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}"
        "{\\f3\\froman\\fprq2\\fcharset0 Liberation Serif;}}\r\n"
        "{\\colortbl;\\red0\\green0\\blue0;\\red201\\green33\\blue30;}\r\n");
    const QString paragraphs[] = {
        pard + QStringLiteral("\\ql\\ltrpar{\\loch\r\nDose\\~: 5\\~mg/l\\~; \\u171\\'ab\\~texte\\~\\u187\\'bb}\r\n\\par "),
        pard + QStringLiteral("\\ql\\ltrpar{\\loch\\b\\loch\r\nGras}{\\loch\r\n }{\\loch\\i\\loch\r\nitalique}{\\loch\r\n }"
                              "{\\loch\\cf2\\loch\r\nrouge}{\\loch\r\n fin de ligne}\r\n\\par "),
        QStringLiteral("\\trowd\\trql\\ltrrow\\cellx3213\\cellx6425\\cellx9638") + pard +
            QStringLiteral("\\intbl\\ql\\ltrpar{\\loch\r\nGlyc\\u233\\'e9mie}\\cell") + pard +
            QStringLiteral("\\intbl\\ql\\ltrpar{\\loch\r\n5,2}\\cell") + pard +
            QStringLiteral("\\intbl\\ql\\ltrpar{\\loch\r\n4,1 - 5,9}\\cell\\row"),
        pard + QStringLiteral("\\ql\\ltrpar{\r\n    }{\\loch\r\nRetrait\\tab 5,2\\tab mmol/l\\line suite}\r\n\\par "),
    };
    for (int i = 0; rtf.size() < bytes; ++i) rtf += paragraphs[i % 4];
    rtf += u'}';
    return rtf;
}

void run(benchmark::State &state, const QString &rtf)
{
    for (auto _ : state) {
        QString html = Rtf2HTML::RtfToHtml(rtf);
        benchmark::DoNotOptimize(html);
    }
    state.SetBytesProcessed(state.iterations() * rtf.size());
}

// A pass of ours, then unrtf reading the same document into HTML in a process of its own,
// its output thrown away, so that both meet the machine as it is then: the processor time of
// each per pass, "ours_ms" and "unrtf_ms".
void pair(benchmark::State &state, const QString &rtf)
{
    const QByteArray path = (QDir::tempPath() + QStringLiteral("/zelto-bench-rtf-%1.rtf").arg(::getpid())).toLocal8Bit();
    {
        const QByteArray bytes = rtf.toLatin1();
        FILE *f = std::fopen(path.constData(), "wb");
        const bool written = f && std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size());
        if (f)
            std::fclose(f);
        if (!written) {
            state.SkipWithError("the document could not be written");
            return;
        }
    }
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char *args[] = {const_cast<char *>("unrtf"), const_cast<char *>("--html"), const_cast<char *>(path.constData()),
                    nullptr};
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const double start = benchrun::threadCpuMs();
        QString html = Rtf2HTML::RtfToHtml(rtf);
        benchmark::DoNotOptimize(html);
        ours += benchrun::threadCpuMs() - start;
        pid_t pid = 0;
        int status = 0;
        rusage used{};
        if (posix_spawnp(&pid, "unrtf", &quiet, nullptr, args, environ) != 0 || ::wait4(pid, &status, 0, &used) != pid
            || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("unrtf did not read the document (packages.txt)");
            break;
        }
        theirs += double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1e3
                  + double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e3;
    }
    posix_spawn_file_actions_destroy(&quiet);
    std::remove(path.constData());
    state.counters["ours_ms"] = ours / double(state.iterations());
    state.counters["unrtf_ms"] = theirs / double(state.iterations());
}

void BM_RtfToHtml(benchmark::State &state) { run(state, makeDocument(state.range(0))); }
void BM_RtfToHtmlWordProcessor(benchmark::State &state) { run(state, makeWordProcessorDocument(state.range(0))); }
void BM_RtfToHtml_Pair(benchmark::State &state) { pair(state, makeDocument(state.range(0))); }
void BM_RtfToHtmlWordProcessor_Pair(benchmark::State &state) { pair(state, makeWordProcessorDocument(state.range(0))); }

BENCHMARK(BM_RtfToHtml)->Arg(1 << 20)->Arg(10 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfToHtmlWordProcessor)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfToHtml_Pair)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RtfToHtmlWordProcessor_Pair)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(2);
// Reached: 0.05 to 0.15 of unrtf's time, at a load of 20 to 45.
ZELTO_BENCH_FIGURE("RTF to HTML of 10 MB (simple editor)", "BM_RtfToHtml_Pair/10485760", "ours_ms", 0.3,
                   "BM_RtfToHtml_Pair/10485760", "unrtf", "unrtf_ms");
ZELTO_BENCH_FIGURE("RTF to HTML of 10 MB (word processor)", "BM_RtfToHtmlWordProcessor_Pair/10485760", "ours_ms", 0.3,
                   "BM_RtfToHtmlWordProcessor_Pair/10485760", "unrtf", "unrtf_ms");

} // namespace

ZELTO_BENCHMARK_MAIN()
