/*
 * Compares and matches text without regard to case, code point by code point, for SQLite and for
 * Qt strings. On the SQLite side it registers a collation and a like() function on each
 * connection. UTF-8 bytes or UTF-16 units are decoded by a reader type and each code point is
 * case-folded. compareWith orders texts first by base letter and then by folded code point, and
 * matchLike works on fully decoded code-point strings. likeFromDao and likeLiteral build patterns
 * meant for an ESCAPE '\' clause.
 */
#include "platform/db/JetText.h"

#include <QChar>
#include <sqlite3.h>

#include <string>

namespace zelto::db {
namespace {

// Reads one code point from UTF-8; malformed bytes stand for themselves so that every
// input orders consistently.
struct Utf8Reader {
    const unsigned char *p;
    const unsigned char *end;
    bool atEnd() const { return p >= end; }
    char32_t next()
    {
        const unsigned char c = *p++;
        if (c < 0x80)
            return c;
        // The lead byte sets how many continuation bytes follow: 0xC0–0xDF one, 0xE0–0xEF two,
        // 0xF0 and above three. A stray continuation byte (0x80–0xBF) gives 0 and is returned as
        // itself.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra == 0 || end - p < extra)
            return c;
        // 0x3F >> extra keeps the lead byte's payload bits. For 0xC3 0xA9 the mask 0x1F gives 3,
        // and 3 << 6 | 0x29 = 0xE9.
        char32_t v = c & (0x3F >> extra);
        for (int i = 0; i < extra; ++i) {
            // On a bad continuation byte only the lead byte is consumed, so the bytes after it are
            // read on their own on the next calls.
            if ((p[i] & 0xC0) != 0x80)
                return c;
            v = (v << 6) | (p[i] & 0x3F);
        }
        p += extra;
        return v;
    }
};

struct Utf16Reader {
    const char16_t *p;
    const char16_t *end;
    bool atEnd() const { return p >= end; }
    char32_t next()
    {
        const char16_t c = *p++;
        // A surrogate without its partner is returned as its own code unit.
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
            return QChar::surrogateToUcs4(c, *p++);
        return c;
    }
};

char32_t fold(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return QChar::toCaseFolded(c);
}

// The base letter of a folded Windows-1252 letter, for ordering only.
char32_t baseLetter(char32_t c)
{
    // Only code points from 0xDF to 0xFF index the table, at c - 0xDF, plus the three letters of
    // the switch. Capitals never reach here, because compareFolded folds first.
    if (c < 0xDF)
        return c;
    if (c <= 0xFF) {
        static const char map[] = "saaaaaaaceeeeiiiidnooooo\xF7ouuuuyty"; // U+00DF..U+00FF
        const char b = map[c - 0xDF];
        return static_cast<unsigned char>(b);
    }
    switch (c) {
    case 0x0153: return 'o'; // œ
    case 0x0161: return 's'; // š
    case 0x017E: return 'z'; // ž
    default: return c;
    }
}

template <class Reader>
int compareFolded(Reader a, Reader b, bool primary)
{
    while (!a.atEnd() && !b.atEnd()) {
        char32_t x = fold(a.next());
        char32_t y = fold(b.next());
        if (primary) {
            x = baseLetter(x);
            y = baseLetter(y);
        }
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one text runs out first it is a prefix of the other and sorts before it.
    if (a.atEnd() && b.atEnd())
        return 0;
    return a.atEnd() ? -1 : 1;
}

template <class Reader>
int compareWith(Reader a, Reader b)
{
    // Readers are passed by value, so the second pass restarts from the beginning. The
    // accent-blind pass decides first, and only ties fall to folded code points, so "e" and "é"
    // differ only there.
    const int primary = compareFolded(a, b, true);
    return primary != 0 ? primary : compareFolded(a, b, false);
}

template <class Reader>
std::u32string decodeAll(Reader r)
{
    std::u32string out;
    while (!r.atEnd())
        out.push_back(r.next());
    return out;
}

// Pattern matching on code points; the pattern keeps its raw characters so that the
// escape character is recognised before folding.
bool matchLike(const std::u32string &pat, const std::u32string &txt, char32_t escape)
{
    // Greedy matching with one backtrack point: starP is the pattern position just after the
    // latest "%", and starT is the last text position that "%" has absorbed.
    size_t p = 0, t = 0;
    size_t starP = std::u32string::npos, starT = 0;
    while (t < txt.size()) {
        if (p < pat.size()) {
            const char32_t c = pat[p];
            // The escape makes the next pattern character match literally. If it mismatches, or
            // the escape ends the pattern, the loop falls through to backtracking.
            if (escape != 0 && c == escape) {
                if (p + 1 < pat.size() && fold(pat[p + 1]) == fold(txt[t])) {
                    p += 2;
                    ++t;
                    continue;
                }
            } else if (c == U'%') {
                starP = ++p;
                starT = t;
                continue;
            } else if (c == U'_' || fold(c) == fold(txt[t])) {
                ++p;
                ++t;
                continue;
            }
        }
        if (starP == std::u32string::npos)
            return false;
        // On a mismatch the latest "%" takes one more text character and matching resumes after
        // it. For "a%c" against "abc", "c" fails on "b", then t becomes 2 and "c" matches.
        p = starP;
        t = ++starT;
    }
    // Trailing "%" match the empty rest, except when "%" is itself the escape character.
    while (p < pat.size() && pat[p] == U'%' && !(escape != 0 && escape == U'%'))
        ++p;
    return p == pat.size();
}

int collate(void *, int n1, const void *s1, int n2, const void *s2)
{
    // SQLite passes lengths in bytes with no terminator, so each reader is bounded by its n.
    const auto *a = static_cast<const unsigned char *>(s1);
    const auto *b = static_cast<const unsigned char *>(s2);
    return compareWith(Utf8Reader{a, a + n1}, Utf8Reader{b, b + n2});
}

std::u32string valueText(sqlite3_value *v)
{
    const auto *s = sqlite3_value_text(v);
    const int n = sqlite3_value_bytes(v);
    // A null text pointer decodes as empty text.
    if (s == nullptr)
        return {};
    return decodeAll(Utf8Reader{s, s + n});
}

void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    for (int i = 0; i < argc; ++i) {
        // Any NULL argument makes the result NULL, as SQL's LIKE does.
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    }
    char32_t escape = 0;
    if (argc == 3) {
        const std::u32string e = valueText(argv[2]);
        // The ESCAPE value must decode to exactly one code point, otherwise the call fails with an
        // error.
        if (e.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e[0];
    }
    // like(pattern, text): "text LIKE pattern".
    const std::u32string pattern = valueText(argv[0]);
    const std::u32string text = valueText(argv[1]);
    sqlite3_result_int(ctx, matchLike(pattern, text, escape) ? 1 : 0);
}

} // namespace

int registerJetText(sqlite3 *db)
{
    // Each step runs only if the previous one succeeded, and the first failing code is returned.
    // like() is registered with two and three arguments, for LIKE without and with ESCAPE.
    int rc = sqlite3_create_collation(db, kTextCollation, SQLITE_UTF8, nullptr, collate);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction,
                                     nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "like", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction,
                                     nullptr, nullptr);
    return rc;
}

int compareText(QStringView a, QStringView b)
{
    const auto *pa = reinterpret_cast<const char16_t *>(a.utf16());
    const auto *pb = reinterpret_cast<const char16_t *>(b.utf16());
    return compareWith(Utf16Reader{pa, pa + a.size()}, Utf16Reader{pb, pb + b.size()});
}

bool likeMatch(QStringView pattern, QStringView text, char32_t escape)
{
    const auto *pp = reinterpret_cast<const char16_t *>(pattern.utf16());
    const auto *pt = reinterpret_cast<const char16_t *>(text.utf16());
    return matchLike(decodeAll(Utf16Reader{pp, pp + pattern.size()}), decodeAll(Utf16Reader{pt, pt + text.size()}),
                     escape);
}

QString likeFromDao(QStringView daoPattern)
{
    QString out;
    // The extra 8 characters are headroom for escapes; more escapes simply grow the string.
    out.reserve(daoPattern.size() + 8);
    for (QChar c : daoPattern) {
        switch (c.unicode()) {
        case '*': out += QLatin1Char('%'); break;
        case '?': out += QLatin1Char('_'); break;
        case '%':
        case '_':
        case '\\':
            out += QLatin1Char('\\');
            out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

QString likeLiteral(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        // Each of these three gets a backslash in front, so that under ESCAPE '\' it matches only
        // itself.
        if (c == u'%' || c == u'_' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out;
}

} // namespace zelto::db
