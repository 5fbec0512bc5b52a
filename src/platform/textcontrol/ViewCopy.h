#pragma once
// What a view of the suite puts on the clipboard (Copy, Cut, the selection pasted by a
// middle click, a drag): the selection as HTML, and as plain text the characters shown.
// Qt's own plain text turns no-break spaces into spaces, so a French "Dose : 5 mg/l" pasted
// into the practice software would not be the one the letter holds. Every view that shows or
// edits mail (TextControl, the web views, the viewer) gives its selection through here.
#include <QString>

class QMimeData;
class QTextCursor;

namespace zelto {

// The selection's text: paragraphs and line breaks as line ends ("\n"), no-break spaces, tabs
// and blank runs as they are, pictures left out; a paragraph cut for its layout is one.
QString SelectionText(const QTextCursor &selection);
// The clipboard's data of a selection: that text, and the selection as HTML (made when a
// program asks for it).
QMimeData *SelectionMimeData(const QTextCursor &selection);

} // namespace zelto
