#pragma once
// The rich-text view and editor of the suite (message view, attachment text preview,
// reply work control, composer): a QTextEdit that loads and saves plain text, HTML and
// RTF, selects, copies, zooms and prints.
//
//  - Files of the text formats are Windows-1252 on disk (the suite's work files carry no
//    character-set declaration), both ways.
//  - RTF is read through the suite's RTF→HTML converter and written by RtfWriter.
//  - Resources of a loaded HTML page (inline pictures) come only from the page's own
//    folder: nothing remote, nothing elsewhere on the disk.
//  - Zoom scales the view only: the document, what is saved, copied and printed keep
//    their sizes.
//  - A load that fails leaves the document as it was, returns false and emits Error
//    (the control's error event).
#include <QByteArray>
#include <QCursor>
#include <QImage>
#include <QString>
#include <QTextEdit>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "platform/textcontrol/PageBuild.h"

class QLabel;
class QPagedPaintDevice;
class QPaintDevice;

class QPrinter;

namespace zelto {

// Whether a printer can take a job: a printer of the system with a name, or a file
// printer with a file. With no printer installed the default one can take none, and
// printing on it would silently do nothing.
bool PrinterCanPrint(const QPrinter &printer);

class TextControl : public QTextEdit {
    Q_OBJECT
public:
    enum class Format {
        PlainText, // paragraphs separated by CR LF
        Html,
        Rtf,
        Native // the control's own format: keeps everything the document holds
    };
    // Error numbers passed with Error().
    enum ErrorNumber { FileNotFound = 53, ReadFailed = 57, WriteFailed = 75, BadFormat = 321 };

    explicit TextControl(QWidget *parent = nullptr);
    ~TextControl() override;

    // Replaces the document with the file's content in that format. A read-only control (a
    // preview) reads and builds a page off the window's thread as Show does, empty meanwhile
    // (Loading); an editor reads it on the calling thread, so that what the user types goes
    // into what was loaded, and shows it at once unless large.
    bool Load(const QString &path, Format format);
    bool LoadFromMemory(const QByteArray &data, Format format);
    // Writes the document in that format (the file is replaced).
    bool Save(const QString &path, Format format);
    QByteArray SaveToMemory(Format format) const;

    // The text: paragraphs separated by CR LF, line breaks inside a paragraph as
    // character 11. Setting it replaces the document with that plain text.
    QString Text() const;
    void setText(const QString &text);
    // The text of the whole content, even while it is built (see Show).
    QString WholeText() const;

    // Shows a page (its resources from `folder`) or a text as PageContent::of gave it: a large
    // one shows its beginning at once and is built whole off the window's thread, a page not yet
    // read is read and built there, the view empty meanwhile. Until it is in the view (Loading),
    // Text() holds what the view shows, but what is saved (Save, SaveToMemory) and WholeText()
    // are made from the whole content on the calling thread, as after setText and the loads:
    // what is stored or sent is never a beginning.
    void Show(const PageContent &content, const QString &folder = {});
    bool Loading() const;
    // Runs the window's events until the page being built is in the view.
    void FinishLoading();
    // Empties the view; nothing of what it showed is shown again (setFixedFont).
    void clear();

    // A font over the whole of each document shown from now on, and of the one shown, which
    // is set in it again as it was read (off the window's thread when large), the reader's
    // place kept. An empty family gives the pages their own fonts back.
    void setFixedFont(const FixedFont &font);
    const FixedFont &fixedFont() const { return fixedFont_; }

    // Contents shown from now on make their RTF copy as they are read (ContentRtf).
    void setKeepsRtf(bool keeps) { keepsRtf_ = keeps; }
    // The RTF copy of the content shown, whole and without the fixed font: once a large page
    // is built (waiting for it as FinishLoading does). Empty when none was kept.
    QByteArray ContentRtf();

    // Selection, in document positions (a paragraph end counts one).
    int SelStart() const;
    int SelLength() const;
    QString SelText() const;
    void setSelection(int start, int length);
    // The font of the selection (of the whole selection, kept selected).
    void setSelectionFont(const QString &family, double points);

    // The view's zoom in percent (100: actual size).
    int zoom() const { return zoom_; }
    void setZoom(int percent);

    // Prints the document (unzoomed) on the device; false when it cannot be painted on.
    bool Print(QPagedPaintDevice *device) const;

signals:
    void Error(int number);

protected:
    QVariant loadResource(int type, const QUrl &name) override;
    // The selection as the clipboard takes it (ViewCopy.h).
    QMimeData *createMimeDataFromSelection() const override;

private:
    bool fail(int number);
    // The whole of the content being built, made now; none when nothing is being built.
    std::unique_ptr<QTextDocument> wholeWhileBuilt() const;
    void applyZoom();
    void fitPictures();
    void showPage(PageContent page);
    void showContent(const PageContent &given);
    void builtWhole();
    void showRebuilding(bool rebuilding);

    int zoom_ = 100;
    std::unique_ptr<QPaintDevice> zoomDevice_;
    QUrl resourceFolder_;
    // What the view shows, to set it again in another font; none once it shows anything else.
    std::optional<PageContent> content_;
    FixedFont fixedFont_;
    FixedFont builtFont_; // the font of the document shown
    bool keepsRtf_ = false;
    QByteArray rtf_;
    // Over the view while the page shown is set again in another font (seconds when large).
    QLabel *rebuildNotice_ = nullptr;
    QCursor viewCursor_;
};

// The notice a view shows while its page is set again in another font.
QString RebuildNotice();

// The HTML of an RTF text as the control shows it, and as the composer stores and sends
// it, blank for blank: its blanks, tabs and leading blanks are text, as they were typed.
QString RtfPage(const QString &rtf);
// Whether a page keeps every blank of its source, as RtfPage writes it.
bool KeepsBlanks(QStringView html);

// The part of an HTML page a view shows: the blanks and line ends after its last character
// are no text (the display's page files end with a line end).
QString ShownPage(QString html);
// Sets a read page (ReadContent, PageRoad.h) that is not large in a view or a document: the
// blank HTML leaves at the end of a line is no text either, unless the page keeps its blanks.
void SetPage(QTextEdit *view, const PageContent &page);
void SetPage(QTextDocument *doc, const PageContent &page);

// Clears what a view would carry into the next document it shows: Qt sets a plain text in
// the format at the view's cursor (a heading's, the fixed font of the message before).
void StartClean(QTextEdit *view);

// A resource name of a page whose folder is `folder` (a local "file:" folder URL ending
// with "/"), resolved to a local file of that folder; empty when it lies elsewhere or
// is not local.
QString localResourcePath(const QUrl &folder, const QUrl &name);

// What a page of `folder` is given for a resource it names: a data: picture, or a file of
// the folder itself. A picture comes as a stand-in carrying its bytes (PagePicture), decoded
// by the view when drawn; one that is refused or not PNG, JPEG, GIF or BMP is a placeholder,
// never an invalid value: Qt would then read the named file from wherever it lies.
QVariant pageResource(const QUrl &folder, int type, const QUrl &name);
// The picture shown in place of one that is refused.
QImage refusedPicture();

} // namespace zelto
