/*
 * Maps between Windows-1252 bytes and UTF-16 through one 32-entry table for 0x80..0x9F; every
 * other byte is its own code point. ansiToUnicode and fromAnsi read the table directly,
 * unicodeToAnsi searches it backwards, and toAnsi hands any text the code page cannot hold to
 * nearestAnsi and encodes that result instead.
 */
#include "platform/text/Cp1252.h"

#include "platform/text/Charsets.h"

#include <array>

namespace zelto {
namespace {

// 0x80..0x9F; the undefined positions keep their C1 control character.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

char16_t ansiToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return kHigh[byte - 0x80];
    return byte;
}

int unicodeToAnsi(char16_t ch)
{
    // ASCII and 0xA0..0xFF are their own byte; only the table's characters need the search, e.g.
    // U+20AC is found at index 0 and gives 0x80.
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return ch;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == ch)
            return 0x80 + i;
    return -1;
}

QString fromAnsi(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    const auto *src = reinterpret_cast<const unsigned char *>(bytes.data());
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i) {
        const unsigned char b = src[i];
        // The same rule as ansiToUnicode, written inline for the loop: 0x93 gives kHigh[0x13],
        // U+201C.
        dst[i] = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b);
    }
    return out;
}

QByteArray toAnsi(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char *dst = out.data();
    const char16_t *src = text.utf16();
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const char16_t c = src[i];
        // The first character outside the code page throws away what was written so far and starts
        // again on nearestAnsi's version of the whole text.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            dst[i] = char(c);
        } else {
            const int b = unicodeToAnsi(c);
            if (b < 0)
                return toAnsi(nearestAnsi(text)); // rare: the whole text again, spelled out
            dst[i] = char(b);
        }
    }
    return out;
}

} // namespace zelto
