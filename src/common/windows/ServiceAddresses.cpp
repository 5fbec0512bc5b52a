/*
 * Reads each service address from the settings store under its own key, falling back to a built-in
 * default.
 */
#include "common/windows/ServiceAddresses.h"

#include "platform/settings/Settings.h"

namespace ServiceAddresses {
namespace {

QString read(const char *key, const char *def)
{
    QString value = zelto::settings::getSetting(QLatin1String(App), QLatin1String(Section), QLatin1String(key),
                                                QLatin1String(def))
                        .trimmed();
    while (value.endsWith(u'/')) value.chop(1);
    // Surrounding spaces and all trailing slashes are removed, so a caller can append a path
    // beginning with "/". A value that is blank or only slashes gives the default.
    return value.isEmpty() ? QLatin1String(def) : value;
}

} // namespace

QString PublisherSite() { return read("PublisherSite", "https://www.zelto.example"); }
QString UpdateServer1() { return read("UpdateServer1", "https://www.zelto.example"); }
QString UpdateServer2() { return read("UpdateServer2", "https://download.zelto.example"); }
QString ApicryptAutoConfig() { return read("ApicryptAutoConfig", "https://autoconfig.apicrypt.example"); }

} // namespace ServiceAddresses
