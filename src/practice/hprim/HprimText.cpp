#include "practice/hprim/HprimText.h"

#include "platform/error/VbError.h"

#include <QRegularExpression>
#include <algorithm>
#include <QTime>

namespace HprimText {

const char *const LabColumns[LabColumnCount] = {"Libelle", "Nomenclature", "Type",    "Valeur", "Unité",
                                                "Inf",     "Sup",          "Normal",  "Statut", "Valeur2",
                                                "Unité2",  "Inf2",         "Sup2"};
const int LabWidths[LabColumnCount] = {64, 64, 16, 64, 64, 64, 64, 16, 16, 64, 64, 64, 64};

namespace {

const QString CrLf = QStringLiteral("\r\n");

QStringList splitAt(QString text, QChar dropped, QChar end)
{
    if (text.isEmpty())
        return {};
    text.remove(dropped);
    return text.split(end);
}

} // namespace

QStringList CutLines(const QString &text)
{
    return splitAt(text, QChar(10), QChar(13));
}

QStringList CutLinesAtLineFeeds(const QString &text)
{
    return splitAt(text, QChar(13), QChar(10));
}

std::optional<QDate> ParseDate(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        "^\\s*(\\d{1,2})([/.-])(\\d{1,2})\\2(\\d{4}|\\d{2})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    int year = m.captured(4).toInt();
    if (m.captured(4).size() == 2)
        year += year < 30 ? 2000 : 1900;
    const QDate d(year, m.captured(3).toInt(), m.captured(1).toInt());
    if (!d.isValid() || year < 100)
        return std::nullopt;
    // A time that is no time of day ("25:99") makes the whole text no date.
    if (m.capturedLength(5) > 0 && !QTime(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt()).isValid())
        return std::nullopt;
    return d;
}

bool IsHprimText(const QStringList &lines)
{
    return lines.size() >= 13 && IsDate(lines[9]);
}

QString PatientOf(const QStringList &lines, int first)
{
    return lines.value(first + 1) + QLatin1Char(' ') + lines.value(first + 2);
}

QString PatientSubject(const QString &subject, const QString &patient)
{
    if (patient.isEmpty())
        return subject;
    return QStringLiteral("-=> ") + patient + QStringLiteral(" - ") + subject;
}

QString ResultSubject(const QString &shown, const QString &shownPatient, const QStringList &header)
{
    if (shownPatient.isEmpty())
        return shown;
    const QString prefix = PatientSubject(QString(), shownPatient);
    if (!shown.startsWith(prefix))
        return shown;
    const QString patient = header.value(1).trimmed().isEmpty() ? QString() : PatientOf(header);
    return PatientSubject(shown.mid(prefix.size()), patient);
}

QString HeaderText(const QStringList &lines, int first)
{
    QString out;
    for (int i = first; i <= first + 11 && i < lines.size(); ++i) {
        if (i >= 0)
            out += lines[i] + CrLf;
    }
    return out;
}

QString BodyText(const QStringList &lines, int first)
{
    QString out;
    for (int i = std::max(first, 0); i < lines.size(); ++i)
        out += lines[i] + CrLf;
    return out;
}

QDate HprimDate(QString &text)
{
    if (text.size() > 10) {
        // "yyyy/mm/dd hh:nn:ss": characters 9-10, 5-8 and 1-4 give "dd/mm/yyyy".
        const QString rebuilt = text.mid(8, 2) + text.mid(4, 4) + text.left(4);
        if (const auto d = ParseDate(rebuilt)) {
            text = rebuilt;
            return *d;
        }
    }
    // A date text keeps its date: a later result of the same message, or an imported
    // result's date line, must not be dated today.
    if (const auto d = ParseDate(text)) {
        text = d->toString(QStringLiteral("dd/MM/yyyy"));
        return *d;
    }
    const QDate today = QDate::currentDate();
    text = today.toString(QStringLiteral("dd/MM/yyyy"));
    return today;
}

namespace {

bool endsTheText(const QString &line)
{
    return line.contains(QLatin1String("*FIN FICHIER")) || line.contains(QLatin1String("*FINFICHIER"));
}

} // namespace

ResultBody BodyOf(const QStringList &lines, int first)
{
    const int count = int(lines.size());
    int i = std::max(first, 0);
    while (i < count && !lines[i].contains(QLatin1String("*FIN")))
        ++i;
    if (i >= count)
        return {count, true};
    const int next = i + 1;
    if (next >= count || endsTheText(lines[next]))
        return {next, true};
    // A result of its own: a header, or a body closed by its own "*FIN".
    if (next + 9 < count && IsDate(lines[next + 9]))
        return {next, next >= count - 1};
    for (int k = next; k < count && !endsTheText(lines[k]); ++k) {
        if (lines[k].contains(QLatin1String("*FIN")))
            return {next, next >= count - 1};
    }
    // Trailing lines: they stay in this body.
    int end = next;
    while (end < count && !endsTheText(lines[end]))
        ++end;
    while (end > next && lines[end - 1].trimmed().isEmpty())
        --end;
    return {end, true};
}

QList<ResultSpan> ResultSpans(const QStringList &lines)
{
    QList<ResultSpan> spans;
    int s = 0;
    int header = 0;
    while (s >= 0 && s < lines.size()) {
        // As the export walks them: the first result always has its header.
        const bool own = s + 9 < lines.size() && (s == 0 || IsDate(lines[s + 9]));
        if (own)
            header = s;
        const ResultBody body = BodyOf(lines, own ? s + 12 : s);
        spans.append({s, body.end, header});
        s = body.last ? -1 : body.end;
    }
    return spans;
}

QString FoldedName(const QString &name)
{
    QString out;
    for (const QChar c : name.normalized(QString::NormalizationForm_D)) {
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    }
    return out.simplified().toCaseFolded();
}

QString PatientKey(const QStringList &lines, int header)
{
    const QString born = lines.value(header + 6);
    const std::optional<QDate> date = ParseDate(born);
    return FoldedName(lines.value(header + 1)) + QLatin1Char('\n') + FoldedName(lines.value(header + 2)) +
           QLatin1Char('\n') + (date ? date->toString(Qt::ISODate) : FoldedName(born));
}

QList<LabRow> LaboratoryRows(const QStringList &lines)
{
    QList<LabRow> rows;
    int i = 0;
    while (i < lines.size() && !lines[i].contains(QLatin1String("*LAB*")))
        ++i;
    for (; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.startsWith(QLatin1String("RES")) && line.size() > 3) {
            const QStringList fields = line.split(line[3]);
            if (fields.size() >= 4 && fields[3].toUpper() == QLatin1String("N")) {
                LabRow row;
                for (int k = 1; k < fields.size() && k <= LabColumnCount; ++k)
                    row.values[k - 1] = fields[k].size() > LabWidths[k - 1] ? QString(QLatin1String("")) : fields[k];
                rows.append(row);
            }
        }
        if (line.contains(QLatin1String("*FIN")))
            break;
    }
    return rows;
}

void FillLaboratoryValues(zelto::db::Database &mail, const QStringList &lines)
{
    mail.exec(QStringLiteral("DELETE FROM HPRIM2"));
    QStringList columns, marks;
    for (const char *c : LabColumns) {
        columns << zelto::db::quoteIdentifier(QString::fromUtf8(c));
        marks << QStringLiteral("?");
    }
    const QString insert = QStringLiteral("INSERT INTO HPRIM2 (%1) VALUES (%2)")
                               .arg(columns.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
    for (const LabRow &row : LaboratoryRows(lines)) {
        zelto::db::Values values;
        for (const QVariant &v : row.values)
            values << v;
        try {
            mail.exec(insert, values);
        } catch (const zelto::VbError &) {
            // A refused row is dropped; the others are still added.
        }
    }
}

} // namespace HprimText
