#pragma once
// The tool strips of a window's title band, one a tab, and the rows of tool buttons whose
// handler is told the index of the button clicked.
#include <cstddef>
#include <initializer_list>
#include <span>

class QToolButton;

namespace ToolStrips {

// Shows the strip of the tab selected: the buttons of the tab left go down to hiddenTop,
// out of sight, then those of the tab selected up to rowTop. The strips are given in tab
// order from tab 1; a tab without a strip moves nothing. Only the tops change: a hidden
// button stays hidden in the row.
void Switch(std::initializer_list<std::span<QToolButton *const>> strips, int previousTab, int selectedTab,
            int rowTop, int hiddenTop);

// Runs the handler of button `index` from the window's handlers in button order; an index
// without one does nothing.
template <class Window>
void Run(Window &window, int index, std::span<void (Window::*const)()> handlers)
{
    if (index < 0 || std::size_t(index) >= handlers.size())
        return;
    (window.*handlers[std::size_t(index)])();
}

// The same with the handlers as an array: one body for every size, so that GCC's bounds check
// does not take one array's size for another's after folding their copies together.
template <class Window, std::size_t N>
void Run(Window &window, int index, void (Window::*const (&handlers)[N])())
{
    Run(window, index, std::span<void (Window::*const)()>(handlers));
}

} // namespace ToolStrips
