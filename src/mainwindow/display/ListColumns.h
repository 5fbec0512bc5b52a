#pragma once
// The message list's column layout and sort, kept in the settings of Zelto_Mail from one
// run to the next: sections "Colonne1" to "Colonne5" (keys Position, 1 = leftmost, and
// Width, in twips) and section "Sort" (SortKey, the 0-based column; IsSorted, a truth
// value as text; Order, "0" ascending and "1" descending; Column, the caption clicked
// last).
#include "mainwindow/display/MessageListModel.h"

class QAbstractItemView;
class QHeaderView;

namespace ListColumns {

// Values the message lists of both programs show whole with their default widths: a
// sender's address, a date, a size of nine digits and (the archive client's) the user a
// result is for.
extern const QString SenderSample, DateSample, SizeSample, OwnerSample;

// Gives each column with a sample the width that shows it whole when `stored` (twips,
// empty when none) holds no width for it, else the stored width; the sample is kept whole
// when the columns are narrowed to fit the list.
void SetWidth(QAbstractItemView *view, int column, const QString &sample, const QString &stored);

// Writes Position and Width of every column.
void Save(const QHeaderView *header);

// Applies the stored places and widths, column 1 first. A place the list refuses (below
// 1 or beyond the last column) ends the restore: the remaining columns keep theirs.
void Load(QHeaderView *header);

// The stored sort (SortKey "2", IsSorted "-1", Order "0" when missing). False when a
// stored value is one the list refuses (a sort column that does not exist).
bool ReadSort(MessageListModel::Sort &sort);

// Stores the sort chosen by a header click and the caption of the clicked column.
void SaveSort(const MessageListModel::Sort &sort, const QString &caption);

// Shows or removes the sort arrow of a column: picture 0 ascending, 1 descending. A
// header that passed through here is drawn left-aligned from then on.
void SetHeaderSortIcon(QHeaderView *header, MessageListModel *model, int column, int picture, bool shown);

} // namespace ListColumns
