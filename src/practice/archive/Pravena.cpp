/*
 * Reads and appends patients in the practice software's patient base, and appends reports to its
 * report base. Names are matched with LIKE patterns built from the caller's text and passed as
 * bound values. Dates are written as ISO text and read back from whatever type the driver returns.
 * CreatePatient runs its insert, its number assignment and the read-back in a single transaction.
 * ExportPravena32 opens its own connection to the report base.
 */
#include "practice/archive/Pravena.h"

#include "platform/db/JetText.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"
#include "practice/hprim/HprimText.h"

#include <QSqlRecord>

#include <limits>

using zelto::VbError;
using zelto::db::Database;
using zelto::db::Rows;

namespace Pravena {

namespace {

// A text compared whole by LIKE: its LIKE characters escaped with "\".
QString literalPattern(const QString &text)
{
    // The escaping makes "%" and "_" in a name match themselves, which the ESCAPE '\' clauses rely
    // on.
    return zelto::db::likeLiteral(text);
}

QString prefixPattern(const QString &prefix)
{
    // The appended "*" turns the prefix into a DAO pattern, so "DUP" becomes "DUP*" before its
    // conversion to LIKE syntax.
    return zelto::db::likeFromDao(QString(prefix + QLatin1Char('*')));
}

QString isoDate(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

QString NativePath(const QString &stored)
{
    // The stored path is trimmed first, since surrounding blanks would otherwise reach the native
    // path.
    return zelto::paths::fromWindowsPath(stored.trimmed());
}

void Open(Database &db, const QString &storedPath)
{
    const QString path = NativePath(storedPath);
    // An unconfigured path is refused before db.open, and the message carries the path as it was
    // stored.
    if (zelto::paths::isNotConfigured(path))
        throw VbError(zelto::vberr::JetFileNotFound, QStringLiteral("Fichier '%1' introuvable.").arg(storedPath),
                      QStringLiteral("Pravena"));
    db.open(path);
}

QString IsoDay(const QDate &day)
{
    return isoDate(day) + QStringLiteral(" 00:00:00");
}

QDate StoredDay(const QVariant &stored)
{
    if (stored.isNull())
        return {};
    // Native date values are read directly; for a date-time only the day is kept.
    if (stored.metaType().id() == QMetaType::QDate)
        return stored.toDate();
    if (stored.metaType().id() == QMetaType::QDateTime)
        return stored.toDateTime().date();
    const QString text = stored.toString().trimmed();
    // ISO text is tried on its first ten characters, so a time part after the day is ignored. Any
    // other text goes to the HPRIM date reader, and an unreadable value gives an invalid date.
    const QDate iso = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (iso.isValid())
        return iso;
    return HprimText::ParseDate(text).value_or(QDate());
}

QString FormatDay(const QVariant &stored)
{
    const QDate d = StoredDay(stored);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

Rows ExactMatch(Database &db, const QString &nom, const QString &prenom, const QDate &born)
{
    // date() drops the stored time, so a birth stored at any hour of the day still equals the ISO
    // day.
    return db.query(QStringLiteral("SELECT * FROM Signaletiques WHERE Nom LIKE ? ESCAPE '\\' AND Prenom LIKE ? "
                                   "ESCAPE '\\' AND date([Date de Naissance]) = ? ORDER BY rowid"),
                    {literalPattern(nom), literalPattern(prenom), isoDate(born)});
}

Rows ListSearch(Database &db, const QString &nomPrefix, const QString &prenomPrefix, const std::optional<QDate> &born)
{
    // An absent or invalid date falls back to the query on names only.
    if (born && born->isValid()) {
        // Because of the OR, a patient born that day is listed whatever their name.
        return db.query(QStringLiteral("SELECT * FROM Signaletiques WHERE (Nom LIKE ? ESCAPE '\\' AND Prenom LIKE ? "
                                       "ESCAPE '\\') OR date([Date de Naissance]) = ? ORDER BY rowid"),
                        {prefixPattern(nomPrefix), prefixPattern(prenomPrefix), isoDate(*born)});
    }
    return db.query(QStringLiteral("SELECT * FROM Signaletiques WHERE Nom LIKE ? ESCAPE '\\' AND Prenom LIKE ? "
                                   "ESCAPE '\\' ORDER BY rowid"),
                    {prefixPattern(nomPrefix), prefixPattern(prenomPrefix)});
}

bool MatchesPrefix(const QVariant &value, const QString &prefix)
{
    if (value.isNull())
        return false;
    // The pattern is the same as in ListSearch, so filtering rows in memory agrees with the query.
    return zelto::db::likeMatch(prefixPattern(prefix), value.toString(), U'\\');
}

qint32 GetNewNumero(Database &db, qint32 minimum)
{
    try {
        // Rows whose Numero is NULL are skipped, including a newly inserted row that has not been
        // numbered yet.
        const QVariant highest = db.scalar(QStringLiteral(
            "SELECT Numero FROM Signaletiques WHERE Numero IS NOT NULL ORDER BY Numero DESC LIMIT 1"));
        if (!highest.isValid() || highest.isNull())
            return minimum;
        bool ok = false;
        const qint64 next = highest.toLongLong(&ok) + 1;
        // A non-numeric highest value, or one already at the qint32 maximum, makes the function
        // give up and return the minimum.
        if (!ok || next > std::numeric_limits<qint32>::max())
            return minimum;
        // For example, a highest Numero of 120 with a minimum of 57 gives 121, while a minimum of
        // 200 gives 200.
        return minimum < next ? qint32(next) : minimum;
    } catch (const VbError &) {
        return minimum;
    }
}

qint32 CreatePatient(Database &db, bool newerFormat, const NewPatient &p)
{
    // t.commit comes only after the Numero has been read back, so a throw anywhere earlier leaves
    // the transaction uncommitted.
    zelto::db::Transaction t(db);
    // The address fields are cut to 64 characters and the postal code to 7 before they are stored.
    db.exec(QStringLiteral("INSERT INTO Signaletiques (Nom, Prenom, [Date de Naissance], Adresse1, Adresse2, "
                           "[Code Postal], Ville) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {p.nom, p.prenom, IsoDay(p.naissance), p.adresse1.left(64), p.adresse2.left(64), p.codePostal.left(7),
             p.ville.left(64)});
    const qint64 rowid = db.lastInsertId();
    QVariant numero;
    if (newerFormat) {
        // The Compteur the base gave the new row is used as the lowest Numero that may be
        // assigned.
        const QVariant compteur = db.scalar(QStringLiteral("SELECT Compteur FROM Signaletiques WHERE rowid = ?"), {rowid});
        if (compteur.isNull() || !compteur.isValid())
            throw VbError(zelto::vberr::JetGeneric, QStringLiteral("La base des patients n'a pas donné de compteur à la nouvelle fiche."),
                          QStringLiteral("Pravena"));
        const qint32 n = GetNewNumero(db, compteur.toInt());
        db.exec(QStringLiteral("UPDATE Signaletiques SET Numero = ? WHERE rowid = ?"), {n, rowid});
    }
    // This runs for both formats; in the older one, the base itself is expected to have filled
    // Numero.
    numero = db.scalar(QStringLiteral("SELECT Numero FROM Signaletiques WHERE rowid = ?"), {rowid});
    if (numero.isNull() || !numero.isValid())
        throw VbError(zelto::vberr::JetGeneric, QStringLiteral("La base des patients n'a pas donné de numéro à la nouvelle fiche."),
                      QStringLiteral("Pravena"));
    t.commit();
    return numero.toInt();
}

void ExportPravena32(const QString &reportBase, const QByteArray &rtf, const QString &plainText, qint32 patientNumero,
                     const QDate &messageDate)
{
    // Patient number 0 stands for no patient, so nothing is opened or written.
    if (patientNumero == 0)
        return;
    Database cr;
    Open(cr, reportBase);
    // The message date fills [Date] and the title, and today fills Date_Modif.
    cr.exec(QStringLiteral("INSERT INTO [Compte Rendus] (Numero, Titre, [Date], Date_Modif, Taches, Txt, Texte) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {patientNumero, QStringLiteral("Email du ") + messageDate.toString(QStringLiteral("dd/MM/yyyy")),
             IsoDay(messageDate), IsoDay(QDate::currentDate()), QStringLiteral("A lire"), plainText,
             zelto::fromAnsi(rtf)});
}

} // namespace Pravena
