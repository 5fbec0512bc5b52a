#pragma once
// Entry fields sized for the values they hold.
#include <QString>

class QLineEdit;
class QTableView;

namespace TextRoom {

// The box is never narrower than what it takes to show `sample` whole (a postal code, a
// year, an address), at the font it has now and at any font it gets later.
void FitToText(QLineEdit *box, const QString &sample);

// Narrows the widest column of a grid whose columns run past its visible width, never
// below its title, so the last column shows whole.
void FitColumnsIntoView(QTableView *view);

} // namespace TextRoom
