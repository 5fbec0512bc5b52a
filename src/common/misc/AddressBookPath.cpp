/*
 * Resolves the address book file. The setting is converted from Windows form and resolved, and the
 * program folder's default book is used when the setting is blank or names a missing file.
 */
#include "common/misc/AddressBookPath.h"

#include "common/misc/OperationFichier.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"

namespace AddressBookPath {

QString Setting()
{
    const QString stored =
        zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("AdressBook"), QStringLiteral("Path"));
    if (stored.trimmed().isEmpty())
        return {};
    return zelto::paths::resolveExisting(zelto::paths::fromWindowsPath(stored));
}

QString DefaultBook()
{
    return zelto::paths::findCaseInsensitive(zelto::paths::programDir(), QStringLiteral("adressbook.adr"));
}

QString PathRule(const QString &path)
{
    // An empty path counts as absent, so a blank setting also leads to the default book.
    if (!path.isEmpty() && OperationFichier::IsFilePresent(path))
        return path;
    return DefaultBook();
}

QString BookInUse() { return PathRule(Setting()); }

} // namespace AddressBookPath
