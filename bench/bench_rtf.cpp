// RTF to HTML on generated message bodies of 1 MB and 20 MB.
#include "platform/rtf/Rtf2HTML.h"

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

void BM_RtfToHtml(benchmark::State &state)
{
    const QString rtf = makeDocument(state.range(0));
    for (auto _ : state) {
        QString html = Rtf2HTML::RtfToHtml(rtf);
        benchmark::DoNotOptimize(html);
    }
    state.SetBytesProcessed(state.iterations() * rtf.size());
}

BENCHMARK(BM_RtfToHtml)->Arg(1 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
