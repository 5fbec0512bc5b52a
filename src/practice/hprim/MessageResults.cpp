#include "practice/hprim/MessageResults.h"

#include "platform/text/Charsets.h"
#include "practice/hprim/HprimText.h"

#include <QSet>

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
    AttachedResult result{index, zelto::decodeMailText(bytes, {}), {}};
    result.lines = CutFileLines(result.text);
    if (!IsHprimText(result.lines))
        return std::nullopt;
    return result;
}

bool SameLines(const QString &a, const QString &b)
{
    return withoutTrailingBlanks(CutFileLines(a)) == withoutTrailingBlanks(CutFileLines(b));
}

QStringList ResultHeaders(const QStringList &lines)
{
    QStringList headers;
    int s = 0;
    while (s >= 0 && s < lines.size()) {
        // As the export walks them: the first result always has its header.
        const bool own = s + 9 < lines.size() && (s == 0 || IsDate(lines[s + 9]));
        if (own)
            headers << HeaderText(lines, s);
        const ResultBody body = BodyOf(lines, own ? s + 12 : s);
        s = body.last ? -1 : body.end;
    }
    return headers;
}

MessageResults ResultsOf(const QString &body, qsizetype attachmentCount, const AttachmentReader &read)
{
    MessageResults found;
    const QStringList bodyLines = CutLines(body);
    found.inBody = IsHprimText(bodyLines);
    QSet<QString> bodyHeaders;
    if (found.inBody) {
        for (const QString &header : ResultHeaders(bodyLines))
            bodyHeaders.insert(header);
    }
    for (qsizetype i = 0; i < attachmentCount; ++i) {
        std::optional<AttachedResult> result = AttachedResultOf(i, read);
        if (!result)
            continue;
        found.resultFiles << i;
        // The file the body was taken from (the view may show it with more around it) is
        // filed with the body; a result of another file is filed as its own.
        bool bodysOwn = found.inBody;
        if (found.inBody && !SameLines(body, result->text)) {
            for (const QString &header : ResultHeaders(result->lines))
                bodysOwn = bodysOwn && bodyHeaders.contains(header);
        }
        if (!bodysOwn)
            found.attached << std::move(*result);
    }
    return found;
}

} // namespace HprimText
