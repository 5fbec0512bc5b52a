#pragma once
// A value shown on one line of the screen (a list cell, a window title): its beginning only.
// Qt measures a cell's whole text to elide it and a title's whole text to draw it, so a
// subject of megabytes held the window for seconds at every paint of its row.
#include <QString>

namespace zelto {

// More than any list column or title shows, and cheap to measure.
constexpr qsizetype ShownLineChars = 1024;

// The text when it is short enough, else its first `chars` characters and "…"; a pair of
// UTF-16 halves is never split.
QString shownLine(const QString &text, qsizetype chars = ShownLineChars);

} // namespace zelto
