#include "settings/database/DatabaseMaintenance.h"

#include "common/misc/Globals.h"
#include "common/misc/OperationFichier.h"
#include "mailstore/accounts/frmOptions.h"
#include "mailstore/db/MailDatabase.h"
#include "mailstore/startup/MailClientSettings.h"
#include "platform/db/Compact.h"
#include "platform/db/FileLock.h"
#include "platform/db/Template.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace DatabaseMaintenance {
namespace {

void reopenConn()
{
    try {
        MailDatabase::open(Conn, DataFolder);
    } catch (const zelto::VbError &) {
    }
}

// Runs `work` with Conn closed (the accounts window, which works on Conn, unloaded first)
// and opens Conn again afterwards, unless the work succeeded and the base is not to be
// used any more.
template <typename Work>
void withConnClosed(Work work, bool keepClosedOnSuccess)
{
    frmOptions::Unload();
    Conn.close();
    try {
        work();
    } catch (const zelto::VbError &) {
        reopenConn();
        throw;
    }
    if (!keepClosedOnSuccess)
        reopenConn();
}

// The folder a copy is being made into, written down for its time: what a copy killed
// there leaves is removed at the next start (RemoveKilledCopies).
const QString CopySection = QStringLiteral("Database");
const QString CopyKey = QStringLiteral("CopieEnCours");

template <typename Copy>
void copyInto(const QString &folder, Copy copy)
{
    try {
        MailClientSettings::Save(CopySection, CopyKey, folder);
    } catch (const zelto::VbError &) {
    }
    const auto done = qScopeGuard([] {
        try {
            zelto::settings::deleteSetting(QLatin1String(MailClientSettings::App), CopySection, CopyKey);
        } catch (const zelto::VbError &) {
        }
    });
    copy();
}

} // namespace

void RemoveKilledCopies()
{
    QString folder;
    try {
        folder = MailClientSettings::Get(CopySection, CopyKey);
    } catch (const zelto::VbError &) {
    }
    if (folder.isEmpty())
        return;
    zelto::db::removeStaleCopies(folder);
    try {
        zelto::settings::deleteSetting(QLatin1String(MailClientSettings::App), CopySection, CopyKey);
    } catch (const zelto::VbError &) {
    }
}

QString AsFolder(const QString &path)
{
    QString folder = zelto::paths::fromWindowsPath(path.trimmed());
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString BaseIn(const QString &folder)
{
    return zelto::paths::findCaseInsensitive(AsFolder(folder).chopped(1), QStringLiteral("data.mdb"));
}

QString ArchiveIn(const QString &folder)
{
    return zelto::paths::findCaseInsensitive(AsFolder(folder).chopped(1), QLatin1String(ArchiveName));
}

void Backup(const QString &folder)
{
    copyInto(AsFolder(folder), [&] { zelto::db::copyDatabase(BaseIn(DataFolder), ArchiveIn(folder), true); });
}

void InstallIn(const QString &folder, bool copyCurrent)
{
    const QString target = AsFolder(folder) + QStringLiteral("data.mdb");
    OperationFichier::MakePath(AsFolder(folder));
    if (!copyCurrent) {
        zelto::db::createFromTemplate(zelto::paths::programDir() + QStringLiteral("/data.sys"), target);
        return;
    }
    withConnClosed(
        [&] {
            const QString current = BaseIn(DataFolder);
            // Nobody writes into the base while it is copied.
            zelto::db::ExclusiveLock lock = zelto::db::ExclusiveLock::acquire(current);
            copyInto(AsFolder(folder), [&] { zelto::db::copyDatabase(current, target, false); });
        },
        false);
}

void Restore(const QString &backupFile)
{
    withConnClosed(
        [&] {
            zelto::db::restoreInPlace(BaseIn(DataFolder), backupFile, DataFolder + QStringLiteral("tempbase.mdb"));
        },
        true);
}

} // namespace DatabaseMaintenance
