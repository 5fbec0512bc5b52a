#pragma once
// Which reader a page of mail goes through. Every page is first read by the HTML5 parser into
// the clean subset Qt shows (PageClean.h), whose cost follows its length: Qt's reader shows it
// at once. A page longer than LargePageChars, or one Qt's own layout cannot take whole (nested
// or tables too far, a paragraph too long), goes the large pages' road instead: the project's
// own one-pass reader of the clean page, off the window's thread, paragraphs cut (PageBuild.h,
// LargePage.h).
#include <QString>
#include <QStringView>

namespace zelto {

// A page of mail as the views read it.
struct MailPage {
    QString html;       // the clean page; the page as given when `large` (the large road reads it)
    bool large = false; // for the large pages' road
    bool keepsBlanks = false; // every blank of its source is text (KeepsBlanks, TextControl.h)
};
MailPage ReadMailPage(const QString &html);

// Whether a plain text goes the large pages' road: longer than LargePageChars, or a line
// longer than Qt lays out at once.
bool IsLargeText(QStringView text);

} // namespace zelto
