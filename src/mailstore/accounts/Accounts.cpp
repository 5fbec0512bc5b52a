#include "mailstore/accounts/Accounts.h"

#include "platform/error/VbError.h"
#include "platform/secrets/SecretStore.h"

#include <QSqlRecord>

using zelto::db::Database;

namespace Accounts {
namespace {

bool yes(const QVariant &v)
{
    return v.toInt() != 0;
}

Account fromRecord(const QSqlRecord &r)
{
    Account a;
    a.rowKey = r.value(QStringLiteral("RowKey")).toLongLong();
    a.Compte = r.value(QStringLiteral("Compte")).toString();
    a.smtpserver = r.value(QStringLiteral("smtpserver")).toString();
    a.pop3server = r.value(QStringLiteral("pop3server")).toString();
    a.username = r.value(QStringLiteral("username")).toString();
    a.password = RevealPassword(r.value(QStringLiteral("password")).toString());
    a.lastname = r.value(QStringLiteral("lastname")).toString();
    a.Email = r.value(QStringLiteral("Email")).toString();
    a.Synchro = yes(r.value(QStringLiteral("Synchro")));
    a.AuthSMTP = yes(r.value(QStringLiteral("AuthSMTP")));
    a.AuthPOP = yes(r.value(QStringLiteral("AuthPOP")));
    a.DeleteMsg = yes(r.value(QStringLiteral("DeleteMsg")));
    a.Defaut = yes(r.value(QStringLiteral("Defaut")));
    a.Pop3Tls = r.value(QStringLiteral("Pop3Tls")).toInt();
    return a;
}

QList<Account> read(Database &db, const QString &sql, const zelto::db::Values &values = {})
{
    QList<Account> list;
    for (const QSqlRecord &r : db.query(sql, values))
        list.append(fromRecord(r));
    return list;
}

int flag(bool b)
{
    return b ? -1 : 0;
}

} // namespace

QList<Account> InTableOrder(Database &db)
{
    return read(db, QStringLiteral("SELECT rowid AS RowKey, * FROM Accounts"));
}

QList<Account> ByNameOrder(Database &db)
{
    return read(db, QStringLiteral("SELECT rowid AS RowKey, * FROM Accounts ORDER BY Compte"));
}

std::optional<Account> ByName(Database &db, const QString &name)
{
    const QList<Account> found = read(db, QStringLiteral("SELECT rowid AS RowKey, * FROM Accounts WHERE Compte = ?"), {name});
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

qint64 Save(Database &db, const Account &a)
{
    const zelto::db::Values values{a.Compte,       a.smtpserver,       a.pop3server,       a.username,
                                   zelto::SecretStore::protect(a.password), a.lastname, a.Email,
                                   flag(a.Synchro), flag(a.AuthSMTP),  flag(a.AuthPOP),    flag(a.DeleteMsg),
                                   flag(a.Defaut)};
    if (a.rowKey == 0) {
        db.exec(QStringLiteral("INSERT INTO Accounts (Compte, smtpserver, pop3server, username, password, lastname, "
                               "Email, Synchro, AuthSMTP, AuthPOP, DeleteMsg, Defaut) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                values);
        return db.lastInsertId();
    }
    // What was learnt of the server belongs to it; a refusal to send the password in clear is
    // asked again once the account is saved. A base without the column (not upgraded) has
    // nothing to forget.
    try {
        db.exec(QStringLiteral("UPDATE Accounts SET Pop3Tls = 0 WHERE rowid = ? AND "
                               "(IFNULL(pop3server, '') <> ? OR Pop3Tls = 3)"),
                {a.rowKey, a.pop3server});
    } catch (const zelto::VbError &) {
    }
    zelto::db::Values withKey = values;
    withKey.append(a.rowKey);
    db.exec(QStringLiteral("UPDATE Accounts SET Compte = ?, smtpserver = ?, pop3server = ?, username = ?, "
                           "password = ?, lastname = ?, Email = ?, Synchro = ?, AuthSMTP = ?, AuthPOP = ?, "
                           "DeleteMsg = ?, Defaut = ? WHERE rowid = ?"),
            withKey);
    return a.rowKey;
}

bool Delete(Database &db, qint64 rowKey)
{
    return db.exec(QStringLiteral("DELETE FROM Accounts WHERE rowid = ?"), {rowKey}) > 0;
}

void SavePop3Tls(Database &db, const Account &a)
{
    db.exec(QStringLiteral("UPDATE Accounts SET Pop3Tls = ? WHERE rowid = ? AND pop3server = ?"),
            {a.Pop3Tls, a.rowKey, a.pop3server});
}

void SetDefault(Database &db, const QString &name)
{
    zelto::db::Transaction t(db);
    db.exec(QStringLiteral("UPDATE Accounts SET Defaut = 0"));
    db.exec(QStringLiteral("UPDATE Accounts SET Defaut = -1 WHERE Compte = ?"), {name});
    t.commit();
}

QString RevealPassword(const QString &stored)
{
    return zelto::SecretStore::reveal(stored).value_or(QString());
}

} // namespace Accounts
