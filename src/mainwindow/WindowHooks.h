#pragma once
// What the main window asks of the desktop for its own title band: moving the frameless
// window with the mouse. Tests install their own. (The help is common/windows/Help.h.)
#include <functional>

class QWidget;

namespace WindowHooks {

// Hands the move of `window` to the desktop while the left button is down; false when the
// desktop cannot, and the window then follows the mouse itself.
using MoveStarter = std::function<bool(QWidget *window)>;
// An empty function puts back the desktop's; returns the previous one.
MoveStarter SetMoveStarter(MoveStarter starter);
bool StartMove(QWidget *window);

} // namespace WindowHooks
