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
    HprimText::CutLinesAtLineFeeds(text);
    const QStringList lines = HprimText::CutLines(text);
    HprimText::IsHprimText(lines);
    // The text's body, then every result in turn, as the import files them.
    HprimText::BodyText(lines, 12);
    for (int first = 0; first < lines.size();) {
        HprimText::HeaderText(lines, first);
        const HprimText::ResultBody body = HprimText::BodyOf(lines, first + 12);
        if (body.end < first + 12 && body.end < lines.size())
            std::abort(); // a body that ends before it begins
        if (body.last || body.end <= first)
            break;
        first = body.end;
    }
    for (const QString &line : lines.mid(0, 64)) {
        HprimText::ParseDate(line);
        QString date = line;
        HprimText::HprimDate(date);
    }
    HprimText::LaboratoryRows(lines);
    return 0;
}
