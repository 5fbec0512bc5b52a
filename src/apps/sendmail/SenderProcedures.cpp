/*
 * Small helpers of the composer: an exact-match search of a combo box's items, reading and writing
 * ZeltoMail.ini in the program folder, a rename that never replaces, and printing the body editor.
 * FitRtfToPrinter and PrintRTF both take margins in twips. The first converts them to the editor's
 * wrap width in pixels at 15 twips per pixel; the second converts them to the printer's device
 * pixels through its logical resolution.
 */
#include "apps/sendmail/SenderProcedures.h"

#include "platform/paths/Paths.h"
#include "platform/profile/Profile.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/TextControl.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <memory>

#include <cerrno>
#include <cstdio>

namespace {

// One inch is 1440 twips; at 96 pixels per inch one pixel is 1440 / 96 = 15 twips, the divisor
// FitRtfToPrinter uses.
constexpr double TwipsPerInch = 1440.0;

} // namespace

bool ComboContains(const QComboBox *combo, const QString &text)
{
    if (!combo)
        return false;
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i) == text)
            return true;
    return false;
}

QString SenderIniPath()
{
    return zelto::paths::programDir() + QStringLiteral("/ZeltoMail.ini");
}

int WriteSenderIni(const QString &section, const QString &key, const QString &value)
{
    return zelto::profile::writePrivateProfileString(section, key, value, SenderIniPath()) ? 1 : 0;
}

QString ReadSenderIni(const QString &section, const QString &key)
{
    QString value = zelto::profile::getPrivateProfileString(section, key, QString(), SenderIniPath(), 100);
    value.remove(QChar(0));
    return value.trimmed();
}

bool RenameFile(const QString &oldPath, const QString &newPath)
{
    // std::rename may replace an existing target on some systems, so this check leaves an existing
    // file untouched; empty paths fail before any call.
    if (oldPath.isEmpty() || newPath.isEmpty() || QFileInfo::exists(newPath))
        return false;
    return std::rename(QFile::encodeName(oldPath).constData(), QFile::encodeName(newPath).constData()) == 0;
}

int FitRtfToPrinter(zelto::TextControl *box, int leftMargin, int rightMargin, QPrinter *printer)
{
    QPrinter fallback;
    QPrinter *p = printer ? printer : &fallback;
    // Paper width in twips: A4's 210 mm give 210 / 25.4 * 1440 = 11905.5, rounded to 11906 on the
    // next line.
    const double pageTwips = p->pageLayout().fullRect(QPageLayout::Millimeter).width() / 25.4 * TwipsPerInch;
    const int lineWidth = int(pageTwips + 0.5) - rightMargin - leftMargin;
    if (box && lineWidth > 0) {
        box->setLineWrapMode(QTextEdit::FixedPixelWidth);
        // Twips become pixels at 15 per pixel, rounded: with 1440-twip margins, 11906 - 2880 =
        // 9026 twips give 601.7, so 602 pixels.
        box->setLineWrapColumnOrWidth(int(lineWidth / 15.0 + 0.5));
    }
    return lineWidth;
}

bool PrintRTF(zelto::TextControl *box, int leftMargin, int topMargin, int rightMargin, int bottomMargin,
              QPrinter *printer)
{
    if (!box)
        return false;
    std::unique_ptr<QPrinter> fallback;
    if (!printer) {
        fallback = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer = fallback.get();
    }
    // Margins are measured from the paper's edge, whatever the printer cannot reach.
    printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    const QRectF paper = printer->paperRect(QPrinter::DevicePixel);
    const double dpiX = printer->logicalDpiX(), dpiY = printer->logicalDpiY();
    // Margins become device pixels through the logical resolution: at 600 dpi a 1440-twip margin
    // is 600 pixels.
    const QRectF area(leftMargin / TwipsPerInch * dpiX, topMargin / TwipsPerInch * dpiY,
                      paper.width() - (leftMargin + rightMargin) / TwipsPerInch * dpiX,
                      paper.height() - (topMargin + bottomMargin) / TwipsPerInch * dpiY);
    if (area.width() <= 0 || area.height() <= 0) {
        painter.end();
        return false;
    }
    // Paint device, margin and page size are set on the document PageCopy returns, not on the
    // editor's own document.
    std::unique_ptr<QTextDocument> doc = zelto::PageCopy(*box->document());
    doc->documentLayout()->setPaintDevice(printer);
    doc->setDocumentMargin(0);
    doc->setPageSize(area.size());
    const int pages = doc->pageCount();
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !printer->newPage())
            break;
        painter.save();
        // Each page shows one area-tall slice of a single long layout. The painter is shifted up
        // by page * area height and clipped to that slice, so page index 1 draws document y from
        // one area height to two.
        painter.translate(area.left(), area.top() - page * area.height());
        const QRectF visible(0, page * area.height(), area.width(), area.height());
        painter.setClipRect(visible);
        doc->drawContents(&painter, visible);
        painter.restore();
    }
    painter.end();
    return true;
}
