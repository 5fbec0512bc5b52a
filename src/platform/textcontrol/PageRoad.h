#pragma once
// Which reader a page of mail goes through. Qt's HTML reader gives a page its full look, but
// its time is not linear in the page's shape: each element it reads walks up the elements
// still open (unclosed tags make that quadratic), nested tables cost it twice as much at each
// level, and a paragraph or a table is laid out whole on the window's thread (a long word of
// entities, a paragraph of thousands of line breaks, a table of thousands of cells). A page
// Qt's reader would hold the window with goes the large pages' road instead: the project's
// own one-pass reader, off the window's thread, paragraphs cut (PageBuild.h, LargePage.h).
//
// Every page or text a view shows enters as a PageContent: the road is decided there, once,
// by QtReadsQuickly, and each reader of the content (both views, a quote, the RTF copy)
// takes the road it says.
#include <QString>
#include <QStringView>

namespace zelto {

// Whether Qt reads and lays out `text` (a page when `html`, else a plain text, whose long
// words cost its layout the same) quickly enough to do it on the window's thread: one linear
// pass that estimates Qt's work; false for any text longer than LargePageChars. Ordinary
// mail stays far within the bound. The one rule of what is large.
bool QtReadsQuickly(QStringView text, bool html);

// A page of HTML or a plain text as a view is given it, and its road.
struct PageContent {
    QString text;       // a text's paragraphs end with CR LF, its line breaks are character 11
    bool html = false;
    bool large = false; // read by the project's own reader off the window's thread

    // The road decided for `text`.
    static PageContent of(QString text, bool html);
};

// The beginning of a text or page (at most `chars` characters) that a view shows while the
// whole is built, or that is read of it: a text cut after a line end near the limit, a page
// before a tag and never inside a character reference; never inside a pair of surrogates.
QStringView PageBeginning(QStringView text, bool html, qsizetype chars);

// Where a paragraph too long to lay out as one is cut: `piece` being its next characters up
// to the limit, after the last blank among their last 512, else after all of them, never
// between the halves of a pair of surrogates. The position is counted in `piece`.
qsizetype ParagraphCut(QStringView piece);

} // namespace zelto
