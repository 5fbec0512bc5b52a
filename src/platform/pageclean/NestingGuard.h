#pragma once
// The HTML5 tree builder walks the stack of open elements, and the list of formatting elements
// to reopen, for each token: on a page nested thousands deep its time grows with the square of
// the page, and a few kilobytes of formatting tags closed and reopened make millions of elements.
// Browsers bound the nesting; the parser we use does not, so the page is bounded before it is
// read: one pass follows the elements a browser keeps open (closing them where HTML closes them
// without an end tag), and leaves out the start tags that would open more than the bounds allow.
// Its stack is never shallower than the parser's but by a small factor, so the parser's work
// stays linear. Mail within the bounds passes unchanged.
#include <QString>
#include <QStringView>

namespace zelto::pageclean {

// Elements open at once, and formatting elements kept to be reopened.
constexpr int MaxOpenElements = 200;
constexpr int MaxFormattingElements = 12;

// The page with the start tags past the bounds left out (their content stays). `foreignCut`:
// whether one was left out inside SVG or MathML, where text shows only in some elements (an
// element left out there may have been the one that showed its text).
QString BoundNesting(QStringView html, bool *foreignCut = nullptr);

} // namespace zelto::pageclean
