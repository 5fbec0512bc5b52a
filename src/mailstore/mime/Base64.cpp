#include "mailstore/mime/Base64.h"

#include "mailstore/mime/FileBytes.h"
#include "platform/error/VbError.h"

#include <QtEndian>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint8_t Skip = 0xFF;
constexpr std::uint8_t Pad = 0x40;

constexpr std::array<std::uint8_t, 256> makeValues()
{
    std::array<std::uint8_t, 256> t{};
    for (auto &v : t)
        v = Skip;
    for (int i = 0; i < 26; ++i) {
        t['A' + i] = std::uint8_t(i);
        t['a' + i] = std::uint8_t(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        t['0' + i] = std::uint8_t(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    t['='] = Pad;
    return t;
}

constexpr std::array<std::uint8_t, 256> Values = makeValues();

// The value of a character already in its place of a group of four, for each place, and
// a bit above the 24 of the group for anything but the alphabet: one table look-up and
// one OR per character.
constexpr std::uint32_t NotAlphabet = 0x1000000;
constexpr std::array<std::array<std::uint32_t, 256>, 4> makeShifted()
{
    std::array<std::array<std::uint32_t, 256>, 4> t{};
    for (int place = 0; place < 4; ++place)
        for (int c = 0; c < 256; ++c)
            t[place][c] = Values[c] & 0xC0 ? NotAlphabet : std::uint32_t(Values[c]) << (18 - 6 * place);
    return t;
}

constexpr std::array<std::array<std::uint32_t, 256>, 4> Shifted = makeShifted();

} // namespace

QByteArray base64::Decode(QByteArrayView text)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto *const end = p + text.size();
    // One byte to spare: each group is written as four bytes, the fourth overwritten next.
    QByteArray out(text.size() / 4 * 3 + 4, Qt::Uninitialized);
    auto *o = reinterpret_cast<std::uint8_t *>(out.data());

    std::uint32_t acc = 0;
    int held = 0;
    while (p < end) {
        if (held == 0) {
            // Whole groups of four alphabet characters: the bulk of every line.
            while (end - p >= 4) {
                const std::uint32_t v = Shifted[0][p[0]] | Shifted[1][p[1]] | Shifted[2][p[2]] | Shifted[3][p[3]];
                if (v & NotAlphabet)
                    break;
                const std::uint32_t bytes = qToBigEndian(v << 8);
                std::memcpy(o, &bytes, 4);
                o += 3;
                p += 4;
            }
            if (p >= end)
                break;
        }
        const std::uint8_t v = Values[*p++];
        if (v == Pad)
            break;
        if (v == Skip)
            continue;
        acc = acc << 6 | v;
        if (++held == 4) {
            o[0] = std::uint8_t(acc >> 16);
            o[1] = std::uint8_t(acc >> 8);
            o[2] = std::uint8_t(acc);
            o += 3;
            held = 0;
            acc = 0;
        }
    }
    if (held == 2) {
        *o++ = std::uint8_t(acc >> 4);
    } else if (held == 3) {
        *o++ = std::uint8_t(acc >> 10);
        *o++ = std::uint8_t(acc >> 2);
    }
    out.truncate(o - reinterpret_cast<std::uint8_t *>(out.data()));
    return out;
}

void base64::DecodeToFile(QByteArrayView text, const QString &fileName)
{
    mime_files::writeWholeFile(fileName, Decode(text), QStringLiteral("base64.DecodeToFile"));
}

void base64::DecodeFile(const QString &inputFile, const QString &outputFile)
{
    const QByteArray content = mime_files::readWholeFile(inputFile, QStringLiteral("base64.DecodeFile"));
    if (content.isEmpty())
        throw zelto::VbError(zelto::vberr::InputPastEnd, zelto::vbErrorDescription(zelto::vberr::InputPastEnd),
                             QStringLiteral("base64.DecodeFile"));
    DecodeToFile(content, outputFile);
}
