#pragma once
// The archive databases of the HPRIM folder: Resultat.mdb, PJ.mdb and User.mdb.
#include "platform/db/Database.h"

// Settles HprimFolder from the setting Account/HPRIMPath (empty: none, and false), makes
// its Zlib/ folder, creates each missing database from its template in the program
// folder (false at the first one that cannot be made) and adds the later columns of
// table User. True when the three files are there.
bool OpenHprimDatabases();

// Adds the later columns of table RESULTAT, each failure ignored (the start-up and the
// general options run it on Resultat.mdb).
void UpgradeResultat(zelto::db::Database &resultat);
