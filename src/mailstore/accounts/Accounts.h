#pragma once
// The mail accounts of table Accounts as plain values. The password column holds the
// SecretStore form; an Account holds the password in clear (an old clear value reads as
// it is and is stored protected at its next write).
#include "platform/db/Database.h"

#include <QList>
#include <QString>
#include <optional>

namespace Accounts {

struct Account {
    qint64 rowKey = 0;      // the row's key in the table; 0 for a row not stored yet
    QString Compte;         // account name, unique
    QString smtpserver;
    QString pop3server;
    QString username;
    QString password;       // in clear
    QString lastname;       // the sender's name
    QString Email;          // the sender's address
    bool Synchro = false;   // part of the all-accounts receive
    bool AuthSMTP = false;
    bool AuthPOP = false;
    bool DeleteMsg = false; // delete received mail on the server
    bool Defaut = false;
    // What the account learnt of its POP3 server's protection (vbMime::ServerMemory): it
    // offered STLS, or the user's answer about a password in clear to a server that never
    // did. Forgotten when the server changes; a refusal also at the account's next save, so
    // that the question comes again.
    int Pop3Tls = 0;
};

// The rows of the table, in table order ("Select * from Accounts "), or by name.
QList<Account> InTableOrder(zelto::db::Database &db);
QList<Account> ByNameOrder(zelto::db::Database &db);
// The account of that name (matched exactly, as the table's unique index compares it).
std::optional<Account> ByName(zelto::db::Database &db, const QString &name);

// Stores a new row or rewrites the row of `a.rowKey`; returns the row's key. Throws
// VbError (3022 when another account has that name).
qint64 Save(zelto::db::Database &db, const Account &a);
// False when no row has that key.
bool Delete(zelto::db::Database &db, qint64 rowKey);
// Keeps `a.Pop3Tls` with its row, unless the row's POP3 server is no longer `a.pop3server`.
// Throws VbError.
void SavePop3Tls(zelto::db::Database &db, const Account &a);
// Makes `name` the one default account.
void SetDefault(zelto::db::Database &db, const QString &name);

// The clear password of a stored value ("" when it cannot be opened).
QString RevealPassword(const QString &stored);

} // namespace Accounts
