// The MIME parser and the content decoders on arbitrary bytes, the reply's reading of the
// parsed sender and recipients, and the walk of the messages enclosed within one another that
// looks for results in them.
//   fuzz_mime -dict=fuzz/mime.dict fuzz-work fuzz/corpus/mime
#include "common/procedures/ProgramProcedures.h"
#include "mailstore/mime/vbMime.h"
#include "platform/text/Cp1252.h"
#include "practice/hprim/MessageResults.h"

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
    // Each enclosed message read as the display reads one, its text without its page's.
    QStringList names;
    for (const MailAttachment &a : record.Attachments)
        names << a.Name;
    HprimText::ResultsOf(
        record.Message, names,
        [&record](qsizetype i, qint64 limit) {
            const QByteArray bytes = vbMime::DecodeAttachment(record.Attachments[i].Lines);
            return limit < 0 ? bytes : bytes.left(limit);
        },
        [](const QByteArray &message) -> std::optional<HprimText::Enclosed> {
            MailRecord enclosed;
            vbMime::ParseMail(message, enclosed);
            if (enclosed.Header.trimmed().isEmpty())
                return std::nullopt;
            QList<std::pair<QString, QByteArray>> files;
            for (const MailAttachment &a : enclosed.Attachments)
                files.append({a.Name, vbMime::DecodeAttachment(a.Lines)});
            return HprimText::Enclosed::of(enclosed.Message, files);
        });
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
