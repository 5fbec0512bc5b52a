#pragma once
// A plain text set in a document that is laid out. The characters past MostClusterMarks in one
// cluster (PageClean.h: marks, joiners, selectors) only stack on the same place, and Qt lays a
// cluster out in a time of the square of its characters (15 letters of 15,000 marks held the
// window 12 s): they are left out of what is laid out and kept on the last character laid out of
// their cluster (LeftOutMarksProperty), so that
// what the document gives back (its text, a copy, its RTF copy) is the text it was given.
#include <QString>
#include <QTextFormat>

class QTextBlock;
class QTextCursor;
class QTextDocument;
class QTextEdit;

namespace zelto {

// The marks left out after a character, on that character's format.
constexpr int LeftOutMarksProperty = QTextFormat::UserProperty + 0x2a2;

// A text as a document takes it: CR LF and CR end paragraphs, character 11 breaks a line.
QString AsDocumentText(const QString &text);

// `text` (paragraphs ending with CR LF, line breaks as character 11) as the whole of `doc`.
void SetPlainText(QTextDocument *doc, const QString &text);
void SetPlainText(QTextEdit *view, const QString &text);
// `text` inserted at the cursor, in its format.
void InsertPlainText(QTextCursor &cursor, const QString &text);

// The characters of `block` from `from` to `to` (positions in the block; -1: its end), the
// marks left out of them in their places.
QString BlockText(const QTextBlock &block, int from = 0, int to = -1);

} // namespace zelto
