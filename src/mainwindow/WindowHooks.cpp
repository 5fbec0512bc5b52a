#include "mainwindow/WindowHooks.h"

#include <QDesktopServices>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace WindowHooks {

namespace {

MoveStarter &moveStarter()
{
    static MoveStarter starter;
    return starter;
}

HelpOpener &helpOpener()
{
    static HelpOpener opener;
    return opener;
}

} // namespace

MoveStarter SetMoveStarter(MoveStarter starter)
{
    return std::exchange(moveStarter(), std::move(starter));
}

bool StartMove(QWidget *window)
{
    if (moveStarter())
        return moveStarter()(window);
    QWindow *handle = window->windowHandle();
    return handle && handle->startSystemMove();
}

HelpOpener SetHelpOpener(HelpOpener opener)
{
    return std::exchange(helpOpener(), std::move(opener));
}

bool OpenHelp(const QUrl &file)
{
    if (helpOpener())
        return helpOpener()(file);
    return QDesktopServices::openUrl(file);
}

} // namespace WindowHooks
