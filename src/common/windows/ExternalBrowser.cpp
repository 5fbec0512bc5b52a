/*
 * Decides which addresses count as web addresses and hands them to a replaceable opener. By
 * default the opener is the desktop, and a failure is reported in a message box. The opener lives
 * in a function-local static, so it exists on first use, and SetOpener swaps it in place.
 */
#include "common/windows/ExternalBrowser.h"

#include "common/windows/DesktopOpen.h"
#include "platform/dialogs/Dialogs.h"

#include <QCoreApplication>

namespace ExternalBrowser {
namespace {

Opener &opener()
{
    static Opener o;
    return o;
}

} // namespace

bool IsWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // The scheme is compared case-insensitively, and an address with no host, such as "http:foo",
    // is refused.
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool Open(const QUrl &url)
{
    if (!IsWebAddress(url)) return false;
    if (opener()) return opener()(url);
    DesktopOpen::Open(url, [url] {
        zelto::dialogs::msgBox(QStringLiteral("Aucun navigateur de ce poste n'a pu ouvrir l'adresse « %1 ».")
                                   .arg(url.toDisplayString()),
                               zelto::dialogs::vbExclamation, QCoreApplication::applicationName());
    });
    // True as soon as the address is handed over; a desktop failure is reported only through the
    // callback.
    return true;
}

Opener SetOpener(Opener o)
{
    Opener previous = std::move(opener());
    opener() = std::move(o);
    return previous;
}

} // namespace ExternalBrowser
