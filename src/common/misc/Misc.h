#pragma once
// Text replacement and the line-list routines the MIME parser walks raw messages with.
// Positions count from 1 (0: not found); list indexes from 0 (-1: none).  Some routines
// keep the 16-bit limits of the mail client they come from; the limits are part of their
// contract, so a caller that needs more writes its own routine.
#include <QString>
#include <QStringList>

namespace Misc {

constexpr int AllOccurrences = 2147483647;

// Replaces `find` by `replacement`, left to right, never overlapping and never searching
// inside an inserted replacement.  `start` is a 1-based position (below 2: 1), `count` the
// most occurrences to replace (below 1: none), `compare` 0 for an exact match and anything
// else for a case-insensitive one (the unreplaced text keeps its case).
QString ReplaceText(const QString &text, const QString &find, const QString &replacement, int start = 1,
                    int count = AllOccurrences, int compare = 0);

// Lines `first` to `last` with folded header lines joined; empty list on failure.
QStringList UnfoldHeaderLines(int first, int last, const QStringList &lines);

// Index of the last empty line, scanning down to 1 (0 only in a one-line list); -1 when none.
int LastEmptyLine(const QStringList &lines);

// Index of the first empty line from `start` on, examining at most as many lines as the
// list's last index; -1 when none.
int NextEmptyLine(int start, const QStringList &lines);

// First line from `start` to the one before the last that holds `find` (a substring when
// `plain`, else a whole word); -1 when none.  The last line is never examined.
int FindLine(int start, const QString &find, const QStringList &lines, bool plain);

// The value after `name` (lower case, with its "=") in line `index`: quotes around it and
// every space removed; empty on failure.
QString HeaderParameter(int index, const QString &name, const QStringList &lines);

// Index of the last line holding `find`, scanning as LastEmptyLine does; -1 when none.
int LastLineContaining(const QString &find, const QStringList &lines);

// Position of the first whole-word, case-insensitive occurrence of `word`; 0 when none.
int InStrWord(const QString &line, const QString &word);

// True for the one-character texts: double quote, hyphen, tab, LF, CR, space.
bool IsWordDelimiter(const QString &ch);

// Re-creates `target` with lines `first` to `last` of `source`, moved (the slots of
// `source` become empty).  Does nothing when the range is not inside `source`.
void MoveLineRange(QStringList &source, QStringList &target, int first, int last);

} // namespace Misc
