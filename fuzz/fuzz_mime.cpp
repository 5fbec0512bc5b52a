// The MIME parser and the content decoders on arbitrary bytes, and the reply's reading of
// the parsed sender and recipients.
//   fuzz_mime -dict=fuzz/mime.dict fuzz-work fuzz/corpus/mime
#include "common/procedures/ProgramProcedures.h"
#include "mailstore/mime/vbMime.h"
#include "platform/text/Cp1252.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView raw(reinterpret_cast<const char *>(data), qsizetype(size));
    MailRecord record;
    vbMime::ParseMail(raw, record);
    for (const MailAttachment &a : record.Attachments)
        vbMime::DecodeAttachment(a.Lines);
    const QString sender = BareAddress(record.From);
    ExtractAddresses(record.To, QStringLiteral("§moi@cabinet.fr§") + sender + QStringLiteral("§"));

    vbMime::Decode(raw);
    vbMime::DecodeQP(raw);
    vbMime::DecodeUUE(raw);
    QString text = zelto::fromAnsi(raw.first(std::min<qsizetype>(raw.size(), 4096)));
    vbMime::DecodeIso(text);
    vbMime::DecodeDate(text);
    return 0;
}
