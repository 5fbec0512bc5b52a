#include "practice/hprim/HprimText.h"

#include "platform/error/VbError.h"

#include <QRegularExpression>
#include <QSet>
#include <QTime>

#include <algorithm>
#include <vector>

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

namespace {

// Longer than any date with its time ("dd/mm/yyyy hh:mm:ss" and blanks): no date, read at once.
constexpr qsizetype LongestDate = 40;

int number(const QRegularExpressionMatch &m, int n)
{
    return m.capturedView(n).toInt();
}

bool validTime(const QRegularExpressionMatch &m, int hour)
{
    // A time that is no time of day ("25:99") makes the whole text no date.
    return m.capturedLength(hour) == 0 || QTime(number(m, hour), number(m, hour + 1), number(m, hour + 2)).isValid();
}

} // namespace

std::optional<QDate> ParseDate(const QString &text)
{
    static const QRegularExpression dayFirst(QStringLiteral(
        "^\\s*(\\d{1,2})([/.-])(\\d{1,2})\\2(\\d{4}|\\d{2})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?\\s*$"));
    static const QRegularExpression yearFirst(QStringLiteral(
        "^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[\\sT]+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?\\s*$"));
    if (const QRegularExpressionMatch m = dayFirst.match(text); m.hasMatch()) {
        int year = number(m, 4);
        if (m.capturedLength(4) == 2)
            year += year < 30 ? 2000 : 1900;
        const QDate d(year, number(m, 3), number(m, 1));
        if (!d.isValid() || year < 100 || !validTime(m, 5))
            return std::nullopt;
        return d;
    }
    if (const QRegularExpressionMatch m = yearFirst.match(text); m.hasMatch()) {
        const int year = number(m, 1);
        const QDate d(year, number(m, 2), number(m, 3));
        if (!d.isValid() || year < 100 || !validTime(m, 4))
            return std::nullopt;
        return d;
    }
    return std::nullopt;
}

namespace {

// Eight digits alone: day, month and year.
std::optional<QDate> eightDigits(QStringView text)
{
    text = text.trimmed();
    if (text.size() != 8 || !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const QDate d(text.mid(4).toInt(), text.mid(2, 2).toInt(), text.left(2).toInt());
    if (!d.isValid() || d.year() < 1800 || d.year() > 2100)
        return std::nullopt;
    return d;
}

} // namespace

std::optional<QDate> ParseBirthDate(const QString &text)
{
    if (const auto d = ParseDate(text))
        return d;
    return eightDigits(text);
}

bool IsGapLine(const QString &line)
{
    const QStringView sign = QStringView(line).trimmed();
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

namespace {

// The form of a patient code (a header's line 0): blank, one word of letters, one word
// holding digits ("CODE01", "123456"), or anything else.
enum class CodeForm : quint8 { Blank, Word, NumberedWord, Other };
// The form of a correspondent's line (a header's lines 10 and 11): blank, a code laid out in
// 10 places then a name ("LAB001     LABO CENTRAL"), or free text.
enum class PartyForm : quint8 { Blank, Coded, Free };

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

CodeForm codeForm(QStringView text)
{
    if (text.isEmpty())
        return CodeForm::Blank;
    bool digit = false;
    for (const QChar c : text) {
        if (!c.isLetterOrNumber() && c != u'-' && c != u'_')
            return CodeForm::Other;
        digit = digit || c.isDigit();
    }
    return digit ? CodeForm::NumberedWord : CodeForm::Word;
}

PartyForm partyForm(const QString &line, QStringView trimmed)
{
    if (trimmed.isEmpty())
        return PartyForm::Blank;
    if (line.size() < 12 || !line[10].isSpace())
        return PartyForm::Free;
    const QStringView code = QStringView(line).left(10).trimmed();
    const QStringView name = QStringView(line).mid(11).trimmed();
    const bool oneWord = std::none_of(code.cbegin(), code.cend(), [](QChar c) { return c.isSpace(); });
    const bool laidOut = !code.isEmpty() && oneWord && !name.isEmpty() && name.front().isLetter();
    return laidOut ? PartyForm::Coded : PartyForm::Free;
}

// What the walk reads of a line, read once.
struct LineFacts {
    bool gap = false;      // IsGapLine
    bool fin = false;      // EndsBody
    bool endsText = false; // EndsText
    bool stop = false;     // no header holds it: it ends a body or opens a laboratory block
    bool date = false;     // ParseDate: a result's date
    bool dated = false;    // ParseBirthDate: a date alone on its line, in any form
    bool name = false;     // a name: letters, not beginning with a digit
    CodeForm code = CodeForm::Blank;
    PartyForm party = PartyForm::Blank;
};

LineFacts factsOf(const QString &line)
{
    LineFacts f;
    const QStringView text = QStringView(line).trimmed();
    f.gap = IsGapLine(line);
    // Most lines hold no "*": the searches without regard to case are left out for them.
    if (line.contains(u'*')) {
        f.fin = EndsBody(line);
        f.endsText = f.fin && EndsText(line);
        f.stop = f.fin || line.contains(QLatin1String("*LAB*"), Qt::CaseInsensitive);
    }
    // Only a short line that begins with a digit may be a date: most lines are read at once.
    if (!text.isEmpty() && isDigit(text.front()) && text.size() <= LongestDate) {
        f.date = IsDate(line);
        f.dated = f.date || eightDigits(text).has_value();
    }
    f.name = !text.isEmpty() && !isDigit(text.front()) &&
             std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); });
    f.code = f.date ? CodeForm::Other : codeForm(text); // "12-03-2024" is no patient code
    f.party = partyForm(line, text);
    return f;
}

// The rules every header is judged by, on the facts of its twelve lines (`at(i)`: line i).
template <typename Facts>
bool readsAsHeader(const Facts &at)
{
    const LineFacts &born = at(6), &firstName = at(2);
    return at(9).date && (born.dated || born.code == CodeForm::Blank) && at(1).name &&
           (firstName.name || firstName.code == CodeForm::Blank);
}

} // namespace

bool IsHeaderAt(const QStringList &lines, int first)
{
    if (first < 0 || first + 12 > lines.size())
        return false;
    LineFacts facts[12];
    for (int i = 0; i < 12; ++i) {
        facts[i] = factsOf(lines[first + i]);
        if (facts[i].stop)
            return false;
    }
    return readsAsHeader([&](int i) -> const LineFacts & { return facts[i]; });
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

// One pass over a text's lines: what each line is, read once, then each result in turn
// (ResultSpans says what makes a header where).
class Walk {
public:
    explicit Walk(const QStringList &lines) : lines_(lines), count_(int(lines.size()))
    {
        facts_.reserve(size_t(count_));
        stops_.reserve(size_t(count_) + 1);
        stops_.push_back(0);
        for (const QString &line : lines) {
            facts_.push_back(factsOf(line));
            stops_.push_back(stops_.back() + (facts_.back().stop ? 1 : 0));
        }
    }

    QList<ResultSpan> spans()
    {
        const int first = FirstHeader(lines_);
        if (first < 0)
            return {};
        // The laboratory's form of a header: its first one's.
        code_ = at(first).code;
        lab_ = at(first + 10).party;
        recipient_ = at(first + 11).party;
        // A form that report lines rarely take: a code laid out before a name, or a patient
        // code of one word with digits. Free text and a blank code make no form.
        distinctive_ = lab_ == PartyForm::Coded || recipient_ == PartyForm::Coded || code_ == CodeForm::NumberedWord;
        open(first, false);
        int k = first + 12;
        for (;;) {
            Found next;
            for (; k < count_ && !at(k).fin; ++k) {
                next = headerAt(k, !current_.own);
                if (next.kind != Found::None)
                    break;
            }
            if (k >= count_) {
                closeCurrent(count_, false);
                flush(true);
                break;
            }
            if (next.kind != Found::None) {
                closeCurrent(next.at, false);
                if (next.kind == Found::Extra) {
                    openHeaderless(next.at, true);
                    k = next.at + 13;
                } else {
                    open(next.at, next.kind == Found::Uncertain);
                    k = next.at + 12;
                }
                continue;
            }
            // A "*FIN" closes the body; "*FIN FICHIER" after lines of no header only ends them.
            const bool closes = current_.own || !at(k).endsText;
            closeCurrent(closes ? k + 1 : k, closes);
            if (closes)
                ++k;
            for (; k < count_ && (at(k).gap || at(k).endsText); ++k)
                textEnded_ = textEnded_ || at(k).endsText;
            if (k >= count_) {
                flush(true);
                break;
            }
            // Where a header is expected.
            next = headerAt(k, true);
            if (next.kind == Found::Own) {
                open(k, false);
                k += 12;
            } else {
                openHeaderless(k, next.kind == Found::Extra);
                k += next.kind == Found::Extra ? 13 : 1;
            }
        }
        return std::move(spans_);
    }

private:
    struct Found {
        enum Kind { None, Own, Uncertain, Extra } kind = None;
        int at = -1;
    };
    enum class Rank { None, Header, Shaped, Certain };
    // The result being walked: its first line, and whether its header is its own.
    struct Current {
        int first = 0;
        bool own = true;
        bool uncertain = false;
        bool outOfShape = false; // a header of 13 lines
        bool afterEnd = false;   // it begins after a "*FIN FICHIER"
    };
    // Lines of no header of their own, kept until it is known whether a header follows them.
    struct Block {
        int first, stop;
        bool closed, outOfShape, afterEnd;
        int header;
    };

    const LineFacts &at(int k) const { return facts_[size_t(k)]; }

    bool isHeader(int h) const
    {
        return h >= 0 && h + 12 <= count_ && stops_[size_t(h) + 12] == stops_[size_t(h)] &&
               readsAsHeader([&](int i) -> const LineFacts & { return at(h + i); });
    }

    // A header whose lines 10 and 11 have the laboratory's form, judged without its line 0.
    Rank rankWithoutCode(int h) const
    {
        if (!isHeader(h))
            return Rank::None;
        if (at(h + 10).party != lab_ || at(h + 11).party != recipient_)
            return Rank::Header;
        const auto named = [&](int line, const QSet<QString> &seen) {
            return at(line).party != PartyForm::Blank && seen.contains(lines_[line].simplified());
        };
        if (named(h + 10, labs_) || named(h + 11, recipients_))
            return Rank::Certain;
        return distinctive_ ? Rank::Shaped : Rank::Header;
    }

    Rank rank(int h) const
    {
        const Rank r = rankWithoutCode(h);
        return r > Rank::Header && at(h).code != code_ ? Rank::Header : r;
    }

    // Line k is a patient code before a header of the laboratory's form: a header of 13
    // lines, whose line 0 as 12 would be its patient's name.
    bool extraLine(int k) const
    {
        const LineFacts &f = at(k);
        return (code_ == CodeForm::Word || code_ == CodeForm::NumberedWord) && f.code == code_ && !f.dated &&
               rankWithoutCode(k + 1) >= Rank::Shaped;
    }

    // What begins at line k: a header, a header of 13 lines, or nothing. Where a header is
    // expected (`expected`), one of the laboratory's form is one; in an open body it must also
    // name a correspondent already met, else it is uncertain.
    Found headerAt(int k, bool expected) const
    {
        const Rank r = rank(k);
        if (r == Rank::Certain)
            return {Found::Own, k};
        if (extraLine(k))
            return {Found::Extra, k};
        if (r != Rank::Shaped)
            return {};
        // Lines before a certain header (a footer) are no header of their own.
        for (int j = k + 1; j < k + 12; ++j) {
            if (rank(j) == Rank::Certain || extraLine(j))
                return {};
        }
        return {expected ? Found::Own : Found::Uncertain, k};
    }

    void open(int h, bool uncertain)
    {
        flush(false);
        current_ = {h, true, uncertain, false, false};
        lastHeader_ = h;
        textEnded_ = false;
        if (!uncertain) {
            if (at(h + 10).party != PartyForm::Blank)
                labs_.insert(lines_[h + 10].simplified());
            if (at(h + 11).party != PartyForm::Blank)
                recipients_.insert(lines_[h + 11].simplified());
        }
    }

    void openHeaderless(int k, bool outOfShape) { current_ = {k, false, false, outOfShape, textEnded_}; }

    // The current result ends before line `end`: closed by its "*FIN" (included), or not.
    void closeCurrent(int end, bool closed)
    {
        if (current_.own) {
            // Blank lines before the next header are no one's.
            while (!closed && end < count_ && end > current_.first + 12 && at(end - 1).gap)
                --end;
            spans_.append({current_.first, end, current_.first, false, current_.uncertain});
            return;
        }
        while (!closed && end > current_.first && at(end - 1).gap)
            --end;
        pending_.push_back({current_.first, end, closed, current_.outOfShape, current_.afterEnd, lastHeader_});
    }

    bool holdsDate(int from, int end) const
    {
        for (int k = from; k < end; ++k) {
            if (at(k).dated)
                return true;
        }
        return false;
    }

    // The lines of no header of their own since the last header, once it is known whether
    // one follows them (not `last`).
    void flush(bool last)
    {
        for (const Block &b : pending_) {
            const bool dated = holdsDate(b.first, b.stop);
            if (b.closed && b.stop == b.first + 1)
                continue; // a "*FIN" alone: the end of nothing
            if (b.outOfShape || (dated && (b.closed || b.stop - b.first >= 12))) {
                // Perhaps another patient's header out of shape. Lines closed by no "*FIN" and
                // too few to hold a header are a footer (a print date), or a signature.
                spans_.append({b.first, b.stop, b.header, true});
            } else if (b.closed && !b.afterEnd) {
                spans_.append({b.first, b.stop, b.header, false});
            } else if (!b.closed && last && !b.afterEnd && !spans_.isEmpty()) {
                spans_.last().end = b.stop; // a signature after the last result
            }
        }
        pending_.clear();
    }

    const QStringList &lines_;
    const int count_;
    std::vector<LineFacts> facts_;
    std::vector<int> stops_; // stops_[k]: the lines before line k that no header holds
    CodeForm code_ = CodeForm::Blank;
    PartyForm lab_ = PartyForm::Blank, recipient_ = PartyForm::Blank;
    bool distinctive_ = false;
    QSet<QString> labs_, recipients_; // lines 10 and 11 of the headers taken
    Current current_;
    int lastHeader_ = 0;
    bool textEnded_ = false;
    std::vector<Block> pending_;
    QList<ResultSpan> spans_;
};

} // namespace

QList<ResultSpan> ResultSpans(const QStringList &lines)
{
    return Walk(lines).spans();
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
    const std::optional<QDate> date = ParseBirthDate(born);
    QString last = date ? date->toString(Qt::ISODate) : FoldedName(born);
    if (last.isEmpty())
        last = QStringLiteral("#") + FoldedName(lines.value(header));
    return FoldedName(lines.value(header + 1)) + QLatin1Char('\n') + FoldedName(lines.value(header + 2)) +
           QLatin1Char('\n') + last;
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
