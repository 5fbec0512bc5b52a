#pragma once
// Which reader a page of mail goes through. Every page is first read by the HTML5 parser into
// the clean subset Qt shows (PageClean.h), whose cost follows its length: Qt's reader shows it.
// A page longer than LargePageChars, or one Qt's own layout cannot take whole (nested or tables
// too far, a paragraph too long), goes the large pages' road instead: the project's own
// one-pass reader of the clean page, paragraphs cut (PageBuild.h, LargePage.h).
//
// Every page or text a view shows enters as a PageContent. A page is read (cleaned, its road
// decided) once, by ReadContent: off the window's thread when a view shows it (PageBuild), on
// the calling thread for a copy (a quote, the RTF copy); each reader takes the road it says.
#include <QString>
#include <QStringView>

namespace zelto {

// A page of HTML or a plain text as a view is given it, and its road.
struct PageContent {
    QString text;       // a text's paragraphs end with CR LF, its line breaks are character 11
    bool html = false;
    // Read by the project's own reader; until the page is read, by its length only.
    bool large = false;
    // A page read into its clean page (ReadContent), its road decided; a text is read as it is
    // set in a document, which a view does off the window's thread past its beginning unless
    // it is read (an editor's).
    bool read = false;
    bool keepsBlanks = false; // every blank of the page's source is text (KeepsBlanks, TextControl.h)
    // Read for a copy that is handed on and never laid out (a quote): nothing of it is left
    // out for its layout (combining marks past the bound).
    bool copy = false;

    // The content of `text`, a page not yet read: cheap, for the window's thread.
    static PageContent of(QString text, bool html);
};

// `content` read: a page cleaned and its road decided by what its clean page holds. Linear in
// the page's length whatever its shape, but not for the window's thread.
PageContent ReadContent(PageContent content);

// Whether a plain text goes the large pages' road: longer than LargePageChars for the layout
// (TextLayoutLength: its tabs and lines count more), or a line longer than Qt lays out at once.
bool IsLargeText(QStringView text);

// The beginning of a text or page (at most `chars` characters) that a view shows while the
// whole is built, or that is read of it: a text cut after a line end near the limit, a page
// before a tag and never inside a character reference; never inside a pair of surrogates.
QStringView PageBeginning(QStringView text, bool html, qsizetype chars);

// Where a paragraph too long to lay out as one is cut: `piece` being its next characters up
// to the limit, after the last blank among their last 512, else after all of them, never
// between the halves of a pair of surrogates. The position is counted in `piece`.
qsizetype ParagraphCut(QStringView piece);

} // namespace zelto
