#include "platform/textcontrol/PageBuild.h"

#include "platform/textcontrol/LargePage.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/PageLayout.h"
#include "platform/textcontrol/PageRoad.h"
#include "platform/textcontrol/PlainText.h"
#include "platform/textcontrol/RtfWriter.h"
#include "platform/textcontrol/TextControl.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <future>
#include <malloc.h>
#include <utility>
#include <vector>

namespace zelto {

namespace {

constexpr qsizetype PreviewChars = 32 * 1024;
// The document property of a document built on the large pages' road (FillDocument).
constexpr char LargeRoad[] = "zeltoLargeRoad";
// The document property of a document whose reader cut its long paragraphs as it read them
// (the large pages' reader): none is cut again.
constexpr char CutWhileRead[] = "zeltoCutWhileRead";
// The window's thread lays a large page out for about this long before it looks at its
// events again.
constexpr int SliceMs = 15;


bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress: case QEvent::KeyRelease: case QEvent::MouseButtonPress: case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: case QEvent::MouseMove: case QEvent::ContextMenu: case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

QMutex hookLock;
std::function<void()> buildHook;

// Cuts the paragraphs longer than LongestBlockChars (ParagraphCut), from the end of each so
// that the earlier places stay where they are.
void cutLongBlocks(QTextDocument *doc)
{
    if (doc->property(CutWhileRead).toBool())
        return;
    QTextCursor cursor(doc);
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b.length() - 1 <= LongestBlockChars / TabChars)
            continue;
        const QString text = b.text();
        std::vector<qsizetype> cuts;
        // Measured as the layout takes it: a tab counts more (TextLayoutLength).
        for (qsizetype at = 0, piece; (piece = TextCharsWithin(QStringView(text).sliced(at), LongestBlockChars)) <
                                      text.size() - at;) {
            at += ParagraphCut(QStringView(text).sliced(at, std::max<qsizetype>(piece, 1)));
            cuts.push_back(at);
        }
        if (cuts.empty())
            continue;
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

// Every view's builder, on the window's thread.
std::vector<PageBuild *> &builds()
{
    static std::vector<PageBuild *> all;
    return all;
}

// The builders' workers still running, on the window's thread. A build dropped by its view goes
// on to its next step; the application waits for them as it ends, before anything they use goes.
QList<QPointer<QThread>> &workers()
{
    static QList<QPointer<QThread>> all;
    return all;
}

// Whether a worker has not yet ended and let go of what it held.
bool workerRunning()
{
    return std::any_of(workers().cbegin(), workers().cend(), [](const QPointer<QThread> &w) { return !w.isNull(); });
}

void endWorkers()
{
    // A page still being cleaned is abandoned, not waited for.
    StopCleaning();
    for (const QPointer<QThread> &worker : std::exchange(workers(), {}))
        if (worker) {
            worker->wait();
            delete worker.data();
        }
}

// The paragraph at the top of a view and how far down it the view begins.
std::pair<int, qreal> topOf(QTextEdit *view)
{
    const QTextBlock top = view->cursorForPosition(QPoint(0, 0)).block();
    if (!top.isValid())
        return {0, 0};
    const qreal y = view->document()->documentLayout()->blockBoundingRect(top).top();
    return {top.blockNumber(), view->verticalScrollBar()->value() - y};
}

} // namespace

// A page of megabytes leaves tens of thousands of freed blocks, which the allocator would
// otherwise hold.
void GiveMemoryBack()
{
    // Trimming a heap of hundreds of MB holds the allocator a tenth of a second and more, and
    // the window's thread with it when it allocates: done on a thread once no page is being
    // built or laid out in slices.
    static QPointer<QTimer> later;
    if (!later) {
        later = new QTimer(QCoreApplication::instance());
        later->setSingleShot(true);
        later->setInterval(250);
        QObject::connect(later, &QTimer::timeout, later, [] {
            if (PageBuild::anyBusy() || workerRunning()) {
                later->start();
                return;
            }
            QThread *trim = QThread::create([] { malloc_trim(0); });
            QObject::connect(trim, &QThread::finished, trim, &QObject::deleteLater);
            trim->start();
        });
    }
    later->start();
}

QString ViewText(const QTextDocument &doc)
{
    QString out;
    bool first = true;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (!first && !b.blockFormat().boolProperty(ContinuedBlock))
            out += QLatin1String("\r\n");
        first = false;
        QString t = BlockText(b);
        t.replace(QChar(QChar::LineSeparator), QChar(11));
        t.remove(QChar(QChar::ObjectReplacementCharacter));
        out += t;
    }
    return out;
}

void ApplyFixedFont(QTextDocument *doc, const FixedFont &font)
{
    if (font.family.isEmpty())
        return;
    QTextCharFormat f;
    f.setFontFamilies(QStringList{font.family});
    if (font.points > 0)
        f.setFontPointSize(font.points);
    QTextCursor all(doc);
    all.select(QTextCursor::Document);
    all.mergeCharFormat(f);
}

void FillDocument(QTextDocument *doc, const PageContent &given)
{
    const PageContent content = ReadContent(given);
    // Of paragraphs only, as the large pages' reader and plain text make them: laid out in
    // slices when shown, whatever its number of characters (its lines or tabs count more).
    doc->setProperty(LargeRoad, content.large);
    if (!content.html) {
        SetPlainText(doc, content.text);
    } else if (content.large) {
        FillLargePage(doc, content.text, !content.copy);
        doc->setProperty(CutWhileRead, true);
    } else {
        SetPage(doc, content);
    }
}

void SelectWhole(QTextEdit *view)
{
    const int top = view->verticalScrollBar()->value();
    const int left = view->horizontalScrollBar()->value();
    QTextCursor all(view->document());
    all.movePosition(QTextCursor::End);
    all.setPosition(0, QTextCursor::KeepAnchor);
    view->setTextCursor(all);
    view->verticalScrollBar()->setValue(top);
    view->horizontalScrollBar()->setValue(left);
}

struct PageBuild::Job {
    // Read on the worker before the build starts; the view's document may change meanwhile.
    QFont font;
    QString styleSheet;
    QTextOption option;
    qreal margin = 0;
    qreal indent = 0;
    bool designMetrics = false;
    bool undo = false;
    QUrl baseUrl;
    QUrl folder;
    Fill fill;
    // Of a content read on the worker (showRead): the content is read, then built.
    Read read;
    PageContent content; // set by the worker, then only read
    bool contentIn = false; // the window's thread was handed the content
    std::function<void()> installed;
    bool keepText = false;
    bool keepRtf = false;
    FixedFont fixedFont;
    // The same content as the view shows, set again: the place is kept by paragraph.
    bool samePage = false;
    QThread *target = nullptr;
    QTextDocument *document = nullptr; // set by the worker, handed over by the window's thread
    QString text; // the view's text of it, when kept
    QByteArray rtf; // its RTF copy, when kept
    // The view no longer waits for it: the worker stops at its next step.
    std::atomic<bool> dropped{false};

    ~Job()
    {
        // A build nobody took: dropped on the thread it was handed to.
        if (document)
            document->deleteLater();
    }
};

namespace {

// A document of the job's settings, empty.
PageDocument *newDocument(const PageBuild::Job &job)
{
    auto *doc = new PageDocument(job.folder);
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(job.font);
    doc->setDefaultStyleSheet(job.styleSheet);
    doc->setDefaultTextOption(job.option);
    doc->setDocumentMargin(job.margin);
    doc->setIndentWidth(job.indent);
    // No page size: nothing is laid out before the view takes it and gives it its own.
    doc->setUseDesignMetrics(job.designMetrics);
    doc->setBaseUrl(job.baseUrl);
    return doc;
}

} // namespace

std::unique_ptr<QTextDocument> PageBuild::wholeNow() const
{
    if (!job_)
        return nullptr;
    std::unique_ptr<QTextDocument> doc(newDocument(*job_));
    if (job_->read)
        FillDocument(doc.get(), job_->contentIn ? job_->content : job_->read());
    else
        job_->fill(doc.get());
    cutLongBlocks(doc.get());
    ApplyFixedFont(doc.get(), job_->fixedFont);
    return doc;
}

void SetPageBuildHook(std::function<void()> hook)
{
    const QMutexLocker locked(&hookLock);
    buildHook = std::move(hook);
}

PageBuild::PageBuild(QTextEdit *view) : QObject(view), view_(view), viewport_(view->viewport())
{
    builds().push_back(this);
    view_->installEventFilter(this);
    viewport_->installEventFilter(this);
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, &PageBuild::scrolled);
}

PageBuild::~PageBuild()
{
    // No view waits for its build any more.
    dropJob();
    std::erase(builds(), this);
}

bool PageBuild::anyBusy()
{
    return std::any_of(builds().cbegin(), builds().cend(), [](const PageBuild *build) {
        const PageLayout *layout = build->pagedLayout();
        return build->job_ || (layout && !layout->complete() && build->view_->isVisible());
    });
}

PageBuild *PageBuild::of(QTextEdit *view)
{
    if (auto *found = view->findChild<PageBuild *>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    return new PageBuild(view);
}

void PageBuild::start(Fill fill, const QUrl &folder, std::function<void()> installed)
{
    begin(std::move(fill), folder, std::move(installed), false);
}

void PageBuild::begin(Fill fill, const QUrl &folder, std::function<void()> installed, bool samePage, Read read)
{
    // The same page again keeps what the view shows until the new one is built; a first
    // build dropped for it still owes its copy.
    const bool copyOwed = job_ && job_->keepRtf;
    if (samePage)
        dropJob();
    else
        cancel();
    auto job = std::make_shared<Job>();
    const QTextDocument *current = view_->document();
    job->font = current->defaultFont();
    job->styleSheet = current->defaultStyleSheet();
    job->option = current->defaultTextOption();
    job->margin = current->documentMargin();
    job->indent = current->indentWidth();
    job->designMetrics = current->useDesignMetrics();
    job->undo = current->isUndoRedoEnabled();
    job->baseUrl = current->baseUrl();
    job->folder = folder;
    job->fill = std::move(fill);
    job->read = std::move(read);
    job->installed = std::move(installed);
    job->keepText = keepsText_;
    job->keepRtf = keepsRtf_ && (!samePage || copyOwed);
    job->fixedFont = fixedFont_;
    job->samePage = samePage;
    job->target = thread();
    job_ = job;
    setRebuilding(samePage);

    QThread *worker = QThread::create([job, self = QPointer<PageBuild>(this)] {
        // The page is cleaned and read until the view drops it or the program ends.
        const CleanStop stop(job->dropped);
        if (job->read) {
            job->content = job->read();
            if (CleaningStopped())
                return;
            // The view shows what it shows of it meanwhile, before the whole is handed over.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [self, job] {
                    if (self)
                        self->contentRead(job);
                },
                Qt::QueuedConnection);
        }
        {
            const QMutexLocker locked(&hookLock);
            if (buildHook)
                buildHook();
        }
        if (CleaningStopped())
            return;
        std::unique_ptr<PageDocument> doc(newDocument(*job));
        // The view's text is read beside the RTF copy: both only read the document, which
        // nothing changes until the fixed font is applied.
        std::future<QString> text;
        // Each step of seconds on a large page, unless nobody waits for it any more.
        const std::function<void()> steps[] = {
            [&] {
                if (job->read)
                    FillDocument(doc.get(), job->content);
                else
                    job->fill(doc.get());
            },
            // Read here, not by the window's layout.
            [&] { doc->loadPictures(); },
            [&] { cutLongBlocks(doc.get()); },
            // The copy is the message's, whatever font the view sets it in.
            [&] {
                if (job->keepText)
                    text = std::async(job->keepRtf ? std::launch::async : std::launch::deferred,
                                      [&doc] { return ViewText(*doc); });
                if (job->keepRtf)
                    job->rtf = toRtf(*doc);
                if (text.valid())
                    job->text = text.get();
            },
            [&] { ApplyFixedFont(doc.get(), job->fixedFont); },
        };
        for (const auto &step : steps) {
            step();
            if (CleaningStopped())
                return;
        }
        // A large page is laid out as it is shown, not whole at once.
        if (doc->characterCount() > LargePageChars || doc->property(LargeRoad).toBool())
            doc->setDocumentLayout(new PageLayout(doc.get()));
        doc->setUndoRedoEnabled(job->undo);
        doc->moveToThread(job->target);
        job->document = doc.release();
    });
    // The thread's end is seen on the window's thread, after the worker has written.
    connect(worker, &QThread::finished, this, [this, job] {
        if (job_ == job)
            install(job);
    });
    AddPageWorker(worker);
    worker->start();
}

void AddPageWorker(QThread *worker)
{
    // Known until it is gone, with what its work held.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    if (static bool once = false; !std::exchange(once, true))
        qAddPostRoutine(endWorkers);
    workers().removeIf([](const QPointer<QThread> &w) { return w.isNull(); });
    workers().append(worker);
}

namespace {

// Whether a content is read and built on a worker: a large one, a page not yet read clean, and
// a text longer for its layout than the beginning a view shows at once.
bool builtApart(const PageContent &content)
{
    if (content.large || content.read)
        return content.large;
    return content.html || TextLayoutLength(content.text) > PreviewChars;
}

} // namespace

bool PageBuild::showBeginning(const PageContent &content)
{
    if (!builtApart(content))
        return false;
    releaseLarge();
    if (!content.html) {
        // A text's beginning is set at once, and the whole read and built apart (its marks
        // bounded, PlainText.h).
        SetPlainText(view_, PageBeginning(content.text, false, TextCharsWithin(content.text, PreviewChars)).toString());
        ApplyFixedFont(view_->document(), fixedFont_);
    } else if (content.large) {
        // A page is read by our own reader, the beginning as the whole, so that it keeps its
        // look when the whole comes.
        view_->clear();
        FillLargePage(view_->document(), PageBeginning(content.text, true, PreviewChars));
        view_->moveCursor(QTextCursor::Start);
        ApplyFixedFont(view_->document(), fixedFont_);
    } else {
        // Read and built on the worker: a small crafted page costs its cleaning seconds on a
        // loaded machine, which the window does not wait for.
        view_->clear();
    }
    return true;
}

void PageBuild::startShowing(const PageContent &content)
{
    // A page that is read, not edited, is laid out as a browser lays it out: a word wider than
    // its column widens the column and is never broken inside (a number, a date). A text, and
    // what an editor holds, break such a word to stay within the window.
    if (view_->isReadOnly())
        view_->setWordWrapMode(content.html ? QTextOption::WordWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    StartClean(view_);
}

void PageBuild::show(const PageContent &content, const QUrl &folder, std::function<void()> installed)
{
    startShowing(content);
    if (showBeginning(content)) {
        start([content](QTextDocument *doc) { FillDocument(doc, content); }, folder, std::move(installed));
        return;
    }
    cancel();
    if (content.html)
        SetPage(view_, content);
    else
        SetPlainText(view_, content.text);
    if (keepsRtf_)
        rtf_ = toRtf(*view_->document());
    ApplyFixedFont(view_->document(), fixedFont_);
}

void PageBuild::showRead(const Read &read, qint64 bytes, const QUrl &folder, std::function<void()> installed)
{
    if (bytes <= ReadAtOnceBytes) {
        show(read(), folder, std::move(installed));
        return;
    }
    cancel();
    view_->clear();
    begin({}, folder, std::move(installed), false, read);
}

void PageBuild::contentRead(const std::shared_ptr<Job> &job)
{
    // A newer load dropped it.
    if (job_ != job)
        return;
    job->contentIn = true;
    startShowing(job->content);
    showBeginning(job->content);
}

void PageBuild::rebuild(const PageContent &content, const QUrl &folder, std::function<void()> installed)
{
    if (builtApart(content)) {
        begin([content](QTextDocument *doc) { FillDocument(doc, content); }, folder, std::move(installed), true);
        return;
    }
    // Qt reads it at once: the same place in the page read again.
    cancel();
    // As numbers: a cursor follows the edits of its document.
    const int anchor = view_->textCursor().anchor();
    const int position = view_->textCursor().position();
    const auto [top, offset] = topOf(view_);
    const int left = view_->horizontalScrollBar()->value();
    StartClean(view_);
    if (content.html)
        SetPage(view_, content);
    else
        SetPlainText(view_, content.text);
    ApplyFixedFont(view_->document(), fixedFont_);
    QTextDocument *doc = view_->document();
    const int last = std::max(0, doc->characterCount() - 1);
    QTextCursor kept(doc);
    kept.setPosition(std::min(anchor, last));
    kept.setPosition(std::min(position, last), QTextCursor::KeepAnchor);
    view_->setTextCursor(kept);
    const QTextBlock block = doc->findBlockByNumber(top);
    if (block.isValid())
        view_->verticalScrollBar()->setValue(int(doc->documentLayout()->blockBoundingRect(block).top() + offset));
    view_->horizontalScrollBar()->setValue(left);
    if (installed)
        installed();
}

void PageBuild::dropJob()
{
    if (job_)
        job_->dropped = true;
    job_.reset();
}

void PageBuild::cancel()
{
    dropJob();
    setRebuilding(false);
    releaseLarge();
    // What waited for the whole acts on what the view shows now, after the caller's load.
    if (!steps_.empty() && !stepsQueued_) {
        stepsQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            stepsQueued_ = false;
            runSteps();
        });
    }
}

void PageBuild::releaseLarge()
{
    if (paced_)
        disconnect(paced_->documentLayout(), nullptr, this, nullptr);
    paced_ = nullptr;
    place_ = {};
    textDoc_ = nullptr;
    text_ = QString();
    QTextDocument *large = view_->document();
    if (qobject_cast<PageLayout *>(large->documentLayout())) {
        // The next page gets a document of its own, laid out by Qt as any other: a large
        // page's layout takes paragraphs only. The large one is freed away from the window.
        auto *fresh = new QTextDocument(view_);
        fresh->setDefaultFont(large->defaultFont());
        fresh->setDefaultStyleSheet(large->defaultStyleSheet());
        fresh->setDefaultTextOption(large->defaultTextOption());
        fresh->setDocumentMargin(large->documentMargin());
        fresh->setIndentWidth(large->indentWidth());
        fresh->setUseDesignMetrics(large->useDesignMetrics());
        fresh->setUndoRedoEnabled(large->isUndoRedoEnabled());
        fresh->setBaseUrl(large->baseUrl());
        if (prepare_)
            prepare_(fresh);
        view_->setDocument(fresh);
        if (large->parent() == view_) {
            for (QObject *child : large->children()) {
                view_->removeEventFilter(child);
                viewport_->removeEventFilter(child);
            }
            large->documentLayout()->setPaintDevice(nullptr);
            large->setParent(nullptr);
            QThread *bin = QThread::create([large] { delete large; });
            large->moveToThread(bin);
            connect(bin, &QThread::finished, bin, &QObject::deleteLater);
            connect(bin, &QThread::finished, QCoreApplication::instance(), [] { GiveMemoryBack(); });
            bin->start();
            large_ = false;
        }
    }
    if (std::exchange(large_, false))
        GiveMemoryBack();
}

void PageBuild::setRebuilding(bool rebuilding)
{
    if (std::exchange(rebuilding_, rebuilding) != rebuilding)
        emit rebuildingChanged(rebuilding);
}

void PageBuild::whenWhole(std::function<void()> step)
{
    if (!job_ && steps_.empty()) {
        step();
        return;
    }
    steps_.push_back(std::move(step));
    if (!job_ && !stepsQueued_) {
        stepsQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            stepsQueued_ = false;
            runSteps();
        });
    }
}

void PageBuild::command(std::function<void()> step)
{
    if (!job_ && steps_.empty()) {
        step();
        return;
    }
    ++commands_;
    const QPointer<PageBuild> self(this);
    whenWhole([self, step = std::move(step)] {
        if (self)
            --self->commands_;
        step();
    });
}

void PageBuild::runSteps()
{
    const QPointer<PageBuild> alive(this);
    // A step may load the view again: the steps after it wait for that page.
    while (alive && !job_ && !steps_.empty()) {
        std::function<void()> step = std::move(steps_.front());
        steps_.erase(steps_.begin());
        step();
    }
}

bool PageBuild::laidOut() const
{
    if (const auto *layout = qobject_cast<const PageLayout *>(view_->document()->documentLayout()))
        return layout->complete();
    const QTextBlock last = view_->document()->lastBlock();
    return last.layout() && last.layout()->lineCount() > 0;
}

const QString *PageBuild::textOf(const QTextDocument *doc) const
{
    return doc && doc == textDoc_ ? &text_ : nullptr;
}

PageLayout *PageBuild::pagedLayout() const
{
    if (!paced_ || paced_ != view_->document())
        return nullptr;
    return qobject_cast<PageLayout *>(paced_->documentLayout());
}

void PageBuild::scrolled(int value)
{
    PageLayout *layout = pagedLayout();
    if (!layout || placing_)
        return;
    // What comes on screen is laid out before it is painted; the paragraph at the top keeps
    // its top, so nothing moves.
    const QScopedValueRollback guard(placing_, true);
    const int top = layout->blockAt(value);
    layout->layOutShown(top, value - layout->blockTop(top) + view_->viewport()->height());
    place_ = {top, value - layout->blockTop(top)};
}

void PageBuild::keepPlace()
{
    PageLayout *layout = pagedLayout();
    if (!layout || placing_ || place_.block < 0)
        return;
    const QScopedValueRollback guard(placing_, true);
    QScrollBar *bar = view_->verticalScrollBar();
    layout->layOutShown(place_.block, place_.offset + view_->viewport()->height());
    const int wanted = qRound(layout->blockTop(place_.block) + place_.offset);
    if (wanted == bar->value())
        return;
    if (bar->isSliderDown()) {
        // The reader holds the scroll bar: the view follows the bar.
        view_->viewport()->update();
        place_ = {layout->blockAt(bar->value()), bar->value() - layout->blockTop(layout->blockAt(bar->value()))};
        return;
    }
    // The scroll bar's range follows the new height first.
    emit layout->documentSizeChanged(layout->documentSize());
    bar->setValue(wanted);
}

void PageBuild::relaidOut()
{
    // A new width, zoom or font: the reader's words come back to the top of the view, now and
    // once the view has taken the new size of the page.
    keepPlace();
    QTimer::singleShot(0, this, &PageBuild::keepPlace);
    paceLayout();
}

void PageBuild::paceLayout()
{
    if (pacing_ || !pagedLayout())
        return;
    pacing_ = true;
    QTimer::singleShot(0, this, [this] {
        pacing_ = false;
        PageLayout *layout = pagedLayout();
        // A view off screen is laid out when it is shown (and at its width then).
        if (!layout || !view_->isVisible())
            return;
        // What the view shows stays where it is while the paragraphs above it take their
        // heights.
        const bool done = layout->layoutFor(SliceMs);
        keepPlace();
        if (!done)
            paceLayout();
    });
}

bool PageBuild::eventFilter(QObject *watched, QEvent *event)
{
    // Not the view's own: the view may be going (its viewport is asked for nothing then).
    if (watched != view_ && watched != viewport_)
        return false;
    if (event->type() == QEvent::Show && watched == view_) {
        paceLayout();
        return false;
    }
    if (!isInput(event->type()))
        return false;
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool copy = key->matches(QKeySequence::Copy);
        const bool all = key->matches(QKeySequence::SelectAll);
        if ((copy || all) && (job_ || commands_ > 0 || paced_)) {
            // On the whole page, in the order given.
            const QPointer<QTextEdit> view(view_);
            command([view, copy] {
                if (!view)
                    return;
                if (copy)
                    view->copy();
                else
                    SelectWhole(view);
            });
            return true;
        }
        if (job_ && reachesEnd(*key)) {
            // The whole page's end, not the beginning's: once it is in.
            const QPointer<PageBuild> self(this);
            const bool select = key->modifiers() & Qt::ShiftModifier;
            command([self, select] {
                if (!self || self->toEnd())
                    return;
                QTextCursor end = self->view_->textCursor();
                end.movePosition(QTextCursor::End, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
                self->view_->setTextCursor(end);
                self->view_->ensureCursorVisible();
            });
            return true;
        }
        // The cursor's move after the last words is Qt's own.
        if (commands_ == 0 && reachesEnd(*key))
            return toEnd();
    }
    // Commands wait for the whole page: what the user does after them waits for them too.
    return commands_ > 0;
}

bool PageBuild::reachesEnd(const QKeyEvent &key) const
{
    if (key.key() != Qt::Key_End)
        return false;
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (modifiers & ~(Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    // In a view whose cursor moves with the keys, End alone goes to the line's end.
    const bool cursorKeys = view_->textInteractionFlags() & Qt::TextSelectableByKeyboard;
    return !cursorKeys || (modifiers & Qt::ControlModifier);
}

bool PageBuild::toEnd()
{
    if (PageLayout *layout = pagedLayout()) {
        // The last paragraphs, and a screen above them, are laid out now and the scroll range
        // is the page's height now: the layout tells it only later, and a move reckoned on the
        // estimated height stops short of the end (rows of a table are taller than estimated).
        layout->blockBoundingRect(view_->document()->lastBlock());
        emit layout->documentSizeChanged(layout->documentSize());
    }
    // A view without a cursor of the keys (the web view) scrolls to the end on End and
    // Ctrl+End alike.
    if (view_->textInteractionFlags() & Qt::TextSelectableByKeyboard)
        return false;
    view_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    return true;
}

void PageBuild::install(const std::shared_ptr<Job> &job)
{
    job_.reset();
    setRebuilding(false);
    QTextDocument *doc = std::exchange(job->document, nullptr);
    if (!doc) {
        runSteps();
        return;
    }
    // The view deletes the document it made itself, not one it was given: a preview
    // built before goes now, with the handlers and the paint device its layout knew.
    const QPointer<QTextDocument> old = view_->document();
    // The reader's place in the beginning is the place in the whole: its cursor or
    // selection (all of the beginning is all of the whole) and what the view shows.
    int anchor = 0, position = 0, shownTo = 0;
    bool all = false;
    const int top = view_->verticalScrollBar()->value();
    const int left = view_->horizontalScrollBar()->value();
    {
        const QTextCursor was = view_->textCursor();
        all = was.hasSelection() && was.selectionStart() == 0 && was.selectionEnd() >= old->characterCount() - 1;
        anchor = was.anchor();
        position = was.position();
        const QRect shown = view_->viewport()->rect();
        shownTo = std::max({anchor, position, view_->cursorForPosition(shown.bottomRight()).position()});
    }
    // The same page set again (another font): the paragraph at the top stays at the top,
    // its heights above unknown yet.
    const std::pair<int, qreal> paragraph = job->samePage ? topOf(view_) : std::pair<int, qreal>{-1, 0};
    const bool oldLarge = old && (old->characterCount() > LargePageChars || qobject_cast<PageLayout *>(old->documentLayout()));
    releaseLarge();
    doc->setParent(view_);
    if (prepare_)
        prepare_(doc);
    view_->setDocument(doc);
    if (old && old->parent() == view_)
        delete old.data();
    if (oldLarge)
        GiveMemoryBack();
    if (job->keepRtf)
        rtf_ = std::move(job->rtf);
    if (job->installed)
        job->installed();
    const int last = std::max(0, doc->characterCount() - 1);
    // Laid out as far as the beginning reached, so that the same place can be shown; the
    // rest is laid out in slices (paceLayout).
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    auto *paged = qobject_cast<PageLayout *>(layout);
    if (paged && paragraph.first < 0)
        paged->layoutThrough(std::min(shownTo, last));
    const QRectF reached =
        paragraph.first < 0 ? layout->blockBoundingRect(doc->findBlock(std::min(shownTo, last))) : QRectF();
    if (paged)
        emit paged->documentSizeChanged(paged->documentSize());
    QTextCursor kept(doc);
    if (all) {
        kept.setPosition(last);
        kept.setPosition(0, QTextCursor::KeepAnchor);
    } else {
        kept.setPosition(std::min(anchor, last));
        kept.setPosition(std::min(position, last), QTextCursor::KeepAnchor);
    }
    view_->setTextCursor(kept);
    // The scroll bar follows the layout a little later: its range is the place's now.
    QScrollBar *bar = view_->verticalScrollBar();
    const QTextBlock topBlock = doc->findBlockByNumber(paragraph.first);
    if (topBlock.isValid() && paged) {
        place_ = {paragraph.first, paragraph.second};
        paced_ = doc;
        keepPlace();
        QTimer::singleShot(0, this, &PageBuild::keepPlace);
    } else if (topBlock.isValid()) {
        bar->setValue(int(layout->blockBoundingRect(topBlock).top() + paragraph.second));
    } else {
        const int reachable = int(reached.bottom() + doc->documentMargin()) - view_->viewport()->height();
        if (bar->maximum() < top && reachable > bar->maximum())
            bar->setRange(0, std::max(reachable, top));
        bar->setValue(top);
    }
    view_->horizontalScrollBar()->setValue(left);

    if (job->keepText) {
        textDoc_ = doc;
        text_ = std::move(job->text);
        connect(doc, &QTextDocument::contentsChanged, this, [this, doc] {
            if (textDoc_ == doc) {
                textDoc_ = nullptr;
                text_ = QString();
            }
        });
    }
    if (doc->characterCount() > LargePageChars || paged)
        large_ = true;
    if (paged) {
        paced_ = doc;
        connect(paged, &PageLayout::pending, this, &PageBuild::relaidOut);
        if (!topBlock.isValid()) {
            place_ = {};
            scrolled(bar->value());
        }
        paceLayout();
    }
    runSteps();
}

void PageBuild::finish()
{
    if (!job_)
        return;
    const QPointer<PageBuild> alive(this);
    QEventLoop loop;
    const std::weak_ptr<Job> waited = job_;
    while (alive && job_ && !waited.expired() && job_ == waited.lock())
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
}

} // namespace zelto
