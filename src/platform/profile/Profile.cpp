/*
 * Reads and writes INI files line by line, keeping every line a write does not touch. readLines
 * decodes the file from Windows-1252 into lines without their CR or LF, sections() cuts them into
 * ranges from each "[name]" line to the next, and sectionLine and keyLine parse single lines.
 * getPrivateProfileString only walks those ranges, while writePrivateProfileString edits the list
 * of lines inside paths::updateLocked and writes it back whole, with CRLF endings, through
 * paths::replaceFile. Lines before the first section belong to no range, so they are never read or
 * changed as keys.
 */
#include "platform/profile/Profile.h"

#include "platform/paths/FileUpdate.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <QFile>
#include <QStringList>

namespace zelto::profile {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Only spaces and tabs: a no-break space (0xA0) is part of a value.
QStringView trimBlanks(QStringView s)
{
    // Example: "  a b\t" becomes "a b".
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

QString chopTrailingBlanks(const QString &s)
{
    qsizetype e = s.size();
    while (e > 0 && isBlank(s[e - 1]))
        --e;
    return s.left(e);
}

bool same(QStringView a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The section name of a "[name]" line.
bool sectionLine(const QString &line, QStringView *name)
{
    // Any line whose first non-blank is "[" is a section; without "]" the rest of the line is the
    // name, so "[mail" names "mail", and text after "]" is ignored.
    const QStringView t = trimBlanks(line);
    if (!t.startsWith(u'['))
        return false;
    const qsizetype close = t.indexOf(u']', 1);
    *name = trimBlanks(close < 0 ? t.mid(1) : t.mid(1, close - 1));
    return true;
}

// The key of a "key=value" line and where its value starts.
bool keyLine(const QString &line, QStringView *key, qsizetype *valueStart)
{
    const QStringView t = trimBlanks(line);
    // Blank lines, comments and section lines are never keys.
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'['))
        return false;
    // The first "=" splits, so in "a=b=c" the key is "a" and the value "b=c"; valueStart indexes
    // the untrimmed line.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    *key = trimBlanks(QStringView(line).left(eq));
    *valueStart = eq + 1;
    return true;
}

struct Range {
    QString name;
    qsizetype header; // index of the "[name]" line
    qsizetype end;    // one past its last line
};

QList<Range> sections(const QStringList &lines)
{
    QList<Range> out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringView name;
        if (sectionLine(lines[i], &name)) {
            if (!out.isEmpty())
                out.last().end = i;
            // Each range first reaches the end of the file and is cut at the next header; a name
            // given twice makes two ranges.
            out.append({name.toString(), i, lines.size()});
        }
    }
    return out;
}

QString resolveFile(const QString &file)
{
    if (file.isEmpty())
        return {};
    // A bare name is looked up in windowsDir ignoring case.
    if (!file.contains(u'/') && !file.contains(u'\\'))
        return paths::findCaseInsensitive(paths::windowsDir(), file);
    return paths::resolveExisting(paths::fromWindowsPath(file));
}

bool readLines(const QString &path, QStringList *lines)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString text = fromAnsi(f.readAll());
    *lines = text.split(u'\n');
    // Example: "a\r\nb\r\n" splits into "a\r", "b\r" and an empty last piece; the piece is dropped
    // and each CR chopped, giving "a" and "b". An empty file gives no lines, not one empty line.
    if (!text.isEmpty() && text.endsWith(u'\n'))
        lines->removeLast();
    else if (text.isEmpty())
        lines->clear();
    for (QString &l : *lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    return true;
}

QString unquote(QStringView v)
{
    // Only a matching pair is dropped: "\"x" and a lone quote stay as they are.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        return v.mid(1, v.size() - 2).toString();
    return v.toString();
}

QString fitList(const QStringList &names, int bufferSize)
{
    QString all;
    for (const QString &n : names)
        all += n + QChar(u'\0');
    // Each name is followed by a NUL and one more place is kept for the final one: names "a" and
    // "bc" give five characters, kept whole for a bufferSize of 6 and cut to three ("a", NUL, "b")
    // for 5.
    if (all.size() + 1 <= bufferSize)
        return all;
    return bufferSize < 2 ? QString() : all.left(bufferSize - 2);
}

void appendUnique(QStringList &names, QStringView name)
{
    // Names differing only in case count once, with the first spelling.
    for (const QString &n : names)
        if (same(name, n))
            return;
    names.append(name.toString());
}

// A C string ends at its first NUL.
QString cString(const QString &s)
{
    const qsizetype nul = s.indexOf(QChar(u'\0'));
    return nul < 0 ? s : s.left(nul);
}

bool hasLineBreak(const QString &s)
{
    return s.contains(u'\n') || s.contains(u'\r');
}

} // namespace

QString getPrivateProfileString(const QString &section, const QString &key, const QString &def,
                                const QString &file, int bufferSize)
{
    // A buffer of zero or less gives an empty result, not even the default.
    if (bufferSize <= 0)
        return {};
    // Cut to bufferSize - 1 like any value: a default of "abc  " with a bufferSize of 3 gives
    // "ab".
    const QString fallback = chopTrailingBlanks(def).left(bufferSize - 1);
    QStringList lines;
    const QString path = resolveFile(file);
    // A file that is missing or cannot be opened reads as one without sections.
    const bool found = !path.isEmpty() && readLines(path, &lines);
    const QList<Range> ranges = found ? sections(lines) : QList<Range>();

    // Only a null section asks for the names; an empty one is a section name like any other.
    if (section.isNull()) {
        QStringList names;
        for (const Range &r : ranges)
            appendUnique(names, r.name);
        return fitList(names, bufferSize);
    }
    // The first section of the name is the one read; later sections of the same name are never
    // searched.
    const Range *range = nullptr;
    for (const Range &r : ranges)
        if (same(r.name, section)) {
            range = &r;
            break;
        }
    QStringList keys;
    // Without the section the loop does not run, so keys stays empty and the default is returned.
    for (qsizetype i = range ? range->header + 1 : 0; range && i < range->end; ++i) {
        QStringView k;
        qsizetype valueStart;
        if (!keyLine(lines[i], &k, &valueStart))
            continue;
        if (key.isNull()) {
            appendUnique(keys, k);
        } else if (same(k, key)) {
            return unquote(trimBlanks(QStringView(lines[i]).mid(valueStart))).left(bufferSize - 1);
        }
    }
    if (key.isNull())
        return fitList(keys, bufferSize);
    return fallback;
}

bool writePrivateProfileString(const QString &sectionIn, const QString &keyIn, const QString &valueIn,
                               const QString &file)
{
    // Without a section the call only asks for a flush, which has nothing to do: it succeeds only
    // when key and value are null as well.
    if (sectionIn.isNull())
        return keyIn.isNull() && valueIn.isNull(); // a request to flush: nothing is held back
    // Each name and value ends at its first NUL; a null key or value stays null, since null asks
    // for a deletion.
    const QString section = cString(sectionIn);
    const QString key = keyIn.isNull() ? QString() : cString(keyIn);
    const QString value = valueIn.isNull() ? QString() : cString(valueIn);
    if (hasLineBreak(section) || section.contains(u']'))
        return false;
    if (!key.isNull()) {
        const QStringView k = trimBlanks(key);
        // The key is checked, and later written, with its blanks as given; only the tests on its
        // start and emptiness use the trimmed form.
        if (k.isEmpty() || hasLineBreak(key) || key.contains(u'=') || k.startsWith(u'[') || k.startsWith(u';'))
            return false;
    }
    if (!value.isNull() && hasLineBreak(value))
        return false;
    const QString path = resolveFile(file);
    if (path.isEmpty())
        return false;

    const bool deletion = key.isNull() || value.isNull();
    const auto result = paths::updateLocked(path, !deletion, 0600, [&] {
        QStringList lines;
        // The file is read inside the update, so the edit works on its contents at that moment.
        if (!readLines(path, &lines))
            return false;
        const QList<Range> ranges = sections(lines);
        bool changed = false;
        if (key.isNull()) {
            // Sections are removed from the last one back so the header and end of the earlier
            // ranges stay valid; every section of the name goes.
            for (qsizetype r = ranges.size() - 1; r >= 0; --r)
                if (same(ranges[r].name, section)) {
                    lines.remove(ranges[r].header, ranges[r].end - ranges[r].header);
                    changed = true;
                }
        } else if (value.isNull()) {
            for (qsizetype r = ranges.size() - 1; r >= 0; --r) {
                if (!same(ranges[r].name, section))
                    continue;
                // Walked backwards for the same reason: every line of the key goes, in every
                // section of the name.
                for (qsizetype i = ranges[r].end - 1; i > ranges[r].header; --i) {
                    QStringView k;
                    qsizetype valueStart;
                    if (keyLine(lines[i], &k, &valueStart) && same(k, key)) {
                        lines.removeAt(i);
                        changed = true;
                    }
                }
            }
        } else {
            // A value is always written, even one equal to the one in the file.
            changed = true;
            const Range *range = nullptr;
            for (const Range &r : ranges)
                if (same(r.name, section)) {
                    range = &r;
                    break;
                }
            if (!range) {
                // A missing section goes at the end of the file, its header followed by the key.
                lines.append(u'[' + section + u']');
                lines.append(key + u'=' + value);
            } else {
                // Example: a section of "[s]", "a=1" and a blank line before the next section
                // keeps last on "a=1", so a new key goes straight after it and the blank line
                // stays between the sections.
                qsizetype last = range->header; // last line of the section that is not blank
                bool replaced = false;
                for (qsizetype i = range->header + 1; i < range->end; ++i) {
                    QStringView k;
                    qsizetype valueStart;
                    if (keyLine(lines[i], &k, &valueStart) && same(k, key)) {
                        // Keep the key's spelling and the blanks around "=".
                        qsizetype p = valueStart;
                        // Example: "Name = old" becomes "Name = new": the key's spelling, the " =
                        // " and the blanks before the value are kept.
                        while (p < lines[i].size() && isBlank(lines[i][p]))
                            ++p;
                        lines[i] = lines[i].left(p) + value;
                        replaced = true;
                        break;
                    }
                    if (!trimBlanks(lines[i]).isEmpty())
                        last = i;
                }
                // The search stopped at a replaced line, so last is used only when no key matched.
                if (!replaced)
                    lines.insert(last + 1, key + u'=' + value);
            }
        }
        // A deletion that found nothing writes nothing, so the file is left untouched.
        if (!changed)
            return true;
        QString text;
        // Every line, the last included, ends in CRLF, whatever the file used before.
        for (const QString &l : lines)
            text += l + QStringLiteral("\r\n");
        return paths::replaceFile(path, toAnsi(text));
    });
    // Any result but Failed counts as success.
    return result != paths::UpdateResult::Failed;
}

} // namespace zelto::profile
