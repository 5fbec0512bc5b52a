#pragma once
// Addresses of the outside services, kept in the settings store (application "Zelto_Mail",
// section "Services") so that an installation can point them elsewhere.  Each has a default.
//
//   PublisherSite        the publisher's web site (the browser window's home, About's links)
//   UpdateServer1        first server of the version file ("/support/ZeltoMail.ver.txt")
//   UpdateServer2        second server of the version file ("/ZeltoMail.ver.txt")
//   ApicryptAutoConfig   the Apicrypt network's account configuration service
//                        ("/autoconfig/getconfig.php")
#include <QString>

namespace ServiceAddresses {

inline constexpr const char *App = "Zelto_Mail";
inline constexpr const char *Section = "Services";

QString PublisherSite();
QString UpdateServer1();
QString UpdateServer2();
QString ApicryptAutoConfig();

} // namespace ServiceAddresses
