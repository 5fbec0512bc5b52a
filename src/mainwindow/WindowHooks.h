#pragma once
// What the main window asks of the desktop for its own title band and help: moving the
// frameless window with the mouse and opening the help pages. Tests install their own.
#include <QUrl>
#include <functional>

class QWidget;

namespace WindowHooks {

// Hands the move of `window` to the desktop while the left button is down; false when the
// desktop cannot, and the window then follows the mouse itself.
using MoveStarter = std::function<bool(QWidget *window)>;
// An empty function puts back the desktop's; returns the previous one.
MoveStarter SetMoveStarter(MoveStarter starter);
bool StartMove(QWidget *window);

// Opens a local file with the desktop's viewer; the result is the desktop's answer.
using HelpOpener = std::function<bool(const QUrl &file)>;
// An empty function puts back the desktop's; returns the previous one.
HelpOpener SetHelpOpener(HelpOpener opener);
bool OpenHelp(const QUrl &file);

} // namespace WindowHooks
