#pragma once
// The mail client's settings (application Zelto_Mail of the settings store) as the
// start-up turns them into program-wide state, and the rules for reading them.
#include <QString>

namespace MailClientSettings {

inline constexpr const char *App = "Zelto_Mail";

// A value of Zelto_Mail, or `def` when missing.
QString Get(const QString &section, const QString &key, const QString &def = {});
void Save(const QString &section, const QString &key, const QString &value);

// The number at the start of a text (blanks before it skipped; empty or not numeric: 0).
double Val(const QString &text);
// The same rounded to the nearest whole number, kept within the 32-bit range.
int WholeVal(const QString &text);
// A flag: true for any text other than "0".
inline bool Flag(const QString &text) { return text != QLatin1String("0"); }

// Settles the data folder from Database/Path: the program folder with a final "/" when the
// key is absent, and stored back when it was stored empty. A stored folder without its
// final separator gets one (not stored). Sets and returns DataFolder.
QString SettleDataFolder();

// Reads ApiCryptPath (through ApicryptFolderSetting), ApicryptID, CheckRead, CheckReadSec, VerifMessage, VerifMessageMn,
// HPRIM2, AutoExport and the four AutoExportUser keys into the program-wide state, in
// this order; a stored CheckReadSec of "60" is taken as "5".
void ReadStartSettings();

// The read-marking delay in milliseconds (CheckReadDelay seconds).
int CheckReadIntervalMs();
// The periodic check's period in whole minutes; below one minute it is one minute.
short PeriodMinutes();

// The widths of the message list's columns 1 to 4 (section Columns), whole and unsigned.
int ColumnWidth(int column);

} // namespace MailClientSettings
