#pragma once
// Every document built from a page of mail (both message views, the previews, the viewer,
// print) takes its resources from pageResource alone: data: pictures and the files of the
// page's own folder, pictures only as PNG, JPEG, GIF or BMP. A plain QTextDocument would
// read any path a page names (a style sheet, a background, a picture), and follow a link
// to a device or wait on a named pipe; a copy made with clone() has lost its view and reads
// them again.
#include "platform/textcontrol/PageRoad.h"

#include <QString>
#include <QTextDocument>
#include <QUrl>
#include <memory>

namespace zelto {

class PageDocument : public QTextDocument {
    Q_OBJECT
public:
    // `folder`: a local "file:" folder URL ending with "/", or empty for a page of no folder.
    explicit PageDocument(const QUrl &folder = {}, QObject *parent = nullptr);
    QUrl folder() const { return folder_; }
    // Every picture the page names, read now (on the thread that builds it) and kept by name,
    // so that the window's layout of it finds them all.
    void loadPictures();

protected:
    // Kept by name once read, as Qt keeps what it reads itself.
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QUrl folder_;
};

// The text of a page of mail, paragraphs separated by "\n": its clean page read by Qt's
// reader, or by the large pages' reader (FillLargePage) when it goes that road (PageRoad.h);
// of such a page only `limit` characters are read when `limit` >= 0. Nothing is opened.
QString PageText(const QString &html, qsizetype limit = -1);

// The document of a content read whole on the calling thread, through the reader its road
// takes (FillDocument): what a copy of a shown message (a quote) is taken from, never a
// view's beginning. Linear in the content's length whatever its shape. It is handed on, not
// laid out: a page keeps every combining mark (a text keeps those left out on its formats,
// PlainText.h).
std::unique_ptr<QTextDocument> WholeDocument(const PageContent &content, const QUrl &folder = {});

// A copy of a shown document for the printer: its resources come from the same folder
// through pageResource, and its pictures are decoded within the picture budget, at the
// size printed.
std::unique_ptr<QTextDocument> PageCopy(const QTextDocument &shown);

} // namespace zelto
