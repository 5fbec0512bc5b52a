#pragma once
// Entry fields sized for the values they hold.
#include <QString>

class QLineEdit;
class QAbstractItemView;

namespace TextRoom {

// The box is never narrower than what it takes to show `sample` whole (a postal code, a
// year, an address), at the font it has now and at any font it gets later.
void FitToText(QLineEdit *box, const QString &sample);

// Narrows the widest columns of a grid or list whose columns run past its visible width,
// never below their titles, so the last column shows whole. Columns that size themselves
// (to their contents, or stretched) are left as they are.
void FitColumnsIntoView(QAbstractItemView *view);

// The same each time the view changes size.
void KeepColumnsInView(QAbstractItemView *view);

} // namespace TextRoom
