#include "practice/hprim/MessageResults.h"

#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "practice/hprim/HprimText.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace HprimText {

namespace {

// Lines compared as files and views keep them: blank lines at the end do not count.
QStringList withoutTrailingBlanks(QStringList lines)
{
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

bool IsEnclosure(const QString &name)
{
    return name.endsWith(QLatin1String(".eml"), Qt::CaseInsensitive);
}

bool IsEncryptedFile(const QString &name)
{
    return name.endsWith(QLatin1String(".apz"), Qt::CaseInsensitive) ||
           name.compare(QLatin1String("ZeltoCrypt.rtf"), Qt::CaseInsensitive) == 0;
}

Enclosed Enclosed::of(const QString &text, const QList<std::pair<QString, QByteArray>> &files)
{
    Enclosed message;
    message.text = text;
    for (const auto &file : files)
        message.names << file.first;
    message.read = [files](qsizetype i, qint64 limit) {
        const QByteArray &b = files.at(i).second;
        return limit < 0 ? b : b.left(limit);
    };
    return message;
}

std::optional<AttachedResult> AttachedResultOf(qsizetype index, const AttachmentReader &read)
{
    // Its beginning's first header, after blank lines: a beginning cut within a line has
    // not that line.
    // A NUL byte (padding some systems write) hides nothing: what decides is the header.
    const QByteArray head = read(index, ResultProbeBytes);
    const bool whole = head.size() < ResultProbeBytes;
    QStringList begun = CutLines(zelto::decodeMailText(head, {}));
    if (!whole && !begun.isEmpty())
        begun.removeLast();
    if (HeaderStart(begun) < 0)
        return std::nullopt;
    const QByteArray bytes = whole ? head : read(index, -1);
    // The label of the part is not kept with it: UTF-8 when valid, else Windows-1252.
    AttachedResult result;
    result.attachment = index;
    result.text = ResultFileText(bytes);
    result.lines = CutLines(result.text);
    if (!IsHprimText(result.lines))
        return std::nullopt;
    result.utf8 = bytes.isValidUtf8();
    result.bytes = bytes;
    return result;
}

QString ResultFileText(const QByteArray &bytes)
{
    QString text = zelto::decodeMailText(bytes, {});
    text.remove(QChar(0));
    return text;
}

bool SameLines(const QString &a, const QString &b)
{
    return withoutTrailingBlanks(CutLines(a)) == withoutTrailingBlanks(CutLines(b));
}

QStringList ResultHeaders(const QStringList &lines)
{
    QStringList headers;
    for (const ResultSpan &span : ResultSpans(lines)) {
        if (span.own())
            headers << HeaderText(lines, span.first);
    }
    return headers;
}

namespace {

// The files of a message whose body shows `body`, told from the file it was taken from.
class BodysOwn {
public:
    explicit BodysOwn(const QString &body)
    {
        const QStringList lines = CutLines(body);
        inBody_ = IsHprimText(lines);
        if (inBody_) {
            for (const QString &header : ResultHeaders(lines))
                headers_.insert(header);
            // As SameLines reads it, once for every file it is told from.
            bodyLines_ = withoutTrailingBlanks(CutLines(body));
        }
    }
    bool inBody() const { return inBody_; }
    // The file the body was taken from (the view may show it with more around it) is filed
    // with the body; a result of another file is filed as its own.
    bool operator()(const AttachedResult &result) const
    {
        if (!inBody_)
            return false;
        // Its lines are its text's (CutLines): SameLines without cutting either again.
        if (withoutTrailingBlanks(result.lines) == bodyLines_)
            return true;
        for (const QString &header : ResultHeaders(result.lines)) {
            if (!headers_.contains(header))
                return false;
        }
        return true;
    }

private:
    QStringList bodyLines_;
    bool inBody_ = false;
    QSet<QString> headers_;
};

QString inEnclosure(const QString &name, const QString &attachment)
{
    if (name == attachment)
        return QStringLiteral("« %1 »").arg(name);
    return QStringLiteral("« %1 » du message joint « %2 »").arg(name, attachment);
}

// The results inside enclosed message `index`, each an attached result of that attachment:
// the messages it encloses are walked one after another (not within one another), each
// read part by part and let go before those it encloses are read. One that the messages read
// before leave no room for (EnclosureReadFactor) is not read: it is named among the unread parts.
QList<AttachedResult> enclosedResults(qsizetype index, const QString &name, QByteArray bytes,
                                      const EnclosureReader &enclosure, MessageResults &found)
{
    struct Pending {
        QByteArray bytes;
        QString name;
    };
    qint64 room = EnclosureReadFactor * (bytes.size() + (1 << 20));
    std::vector<Pending> pending;
    pending.push_back({std::move(bytes), name});
    QList<AttachedResult> results;
    while (!pending.empty()) {
        Pending message = std::move(pending.back());
        pending.pop_back();
        if (message.bytes.size() > room) {
            found.unread << inEnclosure(message.name, name);
            continue;
        }
        room -= message.bytes.size();
        const std::optional<Enclosed> read = enclosure(message.bytes);
        message.bytes.clear();
        if (!read) {
            found.unread << inEnclosure(message.name, name);
            continue;
        }
        if (read->textEncrypted)
            found.unread << inEnclosure(message.name, name);
        const BodysOwn bodysOwn(read->textEncrypted ? QString() : read->text);
        if (bodysOwn.inBody()) {
            // The enclosed body, as a file named after the message.
            AttachedResult result;
            result.text = read->text;
            result.lines = CutLines(read->text);
            const qsizetype dot = message.name.lastIndexOf(QLatin1Char('.'));
            result.name = (dot > 0 ? message.name.left(dot) : message.name) + QStringLiteral(".txt");
            result.utf8 = true;
            result.bytes = result.text.toUtf8();
            results << result;
        }
        std::vector<Pending> inner;
        for (qsizetype i = 0; i < read->names.size(); ++i) {
            const QString &file = read->names[i];
            if (IsEnclosure(file)) {
                inner.push_back({read->read(i, -1), file});
            } else if (IsEncryptedFile(file)) {
                found.unread << inEnclosure(file, name);
            } else if (std::optional<AttachedResult> result = AttachedResultOf(i, read->read)) {
                result->name = file;
                if (!bodysOwn(*result))
                    results << std::move(*result);
            } else {
                found.enclosedOthers.append({index, file});
            }
        }
        // Walked in their order.
        std::move(inner.rbegin(), inner.rend(), std::back_inserter(pending));
    }
    for (AttachedResult &result : results) {
        result.attachment = index;
        result.enclosed = true;
    }
    return results;
}

} // namespace

MessageResults ResultsOf(const QString &body, const QStringList &names, const AttachmentReader &read,
                         const EnclosureReader &enclosure)
{
    MessageResults found;
    const BodysOwn bodysOwn(body);
    found.inBody = bodysOwn.inBody();
    for (qsizetype i = 0; i < names.size(); ++i) {
        QList<AttachedResult> results;
        if (enclosure && IsEnclosure(names[i])) {
            results = enclosedResults(i, names[i], read(i, -1), enclosure, found);
        } else if (IsEncryptedFile(names[i])) {
            found.unread << inEnclosure(names[i], names[i]);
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

QList<TextPatient> PatientsOf(const QStringList &lines)
{
    if (!IsHprimText(lines))
        return {};
    return PatientsOf(lines, ResultSpans(lines));
}

QList<TextPatient> PatientsOf(const QStringList &lines, const QList<ResultSpan> &spans)
{
    QList<TextPatient> patients;
    QSet<QString> seen;
    for (const ResultSpan &span : spans) {
        const QString key = PatientKey(lines, span.header);
        if (span.doubtful || seen.contains(key))
            continue;
        seen.insert(key);
        patients.append({key, PatientOf(lines, span.header).simplified()});
    }
    return patients;
}

QList<PatientPart> PartsByPatient(const QString &text, bool utf8)
{
    const QStringList lines = CutLines(text);
    const QList<ResultSpan> spans = ResultSpans(lines);
    QStringList keys;
    for (const ResultSpan &span : spans)
        keys << (span.doubtful ? QString() : PatientKey(lines, span.header));
    return PartsByPatient(text, utf8, spans, keys);
}

QList<PatientPart> PartsByPatient(const QString &text, bool utf8, const QList<ResultSpan> &spans,
                                  const QStringList &keys)
{
    const QStringList lines = CutLines(text);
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
        const QString key = keys.value(k);
        if (key.isEmpty())
            continue;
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
