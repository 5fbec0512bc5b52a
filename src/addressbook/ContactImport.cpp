#include "addressbook/ContactImport.h"

#include "addressbook/PhoneBookData.h"
#include "platform/error/VbError.h"
#include "platform/text/Cp1252.h"

#include <QFile>
#include <QMap>
#include <QSet>

#include <cerrno>
#include <optional>

using zelto::VbError;

namespace ContactImport {
namespace {

const QString kSource = QStringLiteral("ContactImport");
const QString kCrLf = QStringLiteral("\r\n");
constexpr int kWidth = 50;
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
        QStringList marks;
        for (qsizetype i = 0; i < names.size(); ++i)
            marks << QStringLiteral("?");
        book.exec(QStringLiteral("INSERT INTO tblPhoneBook (") + names.join(u',') + QStringLiteral(") VALUES (") +
                      marks.join(u',') + u')',
                  bound);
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

} // namespace

QStringList ReadLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const int n = file.error() == QFileDevice::OpenError && !QFile::exists(path) ? ENOENT : EACCES;
        throw zelto::vbErrorFromErrnoValue(n, kSource);
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw zelto::vbErrorFromErrnoValue(EIO, kSource);
    const QString text = zelto::fromAnsi(bytes);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

Result ImportCsv(zelto::db::Database &book, const QString &path, CsvFormat format, const Pump &pump)
{
    const bool directory = format == CsvFormat::ApicryptDirectory;
    const QString quoteCommaQuote = QStringLiteral("\",\"");
    Result result;
    try {
        const QStringList lines = ReadLines(path);
        if (lines.isEmpty())
            throw VbError(zelto::vberr::InputPastEnd, zelto::vbErrorDescription(zelto::vberr::InputPastEnd), kSource);

        QString heading = lines.first();
        QChar separator;
        if (heading.contains(u';')) {
            separator = u';';
        } else if (directory && heading.contains(quoteCommaQuote)) {
            separator = u';';
            heading.replace(quoteCommaQuote, QStringLiteral(";"));
        } else if (!directory && heading.contains(u',')) {
            separator = u',';
        } else {
            result.kind = Result::WrongFormat;
            return result;
        }
        heading.remove(u'"');
        if (!directory)
            heading.replace(QStringLiteral("Nom") + QChar(0x00A0), QStringLiteral("Nom OutLook"));
        const QStringList headings = heading.split(separator);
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
        for (qsizetype l = 1; l < lines.size(); ++l) {
            runPump(pump);
            QString line = lines.at(l);
            if (directory && line.contains(quoteCommaQuote))
                line.replace(quoteCommaQuote, QStringLiteral(";"));
            line.remove(u'"');
            const QStringList fields = line.split(separator);

            Row row;
            QString searchEmail;
            if (directory && emailColumn >= 0 && emailColumn < fields.size()) {
                // A line without the e-mail field never updates a contact.
                searchEmail = fields.at(emailColumn).left(kWidth);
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
            bool hasAddress = false;
            for (qsizetype h = 0; h < headings.size(); ++h) {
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
                    row.set(QStringLiteral("LastName"), value.left(kWidth));
                    break;
                case Action::LastName:
                    if (directory)
                        value = beforeComma(value);
                    else if (!isBlank(outlookName))
                        continue; // "Nom" gives way to the Outlook last name
                    row.set(QStringLiteral("LastName"), value.left(kWidth));
                    break;
                case Action::FirstName:
                    if (directory) {
                        if (isBlank(value))
                            value = QStringLiteral("-");
                        value = beforeComma(value);
                    }
                    row.set(QStringLiteral("FirstName"), value.left(kWidth));
                    break;
                case Action::Email:
                    if (directory && isBlank(value))
                        value = QStringLiteral("-");
                    row.set(QStringLiteral("Email"), value.left(kWidth));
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
                    row.set(QString::fromLatin1(columnOf(action)), value.left(kWidth));
                    break;
                }
                infos += infosLine(headings.at(h), value);
            }
            if (hasAddress)
                row.set(QStringLiteral("Adress"), address.left(kWidth));
            row.set(QStringLiteral("Infos"), infos);
            row.set(QStringLiteral("Apicrypt"),
                    directory && searchEmail.contains(QStringLiteral("apicrypt")) ? searchEmail : QStringLiteral(" "));
            row.placeholder(QStringLiteral("FirstName"));
            row.placeholder(QStringLiteral("LastName"));
            row.placeholder(QStringLiteral("Email"));

            batches.ensureOpen();
            try {
                store(book, tableColumns, row);
            } catch (const VbError &e) {
                if (e.number() != zelto::vberr::JetDuplicateKey)
                    throw;
                // A contact already in the book: this line is dropped.
            }
            batches.rowDone();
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
    try {
        const QStringList lines = ReadLines(path);
        const QStringList tableColumns = writableColumnsOf(book);
        Batches batches(book);
        QString lastName, firstName, commonName, mail, notes;
        for (const QString &line : lines) {
            runPump(pump);
            if (line.contains(u':')) {
                const QStringList parts = line.split(u':');
                const QString name = parts.at(0);
                const QString value = trimSpaces(parts.at(1));
                if (name == QLatin1String("sn"))
                    lastName = value;
                else if (name == QLatin1String("givenname"))
                    firstName = value;
                else if (name == QLatin1String("cn"))
                    commonName = value;
                else if (name == QLatin1String("mail"))
                    mail = value;
                notes += line + kCrLf;
                continue;
            }
            if (!trimSpaces(line).isEmpty())
                continue; // a continuation line: not decoded

            Row row;
            const QString last = !lastName.isEmpty() ? lastName : !commonName.isEmpty() ? commonName : QStringLiteral("-");
            const QString first = firstName.isEmpty() ? QStringLiteral("-") : firstName;
            const QString email = mail.isEmpty() ? QStringLiteral("-") : mail;
            // The widths of the columns, which the file's values must fit.
            if (last.size() > kWidth || first.size() > kWidth || email.size() > 128)
                throw VbError(3163,
                              QStringLiteral("The field is too small to accept the amount of data you attempted to "
                                             "add.  Try inserting or pasting less data."),
                              kSource);
            row.set(QStringLiteral("LastName"), last);
            row.set(QStringLiteral("FirstName"), first);
            row.set(QStringLiteral("Email"), email);
            row.set(QStringLiteral("Infos"), notes);
            row.set(QStringLiteral("Apicrypt"), QStringLiteral("-"));
            batches.ensureOpen();
            try {
                store(book, tableColumns, row);
            } catch (const VbError &e) {
                if (e.number() != zelto::vberr::JetDuplicateKey)
                    throw;
            }
            batches.rowDone();
            lastName.clear();
            firstName.clear();
            commonName.clear();
            mail.clear();
            notes.clear();
        }
    } catch (const VbError &e) {
        result.kind = Result::Failed;
        result.errorDescription = e.description();
    }
    return result;
}

} // namespace ContactImport
