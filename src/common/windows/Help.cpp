/*
 * Locates the help index under the program folder and opens it through a replaceable opener. By
 * default the opener is the desktop, with a message box on failure. SetOpener exchanges the opener
 * in place and returns the old one.
 */
#include "common/windows/Help.h"

#include "common/windows/DesktopOpen.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/paths/Paths.h"

#include <QCoreApplication>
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
    // Only a regular file counts; a folder with that name gives false.
    return QFileInfo(IndexPage()).isFile();
}

bool Open()
{
    const QUrl page = QUrl::fromLocalFile(IndexPage());
    if (opener())
        return opener()(page);
    DesktopOpen::Open(page, [] {
        zelto::dialogs::msgBox(QStringLiteral("L'aide ne peut pas être affichée : aucun programme de ce poste n'ouvre « %1 ».")
                                   .arg(IndexPage()),
                               zelto::dialogs::vbExclamation, QCoreApplication::applicationName());
    });
    // True once handed over, even if the desktop then fails; that failure is only shown to the
    // user.
    return true;
}

Opener SetOpener(Opener o)
{
    return std::exchange(opener(), std::move(o));
}

} // namespace Help
