/*
 * Decides how attachments are previewed and whether they may be handed to the desktop, and
 * prepares printing. Both decisions rest on extensionOf; DesktopMayOpen adds an allow-list per
 * risk class and a type check on name and content, and OpenWithDesktop calls it before handing a
 * file on. The desktop opener and the printer come from replaceable function-local hooks, which
 * tests swap with SetOpener and SetPrinterFactory and restore from the returned previous value.
 * PrintDocument builds the printed text from a copy of the view's document.
 */
#include "mainwindow/AttachmentPanel.h"

#include "common/procedures/ProgramProcedures.h"
#include "common/windows/DesktopOpen.h"
#include "common/windows/Explorer.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/pictures/PictureBudget.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/PlainText.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextCursor>
#include <QTextDocument>

namespace AttachmentPanel {
namespace {

QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // "report.pdf" gives ".PDF"; "README" has no dot and gives "README", which matches no listed
    // extension.
    return (dot < 0 ? name : name.mid(dot)).toUpper();
}

Opener &opener()
{
    // An empty function stands for "no override"; callers test it before calling it.
    static Opener o;
    return o;
}

PrinterFactory &printerFactory()
{
    static PrinterFactory f;
    return f;
}

constexpr double TwipsPerPoint = 20.0;

} // namespace

PreviewKind PreviewKindOf(const QString &name)
{
    const QString ext = extensionOf(name);
    if (ext == QLatin1String(".V2") || ext == QLatin1String(".DCM"))
        return PreviewKind::Dicom;
    if (ext == QLatin1String(".RTF"))
        return PreviewKind::Rtf;
    if (ext == QLatin1String(".TXT") || ext == QLatin1String(".HPR") || ext == QLatin1String(".CSV") ||
        ext == QLatin1String(".ASC"))
        return PreviewKind::PlainText;
    if (ext == QLatin1String(".DOC"))
        return PreviewKind::Word;
    if (ext == QLatin1String(".DOCX"))
        return PreviewKind::OfficeOpenXml;
    if (ext == QLatin1String(".XML"))
        return PreviewKind::Xml;
    if (ext == QLatin1String(".EML"))
        return PreviewKind::Message;
    // Every unlisted extension, ".PDF" included, falls to Picture.
    return PreviewKind::Picture;
}

bool IsTextKind(PreviewKind kind)
{
    // Every kind but Dicom and Picture counts as text, Word and Message included.
    return kind != PreviewKind::Dicom && kind != PreviewKind::Picture;
}

QSize FitSize(QSize picture, QSize available)
{
    if (picture.width() <= 0 || picture.height() <= 0 || available.width() <= 0 || available.height() <= 0)
        return {};
    const double pw = picture.width(), ph = picture.height();
    const double aw = available.width(), ah = available.height();
    // Comparing aspect ratios picks the bound side: a 400x200 picture in 300x300 has ratio 2 > 1
    // and gives 300x150, while a 200x400 picture gives 150x300.
    if (pw / ph > aw / ah)
        return {available.width(), int(std::lround(aw * ph / pw))};
    return {int(std::lround(ah * pw / ph)), available.height()};
}

bool ViewerShows(const QString &path)
{
    const QString ext = extensionOf(path);
    if (ext == QLatin1String(".V2") || ext == QLatin1String(".DCM"))
        return true;
    static const QStringList pages = {".TXT", ".HPR", ".CSV", ".ASC", ".XML"};
    if (pages.contains(ext) || IsWebPage(path))
        return true;
    // Anything else is shown when zelto::pictures::FileFormat names a format for it.
    return !zelto::pictures::FileFormat(path).isEmpty();
}

bool DesktopMayOpen(const QString &path)
{
    // What the desktop's applications show without running anything, by class; the
    // extension is taken as written, so "x.pdf." or "x.pdf " matches nothing.
    static const QStringList lowRisk = {".BMP", ".PNG", ".GIF", ".JPG", ".JPEG", ".TIF", ".TIFF", ".TXT", ".RTF", ".EML"};
    static const QStringList sensible = {".DOC", ".XLS", ".PPT"};
    static const QStringList others = {".PDF", ".ODT", ".ODS", ".ODP", ".ODG", ".DOCX", ".XLSX", ".PPTX", ".CSV"};
    const QString extension = extensionOf(path);
    // First stage: the extension must be on the list for the file's risk class; the Fichiers class
    // accepts both its own list and the low-risk one.
    switch (AttachmentRiskClass(path)) {
    case RiskClass::UltraSensible:
        return false;
    case RiskClass::Sensible:
        if (!sensible.contains(extension))
            return false;
        break;
    case RiskClass::NoRisk:
        if (!lowRisk.contains(extension))
            return false;
        break;
    case RiskClass::Fichiers:
        if (!others.contains(extension) && !lowRisk.contains(extension))
            return false;
        break;
    }
    if (IsWebPage(path))
        return false;
    static const char *const runnable[] = {
        "application/x-executable",      "application/x-sharedlib",          "application/x-desktop",
        "application/x-shellscript",     "application/x-msdownload",         "application/x-ms-dos-executable",
        "application/x-java-archive",    "application/x-executable-script",  "text/x-python",
        "application/x-perl",            "application/javascript",           "text/javascript",
        "application/x-java-jnlp-file",  "application/x-mswinurl",           "application/x-ms-shortcut",
        "application/vnd.debian.binary-package", "application/x-rpm",        "application/vnd.flatpak",
        "application/vnd.flatpak.ref",   "application/vnd.flatpak.repo",     "application/vnd.snap",
        "application/x-iso9660-appimage", "application/x-msi",               "application/x-ms-wim",
        "image/svg+xml",                 "application/x-mimearchive",        "multipart/related",
        "application/xhtml+xml",         "text/html"};
    // By name and by content: a script does not become a document by its name.
    const QMimeDatabase types;
    // Both the name-based and the content-based type are checked, and inherits also matches
    // subtypes of a listed type. For example, a ".txt" whose content starts with a shell
    // interpreter line can be typed as a shell script and is then refused.
    for (const QMimeType &type : {types.mimeTypeForFile(path, QMimeDatabase::MatchExtension),
                                  types.mimeTypeForFile(path, QMimeDatabase::MatchContent)})
        for (const char *name : runnable)
            if (type.inherits(QLatin1String(name)))
                return false;
    return true;
}

QString SaveOnlyNote(const QString &name)
{
    return QStringLiteral("Par sécurité, ZeltoMail n'ouvre pas ce type de fichier : « %1 ».").arg(name) +
           QStringLiteral("\r\nVous pouvez l'enregistrer avec « Sauver sous... ».");
}

QString NoProgramNote(const QString &name)
{
    return QStringLiteral("Aucun programme de cet ordinateur ne sait ouvrir « %1 ».").arg(name) +
           QStringLiteral("\r\nVous pouvez l'enregistrer avec « Sauver sous... ».");
}

bool OpenWithDesktop(const QString &path, const QString &name)
{
    // A refused or non-regular file returns false without any message here.
    if (!QFileInfo(path).isFile() || !DesktopMayOpen(path))
        return false;
    const QUrl url = QUrl::fromLocalFile(path);
    // name is captured by value because, on the desktop path, the callback may run after this
    // function has returned.
    const auto tell = [name] {
        zelto::dialogs::msgBox(NoProgramNote(name), zelto::dialogs::vbExclamation, QStringLiteral("ZeltoMail"));
    };
    // With a test opener the result is known at once, and a failure tells the user and returns
    // false. Without one, DesktopOpen::Open reports later through tell, so true only means the
    // file was handed on.
    if (opener()) {
        if (opener()(url))
            return true;
        tell();
        return false;
    }
    DesktopOpen::Open(url, tell);
    return true;
}

Opener SetOpener(Opener o)
{
    // The previous hook is moved out and returned so the caller can put it back.
    Opener previous = std::move(opener());
    opener() = std::move(o);
    return previous;
}

PrinterFactory SetPrinterFactory(PrinterFactory f)
{
    PrinterFactory previous = std::move(printerFactory());
    printerFactory() = std::move(f);
    return previous;
}

std::unique_ptr<QPrinter> NewPrinter()
{
    if (printerFactory())
        return printerFactory()();
    return std::make_unique<QPrinter>(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
}

std::unique_ptr<QTextDocument> PrintDocument(const QString &header, const QTextDocument &body, QSize pageTwips)
{
    // A copy that takes its pictures as the view does: a clone would read what the page names.
    std::unique_ptr<QTextDocument> doc = zelto::PageCopy(body);
    QTextCursor cursor(doc.get());
    cursor.movePosition(QTextCursor::Start);
    QString lines = header;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The header's own last line break starts the body's first paragraph.
    if (lines.endsWith(u'\n'))
        lines.chop(1);
    if (!header.isEmpty()) {
        // The sender and subject are mail's: laid out within the bounds of a plain text.
        cursor.setCharFormat(QTextCharFormat());
        // The header goes in at the very start, before the body's first block, and insertBlock
        // then splits so the body keeps its own first paragraph. Example: "De : A\r\nObjet :
        // B\r\n" is inserted as "De : A\nObjet : B".
        zelto::InsertPlainText(cursor, lines);
        cursor.insertBlock();
    }
    // Twips are divided by 20 to give points: an 11906 by 16838 twip page becomes about 595 by
    // 842.
    doc->setPageSize(QSizeF(pageTwips.width() / TwipsPerPoint, pageTwips.height() / TwipsPerPoint));
    return doc;
}

} // namespace AttachmentPanel
