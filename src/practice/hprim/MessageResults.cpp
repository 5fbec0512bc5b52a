#include "practice/hprim/MessageResults.h"

#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "practice/hprim/HprimText.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace HprimText {

namespace {

// The tenth line of a file's beginning; nothing when the beginning ends before it does
// (unless `whole`, where the end of the bytes ends it too).
std::optional<QByteArrayView> tenthLine(QByteArrayView bytes, bool whole)
{
    qsizetype start = 0;
    for (int line = 0; line < 10; ++line) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        if (end == bytes.size() && !whole)
            return std::nullopt;
        if (line == 9)
            return bytes.sliced(start, end - start);
        if (end == bytes.size())
            return std::nullopt;
        start = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
    }
    return std::nullopt;
}

// Lines compared as files and views keep them: blank lines at the end do not count.
QStringList withoutTrailingBlanks(QStringList lines)
{
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

QStringList CutFileLines(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString unix = text;
    unix.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    unix.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return unix.split(QLatin1Char('\n'));
}

bool IsEnclosure(const QString &name)
{
    return name.endsWith(QLatin1String(".eml"), Qt::CaseInsensitive);
}

std::optional<AttachedResult> AttachedResultOf(qsizetype index, const AttachmentReader &read)
{
    const QByteArray head = read(index, ResultProbeBytes);
    const bool whole = head.size() < ResultProbeBytes;
    const std::optional<QByteArrayView> tenth = tenthLine(head, whole);
    if (!tenth || head.contains('\0') || !IsDate(zelto::decodeMailText(*tenth, {})))
        return std::nullopt;
    const QByteArray bytes = whole ? head : read(index, LargestAttachedResult + 1);
    if (bytes.size() > LargestAttachedResult || bytes.contains('\0'))
        return std::nullopt;
    // The label of the part is not kept with it: UTF-8 when valid, else Windows-1252.
    AttachedResult result;
    result.attachment = index;
    result.text = zelto::decodeMailText(bytes, {});
    result.lines = CutFileLines(result.text);
    if (!IsHprimText(result.lines))
        return std::nullopt;
    result.utf8 = bytes.isValidUtf8();
    return result;
}

bool SameLines(const QString &a, const QString &b)
{
    return withoutTrailingBlanks(CutFileLines(a)) == withoutTrailingBlanks(CutFileLines(b));
}

QStringList ResultHeaders(const QStringList &lines)
{
    QStringList headers;
    for (const ResultSpan &span : ResultSpans(lines)) {
        if (span.header == span.first)
            headers << HeaderText(lines, span.first);
    }
    return headers;
}

namespace {

MessageResults resultsOf(const QString &body, const QStringList &names, const AttachmentReader &read,
                         const EnclosureReader &enclosure, int depth);

// The results inside enclosed message `index`, each an attached result of that attachment.
QList<AttachedResult> enclosedResults(qsizetype index, const QString &name, const AttachmentReader &read,
                                      const EnclosureReader &enclosure, int depth)
{
    const QByteArray bytes = read(index, LargestEnclosure + 1);
    if (bytes.size() > LargestEnclosure)
        return {};
    const std::optional<Enclosed> message = enclosure(bytes);
    if (!message)
        return {};
    QStringList inner;
    for (const auto &file : message->files)
        inner << file.first;
    const MessageResults found = resultsOf(
        message->text, inner,
        [&](qsizetype i, qint64 limit) {
            const QByteArray &b = message->files.at(i).second;
            return limit < 0 ? b : b.left(limit);
        },
        enclosure, depth + 1);
    QList<AttachedResult> results;
    if (found.inBody) {
        // The enclosed body, as a file named after the message.
        AttachedResult result;
        result.attachment = index;
        result.enclosed = true;
        result.text = message->text;
        result.lines = CutFileLines(result.text);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        result.name = (dot > 0 ? name.left(dot) : name) + QStringLiteral(".txt");
        result.utf8 = true;
        result.bytes = result.text.toUtf8();
        results << result;
    }
    for (AttachedResult result : found.attached) {
        if (!result.enclosed) {
            result.bytes = message->files.at(result.attachment).second;
            result.enclosed = true;
        }
        result.attachment = index;
        results << result;
    }
    return results;
}

MessageResults resultsOf(const QString &body, const QStringList &names, const AttachmentReader &read,
                         const EnclosureReader &enclosure, int depth)
{
    MessageResults found;
    const QStringList bodyLines = CutLines(body);
    found.inBody = IsHprimText(bodyLines);
    QSet<QString> bodyHeaders;
    if (found.inBody) {
        for (const QString &header : ResultHeaders(bodyLines))
            bodyHeaders.insert(header);
    }
    // The file the body was taken from (the view may show it with more around it) is filed
    // with the body; a result of another file is filed as its own.
    const auto bodysOwn = [&](const AttachedResult &result) {
        if (!found.inBody)
            return false;
        if (SameLines(body, result.text))
            return true;
        for (const QString &header : ResultHeaders(result.lines)) {
            if (!bodyHeaders.contains(header))
                return false;
        }
        return true;
    };
    for (qsizetype i = 0; i < names.size(); ++i) {
        QList<AttachedResult> results;
        if (enclosure && IsEnclosure(names[i])) {
            if (depth < EnclosureDepth)
                results = enclosedResults(i, names[i], read, enclosure, depth);
        } else if (std::optional<AttachedResult> result = AttachedResultOf(i, read)) {
            result->name = names[i];
            results << std::move(*result);
        }
        if (results.isEmpty())
            continue;
        found.resultFiles << i;
        for (AttachedResult &result : results) {
            if (!bodysOwn(result))
                found.attached << std::move(result);
        }
    }
    return found;
}

} // namespace

MessageResults ResultsOf(const QString &body, const QStringList &names, const AttachmentReader &read,
                         const EnclosureReader &enclosure)
{
    return resultsOf(body, names, read, enclosure, 0);
}

QList<TextPatient> PatientsOf(const QStringList &lines)
{
    QList<TextPatient> patients;
    QSet<QString> seen;
    if (!IsHprimText(lines))
        return patients;
    for (const ResultSpan &span : ResultSpans(lines)) {
        const QString key = PatientKey(lines, span.header);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        patients.append({key, PatientOf(lines, span.header).simplified()});
    }
    return patients;
}

QList<PatientPart> PartsByPatient(const QString &text, bool utf8)
{
    const QStringList lines = CutFileLines(text);
    const QList<ResultSpan> spans = IsHprimText(lines) ? ResultSpans(lines) : QList<ResultSpan>();
    // The file's own line end: the first one it has.
    QString end = QStringLiteral("\r\n");
    const auto first = std::find_if(text.begin(), text.end(), [](QChar c) { return c == u'\r' || c == u'\n'; });
    if (first != text.end())
        end = QStringView(first, text.end()).startsWith(u"\r\n") ? QStringLiteral("\r\n") : QString(*first);
    QList<PatientPart> parts;
    QHash<QString, qsizetype> partOf;
    QList<QStringList> partLines;
    for (int k = 0; k < spans.size(); ++k) {
        const ResultSpan &span = spans[k];
        const QString key = PatientKey(lines, span.header);
        if (!partOf.contains(key)) {
            partOf.insert(key, parts.size());
            parts.append(PatientPart{key, PatientOf(lines, span.header).simplified(), {}, {}});
            partLines.append(QStringList());
        }
        parts[partOf.value(key)].results << k;
        partLines[partOf.value(key)] << lines.mid(span.first, span.end - span.first);
    }
    // What ends the text after its last result ("*FIN FICHIER") ends each part.
    const QStringList trailer = spans.isEmpty() ? QStringList() : lines.mid(spans.last().end);
    for (qsizetype k = 0; k < parts.size(); ++k) {
        const QString part = (partLines[k] + trailer).join(end);
        parts[k].bytes = utf8 ? part.toUtf8() : zelto::toAnsi(part);
    }
    return parts;
}

} // namespace HprimText
