#include "settings/users/PracticeUsers.h"

#include "common/misc/Globals.h"
#include "crypt/EnCryptX.h"
#include "mailstore/startup/Startup.h"
#include "platform/db/JetText.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/text/Charsets.h"

#include <QSqlRecord>

#include <algorithm>
#include <map>

using zelto::db::Database;

namespace PracticeUsers {
namespace {

// UserTable rows keep the width the start-up gives them.
constexpr int UserColumns = 7;
const QString DefaultMark = QStringLiteral("Defaut");

QString text(const QSqlRecord &r, const char *column)
{
    return r.value(QLatin1String(column)).toString();
}

User fromRecord(const QSqlRecord &r, bool withPassword = true)
{
    User u;
    u.compteur = r.value(QStringLiteral("Compteur")).toLongLong();
    u.nom = Decipher(text(r, "Nom"));
    u.prenom = Decipher(text(r, "Prenom"));
    if (withPassword)
        u.password = Decipher(text(r, "PassWord"));
    u.compte = text(r, "Compte");
    u.exportPath = text(r, "ExportPath");
    u.other1 = text(r, "Other1");
    u.other2 = text(r, "Other2");
    u.other3 = text(r, "Other3");
    return u;
}

zelto::db::Values rowValues(const Details &d)
{
    return {Encipher(TidyName(d.nom)), Encipher(TidyName(d.prenom)), Encipher(d.password),
            d.compte, d.exportPath, d.patientBase, d.isDefault ? DefaultMark : QString(), d.reportBase};
}

// A stored value in clear, without a word to the user when it does not decipher.
std::optional<QString> inClear(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    EnCryptX cipher;
    return cipher.DecryptString(stored, EnCryptX::BuiltInKey(), false, false);
}

// The Nom or Prénom a row gets from `typed`, given what it holds (`stored`, in clear): a
// name stored before names were tidy, and given again, keeps its blanks, as the results of
// that user carry it; any other is stored tidy.
QString StoredPart(const std::optional<QString> &stored, const QString &typed)
{
    return stored && *stored != TidyName(*stored) && TidyName(*stored) == TidyName(typed) ? *stored : TidyName(typed);
}

// The identifier and the joined name of every row, in table order. A name that does not
// decipher names no one here: the list tells it when it is filled.
QList<QPair<qint64, QString>> joinedNames(Database &users)
{
    QList<QPair<qint64, QString>> out;
    for (const QSqlRecord &r : users.query(QStringLiteral("SELECT Compteur, Nom, Prenom FROM [User] ORDER BY Compteur"))) {
        const std::optional<QString> nom = inClear(text(r, "Nom"));
        const std::optional<QString> prenom = inClear(text(r, "Prenom"));
        if (nom && prenom)
            out.append({r.value(0).toLongLong(), *nom + QLatin1Char(' ') + *prenom});
    }
    return out;
}

MenuHost &menuHost()
{
    static MenuHost host;
    return host;
}

} // namespace

QString KeptName(const QString &typed)
{
    return zelto::nearestAnsi(typed.normalized(QString::NormalizationForm_C));
}

QString TidyName(const QString &typed)
{
    return KeptName(typed).simplified();
}

QString JoinedName(const QString &nom, const QString &prenom)
{
    return TidyName(nom) + QLatin1Char(' ') + TidyName(prenom);
}

QString Unkeepable(const QString &typed)
{
    const QString composed = typed.normalized(QString::NormalizationForm_C);
    QString out;
    for (qsizetype i = 0; i < composed.size(); ++i) {
        const qsizetype width = composed[i].isHighSurrogate() && i + 1 < composed.size() ? 2 : 1;
        const QString one = composed.mid(i, width);
        i += width - 1;
        if (one != QLatin1String("?") && zelto::nearestAnsi(one).contains(u'?') && !out.contains(one))
            out += one;
    }
    return out;
}

QString Decipher(const QString &stored)
{
    if (const std::optional<QString> clear = inClear(stored))
        return *clear;
    // A value that does not open under the key is named to the user, as a failing
    // decryption is; the name is then listed without that part.
    zelto::dialogs::msgBox(QStringLiteral("Erreur de décryptage : \r\n") + EnCryptX::WrongKeyMessage,
                           zelto::dialogs::vbExclamation, QStringLiteral("Erreur..."));
    return {};
}

QString Encipher(const QString &clear)
{
    EnCryptX cipher;
    return cipher.EncryptString(KeptName(clear), EnCryptX::BuiltInKey(), false, false);
}

QList<User> ReadAll(Database &users)
{
    QList<User> out;
    for (const QSqlRecord &r : users.query(QStringLiteral("SELECT * FROM [User] ORDER BY Compteur")))
        out.append(fromRecord(r));
    return out;
}

std::optional<User> Read(Database &users, qint64 compteur)
{
    const zelto::db::Rows rows = users.query(QStringLiteral("SELECT * FROM [User] WHERE Compteur = ?"), {compteur});
    if (rows.isEmpty())
        return std::nullopt;
    return fromRecord(rows.first());
}

bool SameOwner(const QString &a, const QString &b)
{
    return zelto::db::compareText(TidyName(a), TidyName(b)) == 0;
}

NameTaken::NameTaken(const QString &name, bool sameResults)
    : VbError(zelto::vberr::JetDuplicateKey,
              QStringLiteral("Un utilisateur s'appelle déjà « %1 ». ").arg(name)
                  + (sameResults ? QStringLiteral("Les résultats sont classés par nom : deux utilisateurs de ce nom "
                                                  "liraient chacun ceux de l'autre.")
                                 : QStringLiteral("Les listes (le menu des utilisateurs, le choix de l'utilisateur à "
                                                  "l'exportation) ne les distingueraient pas."))
                  + QStringLiteral("\r\nDonnez-lui un nom distinct (par exemple avec une initiale du second prénom)."),
              QStringLiteral("PracticeUsers"))
{
}

void CheckNameFree(Database &users, const QString &nom, const QString &prenom, qint64 except)
{
    // The name as it would be stored: the row's own, when it is that row's name again.
    QString stored = JoinedName(nom, prenom);
    if (except) {
        const zelto::db::Rows rows = users.query(QStringLiteral("SELECT Nom, Prenom FROM [User] WHERE Compteur = ?"), {except});
        if (!rows.isEmpty())
            stored = StoredPart(inClear(text(rows.first(), "Nom")), nom) + u' '
                     + StoredPart(inClear(text(rows.first(), "Prenom")), prenom);
    }
    for (const auto &[compteur, name] : joinedNames(users))
        if (compteur != except && SameOwner(name, stored))
            throw NameTaken(name, zelto::db::compareText(name, stored) == 0);
}

QString SharedNamesText(Database &users)
{
    const QList<QPair<qint64, QString>> all = joinedNames(users);
    // Rows grouped by a key: each group's first row and its count, in the order of first rows.
    using Group = QPair<qsizetype, int>;
    const auto groups = [&all](const auto &keyOf) {
        const auto before = [](const QString &a, const QString &b) { return zelto::db::compareText(a, b) < 0; };
        std::map<QString, Group, decltype(before)> byKey(before);
        for (qsizetype i = 0; i < all.size(); ++i)
            ++byKey.try_emplace(keyOf(all[i].second), i, 0).first->second.second;
        QList<Group> several;
        for (const auto &[key, group] : byKey)
            if (group.second > 1)
                several.append(group);
        std::sort(several.begin(), several.end());
        return several;
    };
    const auto lines = [&all](const QList<Group> &list) {
        QString out;
        for (const auto &[first, count] : list)
            out += QStringLiteral("\r\n  %1 : %2 utilisateurs").arg(TidyName(all[first].second)).arg(count);
        return out;
    };
    // Names that read alike (the lists show them so), and names stored alike, which are one
    // owner of results (the Owner column compares them without regard to case, blanks kept).
    const QList<Group> alike = groups([](const QString &name) { return TidyName(name); });
    if (alike.isEmpty())
        return {};
    const QList<Group> oneOwner = groups([](const QString &name) { return name; });
    QString text = QStringLiteral("Plusieurs utilisateurs ont des noms qui se lisent de la même façon :") + lines(alike)
                   + QStringLiteral("\r\nLes listes (le menu des utilisateurs, le choix de l'utilisateur à "
                                    "l'exportation) les montrent pareils. Chacun lit les résultats classés sous son nom "
                                    "tel qu'il est enregistré (espaces compris), en se connectant avec son propre mot "
                                    "de passe ; deux d'entre eux qui ont le même mot de passe sont connectés sous un "
                                    "seul de ces noms.");
    if (!oneOwner.isEmpty())
        text += QStringLiteral("\r\nCeux-ci sont enregistrés sous un même nom (majuscules mises à part) : chacun "
                               "d'eux lit aussi les résultats des autres.")
                + lines(oneOwner);
    return text + QStringLiteral("\r\nDonnez-leur des noms distincts (options de ZeltoMail, onglet « HPRIM et "
                                 "ApiCrypt », bouton « Modifier ») ou supprimez ceux qui sont en trop.");
}

qint64 Add(Database &users, const Details &d)
{
    zelto::db::Transaction t(users);
    CheckNameFree(users, d.nom, d.prenom);
    if (d.isDefault)
        users.exec(QStringLiteral("UPDATE [User] SET Other2 = ''"));
    users.exec(QStringLiteral("INSERT INTO [User] (Nom, Prenom, PassWord, Compte, ExportPath, Other1, Other2, Other3) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
               rowValues(d));
    const qint64 id = users.lastInsertId();
    t.commit();
    return id;
}

bool Modify(Database &users, qint64 compteur, const Details &d)
{
    zelto::db::Transaction t(users);
    // No such user: nothing is written, and no name is refused.
    const zelto::db::Rows rows =
        users.query(QStringLiteral("SELECT Nom, Prenom FROM [User] WHERE Compteur = ?"), {compteur});
    if (rows.isEmpty())
        return false;
    CheckNameFree(users, d.nom, d.prenom, compteur);
    if (d.isDefault)
        users.exec(QStringLiteral("UPDATE [User] SET Other2 = ''"));
    zelto::db::Values values = rowValues(d);
    for (const auto &[column, typed] : {std::pair{0, &d.nom}, std::pair{1, &d.prenom}})
        values[column] = Encipher(StoredPart(inClear(rows.first().value(column).toString()), *typed));
    values.append(compteur);
    const int changed = users.exec(QStringLiteral("UPDATE [User] SET Nom = ?, Prenom = ?, PassWord = ?, Compte = ?, "
                                                  "ExportPath = ?, Other1 = ?, Other2 = ?, Other3 = ? "
                                                  "WHERE Compteur = ?"),
                                   values);
    if (changed == 0)
        return false; // no such user: the marks of the others stay as they were
    t.commit();
    return true;
}

bool Remove(Database &users, qint64 compteur)
{
    return users.exec(QStringLiteral("DELETE FROM [User] WHERE Compteur = ?"), {compteur}) > 0;
}

QString GoneUserText(const QString &name)
{
    return QStringLiteral("L'utilisateur « %1 » n'a pas été supprimé : il a été supprimé entre-temps (d'un autre poste "
                          "ou par un autre programme). Aucun autre utilisateur n'a été supprimé.")
        .arg(name);
}

QString ListEntry(const QString &name, qint64 compteur)
{
    return name + QString(255, QLatin1Char(' ')) + QStringLiteral("§") + QString::number(compteur);
}

std::optional<EntryParts> SplitEntry(const QString &entry)
{
    const qsizetype at = entry.indexOf(u'§');
    if (at < 0)
        return std::nullopt;
    const QString id = entry.mid(at + 1);
    const qsizetype end = id.indexOf(u'§');
    bool ok = false;
    const qint64 compteur = (end < 0 ? id : id.left(end)).trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return EntryParts{compteur, entry.left(at).trimmed()};
}

Listing Fill(Database &users)
{
    const zelto::db::Rows rows = users.query(QStringLiteral("SELECT * FROM [User] ORDER BY Compteur"));
    Listing out;
    QList<QStringList> table;
    QStringList all(UserColumns, QString());
    all[0] = QLatin1String(Startup::AllUsersText);
    table.append(all);
    const qsizetype filled = std::min<qsizetype>(rows.size(), Startup::MaxUserEntries);
    for (qsizetype i = 0; i < std::max<qsizetype>(rows.size(), 1); ++i)
        table.append(QStringList(UserColumns, QString()));
    for (qsizetype i = 0; i < filled; ++i) {
        const User u = fromRecord(rows[i], false);
        const QString name = u.name();
        out.entries.append(ListEntry(name, u.compteur));
        out.menuCaptions.append(name);
        QStringList &row = table[i + 1];
        row[0] = name;
        row[1] = u.compte;
        row[2] = u.exportPath;
        row[3] = u.other1;
        row[4] = u.other3;
        if (!u.other2.isEmpty()) {
            // Several marked rows (written by other means): the last one wins.
            out.defaultFound = true;
            out.autoExportUser = row[0];
            out.autoExportUserPath = row[2];
            out.autoExportUserPravenaPath = row[3];
            out.autoExportUserPravenaCRPath = row[4];
        }
    }
    if (out.entries.isEmpty())
        out.defaultFound = true;
    UserTable = table;
    return out;
}

void SetMenuHost(MenuHost host)
{
    menuHost() = std::move(host);
}

void UpdateMenu(const QStringList &captions, bool showImport)
{
    if (menuHost())
        menuHost()(captions, showImport);
}

} // namespace PracticeUsers
