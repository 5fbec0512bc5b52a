#include "Armour.h"

#include <cstdio>
#include <cstdlib>

namespace apicrypt_standin {

namespace {

const char *const TextMarker = "$APICRYPT 1";
const char *const AttachmentMarker = "$APICRYPT-PJ 1";
const char *const DataMarker = "BINASCII";
const char *const EndMarker = "$FIN";
const char *const Eol = "\r\n";
const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::uint32_t crc32(const std::string &s)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : s) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string base64(const std::string &in)
{
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const std::uint32_t v = std::uint32_t(std::uint8_t(in[i])) << 16 | std::uint32_t(std::uint8_t(in[i + 1])) << 8
                                | std::uint8_t(in[i + 2]);
        out += Alphabet[v >> 18];
        out += Alphabet[(v >> 12) & 63];
        out += Alphabet[(v >> 6) & 63];
        out += Alphabet[v & 63];
    }
    if (i < in.size()) {
        std::uint32_t v = std::uint32_t(std::uint8_t(in[i])) << 16;
        if (i + 1 < in.size())
            v |= std::uint32_t(std::uint8_t(in[i + 1])) << 8;
        out += Alphabet[v >> 18];
        out += Alphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> unbase64(const std::string &in)
{
    if (in.size() % 4 != 0)
        return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    out.reserve(in.size() / 4 * 3);
    for (size_t i = 0; i < in.size(); i += 4) {
        const bool last = i + 4 == in.size();
        const int pad = last ? (in[i + 3] == '=') + (in[i + 2] == '=') : 0;
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const int d = k >= 4 - pad ? 0 : value(in[i + k]);
            if (d < 0)
                return std::nullopt;
            v = v << 6 | std::uint32_t(d);
        }
        out += char(v >> 16);
        if (pad < 2)
            out += char((v >> 8) & 0xFF);
        if (pad < 1)
            out += char(v & 0xFF);
    }
    return out;
}

// Header values stay on their line.
std::string oneLine(const std::string &s)
{
    std::string out;
    for (char c : s)
        out += (std::uint8_t(c) < 0x20 || c == 0x7F) ? '_' : c;
    return out;
}

std::string dataBlock(const std::string &data)
{
    char head[64];
    std::snprintf(head, sizeof head, "%s %zu %08X", DataMarker, data.size(), unsigned(crc32(data)));
    std::string out = std::string(head) + Eol;
    const std::string b64 = base64(data);
    for (size_t i = 0; i < b64.size(); i += 64)
        out += b64.substr(i, 64) + Eol;
    out += std::string(EndMarker) + Eol;
    return out;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

bool startsWith(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

struct Entry {
    std::string name;
    std::string data;
};

// Reads one entry whose marker line is at `i`; leaves `i` after its end line.
std::optional<Entry> readEntry(const std::vector<std::string> &ls, size_t &i)
{
    Entry e;
    ++i;
    for (; i < ls.size() && !startsWith(ls[i], DataMarker); ++i) {
        if (startsWith(ls[i], "NOM ")) {
            const auto name = unbase64(ls[i].substr(4));
            if (!name)
                return std::nullopt;
            e.name = *name;
        }
    }
    if (i == ls.size())
        return std::nullopt;
    unsigned long long size = 0;
    unsigned crc = 0;
    if (std::sscanf(ls[i].c_str() + std::char_traits<char>::length(DataMarker), " %llu %8X", &size, &crc) != 2)
        return std::nullopt;
    std::string b64;
    for (++i; i < ls.size() && ls[i] != EndMarker; ++i)
        b64 += ls[i];
    if (i == ls.size())
        return std::nullopt;
    ++i;
    auto data = unbase64(b64);
    if (!data || data->size() != size || crc32(*data) != crc)
        return std::nullopt;
    e.data = std::move(*data);
    return e;
}

} // namespace

std::string armourText(const std::string &plain, const std::string &sender, const std::string &recipient)
{
    return std::string(TextMarker) + Eol + "EXPEDITEUR " + oneLine(sender) + Eol + "DESTINATAIRE " + oneLine(recipient)
           + Eol + dataBlock(plain);
}

std::optional<std::string> unarmourText(const std::string &armoured)
{
    const auto ls = lines(armoured);
    for (size_t i = 0; i < ls.size(); ++i) {
        if (ls[i] == TextMarker) {
            auto e = readEntry(ls, i);
            if (!e)
                return std::nullopt;
            return std::move(e->data);
        }
    }
    return std::nullopt;
}

std::string armourAttachment(const Attachment &a, const std::string &sender, const std::string &recipient)
{
    return std::string(AttachmentMarker) + Eol + "EXPEDITEUR " + oneLine(sender) + Eol + "DESTINATAIRE "
           + oneLine(recipient) + Eol + "NOM " + base64(a.name) + Eol + dataBlock(a.data);
}

std::optional<std::vector<Attachment>> unarmourAttachments(const std::string &armoured)
{
    const auto ls = lines(armoured);
    std::vector<Attachment> out;
    for (size_t i = 0; i < ls.size();) {
        if (ls[i] != AttachmentMarker) {
            ++i;
            continue;
        }
        auto e = readEntry(ls, i);
        if (!e)
            return std::nullopt;
        out.push_back({std::move(e->name), std::move(e->data)});
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

std::string plainFileName(const std::string &name)
{
    const size_t cut = name.find_last_of("/\\");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    for (char &c : base) {
        if (std::uint8_t(c) < 0x20 || c == 0x7F || c == ':')
            c = '_';
    }
    if (base.empty() || base == "." || base == "..")
        return {};
    return base;
}

} // namespace apicrypt_standin
