// The page a message is shown in: a plain text made an HTML page, the page in the code
// page the views read, the beginning of a large text shown first, the choice of the reader
// a text or page goes through, and a large page read into a document (whole and its
// beginning).
//   fuzz_page -dict=fuzz/page.dict fuzz-work fuzz/corpus/page
#include "mainwindow/display/TextToHTML.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/LargePage.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageRoad.h"

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The beginning shown is a beginning of the text, and not empty when the text is not.
void checkPreview(const QString &text, bool html)
{
    const QStringView preview = zelto::PageBeginning(text, html, 32 * 1024);
    if (!QStringView(text).startsWith(preview) || (preview.isEmpty() && !text.isEmpty() && !html))
        std::abort();
}

// A page read into a document: no paragraph longer than a view lays out at once.
void checkLargePage(const QString &html, qsizetype limit)
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "fuzz_page";
        static char *argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
    QTextDocument doc;
    zelto::FillLargePage(&doc, zelto::PageBeginning(html, true, limit));
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.length() - 1 > zelto::LongestBlockChars + 1)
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
    zelto::QtReadsQuickly(text, false);
    const QString html = zelto::decodeMailHtml(raw, {});
    zelto::QtReadsQuickly(html, true);
    checkPreview(html, true);
    checkLargePage(html, -1);
    checkLargePage(html, html.size() / 2);
    return 0;
}
