#include "platform/textcontrol/PageRoad.h"

#include "platform/pageclean/PageClean.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/LargePage.h"
#include "platform/textcontrol/TextControl.h"

#include <utility>

namespace zelto {

PageContent PageContent::of(QString text, bool html)
{
    PageContent content;
    content.html = html;
    content.large = html ? text.size() > LargePageChars : IsLargeText(text);
    content.text = std::move(text);
    return content;
}

PageContent ReadContent(PageContent content)
{
    if (content.read)
        return content;
    content.read = true;
    if (!content.html)
        return content; // its road is known; a document takes it as it is set (SetPlainText)
    content.keepsBlanks = KeepsBlanks(content.text);
    if (content.large)
        return content; // the large road's reader cleans it as it reads (FillLargePage)
    CleanPage clean = CleanMailPage(content.text, {.layout = !content.copy});
    content.large = clean.large || clean.html.size() + clean.layoutExtra > LargePageChars;
    if (!content.large)
        content.text = std::move(clean.html);
    return content;
}

bool IsLargeText(QStringView text)
{
    return text.size() > LargePageChars || TextTooLongForLayout(text) || TextLayoutLength(text) > LargePageChars;
}

QStringView PageBeginning(QStringView text, bool html, qsizetype chars)
{
    if (chars < 0 || text.size() <= chars)
        return text;
    // A line end or a tag this near the limit: the beginning ends there.
    const qsizetype near = chars - chars / 4;
    qsizetype cut = chars;
    if (html) {
        const qsizetype tag = text.lastIndexOf(u'<', chars);
        if (tag >= near)
            cut = tag;
        // A reference the cut would split goes with the rest.
        const qsizetype ampersand = cut > 0 ? text.lastIndexOf(u'&', cut - 1) : -1;
        if (ampersand >= 0 && cut - ampersand <= MaxReferenceChars + 2 &&
            !text.sliced(ampersand, cut - ampersand).contains(u';'))
            cut = ampersand;
    } else {
        const qsizetype lineEnd = text.lastIndexOf(u'\n', chars - 1);
        if (lineEnd >= near)
            cut = lineEnd + 1;
    }
    if (cut > 0 && cut < text.size() && text.at(cut).isLowSurrogate())
        --cut;
    return text.first(cut);
}

qsizetype ParagraphCut(QStringView piece)
{
    qsizetype cut = piece.size();
    for (qsizetype k = piece.size() - 1; k >= 0 && k >= piece.size() - 512; --k) {
        if (piece.at(k) == u' ') {
            cut = k + 1;
            break;
        }
    }
    if (cut > 1 && cut == piece.size() && piece.at(cut - 1).isHighSurrogate())
        --cut;
    return cut;
}

} // namespace zelto
