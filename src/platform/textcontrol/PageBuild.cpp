#include "platform/textcontrol/PageBuild.h"

#include "platform/textcontrol/LargePage.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/TextControl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QThread>
#include <vector>

namespace zelto {

namespace {

constexpr qsizetype PreviewChars = 32 * 1024;

QMutex hookLock;
std::function<void()> buildHook;

// Cuts the paragraphs longer than LongestBlockChars after a blank near their limit (or at
// it), from the end of each so that the earlier places stay where they are.
void cutLongBlocks(QTextDocument *doc)
{
    QTextCursor cursor(doc);
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b.length() - 1 <= LongestBlockChars)
            continue;
        const QString text = b.text();
        std::vector<qsizetype> cuts;
        for (qsizetype at = 0; text.size() - at > LongestBlockChars;) {
            qsizetype cut = at + LongestBlockChars;
            for (qsizetype k = cut - 1; k > cut - 512; --k) {
                if (text.at(k) == u' ') {
                    cut = k + 1;
                    break;
                }
            }
            if (text.at(cut).isLowSurrogate())
                ++cut;
            cuts.push_back(cut);
            at = cut;
        }
        QTextBlockFormat continued = b.blockFormat();
        continued.setProperty(ContinuedBlock, true);
        const int start = b.position();
        for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut) {
            cursor.setPosition(start + int(*cut));
            cursor.insertBlock(continued, cursor.charFormat());
        }
        b = doc->findBlock(start + int(cuts.back()) + int(cuts.size())); // the last piece
    }
}

} // namespace

struct PageBuild::Job {
    // Read on the worker before the build starts; the view's document may change meanwhile.
    QFont font;
    QString styleSheet;
    QTextOption option;
    qreal margin = 0;
    qreal indent = 0;
    QSizeF pageSize;
    bool designMetrics = false;
    bool undo = false;
    QUrl baseUrl;
    QUrl folder;
    Fill fill;
    std::function<void()> installed;
    QThread *target = nullptr;
    QTextDocument *document = nullptr; // set by the worker, handed over by the window's thread

    ~Job()
    {
        // A build nobody took: dropped on the thread it was handed to.
        if (document)
            document->deleteLater();
    }
};

QString PagePreview(const QString &text)
{
    if (text.size() <= PreviewChars)
        return text;
    qsizetype cut = text.lastIndexOf(QLatin1Char('\n'), PreviewChars) + 1;
    if (cut <= 0)
        cut = PreviewChars;
    return text.left(cut);
}

void SetPageBuildHook(std::function<void()> hook)
{
    const QMutexLocker locked(&hookLock);
    buildHook = std::move(hook);
}

PageBuild::PageBuild(QTextEdit *view) : QObject(view), view_(view) {}

PageBuild *PageBuild::of(QTextEdit *view)
{
    if (auto *found = view->findChild<PageBuild *>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    return new PageBuild(view);
}

void PageBuild::start(Fill fill, const QUrl &folder, std::function<void()> installed)
{
    cancel();
    auto job = std::make_shared<Job>();
    const QTextDocument *current = view_->document();
    job->font = current->defaultFont();
    job->styleSheet = current->defaultStyleSheet();
    job->option = current->defaultTextOption();
    job->margin = current->documentMargin();
    job->indent = current->indentWidth();
    job->pageSize = current->pageSize();
    job->designMetrics = current->useDesignMetrics();
    job->undo = current->isUndoRedoEnabled();
    job->baseUrl = current->baseUrl();
    job->folder = folder;
    job->fill = std::move(fill);
    job->installed = std::move(installed);
    job->target = thread();
    job_ = job;

    QThread *worker = QThread::create([job] {
        {
            const QMutexLocker locked(&hookLock);
            if (buildHook)
                buildHook();
        }
        auto *doc = new PageDocument(job->folder);
        doc->setUndoRedoEnabled(false);
        doc->setDefaultFont(job->font);
        doc->setDefaultStyleSheet(job->styleSheet);
        doc->setDefaultTextOption(job->option);
        doc->setDocumentMargin(job->margin);
        doc->setIndentWidth(job->indent);
        doc->setPageSize(job->pageSize);
        doc->setUseDesignMetrics(job->designMetrics);
        doc->setBaseUrl(job->baseUrl);
        job->fill(doc);
        cutLongBlocks(doc);
        doc->setUndoRedoEnabled(job->undo);
        doc->moveToThread(job->target);
        job->document = doc;
    });
    // The thread's end is seen on the window's thread, after the worker has written.
    connect(worker, &QThread::finished, this, [this, job] {
        if (job_ == job)
            install(job);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void PageBuild::showLarge(const QString &text, bool html, const QUrl &folder, std::function<void()> installed)
{
    // A page is read by our own reader, the beginning as the whole, so that it keeps its
    // look when the whole comes.
    if (html) {
        view_->clear();
        FillLargePage(view_->document(), text, PreviewChars);
        view_->moveCursor(QTextCursor::Start);
    } else {
        view_->setPlainText(PagePreview(text));
    }
    start(
        [text, html](QTextDocument *doc) {
            if (html)
                FillLargePage(doc, text);
            else
                doc->setPlainText(text);
        },
        folder, std::move(installed));
}

void PageBuild::show(const QString &text, bool html, const QUrl &folder, std::function<void()> installed)
{
    StartClean(view_);
    if (text.size() > LargePageChars) {
        showLarge(text, html, folder, std::move(installed));
        return;
    }
    cancel();
    if (html)
        SetPage(view_, text);
    else
        view_->setPlainText(text);
}

void PageBuild::cancel()
{
    job_.reset();
}

void PageBuild::install(const std::shared_ptr<Job> &job)
{
    job_.reset();
    QTextDocument *doc = std::exchange(job->document, nullptr);
    if (!doc)
        return;
    // The view deletes the document it made itself, not one it was given: a preview
    // built before goes now, with the handlers and the paint device its layout knew.
    const QPointer<QTextDocument> old = view_->document();
    // What was selected in the beginning stays selected in the whole; all of the beginning
    // is all of the whole (a copy waits for the whole page to copy it).
    bool selected = false, all = false;
    int anchor = 0, position = 0;
    {
        const QTextCursor was = view_->textCursor();
        selected = was.hasSelection();
        all = selected && was.selectionStart() == 0 && was.selectionEnd() >= old->characterCount() - 1;
        anchor = was.anchor();
        position = was.position();
    }
    doc->setParent(view_);
    view_->setDocument(doc);
    if (old && old->parent() == view_)
        delete old.data();
    if (job->installed)
        job->installed();
    if (selected) {
        QTextCursor kept(doc);
        const int last = doc->characterCount() - 1;
        if (all) {
            kept.select(QTextCursor::Document);
        } else {
            kept.setPosition(std::min(anchor, last));
            kept.setPosition(std::min(position, last), QTextCursor::KeepAnchor);
        }
        // The view stays where it is.
        const int top = view_->verticalScrollBar()->value();
        view_->setTextCursor(kept);
        view_->verticalScrollBar()->setValue(top);
    }
}

void PageBuild::finish()
{
    if (!job_)
        return;
    const QPointer<PageBuild> alive(this);
    QEventLoop loop;
    const std::weak_ptr<Job> waited = job_;
    while (alive && job_ && !waited.expired() && job_ == waited.lock())
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
}

} // namespace zelto
