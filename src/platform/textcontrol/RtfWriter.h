#pragma once
// A document as RTF: font faces and sizes, bold, italic, underline, strike-out,
// superscript and subscript, text colours, paragraphs with their alignment and first
// indents, bullet and numbered list items, tabs. Pictures and tables are not written
// (a table's cells become paragraphs).
//
// The output is 7-bit: Windows-1252 characters above 127 as \'xx, other characters as
// \uN followed by "?" for readers that do not know \u. A line break inside a paragraph
// is written as a paragraph end, the one break every RTF reader of the suite knows.
#include <QByteArray>

class QColor;
class QTextDocument;

namespace zelto {

QByteArray toRtf(const QTextDocument &document);

// WCAG's contrast of two colours, from 1 (the same) to 21: below 2 a text is hard to tell from
// what it sits on.
double ContrastRatio(const QColor &a, const QColor &b);

} // namespace zelto
