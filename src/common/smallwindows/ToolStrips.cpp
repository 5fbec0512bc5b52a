/*
 * Moves a window's tool strips so that only the selected tab's buttons stand in the visible row.
 */
#include "common/smallwindows/ToolStrips.h"

#include <QToolButton>

namespace ToolStrips {

void Switch(std::initializer_list<std::span<QToolButton *const>> strips, int previousTab, int selectedTab,
            int rowTop, int hiddenTop)
{
    const auto strip = [&strips](int tab) {
        // Tabs count from 1; tab 0 or one past the last strip gives an empty span.
        return tab >= 1 && tab <= int(strips.size()) ? strips.begin()[tab - 1] : std::span<QToolButton *const>();
    };
    for (QToolButton *b : strip(previousTab))
        b->move(b->x(), hiddenTop);
    for (QToolButton *b : strip(selectedTab))
        b->move(b->x(), rowTop);
}

} // namespace ToolStrips
