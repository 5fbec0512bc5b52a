#pragma once
// Program-wide state of the mail client, one definition each, under the names every
// module uses (the state the start-up sets and the rest of the program reads).
//
// Conventions:
//  - Folders end with "/" (the suite's trailing backslash); a lone "/" means "not
//    configured" (zelto::paths::isNotConfigured).
//  - Texts read from settings keep the text as read; flags are already evaluated.
//  - Conn is created on first use and never destroyed: it must be closed explicitly
//    (the main window's unloading does), which keeps it valid while Qt shuts down.
//  - The mail reader object (Mime) is owned by the main window, not kept here.
#include "platform/db/Database.h"

#include <QList>
#include <QString>
#include <QStringList>

// Data folder: where data.mdb and its template data.sys lie. Never changed while running.
inline QString DataFolder;
// The one connection to DataFolder + "data.mdb".
inline zelto::db::Database &Conn = *new zelto::db::Database;

// Practice software: the folders of its two editions ("/" when not configured), and
// whether one of them was prepared at start.
inline QString PravenaFolder;
inline QString PravenaFolder32;
inline bool PravenaInstalled = false;

// Settings mirrored at start (and by the general options).
inline QString ApicryptFolder;
inline QString ApicryptUserId;
inline bool CheckReadOn = false;
inline QString CheckReadDelay;
inline bool VerifMessageOn = false;
inline QString VerifMessagePeriod;
inline short MinutesToNextCheck = 0;
inline bool Hprim2On = false;
inline bool AutoExportOn = false;
inline QString AutoExportUser;
inline QString AutoExportUserPath;
inline QString AutoExportUserPravenaPath;
inline QString AutoExportUserPravenaCRPath;

// Archive databases: their folder (empty when none is configured) and whether the three
// files are usable.
inline QString HprimFolder;
inline bool HprimDbOk = false;

// Users of the practice side: rows 0..n, 7 texts each; row 0 stands for all users.
inline QList<QStringList> UserTable;

// The practice base chooser's outcome (empty: nothing chosen): the doctor's configuration
// file and the two practice databases derived from it; read by the user window.
inline QString PravenaConfigFile;
inline QString PravenaPatientsDb;
inline QString PravenaCRDb;

// "§" + each account's address + "§"; "§" alone when there is no account.
inline QString OwnAddresses;

inline bool SplashDone = false;
inline bool MainWindowActivated = false;
// The table the message list shows ("Mails", "Outbox", "Sent", "Trash").
inline QString CurrentTable;
