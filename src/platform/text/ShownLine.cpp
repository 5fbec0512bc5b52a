#include "platform/text/ShownLine.h"

namespace zelto {

QString shownLine(const QString &text, qsizetype chars)
{
    if (text.size() <= chars)
        return text;
    qsizetype cut = chars;
    // A high surrogate at the cut would lose its low half, so the cut moves back one.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

} // namespace zelto
