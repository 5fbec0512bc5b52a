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
// Longer than any line of a header (an address, a correspondent): no header line.
constexpr qsizetype LongestHeaderLine = 80;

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

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// What each line of a header holds, as HPRIM lays a header out: one kind a line, by its index.
enum Kind : quint16 {
    CodeLine = 1 << 0,      // 0: a patient code, one word of letters or digits, or blank
    NameLine = 1 << 1,      // 1: a name
    FirstNameLine = 1 << 2, // 2: a name, or blank
    AddressLine = 1 << 3,   // 3 and 4: an address line, or blank
    TownLine = 1 << 4,      // 5: a postal code and town, a town, or blank
    BirthLine = 1 << 5,     // 6: a birth date in any form, or blank
    SsnLine = 1 << 6,       // 7: a social security number, or blank
    FileLine = 1 << 7,      // 8: a file number, or blank
    DateLine = 1 << 8,      // 9: the result's date
    PartyLine = 1 << 9,     // 10 and 11: a correspondent, coded or free, or blank
};
constexpr quint16 KindOf[12] = {CodeLine,  NameLine, FirstNameLine, AddressLine, AddressLine, TownLine,
                                BirthLine, SsnLine,  FileLine,      DateLine,    PartyLine,   PartyLine};
constexpr quint16 BlankKinds = CodeLine | FirstNameLine | AddressLine | TownLine | BirthLine | SsnLine | FileLine | PartyLine;

// A sign no name holds: a label's colon, a sentence's comma, a value's or a record's signs.
bool notInNames(QChar c)
{
    switch (c.unicode()) {
    case u':': case u'|': case u',': case u';': case u'=': case u'<': case u'>': case u'%': case u'/': case u'\\':
    case u'[': case u']': case u'{': case u'}': case u'+': case u'*': case u'#': case u'@': case u'!': case u'?':
    case u'&': case u'$': case u'"': case u'\u20ac': case u'\u00a7':
        return true;
    default:
        return c.unicode() < 0x20;
    }
}

// How a line's characters read, in one scan.
struct Shape {
    bool letter = false, digit = false, space = false, colon = false, pipe = false;
    bool value = false;     // a value with its unit: "185,8 G/l", "45 /mm3", "± 5 %", "≥ 5"
    bool nameChars = true;  // no sign a name has not (a label's colon, a sentence's comma, a value's)
    bool tokenChars = true; // letters, digits and - _ . / only
    bool numberChars = true; // digits, blanks, dots, hyphens, slashes (and the A or B of Corsica)
    int digits = 0;
    int words = 1;
};

Shape shapeOf(QStringView text)
{
    Shape s;
    bool decimal = false, unit = false, percent = false, compared = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool letter = c.isLetter(), digit = isDigit(c);
        s.letter = s.letter || letter;
        s.digits += digit ? 1 : 0;
        const bool blank = c.isSpace();
        s.space = s.space || blank;
        s.colon = s.colon || c == u':';
        s.pipe = s.pipe || c == u'|';
        s.nameChars = s.nameChars && !notInNames(c);
        s.tokenChars = s.tokenChars && (letter || digit || c == u'-' || c == u'_' || c == u'.' || c == u'/');
        s.numberChars = s.numberChars && (digit || blank || c == u'.' || c == u'-' || c == u'/' || c == u'A' || c == u'B');
        s.words += blank || i == 0 ? 0 : int(text[i - 1].isSpace());
        const QChar before = i > 0 ? text[i - 1] : QChar(), after = i + 1 < text.size() ? text[i + 1] : QChar();
        if ((c == u',' || c == u'.') && isDigit(before) && isDigit(after))
            decimal = true;
        // "g/l", "mmol/l", "G/l", "/mm3": a unit; "12/14" (street numbers) and "c/o" are none.
        if (c == u'/' && after.isLetter() && (before.isLetter() || before.isSpace() || i == 0))
            unit = true;
        percent = percent || c == u'%';
        compared = compared || c == u'<' || c == u'>' || c == u'\u2265' || c == u'\u2264' || c == u'\u00b1';
    }
    s.digit = s.digits > 0;
    s.value = s.digit && (decimal || unit || percent || compared);
    return s;
}

// A correspondent laid out as a code in 10 places, one blank, then a name ("LAB001     LABO
// CENTRAL"; ZeltoSendMail writes ".          DR MARTIN" for no code).
bool laidOut(const QString &line)
{
    if (line.size() < 12 || !line[10].isSpace())
        return false;
    const QStringView code = QStringView(line).left(10).trimmed();
    const QStringView name = QStringView(line).mid(11).trimmed();
    return !code.isEmpty() && std::none_of(code.cbegin(), code.cend(), [](QChar c) { return c.isSpace(); }) &&
           !name.isEmpty() && name.front().isLetter();
}

// A postal code of 4 or 5 digits (or Corsica's 2A/2B and 3 digits), alone or before a town.
bool postal(QStringView text)
{
    qsizetype n = 0;
    if (text.size() >= 2 && text[0] == u'2' && (text[1] == u'A' || text[1] == u'B'))
        n = 2;
    while (n < text.size() && isDigit(text[n]))
        ++n;
    const bool corsica = text.size() >= 2 && (text[1] == u'A' || text[1] == u'B');
    const bool sized = corsica ? n == 5 : (n == 4 || n == 5);
    return sized && (n == text.size() || text[n].isSpace());
}

// What the walk reads of a line, read once; kept small, one for each line of a text.
struct LineFacts {
    bool gap : 1 = false;      // IsGapLine
    bool fin : 1 = false;      // EndsBody
    bool endsText : 1 = false; // EndsText
    bool stop : 1 = false;     // no header holds it: it ends a body or opens a laboratory block
    bool blank : 1 = false;    // nothing on it (a form feed is a page's end, not a blank line)
    bool dated : 1 = false;    // ParseBirthDate: a date alone on its line, in any form
    bool word : 1 = false;     // one word of letters or digits: a patient code that is not blank
    bool postal : 1 = false;   // a postal code begins it
    bool coded : 1 = false;    // a correspondent laid out with a code of letters or digits
    quint16 kinds = 0;         // the header lines it may be (Kind)
    qint32 born = 0;           // as a birth date: its Julian day
    qint32 day = 0;            // as a result's date: its Julian day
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
    if (f.stop)
        return f;
    if (text.isEmpty()) {
        f.blank = !line.contains(u'\f');
        f.kinds = f.blank ? BlankKinds : 0;
        return f;
    }
    // No header line is that long (a report's paragraph, a 1 MB line): read at once.
    if (text.size() > LongestHeaderLine)
        return f;
    // Only a short line that begins with a digit may be a date: most lines are read at once.
    bool date = false;
    if (isDigit(text.front()) && text.size() <= LongestDate) {
        const std::optional<QDate> d = ParseDate(line);
        date = d.has_value();
        f.day = date ? qint32(d->toJulianDay()) : 0;
        if (const std::optional<QDate> b = date ? d : eightDigits(text)) {
            f.dated = true;
            f.born = b->year() >= 1880 ? qint32(b->toJulianDay()) : 0;
        }
    }
    const Shape s = shapeOf(text);
    const bool startsWithLetter = text.front().isLetter();
    const bool label = s.colon || s.pipe; // "Prescripteur :", "RES|...": what a header holds is no label
    f.word = !s.space && s.tokenChars && (s.letter || s.digit) && text.size() <= 20 && !date;
    f.postal = postal(text);
    f.coded = laidOut(line) && std::any_of(line.cbegin(), line.cbegin() + 10, [](QChar c) { return c.isLetterOrNumber(); });
    const bool name = startsWithLetter && s.nameChars && !s.value && text.size() <= 60;
    quint16 k = 0;
    if (f.word)
        k |= CodeLine;
    if (name)
        k |= NameLine | FirstNameLine;
    if (!label && !s.value && !f.dated)
        k |= AddressLine;
    if (!label && !s.value && !f.dated && text.size() <= 60)
        k |= TownLine;
    if (f.born > 0)
        k |= BirthLine;
    if (isDigit(text.front()) && s.numberChars && s.digits >= 5 && text.size() <= 25 && !date)
        k |= SsnLine;
    if (s.digit && !date && text.size() <= 30 && !label && !s.value && s.words <= 3)
        k |= FileLine;
    if (date)
        k |= DateLine;
    if ((f.coded || ((startsWithLetter || text.front() == u'.') && !label)) && !s.value && !f.dated)
        k |= PartyLine;
    f.kinds = k;
    return f;
}

// The rules every header is judged by, on the facts of its twelve lines (`at(i)`: line i): each
// line holds what HPRIM puts there, the birth date is not after the result's date, and the
// patient or the result is identified by more than a name (a birth date, a social security
// number or a file number).
template <typename Facts>
bool readsAsHeader(const Facts &at)
{
    for (int i = 0; i < 12; ++i) {
        if (!(at(i).kinds & KindOf[i]))
            return false;
    }
    const LineFacts &born = at(6), &day = at(9);
    if (born.born > day.day)
        return false;
    return !(born.blank && at(7).blank && at(8).blank);
}

// How much of a header identifies its patient and result beyond a name and a date: a patient
// code, a postal code, a birth date, a social security number, a file number, coded
// correspondents. A laboratory's header has three or more; twelve lines of a report that hold
// a header by their kinds alone have few (mostly blank lines).
template <typename Facts>
int identifying(const Facts &at)
{
    return int(!at(0).blank) + int(at(5).postal) + int(!at(6).blank) + int(!at(7).blank) + int(!at(8).blank) +
           int(at(10).coded) + int(at(11).coded);
}
constexpr int WholeHeader = 3;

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

int HeaderStart(const QStringList &lines)
{
    int first = 0;
    while (first < lines.size() && IsGapLine(lines[first]))
        ++first;
    // A blank line just before may be the header's line 0: a blank patient code.
    const int before = first - 1;
    if (before >= 0 && lines[before].trimmed().isEmpty() && !lines[before].contains(u'\f') &&
        before + 9 < lines.size() && IsDate(lines[before + 9]))
        return before;
    return first + 9 < lines.size() && IsDate(lines[first + 9]) ? first : -1;
}

int FirstHeader(const QStringList &lines)
{
    const int first = HeaderStart(lines);
    return first >= 0 && first + 12 < lines.size() ? first : -1;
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

QString FoldedName(const QString &name)
{
    // Decomposed piece by piece, each cut before a character that combines with nothing before
    // it: the time of a decomposition grows with the square of its text's length, and a line of
    // 1 MB would hold the walk for minutes.
    constexpr qsizetype Piece = 256;
    QString out;
    out.reserve(name.size());
    for (qsizetype from = 0; from < name.size();) {
        qsizetype to = std::min(from + Piece, name.size());
        while (to < name.size() && to < from + 2 * Piece && (name[to].combiningClass() != 0 || name[to].isLowSurrogate()))
            ++to;
        for (const QChar c : name.mid(from, to - from).normalized(QString::NormalizationForm_D)) {
            if (c.category() != QChar::Mark_NonSpacing)
                out += c;
        }
        from = to;
    }
    return out.simplified().toCaseFolded();
}

namespace {

// Lines 1, 2 and 6 of the header at `header`, folded (a birth date in any of its forms as one).
QString NameAndBirth(const QStringList &lines, int header)
{
    const QString born = lines.value(header + 6);
    const std::optional<QDate> date = ParseBirthDate(born);
    return FoldedName(lines.value(header + 1)) + QLatin1Char('\n') + FoldedName(lines.value(header + 2)) +
           QLatin1Char('\n') + (date ? date->toString(Qt::ISODate) : FoldedName(born));
}

} // namespace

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
        // Whether twelve lines from each line hold a header, judged once.
        holds_.assign(size_t(count_), false);
        for (int h = 0; h + 12 <= count_; ++h)
            holds_[size_t(h)] = stops_[size_t(h) + 12] == stops_[size_t(h)] &&
                                readsAsHeader([&](int i) -> const LineFacts & { return facts_[size_t(h + i)]; });
    }

    QList<ResultSpan> spans()
    {
        const int first = FirstHeader(lines_);
        if (first < 0)
            return {};
        open(first, false);
        int k = first + 12;
        for (;;) {
            Found next;
            while (k < count_ && !at(k).fin) {
                next = current_.own ? inBody(k) : inBlock(k);
                if (next.kind == Found::Reprint) {
                    k += 12; // the patient's header again, at the top of a page: their result goes on
                    next = {};
                    continue;
                }
                if (next.kind != Found::None)
                    break;
                ++k;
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
            if (k >= count_) {
                closeCurrent(count_, false);
                flush(true);
                break;
            }
            // A "*FIN" closes the body; "*FIN FICHIER" after lines of no header only ends them.
            const bool closes = current_.own || !at(k).endsText;
            closeCurrent(closes ? k + 1 : k, closes);
            if (closes)
                ++k;
            const int after = k;
            for (; k < count_ && (at(k).gap || at(k).endsText); ++k)
                textEnded_ = textEnded_ || at(k).endsText;
            if (k >= count_) {
                flush(true);
                break;
            }
            // Where a header is expected; its line 0 may be the last of the blank lines.
            next = expected(k);
            if (k - 1 >= after && at(k - 1).blank && holds(k - 1) &&
                !(next.kind == Found::Own && identifying(k) > identifying(k - 1)))
                next = {Found::Own, k - 1};
            if (next.kind == Found::Own) {
                open(next.at, false);
                k = next.at + 12;
            } else {
                openHeaderless(k, next.kind == Found::Extra);
                k += next.kind == Found::Extra ? 13 : 1;
            }
        }
        return std::move(spans_);
    }

private:
    struct Found {
        enum Kind { None, Own, Uncertain, Extra, Reprint } kind = None;
        int at = -1;
    };
    // The result being walked: its first line, and whether its header is its own.
    struct Current {
        int first = 0;
        bool own = true;
        bool uncertain = false;
        bool outOfShape = false; // a header of 13 lines
        bool afterEnd = false;   // it begins after a "*FIN FICHIER"
        int header = -1;         // its own header's first line, or that of its header of 13 lines
        QString patient;         // NameAndBirth of that header
    };
    // Lines of no header of their own, kept until it is known whether a header follows them.
    struct Block {
        int first, stop;
        bool closed, outOfShape, afterEnd;
        int header;
    };

    const LineFacts &at(int k) const { return facts_[size_t(k)]; }
    template <typename Rule>
    auto judged(int h, Rule rule) const
    {
        return rule([&](int i) -> const LineFacts & { return at(h + i); });
    }

    // Lines h to h + 11 hold a header, each line what HPRIM puts there.
    bool holds(int h) const { return h >= 0 && h < count_ && holds_[size_t(h)]; }
    int identifying(int h) const
    {
        return judged(h, [](const auto &facts) { return HprimText::identifying(facts); });
    }
    // A whole header: one no report's lines make by chance.
    bool whole(int h) const { return holds(h) && identifying(h) >= WholeHeader; }

    // Line k, one word (a patient code), stands before a header (in an open body, a whole
    // one) that does not begin at k: a header of 13 lines. Read as 12 from k + 1, its patient
    // would be named by its line 0 and its first name (a code before "PETIT" / "René" / "née
    // DUBOIS"), or the word is a stray line: the user is asked.
    bool extra(int k, bool inBody) const
    {
        return k + 13 <= count_ && at(k).word && !holds(k) && (inBody ? whole(k + 1) : holds(k + 1));
    }

    // The header of the result being walked again (its patient's names and birth date, its
    // file number and date; whatever its patient code): reprinted at the top of a page.
    bool reprint(int h) const
    {
        const int c = current_.header;
        return at(h + 9).day == at(c + 9).day && lines_[h + 8].trimmed() == lines_[c + 8].trimmed() &&
               NameAndBirth(lines_, h) == current_.patient;
    }

    // Where a header is expected (after a "*FIN", or among lines of no header): twelve lines
    // that hold one are one.
    Found expected(int k) const
    {
        if (holds(k))
            return {Found::Own, k};
        if (extra(k, false))
            return {Found::Extra, k};
        return {};
    }

    // Among lines of no header of their own: a header is expected, but the header of a header of
    // 13 lines again is a page of its patient's, as in a body.
    Found inBlock(int k) const
    {
        if (current_.header >= 0 && holds(k) && reprint(k))
            return {Found::Reprint, k};
        return expected(k);
    }

    // Inside a body no "*FIN" has closed: a whole header is the next result's, the patient's own
    // header again is a page of theirs; twelve lines holding a header with little that
    // identifies it are uncertain (the user is asked), unless a whole one begins among them.
    Found inBody(int k) const
    {
        if (holds(k)) {
            if (reprint(k))
                return {Found::Reprint, k};
            if (identifying(k) >= WholeHeader)
                return {Found::Own, k};
            for (int j = k + 1; j < k + 12; ++j) {
                if (whole(j) || extra(j, true))
                    return {};
            }
            return {Found::Uncertain, k};
        }
        if (extra(k, true))
            return {Found::Extra, k};
        return {};
    }

    void open(int h, bool uncertain)
    {
        flush(false);
        current_ = {h, true, uncertain, false, false, h, NameAndBirth(lines_, h)};
        lastHeader_ = h;
        textEnded_ = false;
    }

    // Lines of no header of their own from k; `outOfShape`: a header of 13 lines, whose twelve
    // from k + 1 hold a header.
    void openHeaderless(int k, bool outOfShape)
    {
        current_ = {k, false, false, outOfShape, textEnded_, outOfShape ? k + 1 : -1,
                    outOfShape ? NameAndBirth(lines_, k + 1) : QString()};
    }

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

    // The first twelve lines from `from` that hold a header, before `end`; -1 when none do.
    int headerIn(int from, int end) const
    {
        for (int h = from; h + 12 <= end; ++h) {
            if (holds(h))
                return h;
        }
        return -1;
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
                ResultSpan doubt{b.first, b.stop, b.header, true};
                doubt.headerLines = headerIn(b.first, b.stop);
                spans_.append(doubt);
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
    std::vector<bool> holds_; // holds_[h]: lines h to h + 11 hold a header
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

QString PatientKey(const QStringList &lines, int header)
{
    return NameAndBirth(lines, header) + QLatin1Char('\n') + FoldedName(lines.value(header));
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
