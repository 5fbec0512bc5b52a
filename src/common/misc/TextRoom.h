#pragma once
// Entry fields sized for the values they hold, and one whose text is ready to be typed over.
#include <QLineEdit>
#include <QString>

class QAbstractItemView;

namespace TextRoom {

// Whenever the field gets the focus, its first `count` characters are selected, so that
// typing replaces them.
class SelectingLineEdit : public QLineEdit {
public:
    SelectingLineEdit(int count, QWidget *parent) : QLineEdit(parent), count_(count) {}

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    int count_;
};

// The box is never narrower than what it takes to show `sample` whole (a postal code, a
// year, an address), at the font it has now and at any font it gets later.
void FitToText(QLineEdit *box, const QString &sample);

// The view's cells are drawn and measured by their beginning (zelto::shownLine), whatever
// their text holds: Qt measures a cell's whole text at every paint of its row, and a name
// of megabytes held the window for seconds each time. The items keep their whole text.
void ShowBeginningsOnly(QAbstractItemView *view);

// Narrows the widest columns of a grid or list whose columns run past its visible width,
// never below their titles (nor below the sample a column keeps whole), so the last column
// shows whole. Columns that size themselves
// (to their contents, or stretched) are left as they are.
void FitColumnsIntoView(QAbstractItemView *view);

// The same each time the view changes size.
void KeepColumnsInView(QAbstractItemView *view);

// The width a list needs to show its columns as narrow as `FitColumnsIntoView` makes them
// (none wider than it is now), with its frame and a vertical scroll bar.
int LeastListWidth(QAbstractItemView *view);

// The width a column of the list needs to show `sample` whole, in bold (unread rows) and
// with the cell's margins.
int ColumnWidthFor(const QAbstractItemView *view, const QString &sample);

// The column's values like `sample` stay whole when the columns are narrowed to fit.
void KeepWhole(QAbstractItemView *view, int column, const QString &sample);

} // namespace TextRoom
