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

} // namespace

QStringList CutLines(const QString &text)
{
    if (text.isEmpty())
        return {};
    QStringList lines;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        lines << text.mid(from, i - from);
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        from = i + 1;
    }
    lines << text.mid(from);
    return lines;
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

bool IsGapLine(const QString &line)
{
    const QString sign = line.trimmed();
    if (sign.isEmpty())
        return true;
    if (sign.front().isLetterOrNumber())
        return false;
    return std::all_of(sign.cbegin(), sign.cend(), [&](QChar c) { return c == sign.front() || c.isSpace(); });
}

bool EndsBody(const QString &line)
{
    return line.contains(QLatin1String("*FIN"), Qt::CaseInsensitive);
}

bool EndsText(const QString &line)
{
    return line.contains(QLatin1String("*FIN FICHIER"), Qt::CaseInsensitive) ||
           line.contains(QLatin1String("*FINFICHIER"), Qt::CaseInsensitive);
}

bool IsHeaderAt(const QStringList &lines, int first)
{
    if (first < 0 || first + 12 > lines.size())
        return false;
    for (int k = first; k < first + 12; ++k) {
        if (EndsBody(lines[k]) || lines[k].contains(QLatin1String("*LAB*"), Qt::CaseInsensitive))
            return false;
    }
    const QString &name = lines[first + 1];
    const QString &born = lines[first + 6];
    // Names hold letters and no digit: an address shifted onto the first name's line is none.
    const auto digit = [](const QString &line) { return std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.isDigit(); }); };
    return IsDate(lines[first + 9]) && (born.trimmed().isEmpty() || IsDate(born)) && !digit(name) &&
           !digit(lines[first + 2]) && std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.isLetter(); });
}

int FirstHeader(const QStringList &lines)
{
    int first = 0;
    while (first < lines.size() && IsGapLine(lines[first]))
        ++first;
    return first + 12 < lines.size() && IsDate(lines[first + 9]) ? first : -1;
}

bool IsHprimText(const QStringList &lines)
{
    return FirstHeader(lines) >= 0;
}

QString PatientOf(const QStringList &lines, int first)
{
    return lines.value(first + 1).trimmed() + QLatin1Char(' ') + lines.value(first + 2).trimmed();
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

// The header that begins at or after line `from`. Of headers that overlap, one whose birth
// date is a date wins over one whose line 6 is blank: the latter is a footer's lines before
// the header of a patient without an address.
int nextHeader(const QStringList &lines, int from)
{
    const auto born = [&](int h) { return IsDate(lines[h + 6]); };
    for (int h = std::max(from, 0); h + 12 <= lines.size(); ++h) {
        if (!IsHeaderAt(lines, h))
            continue;
        for (int k = h + 1; k < h + 12 && !born(h); ++k) {
            if (IsHeaderAt(lines, k) && born(k))
                h = k;
        }
        return h;
    }
    return -1;
}

bool holdsDate(const QStringList &lines, int from, int end)
{
    for (int k = from; k < end; ++k) {
        if (IsDate(lines[k]))
            return true;
    }
    return false;
}

// The lines from `from` to `end` after a result's "*FIN", before the next header (or the end
// of the text when `last`): the results without a header of their own among them.
void betweenResults(const QStringList &lines, int from, int end, bool last, QList<ResultSpan> &spans)
{
    bool textEnded = false;
    int k = from;
    while (k < end) {
        if (EndsText(lines[k]))
            textEnded = true;
        if (IsGapLine(lines[k]) || EndsText(lines[k])) {
            ++k;
            continue;
        }
        const int first = k;
        while (k < end && !EndsBody(lines[k]))
            ++k;
        const bool closed = k < end && !EndsText(lines[k]);
        int stop = closed ? k + 1 : k;
        if (!closed) {
            while (stop > first && IsGapLine(lines[stop - 1]))
                --stop;
        }
        const int header = spans.last().header;
        if (first + 1 == stop && closed) {
            // A "*FIN" alone: the end of nothing.
        } else if (holdsDate(lines, first, stop)) {
            spans.append({first, stop, header, true});
        } else if (closed && !textEnded) {
            spans.append({first, stop, header, false});
        } else if (!closed && last && !textEnded) {
            spans.last().end = stop; // a signature after the last result
        }
        if (closed)
            k = stop;
    }
}

} // namespace

QList<ResultSpan> ResultSpans(const QStringList &lines)
{
    QList<ResultSpan> spans;
    int h = FirstHeader(lines);
    const int count = int(lines.size());
    while (h >= 0) {
        const int next = nextHeader(lines, h + 12);
        const int limit = next < 0 ? count : next;
        int fin = h + 12;
        while (fin < limit && !EndsBody(lines[fin]))
            ++fin;
        if (fin < limit) {
            spans.append({h, fin + 1, h, false});
            betweenResults(lines, fin + 1, limit, next < 0, spans);
        } else {
            int end = limit;
            while (next >= 0 && end > h + 12 && IsGapLine(lines[end - 1]))
                --end;
            spans.append({h, end, h, false});
        }
        h = next;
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
