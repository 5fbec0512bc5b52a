// The page a message is shown in: a plain text made an HTML page, the page in the code
// page the views read, and the beginning of a large text or page shown first.
//   fuzz_page -dict=fuzz/charsets.dict fuzz-work fuzz/corpus/page
#include "mainwindow/display/TextToHTML.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageBuild.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The beginning shown is a beginning of the text, and not empty when the text is not.
void checkPreview(const QString &text, bool html)
{
    const QString preview = zelto::PagePreview(text, html);
    if (!text.startsWith(preview) || (preview.isEmpty() && !text.isEmpty()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView raw(reinterpret_cast<const char *>(data), qsizetype(size));
    // Mail text arrives in any charset: read it as the display does.
    const QString text = zelto::decodeMailText(raw, {});
    const QString page = TextToHTMLPage(text);
    // The text's own markup is escaped: the page holds only its own tags and a <BR> a line.
    static const qsizetype frame = TextToHTMLPage(QString()).count(QLatin1Char('<'));
    if (page.count(QLatin1Char('<')) != frame + text.count(QStringLiteral("\r\n")))
        std::abort();
    zelto::toAnsiHtml(page);
    checkPreview(text, false);
    checkPreview(page, true);
    checkPreview(zelto::decodeMailHtml(raw, {}), true);
    return 0;
}
