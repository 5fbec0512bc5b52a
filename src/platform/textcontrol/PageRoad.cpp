#include "platform/textcontrol/PageRoad.h"

#include "platform/pageclean/PageClean.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/TextControl.h"

namespace zelto {

MailPage ReadMailPage(const QString &html)
{
    MailPage page;
    page.keepsBlanks = KeepsBlanks(html);
    if (html.size() > LargePageChars) {
        page.html = html;
        page.large = true;
        return page;
    }
    CleanPage clean = CleanMailPage(html);
    page.large = clean.large || clean.html.size() > LargePageChars;
    page.html = page.large ? html : std::move(clean.html);
    return page;
}

bool IsLargeText(QStringView text)
{
    return text.size() > LargePageChars || TextTooLongForLayout(text);
}

} // namespace zelto
