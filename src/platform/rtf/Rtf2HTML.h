#pragma once
// RTF message bodies to an HTML fragment (text, entities, <font>, <b>, <i>, <u>, <s>,
// <sub>, <sup>, <li>, a one-cell table for aligned paragraphs, <br>; no head or body).
#include <QString>

namespace Rtf2HTML {

// Options, searched anywhere in `options`:
//   "+CR"     a CR LF after each "<br>" and each "</li>"
//   "+F=n"    n is the default font size, left out of the font codes
//   "-FF"     font faces are not used
//   "+SP"     blanks at a paragraph's start stay blanks (for a reader that keeps blanks);
//             without it they are written as "&nbsp;". Either way they stay in their paragraph.
// Anything else is ignored.  Each call starts from a fresh state, so calls may run on any thread.
QString RtfToHtml(const QString &rtf, const QString &options = {});

} // namespace Rtf2HTML
