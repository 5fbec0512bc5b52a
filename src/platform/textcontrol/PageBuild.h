#pragma once
// A large page is built off the window's thread: the view shows the page's beginning at
// once and takes the whole document when it is built, the window answering meanwhile.
// Parsing megabytes of HTML, or laying out megabytes of plain text as paragraphs, takes
// seconds; a document can be built in any thread and handed to the view when done.
//
// The window never waits on the page: a large page is laid out paragraph by paragraph as it is
// shown (PageLayout.h), the rest in short slices between the window's events (only while the
// view is on screen), and what the view shows stays put while the heights above it become
// known. Any place of it, its end too, is reached at once. The reader's place (cursor,
// selection, scroll) in the beginning is kept in the whole. Commands on the view given while
// the whole is built (copy, select all, Ctrl+End: the whole page's end) run after it, in their
// order, and no other input reaches the view before they have run. The memory of a large page
// is given back to the system once the view holds another.
#include "platform/pageclean/PageClean.h"
#include "platform/textcontrol/PageRoad.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextFormat>
#include <QUrl>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QKeyEvent;
class QThread;
class QTextDocument;
class QTextEdit;

namespace zelto {

class PageLayout;

// A text longer than this is a large page.
constexpr qsizetype LargePageChars = 256 * 1024;

// A view's page or text file up to this size is read and decoded where it is shown (a few ms);
// a longer one on the worker that builds it (PageBuild::showRead): 13.7 MB held the window 0.15
// to 0.6 s in its read and decoding alone.
constexpr qint64 ReadAtOnceBytes = 1024 * 1024;

// A paragraph is laid out, and shaped again at each paint, as a whole: a built page's
// paragraphs longer than LongestBlockChars (PageClean.h) are cut into several (ParagraphCut),
// each after the first marked with this block property, so that the view's Text() and the RTF
// copy join them again.
constexpr int ContinuedBlock = QTextFormat::UserProperty + 0x2a1;

// The font a view sets its whole document in over the page's own (the fixed-pitch font of a
// laboratory result); none when `family` is empty.
struct FixedFont {
    QString family;
    double points = 0;
    bool operator==(const FixedFont &) const = default;
};
// Sets the whole of `doc` in `font`, the other formats kept.
void ApplyFixedFont(QTextDocument *doc, const FixedFont &font);

// Fills the empty document `doc` with `content`, whole, through the reader its road takes:
// a large page the project's own reader, another Qt's (the blanks it leaves at the end of a
// line dropped, SetPage), a text as plain text. The views' builds, and every copy taken of a
// shown message (a quote, the RTF copy), read a content here.
void FillDocument(QTextDocument *doc, const PageContent &content);

class PageBuild final : public QObject {
    Q_OBJECT
public:
    using Fill = std::function<void(QTextDocument *)>;
    // What a view shows, read from where it lies (a page's file): on any thread.
    using Read = std::function<PageContent()>;
    // The builder of one view (a child of it, made on first use).
    static PageBuild *of(QTextEdit *view);

    // Builds a document with `fill` on a worker thread: it takes the settings of the view's
    // document (font, margins, style sheet, base URL) and its resources come only from
    // `folder`. Once built it becomes the view's document and `installed` runs. A build
    // still under way is dropped.
    void start(Fill fill, const QUrl &folder, std::function<void()> installed);
    // Shows `content` in the view: at once when it is a read page that is not large, or a text
    // no longer for its layout than the beginning a view shows (32 K, TextLayoutLength); a large
    // page's or a longer text's beginning at once (PageBeginning), read as the whole is, and the
    // whole read and built as start() does; a page not yet read is read and built whole off the
    // window's thread, the view empty meanwhile (its cost is linear, but not small enough for
    // the window).
    void show(const PageContent &content, const QUrl &folder, std::function<void()> installed);
    // Shows what `read` gives, read from a file of `bytes`: at once and shown as show() shows it
    // when the file is no longer than ReadAtOnceBytes; else read on the worker that then builds
    // it, the view empty until it is read and then showing what show() shows meanwhile (a large
    // page's beginning) until the whole is in. A newer load of the view drops it, read or not.
    void showRead(const Read &read, qint64 bytes, const QUrl &folder, std::function<void()> installed);
    // The content the view shows, built again whole off the window's thread (the view's
    // font changed): the view keeps what it shows until then, and the reader's place (the
    // paragraph at the top of the view, the cursor and selection) is kept in the new one.
    void rebuild(const PageContent &content, const QUrl &folder, std::function<void()> installed);
    // Drops the build under way: the view was loaded again.
    void cancel();
    bool pending() const { return job_ != nullptr; }
    // Whether the page shown is being set again (rebuild) and not yet in the view.
    bool rebuilding() const { return rebuilding_; }
    // Whether a view's page is being built, or laid out in slices on screen.
    static bool anyBusy();
    // Runs `step` once the page being built is the view's document, at once when none is
    // being built. Steps run in the order given, from the window's loop, never inside
    // another's wait; those of a dropped build run too, on what the view then shows.
    void whenWhole(std::function<void()> step);
    // A command of the user on the view (copy, select all): run as whenWhole runs a step, and
    // until it has run the user's other input to the view is refused, as it would come first.
    void command(std::function<void()> step);
    // Waits until the build under way is the view's document. The window paints and its
    // timers run meanwhile, but the user's input waits, so that no command runs inside this.
    void finish();
    // Whether the view's document is laid out to its end.
    bool laidOut() const;
    // The document the build under way makes, made whole now on the calling thread: what is
    // read or saved of a view while its page is built is the whole page, never the beginning
    // it shows. None when nothing is being built.
    std::unique_ptr<QTextDocument> wholeNow() const;
    // The view's text (as TextControl::Text() gives it) of a page built here, taken while it
    // was built, as long as the page is unchanged; null otherwise.
    const QString *textOf(const QTextDocument *doc) const;
    // Pages built from now on keep their text for textOf().
    void setKeepsText(bool keeps) { keepsText_ = keeps; }
    // Pages built from now on make their RTF copy as read, before a fixed font (takeRtf).
    void setKeepsRtf(bool keeps) { keepsRtf_ = keeps; }
    // The RTF copy of the page built last, once (empty when none was made).
    QByteArray takeRtf() { return std::exchange(rtf_, {}); }
    // Pages built from now on are set in `font`.
    void setFixedFont(const FixedFont &font) { fixedFont_ = font; }
    // Runs on each document before the view takes it (one built here, or the fresh one that
    // follows a large page), on the window's thread and before anything of it is laid out:
    // the view's handlers are then in for its first layout.
    void setPrepare(std::function<void(QTextDocument *)> prepare) { prepare_ = std::move(prepare); }

    struct Job;

signals:
    // A rebuild began (true), or it ended: the page is in the view or the build was dropped.
    void rebuildingChanged(bool rebuilding);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PageBuild(QTextEdit *view);
    ~PageBuild() override;
    void begin(Fill fill, const QUrl &folder, std::function<void()> installed, bool samePage, Read read = {});
    void dropJob();
    // The view readied for `content`: its wrapping, and nothing carried over (StartClean).
    void startShowing(const PageContent &content);
    // Shows what is shown of `content` while its whole is built on a worker: a large page's or a
    // long text's beginning, else nothing. False when the content is not built apart.
    bool showBeginning(const PageContent &content);
    // The content the job's worker read is in: shown as show() shows it until the whole is.
    void contentRead(const std::shared_ptr<Job> &job);
    void install(const std::shared_ptr<Job> &job);
    void runSteps();
    void paceLayout();
    void releaseLarge();
    void setRebuilding(bool rebuilding);
    PageLayout *pagedLayout() const;
    void scrolled(int value);
    // Whether the key goes to the page's end: Ctrl+End, and End in a view with no cursor of
    // the keys (Shift kept).
    bool reachesEnd(const QKeyEvent &key) const;
    // The page's end reached at once, laid out now; the view scrolled there when it has no
    // cursor of the keys (true), its cursor left to move there otherwise.
    bool toEnd();
    void keepPlace();
    void relaidOut();

    QTextEdit *view_;
    QWidget *viewport_;
    std::shared_ptr<Job> job_;
    std::vector<std::function<void()>> steps_;
    bool stepsQueued_ = false;
    int commands_ = 0; // queued and not yet run
    // The large document laid out in slices.
    QPointer<QTextDocument> paced_;
    bool pacing_ = false;
    // The paragraph at the top of the view and how far down it the view begins: kept while
    // the heights above it change.
    struct Place {
        int block = -1;
        qreal offset = 0;
    } place_;
    bool placing_ = false;
    bool large_ = false;
    bool rebuilding_ = false;
    bool keepsText_ = false;
    bool keepsRtf_ = false;
    FixedFont fixedFont_;
    std::function<void(QTextDocument *)> prepare_;
    QByteArray rtf_;
    // The text of the page built last, while it is unchanged.
    QPointer<QTextDocument> textDoc_;
    QString text_;
};

// All of the view's document selected, the view staying where it is.
void SelectWhole(QTextEdit *view);

// Memory the allocator kept from a large page goes back to the system once no page is being
// built or laid out and every page worker has ended, what was freed meanwhile with it.
void GiveMemoryBack();
// A thread of a large page's work besides its views' builds (its page file, its copies),
// deleted once finished: until then GiveMemoryBack waits for it, and the program waits for it
// as it ends, before anything it uses goes.
void AddPageWorker(QThread *worker);

// The text of a view's document: paragraphs separated by CR LF (a long paragraph cut for its
// layout is one), line breaks inside one as character 11, pictures left out.
QString ViewText(const QTextDocument &doc);

// For tests: runs on the worker thread before each build.
void SetPageBuildHook(std::function<void()> hook);

} // namespace zelto
