/*
 * Keeps one replaceable move starter in a function-local static; StartMove uses it when one is
 * set, else asks the native window for a system move.
 */
#include "mainwindow/WindowHooks.h"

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

} // namespace

MoveStarter SetMoveStarter(MoveStarter starter)
{
    return std::exchange(moveStarter(), std::move(starter));
}

bool StartMove(QWidget *window)
{
    if (moveStarter())
        return moveStarter()(window);
    // A widget without a native window has no handle, and the result is then false.
    QWindow *handle = window->windowHandle();
    return handle && handle->startSystemMove();
}

} // namespace WindowHooks
