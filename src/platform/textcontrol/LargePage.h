#pragma once
// A large HTML page read in one pass into a document, block by block. Qt's own HTML reader
// holds a node for each element and lays tables and nested blocks out as frames: on a page
// of megabytes that is seconds and hundreds of megabytes. This reader keeps what a mail
// needs to be read (paragraphs, line breaks, lists and quotes as indents, text formats,
// links, pictures), shows a table's row as one paragraph with its cells after tabs, and
// nests to any depth at no cost.
#include <QString>
#include <QStringView>

class QTextDocument;

namespace zelto {

// The longest name of a character reference the reader takes ("&thetasym;" is 8, "&#1114111;" 8).
constexpr int MaxReferenceChars = 10;

// Appends the page `html` to the empty document `doc` (one edit, no undo), as its clean page
// reads (PageClean.h), cutting its paragraphs longer than LongestBlockChars and a paragraph
// after a word's LongestWordChars or MostBlockBreaks line breaks. A page's beginning
// (PageBeginning) reads as the beginning of the whole does. A copy that is handed on and never
// laid out keeps every combining mark (`forLayout` false, CleanMailPage).
void FillLargePage(QTextDocument *doc, QStringView html, bool forLayout = true);

// The character a reference names ("amp", "eacute", "#233", "#xE9"; without '&' and ';'),
// empty when it names none.
QString HtmlReference(QStringView name);

} // namespace zelto
