// The mail charset decoder and encoder on arbitrary bytes and labels.
//   fuzz_charsets -dict=fuzz/charsets.dict fuzz-work fuzz/corpus/charsets
// The input is a label, a line feed, then the bytes; without a line feed, bytes alone.
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Says which check failed, with both texts as UTF-16 code units, and stops.
[[noreturn]] void broken(const char *check, const QString &a, const QString &b)
{
    std::fprintf(stderr, "%s\n", check);
    for (const QString &s : {a, b}) {
        for (const QChar c : s)
            std::fprintf(stderr, "%04x ", c.unicode());
        std::fprintf(stderr, "\n");
    }
    std::abort();
}

void roundTrip(const QString &text)
{
    const zelto::LabelledBytes encoded = zelto::encodeMailText(text);
    const QString back = zelto::decodeMailText(encoded.bytes, encoded.charset);
    if (back != text)
        broken(encoded.charset.constData(), text, back);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView raw(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype lf = raw.indexOf('\n');
    const QByteArrayView label = lf >= 0 && lf <= 64 ? raw.first(lf) : QByteArrayView();
    const QByteArrayView bytes = lf >= 0 && lf <= 64 ? raw.sliced(lf + 1) : raw;

    zelto::isKnownCharset(label);
    const QString text = zelto::decodeMailText(bytes, label);
    zelto::decodeMailHtml(bytes, label);

    // Every text reads back as written under the label the encoder gives it: the text just
    // read, and the input itself taken as UTF-8, as Latin-1 (texts such as "Ã©", whose
    // Latin-1 bytes form UTF-8) and as UTF-16.
    roundTrip(text);
    roundTrip(QString::fromUtf8(bytes));
    roundTrip(QString::fromLatin1(bytes));
    QString units(bytes.size() / 2, Qt::Uninitialized); // copied: the input may sit at an odd address
    if (!units.isEmpty())
        std::memcpy(units.data(), bytes.data(), size_t(units.size()) * 2);
    roundTrip(QString::fromUtf8(units.toUtf8())); // a lone surrogate half is no character: "?"

    // The nearest form fits the code page and adds no line break.
    const QString nearest = zelto::nearestAnsi(text);
    if (zelto::fromAnsi(zelto::toAnsi(nearest)) != nearest)
        broken("nearestAnsi outside the code page", text, nearest);
    if (nearest.count(QLatin1Char('\n')) > text.count(QLatin1Char('\n'))
        || nearest.count(QLatin1Char('\r')) > text.count(QLatin1Char('\r')))
        broken("nearestAnsi added a line break", text, nearest);
    zelto::toAnsiHtml(text);
    return 0;
}
