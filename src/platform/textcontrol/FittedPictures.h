#pragma once
// Pictures of a text view's document larger than its visible area are drawn scaled down to
// it, their proportions kept (a picture taller than the view is otherwise not painted at
// all). Only the drawing changes: the document and what is saved keep the pictures' sizes.
#include <QtGlobal>
#include <functional>

class QTextEdit;

namespace zelto {

// Installed again before each load of the view's document. `scale` gives the view's zoom
// (1: none). Each picture's declared size is checked against the picture budget before it
// is decoded; one over it is not drawn.
void FitPicturesToView(QTextEdit *view, std::function<qreal()> scale = {});

} // namespace zelto
