#pragma once
// The practice users of User.mdb (table User) as the mail client reads and changes them.
//
// Nom, Prenom and PassWord hold EnCryptX cipher text under the built-in key (one Windows-1252
// character per cipher byte, never hexadecimal); each enciphering draws new header words, so
// rows are compared only once deciphered. Other2 marks the default user ("Defaut"); at most
// one row carries it after any save with the mark. Every statement binds its values.
#include "platform/db/Database.h"
#include "platform/error/VbError.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace PracticeUsers {

// What a user window hands over: everything in clear.
struct Details {
    QString nom;
    QString prenom;
    QString password;
    QString compte;     // the mail account's name, "" for none
    QString exportPath;
    QString patientBase; // Other1
    bool isDefault = false;
    QString reportBase;  // Other3
};

// One row, deciphered; a Null column reads as "".
struct User {
    qint64 compteur = 0;
    QString nom;
    QString prenom;
    QString password;
    QString compte;
    QString exportPath;
    QString other1;
    QString other2;
    QString other3;
    QString name() const { return nom + QLatin1Char(' ') + prenom; }
};

// A name or password as User.mdb keeps it. The cipher works on Windows-1252 bytes, which
// every program of the suite (and every earlier version) reads back, so a character that
// code page lacks is kept in its nearest form there ("Łukasiewicz" as "Lukasiewicz"); the
// text is composed first, so "e" and a combining diaeresis keep their "ë". Creation,
// the export folder's name and the login all go through it.
QString KeptName(const QString &typed);
// A name (Nom, Prénom, or the two joined) as it is stored and compared: its kept form with
// the blanks at its ends trimmed and each run of blanks inside it made one, so that
// "DURAND  Paul " and "DURAND Paul" are one name. Never for a password.
QString TidyName(const QString &typed);
// The joined name "NOM Prénom" that a user with these typed parts is stored under.
QString JoinedName(const QString &nom, const QString &prenom);
// The characters of a text that have no near form in the code page (they would be kept as
// "?"), each once; empty when the whole text can be kept.
QString Unkeepable(const QString &typed);

// Deciphers one stored value; a value that does not decipher shows the decryption error box
// and reads as "".
QString Decipher(const QString &stored);
// Enciphers the kept form of a clear value (KeptName).
QString Encipher(const QString &clear);

// Every row in table order. Throws VbError.
QList<User> ReadAll(zelto::db::Database &users);
// The row of that identifier, if any. Throws VbError.
std::optional<User> Read(zelto::db::Database &users, qint64 compteur);

// Results belong to the joined name "NOM Prénom" as stored (the Owner column, compared
// without regard to case): two users stored under one name read each other's results. Two
// whose names differ only by blanks (stored so before names were tidy) read only their own,
// but every list shows them alike: a name is refused when its tidy form is another's.
bool SameOwner(const QString &a, const QString &b);

// A user refused because another row already holds the joined name; the description is the
// French text to show as it is, which says whether the two would read each other's results
// (`sameResults`: the names as stored are one Owner) or only look alike in the lists.
class NameTaken : public zelto::VbError {
public:
    NameTaken(const QString &name, bool sameResults);
};
// Throws NameTaken when a row other than `except` holds the joined name of nom and prenom.
// Throws VbError.
void CheckNameFree(zelto::db::Database &users, const QString &nom, const QString &prenom, qint64 except = 0);

// The joined names that several rows share once tidy (each once in table order with its
// count), and those of them stored as one owner of results, as a text for the person
// managing the users that says what each of them reads; empty when every name is its own.
// Throws VbError.
QString SharedNamesText(zelto::db::Database &users);

// A new row, its names tidy; with the default mark the mark is first removed from every row.
// Returns the new identifier. Throws NameTaken or VbError (nothing is changed then).
qint64 Add(zelto::db::Database &users, const Details &d);
// Rewrites the row of that identifier; false (and nothing written) when there is none. A
// stored Nom or Prénom that reads as the one given once both are tidy stays as it is stored:
// the results of that user carry it. Throws NameTaken or VbError (nothing is changed then).
bool Modify(zelto::db::Database &users, qint64 compteur, const Details &d);
// False, and nothing deleted, when no row has that identifier (removed meanwhile).
bool Remove(zelto::db::Database &users, qint64 compteur);
// What a user window says when the user asked about was removed meanwhile.
QString GoneUserText(const QString &name);

// The list entry of a user: the name, 255 blanks, "§" and the identifier, so that the
// identifier stays out of sight.
QString ListEntry(const QString &name, qint64 compteur);
// The identifier and the trimmed name of an entry; nullopt for an entry without "§".
struct EntryParts {
    qint64 compteur;
    QString name;
};
std::optional<EntryParts> SplitEntry(const QString &entry);

// What a fill of the users derives from the table.
struct Listing {
    QStringList entries;      // for the options window's list (not sorted here)
    QStringList menuCaptions; // the main window's user menu, entries 1 to 31
    bool defaultFound = false;
    QString autoExportUser, autoExportUserPath, autoExportUserPravenaPath, autoExportUserPravenaCRPath;
};
// Rebuilds UserTable from the table (row 0 for every user, row i the i-th row in table order,
// at most 31 filled) and returns the rest. Throws VbError; UserTable is then left as it was.
Listing Fill(zelto::db::Database &users);

// What the main window does with a new user list: its user menu entries 1 to 31 and its
// import button (shown only when users exist and the practice software is installed).
using MenuHost = std::function<void(const QStringList &captions, bool showImport)>;
void SetMenuHost(MenuHost host);
void UpdateMenu(const QStringList &captions, bool showImport);

} // namespace PracticeUsers
