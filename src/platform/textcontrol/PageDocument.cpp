/*
 * Gives pages of mail a text document whose every resource request goes through pageResource with
 * the page's folder, and keeps each result in the document under its name so that it is read once.
 * loadPictures walks every text fragment and requests each distinct picture name, which fills that
 * store before layout. PageText, WholeDocument and PageCopy each build such a document with undo
 * turned off. PageText flattens a page to plain text, WholeDocument fills one from a PageContent,
 * and PageCopy carries a shown document's settings and contents into a fresh one for printing.
 */
#include "platform/textcontrol/PageDocument.h"

#include "platform/textcontrol/FittedPictures.h"
#include "platform/textcontrol/LargePage.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageRoad.h"
#include "platform/textcontrol/TextControl.h"

#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>

namespace zelto {

PageDocument::PageDocument(const QUrl &folder, QObject *parent) : QTextDocument(parent), folder_(folder)
{
    // Qt resolves the relative names a page uses against this URL before asking loadResource for
    // them.
    setBaseUrl(folder);
}

QVariant PageDocument::loadResource(int type, const QUrl &name)
{
    QVariant resource = pageResource(folder_, type, name);
    // Stored under the same type and name, so later requests for it are answered from the
    // document's resources without calling loadResource again.
    addResource(type, name, resource);
    return resource;
}

void PageDocument::loadPictures()
{
    // Each name is requested once per call, however many fragments show the same picture.
    QSet<QString> names;
    for (QTextBlock b = begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            if (const QTextCharFormat f = it.fragment().charFormat(); f.isImageFormat()) {
                const QString name = f.toImageFormat().name();
                if (!names.contains(name)) {
                    names.insert(name);
                    // resource() looks in the document's store first and otherwise calls
                    // loadResource, which stores what it reads.
                    resource(QTextDocument::ImageResource, QUrl(name));
                }
            }
}

QString PageText(const QString &html, qsizetype limit)
{
    PageDocument page;
    page.setUndoRedoEnabled(false);
    // The content's road decides the reader: a large page is filled by FillLargePage, cut to
    // `limit` characters when `limit` >= 0, and any other page is parsed as HTML.
    const PageContent read = ReadContent(PageContent::of(html, true));
    if (read.large)
        FillLargePage(&page, PageBeginning(html, true, limit));
    else
        page.setHtml(read.text);
    QString text;
    for (QTextBlock b = page.begin(); b.isValid(); b = b.next()) {
        // A long paragraph cut for its layout is one paragraph of the text.
        if (b != page.begin() && !b.blockFormat().boolProperty(ContinuedBlock))
            text += QLatin1Char('\n');
        text += b.text();
    }
    // Qt keeps a line break inside a paragraph as U+2028, a non-breaking space as itself, and a
    // picture as U+FFFC, so each becomes plain text here.
    text.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
    text.replace(QChar(QChar::Nbsp), QLatin1Char(' '));
    text.remove(QChar(QChar::ObjectReplacementCharacter));
    return text;
}

std::unique_ptr<QTextDocument> WholeDocument(const PageContent &content, const QUrl &folder)
{
    auto doc = std::make_unique<PageDocument>(folder);
    doc->setUndoRedoEnabled(false);
    PageContent copy = content;
    // Only the local copy has its copy flag changed, set when content.read is false; the caller's
    // content stays as given.
    copy.copy = !content.read;
    FillDocument(doc.get(), copy);
    return doc;
}

std::unique_ptr<QTextDocument> PageCopy(const QTextDocument &shown)
{
    const auto *page = qobject_cast<const PageDocument *>(&shown);
    // A document that is not a PageDocument lends its base URL as the folder instead.
    auto copy = std::make_unique<PageDocument>(page ? page->folder() : shown.baseUrl());
    copy->setUndoRedoEnabled(false);
    copy->setDefaultFont(shown.defaultFont());
    copy->setDefaultStyleSheet(shown.defaultStyleSheet());
    copy->setDefaultTextOption(shown.defaultTextOption());
    copy->setDocumentMargin(shown.documentMargin());
    copy->setIndentWidth(shown.indentWidth());
    copy->setUseDesignMetrics(shown.useDesignMetrics());
    copy->setPageSize(shown.pageSize());
    copy->setMetaInformation(QTextDocument::DocumentTitle, shown.metaInformation(QTextDocument::DocumentTitle));
    // The root frame's format carries the page's margins, border, padding and background.
    copy->rootFrame()->setFrameFormat(shown.rootFrame()->frameFormat());
    // Before anything is laid out: Qt's own handler reads a picture it cannot take from the
    // resources (a fragment brings the shown page's along, style sheets among them) from
    // the file it names.
    DecodePicturesWhenDrawn(copy.get());
    // With an empty source there is nothing to insert, so the copy keeps only the settings above.
    if (!shown.isEmpty())
        QTextCursor(copy.get()).insertFragment(QTextDocumentFragment(&shown));
    return copy;
}

} // namespace zelto
