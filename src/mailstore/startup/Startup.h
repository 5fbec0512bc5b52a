#pragma once
// The start-up, quit and maintenance steps of the mail client that do not touch its
// windows; the main window runs them in their places.
#include "platform/db/Database.h"

#include <QString>
#include <QStringList>

// Set by the general options when the user stored another data folder (and by a restore):
// the program quits once the options window has closed.
inline bool DatabaseChanged = false;
// Whether the main window was maximised at its last resize that was not a minimisation.
inline bool WindowWasMaximized = false;

namespace Startup {

// The text of UserTable's row 0 and of the user menu's first entry.
inline constexpr const char *AllUsersText = "-> Vers tous les utilisateurs ";
// Entries of the user menu after the first.
inline constexpr int MaxUserEntries = 31;

// Makes UserTable from table User (row 0 the pseudo-user, row i the i-th user: name and
// first name decrypted with the built-in key, Compte, ExportPath, Other1, Other3; rows
// past 31 left empty) and returns the captions of the user menu's entries 1 to 31.
// Throws VbError when the table cannot be read.
QStringList LoadUsers(zelto::db::Database &users);

// Points Data2 at the HPRIM folder's Resultat.mdb and adds its later columns. A base that
// cannot be opened leaves Data2 closed.
void OpenResultat(zelto::db::Database &data2);

// The old single account of the settings store (the default-account mirror) becomes the
// first row of an empty Accounts table. True when a row was added.
bool MigrateOldAccount(zelto::db::Database &db);

// Rows waiting in the outbox. Throws VbError.
int OutboxCount(zelto::db::Database &db);

enum class QuitOffer {
    NotAsked,     // PostAndQuit is "0": the outbox is not even opened
    EmptyOutbox,
    Declined,
    Started,      // ZeltoSendMail SENDALL was started
    NotStarted,   // the user said yes but ZeltoSendMail could not be started
};
// When PostAndQuit asks for it and messages wait in the outbox, offers to send them and
// starts "ZeltoSendMail SENDALL" on yes. Failures are ignored (the quit goes on).
QuitOffer OfferToSendOutbox(zelto::db::Database &db);

// The maintenance menu's check: with messages waiting, a warning and false; otherwise
// the question, and true when the user wants the compaction.
bool AskMaintenanceCompaction(zelto::db::Database &db);

} // namespace Startup
