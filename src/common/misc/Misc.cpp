/*
 * Text replacement and line-list scans over raw message lines. ReplaceText finds matches with one
 * QStringMatcher, run on the text or on a lower-cased copy of equal length, so each match position
 * is also a position in the original. LastEmptyLine and LastLineContaining share lastMatching,
 * which walks down and stops at index 1 unless the list has one line. UnfoldHeaderLines joins
 * lines with CRLF, lets ReplaceText remove the folds, then splits again. No state is kept between
 * calls.
 */
#include "common/misc/Misc.h"

#include <QStringMatcher>

#include <cstring>

namespace Misc {
namespace {

// The 16-bit limit that the line routines keep: ranges, lines and positions past it are refused.
constexpr int Int16Max = 32767;

// Lower case one code unit at a time, so that positions in the copy are positions in the
// original (full case mapping could change the length).
QString lowerSameLength(const QString &s)
{
    QString out(s.size(), Qt::Uninitialized);
    QChar *d = out.data();
    const QChar *p = s.constData();
    for (qsizetype i = 0; i < s.size(); ++i)
        d[i] = p[i].toLower();
    return out;
}

// InStr(line, find) > 0: an empty line holds nothing, an empty `find` is in every other line.
bool holds(const QString &line, const QString &find)
{
    if (line.isEmpty())
        return false;
    return find.isEmpty() || line.contains(find);
}

// Scans from the last index down to 1 (index 0 only when it is the only line).
template <typename Pred>
int lastMatching(const QStringList &lines, Pred pred)
{
    const qsizetype last = lines.size() - 1;
    if (last < 0)
        return -1;
    if (last == 0)
        return pred(lines[0]) ? 0 : -1;
    // For {"", "a", "b"} only indexes 2 and 1 are tested, so an empty first line in a longer list
    // gives -1.
    for (qsizetype i = last; i >= 1; --i)
        if (pred(lines[i]))
            return int(i);
    return -1;
}

} // namespace

QString ReplaceText(const QString &text, const QString &find, const QString &replacement, int start, int count,
                    int compare)
{
    // An empty `find` would match everywhere, so the text comes back unchanged; any count below 1
    // does the same.
    if (find.isEmpty() || count < 1)
        return text;
    const qsizetype n = text.size();
    const qsizetype m = find.size();
    // Start 1 or below maps to index 0, and start 5 to index 4. A start where `find` no longer
    // fits returns the text unchanged.
    const qsizetype from0 = start < 2 ? 0 : qsizetype(start) - 1;
    if (from0 + m > n)
        return text;

    // Case-insensitive matching runs on lower-cased copies; the result is built from `text`.
    QString loweredText;
    QString needle = find;
    if (compare != 0) {
        loweredText = lowerSameLength(text);
        needle = lowerSameLength(find);
    }
    const QStringView hay = compare != 0 ? QStringView(loweredText) : QStringView(text);
    const QStringMatcher matcher(needle, Qt::CaseSensitive);

    qsizetype pos = matcher.indexIn(hay, from0);
    if (pos < 0)
        return text;

    const qsizetype r = replacement.size();
    if (r == m) {
        // Same length: overwrite each match in a copy of the text.
        QString result = text;
        QChar *d = result.data();
        do {
            std::memcpy(d + pos, replacement.constData(), size_t(m) * sizeof(QChar));
            if (--count == 0)
                break;
            // The search resumes after the match, so matches never overlap.
            pos = matcher.indexIn(hay, pos + m);
        } while (pos >= 0);
        return result;
    }

    // One pass: the unchanged segment before each match, then the replacement.
    QString result;
    // Shrinking replacements never exceed n. Growing ones get slack: n=800 and r=10 reserve
    // 800+100+40=940.
    result.reserve(r < m ? n : n + n / 8 + 4 * r);
    qsizetype read = 0;
    do {
        result.append(QStringView(text).mid(read, pos - read));
        result.append(replacement);
        read = pos + m;
        if (--count == 0)
            break;
        // Only `hay` is searched, never `result`, so an inserted replacement is never matched
        // again.
        pos = matcher.indexIn(hay, read);
    } while (pos >= 0);
    // The tail after the last replaced match, including any text left once count reaches zero.
    result.append(QStringView(text).mid(read));
    return result;
}

QStringList UnfoldHeaderLines(int first, int last, const QStringList &lines)
{
    if (first < 0 || first > last || last > Int16Max || last >= lines.size())
        return {};
    const QStringList part = lines.mid(first, last - first + 1);
    QString joined = part.join(QStringLiteral("\r\n"));
    // A CRLF followed by tab, vertical tab, space or U+00FF starts a continuation. Each fold
    // becomes one space, which consumes its leading character: "Subject: a" and "\tb" become
    // "Subject: a b".
    joined = ReplaceText(joined, QStringLiteral("\r\n\t"), QStringLiteral(" "));
    joined = ReplaceText(joined, QStringLiteral("\r\n\v"), QStringLiteral(" "));
    joined = ReplaceText(joined, QStringLiteral("\r\n "), QStringLiteral(" "));
    joined = ReplaceText(joined, QStringLiteral("\r\n") + QChar(0xFF), QStringLiteral(" "));
    return joined.split(QStringLiteral("\r\n"));
}

int LastEmptyLine(const QStringList &lines)
{
    return lastMatching(lines, [](const QString &l) { return l.isEmpty(); });
}

int LastLineContaining(const QString &find, const QStringList &lines)
{
    return lastMatching(lines, [&find](const QString &l) { return holds(l, find); });
}

int NextEmptyLine(int start, const QStringList &lines)
{
    if (start < 0)
        return -1;
    const qsizetype last = lines.size() - 1;
    // The first line is always examined, then at most `last` lines in all.
    qsizetype examined = 0;
    for (qsizetype i = start; i <= last; ++i) {
        if (lines[i].isEmpty())
            return int(i);
        // With five lines (last index 4) and start 0, indexes 0 to 3 are examined, so an empty
        // line at index 4 is not found.
        if (++examined >= last)
            break;
    }
    return -1;
}

int FindLine(int start, const QString &find, const QStringList &lines, bool plain)
{
    const qsizetype last = lines.size() - 1;
    // With three lines, only indexes from start up to 1 are searched; a start of 2 returns -1 at
    // once.
    if (start < 0 || start >= last)
        return -1;
    for (qsizetype i = start; i < last; ++i) {
        // A plain search never matches an empty line; otherwise `find` must stand as a whole word.
        if (plain ? holds(lines[i], find) : InStrWord(lines[i], find) > 0)
            return int(i);
    }
    return -1;
}

QString HeaderParameter(int index, const QString &name, const QStringList &lines)
{
    if (index < 0 || index >= lines.size())
        return {};
    const QString &line = lines[index];
    if (line.size() > Int16Max)
        return {};
    // Only the line is lower-cased, so `name` matches only when given in lower case.
    const qsizetype at = lowerSameLength(line).indexOf(name);
    // An empty name is refused even though indexOf finds it at 0.
    if (at < 0 || name.isEmpty())
        return {};
    const qsizetype valueStart = at + name.size(); // 0-based: position valueStart + 1
    if (valueStart + 1 > Int16Max)
        return {};
    // Everything to the end of the line is taken. For "charset=" in `Charset="utf-8"` this gives
    // utf-8 once the quotes go.
    QString value = line.mid(valueStart);
    if (value.startsWith(QLatin1Char('"')))
        value.remove(0, 1);
    if (value.endsWith(QLatin1Char('"')))
        value.chop(1);
    // Spaces inside the value go too: "a b" becomes "ab".
    return ReplaceText(value, QStringLiteral(" "), QString());
}

int InStrWord(const QString &line, const QString &word)
{
    if (word.isEmpty())
        return 0;
    const qsizetype len = word.size();
    qsizetype pos = line.indexOf(word, 0, Qt::CaseInsensitive);
    while (pos >= 0) {
        const bool startOk = pos == 0 || IsWordDelimiter(QString(line[pos - 1]));
        const bool endOk = pos + len == line.size() || IsWordDelimiter(QString(line[pos + len]));
        if (startOk && endOk)
            return int(pos + 1);
        // For "to" in "toto to", the hits at 0 (followed by 't') and at 2 (preceded by 'o') fail;
        // the hit at index 5 returns 6.
        pos = line.indexOf(word, pos + len, Qt::CaseInsensitive);
    }
    return 0;
}

bool IsWordDelimiter(const QString &ch)
{
    // Anything but exactly one character is never a delimiter.
    if (ch.size() != 1)
        return false;
    switch (ch[0].unicode()) {
    case u'"':
    case u'-':
    case u'\t':
    case u'\n':
    case u'\r':
    case u' ':
        return true;
    default:
        return false;
    }
}

void MoveLineRange(QStringList &source, QStringList &target, int first, int last)
{
    // An invalid range leaves both lists untouched.
    if (first < 0 || first > last || last >= source.size())
        return;
    QStringList moved;
    moved.resize(qsizetype(last) - first + 1);
    for (qsizetype i = first; i <= last; ++i)
        moved[i - first].swap(source[i]);
    target = std::move(moved);
}

} // namespace Misc
