// RTF to HTML on generated message bodies of 1, 10 and 20 MB, as a simple editor and as a
// word processor write them.
#include "platform/rtf/Rtf2HTML.h"

#include "BenchRun.h"

#include <benchmark/benchmark.h>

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

void BM_RtfToHtml(benchmark::State &state) { run(state, makeDocument(state.range(0))); }
void BM_RtfToHtmlWordProcessor(benchmark::State &state) { run(state, makeWordProcessorDocument(state.range(0))); }

BENCHMARK(BM_RtfToHtml)->Arg(1 << 20)->Arg(10 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfToHtmlWordProcessor)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

} // namespace

ZELTO_BENCHMARK_MAIN()
