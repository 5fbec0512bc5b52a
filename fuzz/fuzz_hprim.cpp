// The HPRIM text reader on arbitrary text: lines, recognition, each result's header and
// body, dates and the laboratory values.
//   fuzz_hprim -dict=fuzz/hprim.dict fuzz-work fuzz/corpus/hprim
#include "platform/text/Cp1252.h"
#include "practice/hprim/HprimText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = zelto::fromAnsi(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QStringList lines = HprimText::CutLines(text);
    HprimText::IsHprimText(lines);
    // The text's body, then every result in turn, as the exports walk them: each within the
    // text, after the one before, its header (its own or the one before it) before its body.
    HprimText::BodyText(lines, 12);
    int after = 0;
    for (const HprimText::ResultSpan &span : HprimText::ResultSpans(lines)) {
        HprimText::HeaderText(lines, span.header);
        if (span.first < after || span.end > lines.size() || span.body() > span.end || span.header > span.first)
            std::abort();
        after = span.end;
    }
    for (const QString &line : lines.mid(0, 64)) {
        HprimText::ParseDate(line);
        QString date = line;
        HprimText::HprimDate(date);
    }
    HprimText::LaboratoryRows(lines);
    return 0;
}
