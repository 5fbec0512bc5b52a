#include "common/windows/ExternalBrowser.h"

#include <QDesktopServices>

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
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool Open(const QUrl &url)
{
    if (!IsWebAddress(url)) return false;
    if (opener()) return opener()(url);
    return QDesktopServices::openUrl(url);
}

Opener SetOpener(Opener o)
{
    Opener previous = std::move(opener());
    opener() = std::move(o);
    return previous;
}

} // namespace ExternalBrowser
