#include "apps/archive/ArchiveStartup.h"

#include "apps/archive/ArchiveSettings.h"
#include "apps/archive/ArchiveState.h"
#include "common/misc/ApicryptFolderSetting.h"
#include "common/misc/Globals.h"
#include "common/misc/OperationFichier.h"
#include "common/procedures/ArchiveDatabases.h"
#include "common/procedures/ProgramProcedures.h"
#include "crypt/EnCryptX.h"
#include "mailstore/db/MailDatabase.h"
#include "platform/db/Template.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "platform/text/Cp1252.h"
#include "settings/users/PracticeUsers.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <filesystem>
#include <set>

using zelto::VbError;
namespace settings = zelto::settings;

namespace ArchiveClient {
namespace {

// The leading number of a text ("800.7px" gives 800.7), 0 when there is none.
double leadingNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

// The launcher is copied beside its place and renamed over it, so that the practice
// software's working launcher goes only once a whole copy is there to replace it.
void copyLauncher(const QString &target)
{
    const QString source = zelto::paths::programDir() + QStringLiteral("/Mails");
    if (!QFileInfo(source).isFile())
        return;
    const QString part = target + QStringLiteral(".new");
    QFile::remove(part);
    std::error_code ec;
    if (!QFile::copy(source, part) || QFileInfo(part).size() != QFileInfo(source).size()) {
        QFile::remove(part);
        return;
    }
    std::filesystem::rename(QFile::encodeName(part).toStdString(), QFile::encodeName(target).toStdString(), ec);
    if (ec)
        QFile::remove(part);
}

} // namespace

QString PravenaPath()
{
    return ::PravenaPath(false);
}

bool PrepareMailsFolder(bool replaceLauncher)
{
    PravenaFolder = PravenaPath();
    if (zelto::paths::isNotConfigured(PravenaFolder))
        return false;
    const QString mails = PravenaFolder + QStringLiteral("System/Mails/");
    const QString launcher = mails + QStringLiteral("Mails");
    QFile count(mails + QStringLiteral("OutBox.nb"));
    if (count.open(QIODevice::ReadOnly)) {
        count.close();
        if (replaceLauncher)
            copyLauncher(launcher);
        return true;
    }
    try {
        OperationFichier::MakePath(mails);
    } catch (const VbError &) {
    }
    if (count.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        count.write("0\r\n");
        count.close();
    }
    copyLauncher(launcher);
    return true;
}

bool LocateArchiveDatabases()
{
    HprimFolder = zelto::paths::fromWindowsPath(settings::getSetting(kMessages, kAccount, QStringLiteral("HPRIMPath")));
    if (HprimFolder.isEmpty())
        return false;
    if (!HprimFolder.endsWith(u'/'))
        HprimFolder += u'/';
    for (const char *name : {"Resultat.mdb", "PJ.mdb", "User.mdb"}) {
        if (!OperationFichier::IsFilePresent(HprimFolder + QLatin1String(name)))
            return false;
    }
    return true;
}

void ReadStartupSettings()
{
    ApicryptFolder = ApicryptFolderSetting::Folder();
    ApicryptUserId = settings::getSetting(kMail, kAccount, QStringLiteral("ApicryptID"));
    CheckReadOn = settings::getSetting(kMessages, kAccount, QStringLiteral("CheckRead"), QStringLiteral("0")) !=
                  QLatin1String("0");
    CheckReadDelay = settings::getSetting(kMessages, kAccount, QStringLiteral("CheckReadSec"), QStringLiteral("15"));
    VerifMessageOn = settings::getSetting(kMessages, kAccount, QStringLiteral("VerifMessage"), QStringLiteral("0")) !=
                     QLatin1String("0");
    VerifMessagePeriod =
        settings::getSetting(kMessages, kAccount, QStringLiteral("VerifMessageMn"), QStringLiteral("60"));
}

int ReadMarkInterval(const QString &delay)
{
    const QString seconds = delay == QLatin1String("60") ? QStringLiteral("5") : delay;
    return int(std::lround(leadingNumber(seconds) * 1000.0));
}

int ColumnWidth(const QString &stored)
{
    return int(std::abs(std::trunc(leadingNumber(stored))));
}

void LoadUsers()
{
    UserTable = {};
    zelto::db::Database users(HprimFolder + QStringLiteral("User.mdb"));
    const zelto::db::Rows rows = users.query(QStringLiteral("SELECT * FROM [User] ORDER BY Compteur"));
    int i = 1;
    for (const QSqlRecord &r : rows) {
        if (i > MaxUsers)
            break;
        UserTable[i][1] = PracticeUsers::Decipher(r.value(QStringLiteral("Nom")).toString()) + u' ' +
                          PracticeUsers::Decipher(r.value(QStringLiteral("Prenom")).toString());
        UserTable[i][2] = r.value(QStringLiteral("PassWord")).toString();
        ++i;
    }
}

QString MatchUser(const QString &nom, const QString &prenom, const QString &password)
{
    // User.mdb keeps names and passwords in their Windows-1252 form: the typed ones are
    // compared in that form, names with their blanks tidy, and the user is the name as
    // stored, which owns the results. Of two stored names that differ only by blanks (kept
    // from before), the one typed exactly is that user, else the first.
    const QString typed = PracticeUsers::KeptName(nom + u' ' + prenom);
    const QString tidy = PracticeUsers::TidyName(typed);
    const QString typedPassword = PracticeUsers::KeptName(password);
    QString found;
    for (const auto &row : UserTable) {
        if (row[1].isEmpty() || row[2].isEmpty() || PracticeUsers::TidyName(row[1]) != tidy)
            continue;
        EnCryptX cipher;
        const std::optional<QString> clear = cipher.DecryptString(row[2], EnCryptX::BuiltInKey(), false, false);
        if (clear && *clear == typedPassword && (found.isEmpty() || (row[1] == typed && found != typed)))
            found = row[1];
    }
    return found;
}

bool UpgradeMailDatabase()
{
    // The mail client's step numbers of the statements the archive client runs; the
    // mail client's order is kept so that Trash receives its columns as Mails does.
    static const std::set<int> ours = {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                       19, 20, 21, 22, 23, 24, 25, 32, 37, 40};
    for (const MailDatabase::UpgradeStep &step : MailDatabase::upgradeSteps()) {
        if (!ours.count(step.number))
            continue;
        int result = 0;
        try {
            Conn.exec(step.sql);
        } catch (const VbError &e) {
            result = e.number();
        }
        try {
            if (step.number == 12 && result == 0)
                Conn.exec(QStringLiteral("UPDATE Accounts SET Synchro = -1"));
            else if (step.number == 32 && result == 0)
                Conn.exec(QStringLiteral("UPDATE Mails SET Box = '§'"));
        } catch (const VbError &) {
        }
    }
    // The received-mail key, as the mail client keeps it, so that rows keep it when moved.
    const bool duplicates = !MailDatabase::upgradeMessageKeys(Conn);
    const struct {
        const char *table;
        QStringList columns;
    } yesNo[] = {
        {"Mails", {"NotRead", "HPRIMExported"}},
        {"Trash", {"NotRead", "HPRIMExported"}},
        {"Accounts", {"AuthSMTP", "AuthPOP", "DeleteMsg", "Defaut", "Synchro"}},
        {"OutBox", {"Sent"}},
        {"Sent", {"Sent"}},
    };
    for (const auto &t : yesNo) {
        try {
            zelto::db::keepYesNo(Conn, QLatin1String(t.table), t.columns);
        } catch (const VbError &) {
        }
    }
    return duplicates;
}

bool OpenConn()
{
    // An unreadable data.mdb is reported, never replaced by the template: it holds mail.
    try {
        MailDatabase::open(Conn, zelto::paths::programDir() + u'/');
    } catch (const VbError &e) {
        zelto::dialogs::msgBox(QStringLiteral("Erreur d'ouverture des bases de données.\r\n") + e.description(),
                               zelto::dialogs::vbCritical, QStringLiteral("Erreur..."));
        return false;
    }
    if (UpgradeMailDatabase())
        zelto::dialogs::msgBox(QStringLiteral("Il existe des messages en double dans votre base. Merci de les "
                                              "supprimer. Ensuite cette version de ZeltoMail ne sockera plus de "
                                              "multiples versions de messages"),
                               zelto::dialogs::vbInformation, QStringLiteral("ZeltoMail"));
    try {
        ConnResultat.open(HprimFolder + QStringLiteral("Resultat.mdb"));
        // The later columns the lists read; an older or fresh base lacks them.
        UpgradeResultat(ConnResultat);
        ConnPJ.open(HprimFolder + QStringLiteral("PJ.mdb"));
    } catch (const VbError &e) {
        zelto::dialogs::msgBox(QStringLiteral("Erreur d'ouverture des bases de données.\r\n") + e.description(),
                               zelto::dialogs::vbCritical, QStringLiteral("Erreur..."));
        return false;
    }
    return true;
}

} // namespace ArchiveClient
