#include "platform/textcontrol/TextControl.h"

#include <QPrinter>

#include "platform/paths/FileUpdate.h"
#include "platform/pictures/PictureBudget.h"
#include "platform/rtf/Rtf2HTML.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/RtfWriter.h"

#include "platform/textcontrol/FittedPictures.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageRoad.h"
#include "platform/textcontrol/TextPage.h"
#include "platform/textcontrol/ViewCopy.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPagedPaintDevice>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace zelto {

namespace {

// A paint device whose only purpose is its resolution: laying the document out for it
// scales every font of the view, while the document itself keeps its sizes.
class ZoomDevice final : public QImage {
public:
    explicit ZoomDevice(double dpi) : QImage(1, 1, QImage::Format_RGB32)
    {
        const int dpm = int(dpi / 0.0254 + 0.5);
        setDotsPerMeterX(dpm);
        setDotsPerMeterY(dpm);
    }
};

bool looksLikeRtf(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    return text.mid(i, 5) == QLatin1String("{\\rtf");
}

// The converter writes list items without their list; each run of items becomes one.
QString wrapListItems(const QString &html)
{
    static const QRegularExpression items(QStringLiteral("((?:<li>.*?</li>\\s*)+)"),
                                          QRegularExpression::DotMatchesEverythingOption);
    QString listed = html;
    listed.replace(items, QStringLiteral("<ul>\\1</ul>"));
    // Qt reads an inline element that follows a list and holds a line break as two paragraphs,
    // the first line alone: the text after a list, up to the next block, is a block of its own.
    static const QRegularExpression nextBlock(QStringLiteral("<(?:ul|/?table|/?tr|/?td)\\b"));
    static const QLatin1String listEnd("</ul>");
    QString out;
    qsizetype from = 0;
    for (qsizetype end; (end = listed.indexOf(listEnd, from)) >= 0;) {
        end += listEnd.size();
        out += QStringView(listed).sliced(from, end - from);
        const QRegularExpressionMatch block = nextBlock.match(listed, end);
        const qsizetype next = block.hasMatch() ? block.capturedStart() : listed.size();
        if (next > end) {
            out += QLatin1String("<div>");
            out += QStringView(listed).sliced(end, next - end);
            out += QLatin1String("</div>");
        }
        from = next;
    }
    out += QStringView(listed).sliced(from);
    return out;
}

// HTML collapses the blanks of its source into one; a blank left at the end of a line is
// layout, not text (a browser drops it), so the text of a page does not end its lines with one.
void dropCollapsedLineEnds(QTextDocument *doc)
{
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    // One edit: the layout follows once at the end, not after every blank taken out.
    QTextCursor edit(doc);
    edit.beginEditBlock();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b.blockFormat().nonBreakableLines())
            continue; // <pre>: every blank is text
        const QString t = b.text();
        for (qsizetype end = t.size(); end > 0;) {
            qsizetype lineEnd = end;
            qsizetype start = lineEnd;
            while (start > 0 && t[start - 1] == u' ')
                --start;
            if (start < lineEnd) {
                edit.setPosition(b.position() + int(start));
                edit.setPosition(b.position() + int(lineEnd), QTextCursor::KeepAnchor);
                edit.removeSelectedText();
            }
            const qsizetype lineBreak = start > 0 ? t.lastIndexOf(QChar(QChar::LineSeparator), start - 1) : -1;
            end = lineBreak < 0 ? 0 : lineBreak;
        }
    }
    edit.endEditBlock();
    doc->setUndoRedoEnabled(undo);
}

} // namespace

// What RtfPage wraps its page in: blanks and tabs of RTF are text, none folds as HTML folds
// those of its source.
const QLatin1String KeptBlanksStart("<div style=\"white-space:pre-wrap\">");

QString RtfPage(const QString &rtf)
{
    // A paragraph's leading blanks stay blanks too.
    return KeptBlanksStart + wrapListItems(Rtf2HTML::RtfToHtml(rtf, QStringLiteral("+SP"))) + QStringLiteral("</div>");
}

bool KeepsBlanks(QStringView html)
{
    return html.trimmed().startsWith(KeptBlanksStart, Qt::CaseInsensitive);
}

QString ShownPage(QString html)
{
    qsizetype end = html.size();
    while (end > 0 && (html[end - 1] == u' ' || html[end - 1] == u'\t' || html[end - 1] == u'\r' || html[end - 1] == u'\n'))
        --end;
    html.truncate(end);
    return html;
}

void SetPage(QTextEdit *view, const PageContent &page)
{
    view->setHtml(page.text);
    if (!page.keepsBlanks)
        dropCollapsedLineEnds(view->document());
}

void SetPage(QTextDocument *doc, const PageContent &page)
{
    doc->setHtml(page.text);
    if (!page.keepsBlanks)
        dropCollapsedLineEnds(doc);
}

void StartClean(QTextEdit *view)
{
    QTextCursor clean(view->document());
    clean.setCharFormat(QTextCharFormat());
    view->setTextCursor(clean);
}

QString localResourcePath(const QUrl &folder, const QUrl &name)
{
    if (folder.isEmpty() || !folder.isLocalFile())
        return {};
    const QUrl url = name.isRelative() ? folder.resolved(name) : name;
    if (!url.isLocalFile())
        return {};
    const QString root = QFileInfo(folder.toLocalFile()).canonicalFilePath();
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (root.isEmpty() || path.isEmpty() || !path.startsWith(root + QLatin1Char('/')))
        return {};
    return path;
}

TextControl::TextControl(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
}



TextControl::~TextControl()
{
    // The layout must not keep the device after it is gone.
    if (document() && document()->documentLayout())
        document()->documentLayout()->setPaintDevice(nullptr);
}

bool TextControl::fail(int number)
{
    emit Error(number);
    return false;
}

bool TextControl::Load(const QString &path, Format format)
{
    if (!QFile::exists(path))
        return fail(FileNotFound);
    // A regular file only: a link is not followed, a pipe never holds the window.
    QByteArray data;
    if (!paths::readRegular(path, data))
        return fail(ReadFailed);
    const QUrl previous = resourceFolder_;
    resourceFolder_ = QUrl::fromLocalFile(QFileInfo(path).absolutePath() + QLatin1Char('/'));
    const bool ok = LoadFromMemory(data, format);
    if (!ok)
        resourceFolder_ = previous;
    return ok;
}

bool TextControl::LoadFromMemory(const QByteArray &data, Format format)
{
    const QString rtf = format == Format::Rtf ? fromAnsi(data) : QString();
    if (format == Format::Rtf && !looksLikeRtf(rtf))
        return fail(BadFormat);
    switch (format) {
    case Format::PlainText:
        showContent(PageContent::of(fromAnsi(data), false));
        return true;
    case Format::Html: {
        QString page = fromAnsi(data);
        if (std::optional<QString> text = TextOfTextPage(page))
            showContent(PageContent::of(std::move(*text), false));
        else
            showPage(PageContent::of(ShownPage(std::move(page)), true));
        return true;
    }
    case Format::Rtf:
        showPage(PageContent::of(RtfPage(rtf), true));
        return true;
    case Format::Native:
        // The page being built, or shown, goes before anything is set for the next.
        PageBuild::of(this)->cancel();
        content_.reset();
        rtf_.clear();
        StartClean(this);
        document()->setBaseUrl(resourceFolder_);
        fitPictures();
        setHtml(QString::fromUtf8(data));
        moveCursor(QTextCursor::Start);
        applyZoom();
        return true;
    }
    return true;
}

void TextControl::Show(const PageContent &content, const QString &folder)
{
    resourceFolder_ = folder.isEmpty() ? QUrl() : QUrl::fromLocalFile(QDir(folder).absolutePath() + QLatin1Char('/'));
    showContent(content);
}

void TextControl::showPage(PageContent page)
{
    // A view reads it apart, as the message views do; an editor at once, since what the user
    // types goes into what was loaded.
    showContent(isReadOnly() ? page : ReadContent(std::move(page)));
}

void TextControl::showContent(const PageContent &given)
{
    // A view reads a text apart too; an editor sets it at once (what the user types goes into it).
    const PageContent content = isReadOnly() || given.html ? given : ReadContent(given);
    PageBuild *build = PageBuild::of(this);
    // The page being built, or shown, goes before anything is set for the next.
    build->cancel();
    content_ = content;
    builtFont_ = fixedFont_;
    rtf_.clear();
    StartClean(this);
    document()->setBaseUrl(content.html ? resourceFolder_ : QUrl());
    fitPictures();
    build->setKeepsText(true);
    build->setKeepsRtf(keepsRtf_);
    build->setFixedFont(fixedFont_);
    build->show(content, content.html ? resourceFolder_ : QUrl(), [this] { builtWhole(); });
    if (!build->pending())
        rtf_ = build->takeRtf();
    moveCursor(QTextCursor::Start);
    applyZoom();
}

void TextControl::builtWhole()
{
    if (QByteArray rtf = PageBuild::of(this)->takeRtf(); !rtf.isEmpty())
        rtf_ = std::move(rtf);
    applyZoom();
}

void TextControl::clear()
{
    PageBuild::of(this)->cancel();
    content_.reset();
    rtf_.clear();
    QTextEdit::clear();
}

QString RebuildNotice()
{
    return QStringLiteral("Mise en forme de la page en cours...");
}

void TextControl::showRebuilding(bool rebuilding)
{
    // A large page keeps its old font for seconds: the reader sees that the new one is coming.
    if (!rebuildNotice_) {
        rebuildNotice_ = new QLabel(RebuildNotice(), this);
        rebuildNotice_->setObjectName(QStringLiteral("rebuildNotice"));
        rebuildNotice_->setFrameShape(QFrame::Box);
        rebuildNotice_->setMargin(4);
        rebuildNotice_->setAutoFillBackground(true);
        rebuildNotice_->setForegroundRole(QPalette::ToolTipText);
        rebuildNotice_->setBackgroundRole(QPalette::ToolTipBase);
        rebuildNotice_->hide();
    }
    if (rebuilding == rebuildNotice_->isVisibleTo(this))
        return;
    if (rebuilding) {
        viewCursor_ = viewport()->cursor();
        viewport()->setCursor(Qt::BusyCursor);
        rebuildNotice_->adjustSize();
        // At the top right, off the lines' beginnings the reader reads.
        const QRect shown = viewport()->geometry();
        rebuildNotice_->move(std::max(shown.left(), shown.right() + 1 - rebuildNotice_->width()), shown.top());
        rebuildNotice_->show();
        rebuildNotice_->raise();
    } else {
        rebuildNotice_->hide();
        viewport()->setCursor(viewCursor_);
    }
}

void TextControl::setFixedFont(const FixedFont &font)
{
    fixedFont_ = font;
    PageBuild *build = PageBuild::of(this);
    connect(build, &PageBuild::rebuildingChanged, this, &TextControl::showRebuilding, Qt::UniqueConnection);
    build->setFixedFont(font);
    if (!content_ || builtFont_ == font)
        return;
    builtFont_ = font;
    // Read again as it was read: a page's own formats come back with the page's own fonts.
    build->rebuild(*content_, content_->html ? resourceFolder_ : QUrl(), [this] { builtWhole(); });
    if (!build->pending())
        applyZoom();
}

QByteArray TextControl::ContentRtf()
{
    FinishLoading();
    return rtf_;
}

std::unique_ptr<QTextDocument> TextControl::wholeWhileBuilt() const
{
    const auto *build = findChild<PageBuild *>(QString(), Qt::FindDirectChildrenOnly);
    return build ? build->wholeNow() : nullptr;
}

QByteArray TextControl::SaveToMemory(Format format) const
{
    // Right after a large content was set, from the whole of it.
    const std::unique_ptr<QTextDocument> whole = wholeWhileBuilt();
    const QTextDocument &doc = whole ? *whole : *document();
    switch (format) {
    case Format::PlainText:
        return toAnsi(whole ? ViewText(doc) : Text());
    case Format::Html: {
        // Written in the code page the suite reads its pages in, and declared so.
        QString html = doc.toHtml();
        html.replace(QLatin1String("charset=\"utf-8\""), QLatin1String("charset=\"windows-1252\""));
        return toAnsiHtml(html);
    }
    case Format::Rtf:
        return toRtf(doc);
    case Format::Native:
        return doc.toHtml().toUtf8();
    }
    return {};
}

bool TextControl::Save(const QString &path, Format format)
{
    // Never through a link another user may have planted in a work folder.
    if (!paths::writeFileNoFollow(path, SaveToMemory(format)))
        return fail(WriteFailed);
    return true;
}

QString TextControl::Text() const
{
    // A large page's text was taken while it was built.
    const auto *build = findChild<PageBuild *>(QString(), Qt::FindDirectChildrenOnly);
    if (const QString *built = build ? build->textOf(document()) : nullptr)
        return *built;
    return ViewText(*document());
}

QString TextControl::WholeText() const
{
    if (const std::unique_ptr<QTextDocument> whole = wholeWhileBuilt())
        return ViewText(*whole);
    return Text();
}

void TextControl::setText(const QString &text)
{
    showContent(PageContent::of(text, false));
}

void TextControl::fitPictures()
{
    FitPicturesToView(this, [this] { return zoom_ / 100.0; });
}

bool TextControl::Loading() const
{
    const auto *build = findChild<PageBuild *>(QString(), Qt::FindDirectChildrenOnly);
    return build && build->pending();
}

void TextControl::FinishLoading()
{
    if (Loading())
        PageBuild::of(this)->finish();
}

int TextControl::SelStart() const
{
    return textCursor().selectionStart();
}

int TextControl::SelLength() const
{
    const QTextCursor c = textCursor();
    return c.selectionEnd() - c.selectionStart();
}

QString TextControl::SelText() const
{
    QString t = textCursor().selectedText();
    t.replace(QChar(QChar::ParagraphSeparator), QLatin1String("\r\n"));
    t.replace(QChar(QChar::LineSeparator), QChar(11));
    return t;
}

void TextControl::setSelection(int start, int length)
{
    const int last = std::max(0, document()->characterCount() - 1);
    start = std::clamp(start, 0, last);
    const int end = std::clamp(start + std::max(0, length), start, last);
    QTextCursor c(document());
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void TextControl::setSelectionFont(const QString &family, double points)
{
    QTextCharFormat f;
    f.setFontFamilies(QStringList{family});
    if (points > 0)
        f.setFontPointSize(points);
    QTextCursor c = textCursor();
    c.mergeCharFormat(f);
    setTextCursor(c);
}

void TextControl::setZoom(int percent)
{
    zoom_ = std::max(1, percent);
    applyZoom();
}

void TextControl::applyZoom()
{
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    if (zoom_ == 100) {
        // Nothing to lay out again: laying out a large text whole takes seconds.
        if (!zoomDevice_)
            return;
        layout->setPaintDevice(nullptr);
        zoomDevice_.reset();
    } else {
        auto device = std::make_unique<ZoomDevice>(logicalDpiY() * zoom_ / 100.0);
        layout->setPaintDevice(device.get());
        zoomDevice_ = std::move(device);
    }
    document()->markContentsDirty(0, document()->characterCount());
    viewport()->update();
}

bool PrinterCanPrint(const QPrinter &printer)
{
    return printer.isValid() && (printer.outputFormat() == QPrinter::NativeFormat ? !printer.printerName().isEmpty()
                                                                                   : !printer.outputFileName().isEmpty());
}

bool TextControl::Print(QPagedPaintDevice *device) const
{
    if (!device)
        return false;
    document()->print(device);
    return true;
}

QMimeData *TextControl::createMimeDataFromSelection() const
{
    return SelectionMimeData(textCursor());
}

QVariant TextControl::loadResource(int type, const QUrl &name)
{
    return pageResource(resourceFolder_, type, name);
}

QImage refusedPicture()
{
    // A small framed grey square, so the page shows that a picture was left out; one picture
    // shared by every place it is shown.
    static const QImage picture = [] {
        QImage p(16, 16, QImage::Format_RGB32);
        p.fill(QColor(0xC0, 0xC0, 0xC0));
        for (int i = 0; i < 16; ++i) {
            p.setPixel(i, 0, 0xFF808080);
            p.setPixel(i, 15, 0xFF808080);
            p.setPixel(0, i, 0xFF808080);
            p.setPixel(15, i, 0xFF808080);
        }
        return p;
    }();
    return picture;
}

QVariant pageResource(const QUrl &folder, int type, const QUrl &name)
{
    const bool picture = type == QTextDocument::ImageResource;
    QByteArray bytes;
    if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
        if (!picture)
            return {}; // the document decodes it; a data: URL names no file
        // data:[type][;base64],payload
        const QByteArray text = name.toString(QUrl::FullyEncoded).toLatin1().mid(5);
        const qsizetype comma = text.indexOf(',');
        if (comma >= 0) {
            const QByteArray payload = QByteArray::fromPercentEncoding(text.mid(comma + 1));
            bytes = text.left(comma).endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
        }
    } else if (const QString path = localResourcePath(folder, name); !path.isEmpty()) {
        // A picture file is read once whatever it is named; decoded when drawn.
        if (picture)
            return PagePictureFile(path);
        // A regular file only: a pipe at the name never holds the window.
        paths::readRegular(path, bytes);
    }
    // A style sheet that is refused is the placeholder too: a document keeps what it was given
    // by name whatever it was asked for, and Qt's own picture reader, given something that is
    // no picture under a picture's name, reads the file of that name.
    if (!picture)
        return bytes.isEmpty() ? QVariant(refusedPicture()) : QVariant(bytes);
    // Decoded when drawn, at the size drawn, and only as one of the four picture formats.
    if (pictures::FormatOf(bytes.left(32)).isEmpty())
        return refusedPicture();
    return PagePicture(bytes);
}

} // namespace zelto
