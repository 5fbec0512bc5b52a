#include "common/windows/Help.h"

#include "platform/paths/Paths.h"

#include <QDesktopServices>
#include <QFileInfo>

#include <utility>

namespace Help {
namespace {

Opener &opener()
{
    static Opener o;
    return o;
}

} // namespace

QString IndexPage()
{
    return zelto::paths::programDir() + QStringLiteral("/Aide/Index.htm");
}

bool Available()
{
    return QFileInfo(IndexPage()).isFile();
}

bool Open()
{
    const QUrl page = QUrl::fromLocalFile(IndexPage());
    if (opener())
        return opener()(page);
    return QDesktopServices::openUrl(page);
}

Opener SetOpener(Opener o)
{
    return std::exchange(opener(), std::move(o));
}

} // namespace Help
