/*
 * Wrappers that read and write one key of one section of an INI-style profile file through the
 * platform's profile functions, passing default, file and value straight through.
 */
#include "common/misc/OperationFichier.h"

#include "platform/profile/Profile.h"

namespace OperationFichier {

QString ReadIniValue(const QString &section, const QString &key, const QString &def, const QString &file)
{
    return zelto::profile::getPrivateProfileString(section, key, def, file, 255);
}

void WriteIniValue(const QString &section, const QString &key, const QString &value, const QString &file)
{
    zelto::profile::writePrivateProfileString(section, key, value, file);
}

} // namespace OperationFichier
