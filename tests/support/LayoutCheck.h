#pragma once
// Looks at a shown window as a person would: every visible control lies inside the visible
// area of its parents, covers no sibling, has room for its whole caption and for the value
// it holds (an entry field's text, a grid's column titles). Faults are
// returned as readable lines ("frmOptions/ChkMailDefault: outside Frame1").
#include <QString>
#include <QStringList>

class QWidget;

namespace zelto::testing {

// `parked` names controls (wildcards allowed) that the design keeps out of sight by placing
// them outside their parent, as the ribbon's rows of the tabs not chosen; they and what they
// hold are not looked at.
// `usualFont`: the window is at the usual font, so also whether each grid column shows its
// whole title (the designed widths are for that font; at larger ones the user widens the
// columns) and whether the title bar has room for the window's title (the window manager
// writes it in its own font, which does not follow the application's).
QStringList layoutFaults(QWidget *window, const QStringList &parked = {}, bool usualFont = true);

// The window as it stands, written to <folder>/<name>.png; the path written.
QString saveWindowPicture(QWidget *window, const QString &folder, const QString &name);

} // namespace zelto::testing
