#include "addressbook/ContactImport.h"

#include "addressbook/PhoneBookData.h"
#include "platform/error/VbError.h"
#include "platform/text/Cp1252.h"

#include <QFile>
#include <QMap>
#include <QSet>
#include <QStringDecoder>

#include <lber.h>
#include <ldif.h>

#include <algorithm>
#include <cerrno>
#include <optional>

using zelto::VbError;

namespace ContactImport {
namespace {

const QString kSource = QStringLiteral("ContactImport");
const QString kCrLf = QStringLiteral("\r\n");
// Rows are committed in batches: a stop keeps every row stored before it.
constexpr int kBatch = 200;

enum class Action {
    LastName,
    FirstName,
    Company,
    Email,
    Street,
    City,
    Webpage,
    PostalCode,
    Country,
    Telephone,
    Cellular,
    InfosAlways,  // directory: an Infos line even for a blank value
    OutlookName,  // Outlook: the last name that wins over "Nom"
    Other,        // an Infos line when the value is not blank
};

struct Heading {
    const char *text; // UTF-8
    Action action;
};

const Heading kDirectory[] = {
    {"Nom", Action::LastName},
    {"Prénom", Action::FirstName},
    {"Prenom", Action::FirstName},
    {"Specialite", Action::Company},
    {"Spécialité", Action::Company},
    {"Specialité", Action::Company},
    {"Spécialite", Action::Company},
    {"Société", Action::Company},
    {"Adresse de messagerie", Action::Email},
    {"Rue (bureau)", Action::Street},
    {"Rue (bureau) 2", Action::Street},
    {"Rue (bureau) 3", Action::Street},
    {"Ville (bureau)", Action::City},
    {"Page Web (bureau)", Action::Webpage},
    {"Code postal (bureau)", Action::PostalCode},
    {"Pays/région (bureau)", Action::Country},
    {"Pays (bureau)", Action::Country},
    {"Téléphone professionnel", Action::Telephone},
    {"Téléphone (bureau)", Action::Telephone},
    {"Téléphone mobile", Action::Cellular},
    {"Tél. mobile", Action::Cellular},
    {"Type de messagerie", Action::InfosAlways},
    {"Nom complet de l adresse de messagerie", Action::InfosAlways},
};

const Heading kOutlook[] = {
    {"Nom ", Action::OutlookName},
    {"NOM ", Action::OutlookName},
    {"Nom OutLook", Action::OutlookName},
    {"Nom", Action::LastName},
    {"Prénom", Action::FirstName},
    {"Adresse de messagerie", Action::Email},
    {"Rue (bureau)", Action::Street},
    {"Rue (bureau) 2", Action::Street},
    {"Rue (bureau) 3", Action::Street},
    {"Ville (bureau)", Action::City},
    {"Page Web (bureau)", Action::Webpage},
    {"Code postal (bureau)", Action::PostalCode},
    {"Pays/région (bureau)", Action::Country},
    {"Pays (bureau)", Action::Country},
    {"Téléphone professionnel", Action::Telephone},
    {"Société", Action::Company},
    {"Téléphone (bureau)", Action::Telephone},
    {"Téléphone mobile", Action::Cellular},
    {"Tél. mobile", Action::Cellular},
};

Action actionOf(const QString &heading, CsvFormat format)
{
    const QString key = heading.toUpper();
    const auto find = [&key](const auto &table) {
        for (const Heading &h : table)
            if (QString::fromUtf8(h.text).toUpper() == key)
                return h.action;
        return Action::Other;
    };
    return format == CsvFormat::ApicryptDirectory ? find(kDirectory) : find(kOutlook);
}

const char *columnOf(Action a)
{
    switch (a) {
    case Action::LastName: return "LastName";
    case Action::FirstName: return "FirstName";
    case Action::Company: return "Company";
    case Action::Email: return "Email";
    case Action::City: return "City";
    case Action::Webpage: return "Webpage";
    case Action::PostalCode: return "PostalCode";
    case Action::Country: return "Country";
    case Action::Telephone: return "Telephone";
    case Action::Cellular: return "Cellular";
    default: return nullptr;
    }
}

// Leading and trailing blanks removed (spaces only, as the files pad with them).
QString trimSpaces(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == u' ')
        ++b;
    while (e > b && s.at(e - 1) == u' ')
        --e;
    return s.mid(b, e - b);
}

bool isBlank(const QString &s) { return trimSpaces(s).isEmpty(); }

QString beforeComma(const QString &s)
{
    const qsizetype comma = s.indexOf(u',');
    return comma < 0 ? s : s.left(comma);
}

QString infosLine(const QString &heading, const QString &value)
{
    return trimSpaces(heading) + QStringLiteral(" : ") + value + kCrLf;
}

// One row being written: the stored row for an update, nothing for a new one.
struct Row {
    std::optional<qint64> key;      // the contact found, when updating
    QMap<QString, QVariant> values; // column -> value (absent: null on a new row)
    QSet<QString> touched;

    void set(const QString &column, const QVariant &value)
    {
        values.insert(column, value);
        touched.insert(column);
    }
    // An empty text becomes the placeholder; a null stays null.
    void placeholder(const QString &column)
    {
        const QVariant v = values.value(column);
        if (!v.isNull() && v.toString().isEmpty())
            set(column, QStringLiteral("-"));
    }
};

// Inserts or updates; a duplicate of (LastName, FirstName, Email) raises 3022.
void store(zelto::db::Database &book, const QStringList &tableColumns, const Row &row)
{
    QStringList names;
    zelto::db::Values bound;
    for (const QString &column : tableColumns) {
        // A new row names Email even when no heading gave one: the table refuses it.
        const bool wanted = row.touched.contains(column) || (!row.key && column == QLatin1String("Email"));
        if (!wanted)
            continue;
        names << zelto::db::quoteIdentifier(column, PhoneBookData::WritableColumns);
        bound << (row.values.contains(column) ? row.values.value(column) : QVariant());
    }
    if (row.key) {
        if (names.isEmpty())
            return;
        bound << *row.key;
        book.exec(QStringLiteral("UPDATE tblPhoneBook SET ") + names.join(QStringLiteral(" = ?, ")) +
                      QStringLiteral(" = ? WHERE rowid = ?"),
                  bound);
    } else {
        book.exec(zelto::db::insertStatement(QStringLiteral("tblPhoneBook"), names), bound);
    }
}

QStringList writableColumnsOf(zelto::db::Database &book)
{
    QStringList out;
    const QStringList existing = book.columns(QStringLiteral("tblPhoneBook"));
    if (existing.isEmpty())
        throw VbError(zelto::vberr::JetTableNotFound, zelto::vbErrorDescription(zelto::vberr::JetTableNotFound),
                      kSource);
    for (const QString &w : PhoneBookData::WritableColumns)
        for (const QString &c : existing)
            if (c.compare(w, Qt::CaseInsensitive) == 0)
                out << w;
    return out;
}

// Commits every kBatch rows and, whatever happens, what was stored before a stop.
class Batches {
public:
    explicit Batches(zelto::db::Database &book) : book_(book) {}
    ~Batches() { finish(); }
    // Before a row is written.
    void ensureOpen()
    {
        if (!open_) {
            book_.begin();
            open_ = true;
        }
    }
    // After a row was written or dropped.
    void rowDone()
    {
        if (++count_ % kBatch == 0)
            finish();
    }
    void finish()
    {
        if (!open_)
            return;
        open_ = false;
        try {
            book_.commit();
        } catch (const VbError &) {
            try {
                book_.rollback();
            } catch (const VbError &) {
            }
        }
    }

private:
    zelto::db::Database &book_;
    bool open_ = false;
    int count_ = 0;
};

void runPump(const Pump &pump)
{
    if (pump)
        pump();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const int n = file.error() == QFileDevice::OpenError && !QFile::exists(path) ? ENOENT : EACCES;
        throw zelto::vbErrorFromErrnoValue(n, kSource);
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw zelto::vbErrorFromErrnoValue(EIO, kSource);
    return bytes;
}

// Values against the widths of their columns. A value too long is cut to its column and
// the user told (the whole value stays in the contact's notes); an e-mail address is
// never cut, since a cut address reaches nobody: its contact is left out and the user told.
class Fitting {
public:
    explicit Fitting(QStringList &notices) : notices_(notices) {}

    // The value to store, or nothing when the contact must be left out.
    std::optional<QString> fit(int line, const QString &column, const QString &label, const QString &value)
    {
        const int width = PhoneBookData::ColumnWidth(column);
        if (width == 0 || value.size() <= width)
            return value;
        if (column == QLatin1String("Email")) {
            notices_ << QStringLiteral("Ligne %1 : l'adresse e-mail dépasse %2 caractères ; ce contact n'est pas importé.")
                            .arg(line)
                            .arg(width);
            return std::nullopt;
        }
        notices_ << QStringLiteral("Ligne %1 : « %2 » dépasse %3 caractères ; la valeur est raccourcie dans sa "
                                   "colonne et reste entière dans les notes du contact.")
                        .arg(line)
                        .arg(trimSpaces(label))
                        .arg(width);
        return value.left(width);
    }

private:
    QStringList &notices_;
};

// Stores a row; a contact already in the book (3022) is passed over.
void storeRow(zelto::db::Database &book, const QStringList &tableColumns, const Row &row, Batches &batches)
{
    batches.ensureOpen();
    try {
        store(book, tableColumns, row);
    } catch (const VbError &e) {
        if (e.number() != zelto::vberr::JetDuplicateKey)
            throw;
    }
    batches.rowDone();
}

bool allBlank(const QStringList &fields)
{
    return std::all_of(fields.begin(), fields.end(), [](const QString &f) { return f.trimmed().isEmpty(); });
}

// ---- LDIF ----

// One logical line of an LDIF record: continuation lines joined, comments left out.
struct LdifLine {
    QByteArray attribute; // the text before the first ":"
    QByteArray value;     // decoded (base64) or as written
    QByteArray unfolded;  // the whole line as written, continuations joined
    bool base64 = false;
    bool parsed = false;  // false: a line the notes keep but whose value is not read
};

// A record's logical lines, through OpenLDAP's line reader and value parser. A value given
// by reference ("name:< url") is never fetched: the file does not choose what we read.
QList<LdifLine> ldifLines(const QList<QByteArray> &physical)
{
    QByteArray buffer = physical.join('\n') + '\n';
    QList<LdifLine> out;
    char *next = buffer.data();
    while (char *line = ldif_getline(&next)) {
        LdifLine l;
        l.unfolded = QByteArray(line);
        // ldif_getline marks each joined line break with two carriage returns; the file's
        // own carriage returns were removed before.
        l.unfolded.replace('\r', QByteArray());
        const qsizetype colon = l.unfolded.indexOf(':');
        if (colon <= 0)
            continue; // not an attribute line
        l.attribute = l.unfolded.left(colon).trimmed();
        const char kind = colon + 1 < l.unfolded.size() ? l.unfolded.at(colon + 1) : '\0';
        l.base64 = kind == ':';
        if (kind != '<') {
            berval type{}, value{};
            int freeValue = 0;
            if (ldif_parse_line2(line, &type, &value, &freeValue) == 0) {
                l.value = QByteArray(value.bv_val, qsizetype(value.bv_len));
                l.parsed = true;
                if (freeValue)
                    ber_memfree(value.bv_val);
            }
        }
        out << l;
    }
    return out;
}

// Text for the notes: a base64 value that is text is shown decoded; binary values and
// everything else as written.
QString noteOf(const LdifLine &l)
{
    if (l.base64 && l.parsed) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(l.value);
        const bool readable =
            !utf8.hasError() && std::none_of(text.begin(), text.end(), [](QChar c) {
                return c.unicode() < 0x20 && c != u'\t' && c != u'\r' && c != u'\n';
            });
        if (readable)
            return QString::fromLatin1(l.attribute) + QStringLiteral(": ") + text;
    }
    return DecodeText(l.unfolded);
}


} // namespace


QString DecodeText(const QByteArray &bytes)
{
    if (const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*marked); // drops the mark
        return decoder(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? zelto::fromAnsi(bytes) : text;
}

QChar CsvSeparator(const QString &text)
{
    bool quoted = false, semicolon = false, comma = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted; // a doubled quote toggles twice
        else if (!quoted && (c == u'\r' || c == u'\n'))
            break;
        else if (!quoted && c == u';')
            semicolon = true;
        else if (!quoted && c == u',')
            comma = true;
    }
    return semicolon ? QChar(u';') : comma ? QChar(u',') : QChar();
}

QList<CsvRecord> ReadCsv(const QString &text, QChar separator)
{
    QList<CsvRecord> records;
    CsvRecord record;
    QString field;
    bool quoted = false;     // inside a quoted field
    bool fieldStart = true;  // nothing of the field read yet
    bool lineEmpty = true;   // nothing of the record read yet
    int line = 1;
    record.line = 1;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const bool lineBreak = c == u'\r' || c == u'\n';
        if (lineBreak && i + 1 < n && c == u'\r' && text.at(i + 1) == u'\n')
            ++i;
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else if (lineBreak) {
                field += kCrLf;
                ++line;
            } else {
                field += c;
            }
            continue;
        }
        if (lineBreak) {
            if (!lineEmpty) {
                record.fields << field;
                records << record;
            }
            record = CsvRecord();
            record.line = ++line;
            field.clear();
            fieldStart = true;
            lineEmpty = true;
            continue;
        }
        lineEmpty = false;
        if (c == separator) {
            record.fields << field;
            field.clear();
            fieldStart = true;
        } else if (c == u'"' && fieldStart) {
            quoted = true;
            fieldStart = false;
        } else {
            field += c; // a quote inside an unquoted field is taken as it stands
            fieldStart = false;
        }
    }
    if (!lineEmpty || quoted) {
        record.fields << field;
        records << record;
    }
    return records;
}

Result ImportCsv(zelto::db::Database &book, const QString &path, CsvFormat format, const Pump &pump)
{
    const bool directory = format == CsvFormat::ApicryptDirectory;
    Result result;
    Fitting fitting(result.notices);
    try {
        const QString text = DecodeText(readFile(path));
        if (text.isEmpty())
            throw VbError(zelto::vberr::InputPastEnd, zelto::vbErrorDescription(zelto::vberr::InputPastEnd), kSource);
        const QChar separator = CsvSeparator(text);
        if (separator.isNull()) {
            result.kind = Result::WrongFormat;
            return result;
        }
        const QList<CsvRecord> records = ReadCsv(text, separator);
        QStringList headings = records.value(0).fields;
        if (!directory)
            for (QString &h : headings)
                h.replace(QStringLiteral("Nom") + QChar(0x00A0), QStringLiteral("Nom OutLook"));
        QList<Action> actions;
        for (const QString &h : headings)
            actions << actionOf(h, format);
        // The search e-mail comes from the first "Adresse de messagerie" column.
        qsizetype emailColumn = -1;
        for (qsizetype h = 0; h < headings.size() && emailColumn < 0; ++h)
            if (headings.at(h).toUpper() == QStringLiteral("ADRESSE DE MESSAGERIE"))
                emailColumn = h;

        const QStringList tableColumns = writableColumnsOf(book);
        Batches batches(book);
        for (qsizetype l = 1; l < records.size(); ++l) {
            runPump(pump);
            const int line = records.at(l).line;
            const QStringList &fields = records.at(l).fields;
            if (allBlank(fields))
                continue; // a line of empty fields holds no contact

            Row row;
            QString searchEmail;
            if (directory && emailColumn >= 0 && emailColumn < fields.size()) {
                // A line without the e-mail field never updates a contact.
                searchEmail = fields.at(emailColumn);
                if (!fitting.fit(line, QStringLiteral("Email"), headings.at(emailColumn), searchEmail))
                    continue;
                const zelto::db::Rows found = book.query(
                    QStringLiteral("SELECT rowid AS RowKey, * FROM tblPhoneBook WHERE Email = ? ORDER BY rowid LIMIT 1"),
                    {searchEmail});
                if (!found.isEmpty()) {
                    row.key = found.first().value(QStringLiteral("RowKey")).toLongLong();
                    for (const QString &column : tableColumns)
                        row.values.insert(column, found.first().value(column));
                }
            }

            QString infos, outlookName, address;
            bool hasAddress = false, leftOut = false;
            const auto set = [&](const QString &column, qsizetype h, const QString &value) {
                const std::optional<QString> fitted = fitting.fit(line, column, headings.at(h), value);
                if (fitted)
                    row.set(column, *fitted);
                else
                    leftOut = true;
            };
            for (qsizetype h = 0; h < headings.size() && !leftOut; ++h) {
                runPump(pump);
                if (h >= fields.size())
                    continue;
                const Action action = actions.at(h);
                QString value = fields.at(h);
                switch (action) {
                case Action::OutlookName:
                    outlookName = value;
                    if (isBlank(value))
                        continue;
                    set(QStringLiteral("LastName"), h, value);
                    break;
                case Action::LastName:
                    if (!directory && !isBlank(outlookName))
                        continue; // "Nom" gives way to the Outlook last name
                    // The directory writes "NAME, First name" here: the column takes the name,
                    // the notes the whole value.
                    set(QStringLiteral("LastName"), h, directory ? beforeComma(value) : value);
                    break;
                case Action::FirstName:
                    if (directory && isBlank(value))
                        value = QStringLiteral("-");
                    set(QStringLiteral("FirstName"), h, directory ? beforeComma(value) : value);
                    break;
                case Action::Email:
                    if (directory && isBlank(value))
                        value = QStringLiteral("-");
                    set(QStringLiteral("Email"), h, value);
                    break;
                case Action::Street:
                    address += value;
                    hasAddress = true;
                    break;
                case Action::InfosAlways:
                    break;
                case Action::Other:
                    if (isBlank(value))
                        continue;
                    break;
                default:
                    set(QString::fromLatin1(columnOf(action)), h, value);
                    break;
                }
                infos += infosLine(headings.at(h), value);
            }
            if (hasAddress && !leftOut) {
                const std::optional<QString> fitted =
                    fitting.fit(line, QStringLiteral("Adress"), QStringLiteral("Adresse"), address);
                row.set(QStringLiteral("Adress"), fitted.value_or(QString()));
            }
            if (leftOut)
                continue;
            row.set(QStringLiteral("Infos"), infos);
            row.set(QStringLiteral("Apicrypt"),
                    directory && searchEmail.contains(QStringLiteral("apicrypt")) ? searchEmail : QStringLiteral(" "));
            row.placeholder(QStringLiteral("FirstName"));
            row.placeholder(QStringLiteral("LastName"));
            row.placeholder(QStringLiteral("Email"));
            storeRow(book, tableColumns, row, batches);
        }
    } catch (const VbError &e) {
        result.kind = Result::Failed;
        result.errorDescription = e.description();
    }
    return result;
}

Result ImportLdif(zelto::db::Database &book, const QString &path, const Pump &pump)
{
    Result result;
    Fitting fitting(result.notices);
    try {
        QByteArray bytes = readFile(path);
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        const QStringList tableColumns = writableColumnsOf(book);
        Batches batches(book);

        // Records are runs of lines between blank lines (empty, or spaces only as some
        // address books write them); the last one needs no blank line after it.
        QList<QByteArray> record;
        int recordLine = 0, lineNumber = 0;
        bool first = true;
        const auto writeRecord = [&] {
            QString lastName, firstName, commonName, mail, notes;
            bool attributes = false;
            for (const LdifLine &l : ldifLines(record)) {
                const QString name = QString::fromLatin1(l.attribute);
                // The file's version line heads the first record; it belongs to no contact.
                if (first && !attributes && name.compare(QLatin1String("version"), Qt::CaseInsensitive) == 0)
                    continue;
                attributes = true;
                notes += noteOf(l) + kCrLf;
                if (!l.parsed)
                    continue;
                // Attribute names ignore case ("givenName", "givenname").
                const QString value = trimSpaces(DecodeText(l.value));
                if (name.compare(QLatin1String("sn"), Qt::CaseInsensitive) == 0)
                    lastName = value;
                else if (name.compare(QLatin1String("givenname"), Qt::CaseInsensitive) == 0)
                    firstName = value;
                else if (name.compare(QLatin1String("cn"), Qt::CaseInsensitive) == 0)
                    commonName = value;
                else if (name.compare(QLatin1String("mail"), Qt::CaseInsensitive) == 0)
                    mail = value;
            }
            first = false;
            if (!attributes)
                return; // comments only
            const auto orDash = [](const QString &v) { return v.isEmpty() ? QStringLiteral("-") : v; };
            const std::optional<QString> email = fitting.fit(recordLine, QStringLiteral("Email"), QStringLiteral("mail"),
                                                             orDash(mail));
            if (!email)
                return;
            Row row;
            row.set(QStringLiteral("LastName"),
                    *fitting.fit(recordLine, QStringLiteral("LastName"), lastName.isEmpty() ? QStringLiteral("cn")
                                                                                            : QStringLiteral("sn"),
                                 orDash(lastName.isEmpty() ? commonName : lastName)));
            row.set(QStringLiteral("FirstName"),
                    *fitting.fit(recordLine, QStringLiteral("FirstName"), QStringLiteral("givenName"), orDash(firstName)));
            row.set(QStringLiteral("Email"), *email);
            row.set(QStringLiteral("Infos"), notes);
            row.set(QStringLiteral("Apicrypt"), QStringLiteral("-"));
            storeRow(book, tableColumns, row, batches);
        };

        qsizetype start = 0;
        while (start < bytes.size()) {
            qsizetype end = bytes.indexOf('\n', start);
            if (end < 0)
                end = bytes.size();
            QByteArray line = bytes.mid(start, end - start);
            start = end + 1;
            ++lineNumber;
            runPump(pump);
            line.replace('\r', QByteArray());
            if (line.trimmed().isEmpty()) {
                if (!record.isEmpty())
                    writeRecord();
                record.clear();
                continue;
            }
            if (record.isEmpty())
                recordLine = lineNumber;
            record << line;
        }
        if (!record.isEmpty())
            writeRecord();
    } catch (const VbError &e) {
        result.kind = Result::Failed;
        result.errorDescription = e.description();
    }
    return result;
}

} // namespace ContactImport
