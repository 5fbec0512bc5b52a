/*
 * Reads and writes the mail client's keys in the settings store under the Zelto_Mail application
 * and copies the start-up values into program-wide variables. Val is the shared parser for numeric
 * texts, and WholeVal, CheckReadIntervalMs, PeriodMinutes and ColumnWidth each derive a clamped
 * number from it. CheckReadIntervalMs and PeriodMinutes read the globals CheckReadDelay and
 * VerifMessagePeriod, so they reflect the stored values only after ReadStartSettings has run.
 */
#include "mailstore/startup/MailClientSettings.h"

#include "common/misc/ApicryptFolderSetting.h"
#include "common/misc/Globals.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"

#include <cmath>
#include <limits>

namespace MailClientSettings {

QString Get(const QString &section, const QString &key, const QString &def)
{
    return zelto::settings::getSetting(QLatin1String(App), section, key, def);
}

void Save(const QString &section, const QString &key, const QString &value)
{
    zelto::settings::saveSetting(QLatin1String(App), section, key, value);
}

// Skips blanks and tabs, takes an optional sign, then ASCII digits with at most one point, and
// stops at the first other character. For example " -12.5kg" collects "-12.5" and gives -12.5,
// while "abc", "-" or "." has no digit and gives 0.
double Val(const QString &text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    QString number;
    if (i < n && (text[i] == u'-' || text[i] == u'+'))
        number += text[i++];
    bool digits = false, point = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c.isDigit() && c.unicode() < 128) {
            number += c;
            digits = true;
        } else if (c == u'.' && !point) {
            number += c;
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return 0;
    return number.toDouble();
}

int WholeVal(const QString &text)
{
    // Rounding happens in double before the clamp, and std::round rounds halves away from zero. So
    // "2.5" gives 3, "-2.5" gives -3, and "99999999999" gives the int maximum.
    const double v = std::round(Val(text));
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(v);
}

QString SettleDataFolder()
{
    const QString programFolder = zelto::paths::programDir() + QLatin1Char('/');
    // The program folder is the default only when the key is absent. A key stored empty comes back
    // empty and is replaced and saved just below.
    QString folder = Get(QStringLiteral("Database"), QStringLiteral("Path"), programFolder);
    if (folder.isEmpty()) {
        folder = programFolder;
        Save(QStringLiteral("Database"), QStringLiteral("Path"), folder);
    }
    // A folder stored by hand without its separator still names the folder of data.mdb.
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
    DataFolder = zelto::paths::fromWindowsPath(folder);
    return DataFolder;
}

void ReadStartSettings()
{
    const QString account = QStringLiteral("Account");
    ApicryptFolder = ApicryptFolderSetting::Folder();
    ApicryptUserId = Get(account, QStringLiteral("ApicryptID"));
    CheckReadOn = Flag(Get(account, QStringLiteral("CheckRead"), QStringLiteral("0")));
    CheckReadDelay = Get(account, QStringLiteral("CheckReadSec"), QStringLiteral("5"));
    if (CheckReadDelay == QLatin1String("60"))
        CheckReadDelay = QStringLiteral("5");
    VerifMessageOn = Flag(Get(account, QStringLiteral("VerifMessage"), QStringLiteral("0")));
    VerifMessagePeriod = Get(account, QStringLiteral("VerifMessageMn"), QStringLiteral("60"));
    Hprim2On = Flag(Get(account, QStringLiteral("HPRIM2"), QStringLiteral("0")));
    AutoExportOn = Flag(Get(account, QStringLiteral("AutoExport"), QStringLiteral("0")));
    AutoExportUser = Get(account, QStringLiteral("AutoExportUser"));
    AutoExportUserPath = Get(account, QStringLiteral("AutoExportUserPath"));
    AutoExportUserPravenaPath = Get(account, QStringLiteral("AutoExportUserPravenaPath"));
    AutoExportUserPravenaCRPath = Get(account, QStringLiteral("AutoExportUserPravenaCRPath"));
}

int CheckReadIntervalMs()
{
    // Fractional seconds are allowed, so "1.5" gives 1500. A negative text gives 0, and a huge one
    // stops at the int maximum.
    const double ms = std::round(Val(CheckReadDelay) * 1000);
    return ms < 0 ? 0 : ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(ms);
}

short PeriodMinutes()
{
    // WholeVal rounds first, so "0.4" becomes 0 and is raised to 1, while "0.6" becomes 1.
    // Anything above 32767 is capped at the short maximum.
    const int minutes = WholeVal(VerifMessagePeriod);
    if (minutes < 1)
        return 1;
    return short(std::min(minutes, int(std::numeric_limits<short>::max())));
}

int ColumnWidth(int column)
{
    static const char *const defaults[] = {"1440", "3000", "1440", "800"};
    // Columns 1 to 4 default to these texts, and any other column defaults to "0". The stored
    // value is truncated toward zero and then made positive, so "-800.9" gives 800.
    const QString def = column >= 1 && column <= 4 ? QLatin1String(defaults[column - 1]) : QStringLiteral("0");
    const double v = std::trunc(Val(Get(QStringLiteral("Columns"), QString::number(column), def)));
    const double width = std::fabs(v);
    return width > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(width);
}

} // namespace MailClientSettings
