// The page a message is shown in: a plain text made an HTML page, the page in the code page the
// views read, the beginning of a large text shown first, the text set and laid out as the views
// set one, and a page of mail read by the parser
// into its clean page, then laid out as the views lay it out: by Qt's reader, or by the large
// pages' reader when it goes that road. Run in release (the fuzz-release preset) with libFuzzer's
// -timeout and -rss_limit_mb, each input's reading and layout stays within a time and a memory
// bound; the checks below hold what the clean page promises Qt.
//   fuzz_page -dict=fuzz/page.dict -timeout=2 -rss_limit_mb=1024 fuzz-work fuzz/corpus/page
#include "mainwindow/display/TextToHTML.h"
#include "platform/pageclean/PageClean.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/FittedPictures.h"
#include "platform/textcontrol/LargePage.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/PageRoad.h"
#include "platform/textcontrol/PlainText.h"
#include "support/LayoutWork.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void needApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "fuzz_page";
        static char *argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
}

// The beginning shown is a beginning of the text, and not empty when the text is not.
void checkPreview(const QString &text, bool html)
{
    const QStringView preview = zelto::PageBeginning(text, html, 32 * 1024);
    if (!QStringView(text).startsWith(preview) || (preview.isEmpty() && !text.isEmpty() && !html))
        std::abort();
}

// A page read into a document by the large pages' reader: no paragraph longer than a view
// lays out at once.
void checkLargePage(const QString &html, qsizetype limit)
{
    zelto::PageDocument doc;
    zelto::FillLargePage(&doc, zelto::PageBeginning(html, true, limit));
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.length() - 1 > zelto::LongestBlockChars + 1)
            std::abort();
}

// A clean page laid out by Qt: tables of a bounded grid, a height far from the layout's
// overflow, the work Qt reports within the bounds of Qt's road.
void checkQtLayout(const QString &clean)
{
    zelto::PageDocument doc; // nothing a page names is opened
    // Its pictures sized as the views size them, through the same handler.
    zelto::DecodePicturesWhenDrawn(&doc);
    doc.setTextWidth(800);
    doc.setHtml(clean);
    if (!(doc.documentLayout()->documentSize().height() < 4e6))
        std::abort();
    const zelto::testing::LayoutWork work = zelto::testing::layoutWorkOf(doc, 800);
    if (work.length > zelto::LargePageChars || work.tableWork > zelto::MaxTableWork ||
        work.longestCluster > zelto::MostClusterMarks + 1)
        std::abort();
    QTextCursor cursor(&doc);
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        cursor.setPosition(b.position());
        if (const QTextTable *t = cursor.currentTable(); t && t->rows() * t->columns() > 10000)
            std::abort();
    }
}

// A text set in a document as a view sets one, laid out: no cluster, as Qt finds them, longer
// than the bound, and the work Qt reports within the bound of Qt's road.
void checkPlainText(const QString &text)
{
    zelto::PageDocument doc;
    zelto::SetPlainText(&doc, text);
    const zelto::testing::LayoutWork work = zelto::testing::layoutWorkOf(doc, 800);
    if (work.length > zelto::LargePageChars || work.longestCluster > zelto::MostClusterMarks + 1)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    needApplication();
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
    if (!zelto::IsLargeText(text))
        checkPlainText(text);
    const QString html = zelto::decodeMailHtml(raw, {});
    checkPreview(html, true);
    const zelto::PageContent read = zelto::ReadContent(zelto::PageContent::of(html, true));
    if (read.large) {
        checkLargePage(html, -1);
        checkLargePage(html, html.size() / 2);
    } else {
        checkQtLayout(read.text);
    }
    return 0;
}
