/*
 * Reads the Apicrypt folder from Zelto_Mail/Account/ApiCryptPath and converts a Windows-form path
 * to native; a blank setting gives an empty string.
 */
#include "common/misc/ApicryptFolderSetting.h"

#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"

namespace ApicryptFolderSetting {

QString FolderOf(const QString &stored)
{
    return stored.trimmed().isEmpty() ? QString() : zelto::paths::fromWindowsPath(stored);
}

QString Folder()
{
    return FolderOf(zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"),
                                                QStringLiteral("ApiCryptPath")));
}

} // namespace ApicryptFolderSetting
