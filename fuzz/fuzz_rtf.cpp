// The RTF reader on arbitrary text, with each of its options.
//   fuzz_rtf -dict=fuzz/rtf.dict fuzz-work fuzz/corpus/rtf
#include "platform/rtf/Rtf2HTML.h"
#include "platform/text/Cp1252.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the options, the rest is the message body as the mail holds it.
    static const char *const options[] = {"", "+CR", "+F=10", "-FF", "+CR +F=12 -FF", "+F=", "+F=99999999999", "+SP", "+H +CR +SP"};
    const QString option = QString::fromLatin1(options[data[0] % (sizeof options / sizeof *options)]);
    const QString rtf = zelto::fromAnsi(QByteArray(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1)));
    Rtf2HTML::RtfToHtml(rtf, option);
    return 0;
}
