#pragma once
// Which reader a page of mail goes through. Qt's HTML reader gives a page its full look, but
// its time is not linear in the page's shape: each element it reads walks up the elements
// still open (unclosed tags make that quadratic), nested tables cost it twice as much at each
// level, and a paragraph or a table is laid out whole on the window's thread (a long word of
// entities, a paragraph of thousands of line breaks, a table of thousands of cells). A page
// Qt's reader would hold the window with goes the large pages' road instead: the project's
// own one-pass reader, off the window's thread, paragraphs cut (PageBuild.h, LargePage.h).
#include <QStringView>

namespace zelto {

// Whether Qt reads and lays out `text` (a page when `html`, else a plain text, whose long
// words cost its layout the same) quickly enough to do it on the window's thread: one linear
// pass that estimates Qt's work; false for any text longer than LargePageChars. Ordinary
// mail stays far within the bound.
bool QtReadsQuickly(QStringView text, bool html);

} // namespace zelto
