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
#include <QImage>
#include <QString>
#include <QTextEdit>
#include <QUrl>
#include <functional>
#include <memory>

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

    // Replaces the document with the file's content in that format.
    bool Load(const QString &path, Format format);
    bool LoadFromMemory(const QByteArray &data, Format format);
    // Writes the document in that format (the file is replaced).
    bool Save(const QString &path, Format format);
    QByteArray SaveToMemory(Format format) const;

    // The text: paragraphs separated by CR LF, line breaks inside a paragraph as
    // character 11. Setting it replaces the document with that plain text.
    QString Text() const;
    void setText(const QString &text);

    // A large page or text whose whole comes later, as Load() of a page file in `folder` and
    // setText() give one: `beginning` is shown at once (it holds more than the view shows
    // first) and `whole`, called off the window's thread, gives all of it (the page as the
    // file would hold it; it may wait there until it has it).
    void LoadLargePage(const QString &beginning, std::function<QString()> whole, const QString &folder);
    void setLargeText(const QString &beginning, std::function<QString()> whole);

    // A large text or page shows its beginning at once and is built whole off the window's
    // thread; until it is in the view, Text() and what is saved hold the beginning only.
    bool Loading() const;
    // Runs the window's events until the page being built is in the view.
    void FinishLoading();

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
    void applyZoom();
    void fitPictures();
    void loadLarge(const QString &text, bool html);
    void loadLarge(const QString &beginning, std::function<QString()> whole, bool html);

    int zoom_ = 100;
    std::unique_ptr<QPaintDevice> zoomDevice_;
    QUrl resourceFolder_;
};

// The HTML of an RTF text as the control shows it, and as the composer stores and sends
// it, blank for blank: its blanks, tabs and leading blanks are text, as they were typed.
QString RtfPage(const QString &rtf);
// Whether a page keeps every blank of its source, as RtfPage writes it.
bool KeepsBlanks(QStringView html);

// The part of an HTML page a view shows: the blanks and line ends after its last character
// are no text (the display's page files end with a line end).
QString ShownPage(QString html);
// Sets a page in a view (one at most LargePageChars long): the blank HTML leaves at the end
// of a line is no text either, unless the page keeps its blanks.
void SetPage(QTextEdit *view, const QString &html);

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
