#pragma once
// A large page is built off the window's thread: the view shows the page's beginning at
// once and takes the whole document when it is built, the window answering meanwhile.
// Parsing megabytes of HTML, or laying out megabytes of plain text as paragraphs, takes
// seconds; a document can be built in any thread and handed to the view when done.
#include <QObject>
#include <QString>
#include <QTextFormat>
#include <QUrl>
#include <functional>
#include <memory>

class QTextDocument;
class QTextEdit;

namespace zelto {

// A text longer than this is a large page.
constexpr qsizetype LargePageChars = 256 * 1024;

// A paragraph is laid out, and shaped again at each paint, as a whole: a built page's
// paragraphs longer than this are cut into several, each after the first marked with this
// block property, so that the view's Text() joins them again.
constexpr qsizetype LongestBlockChars = 16 * 1024;
constexpr int ContinuedBlock = QTextFormat::UserProperty + 0x2a1;

// The beginning of a large plain text, shown while the whole is built: cut after a line.
QString PagePreview(const QString &text);

class PageBuild final : public QObject {
    Q_OBJECT
public:
    using Fill = std::function<void(QTextDocument *)>;
    // The builder of one view (a child of it, made on first use).
    static PageBuild *of(QTextEdit *view);

    // Builds a document with `fill` on a worker thread: it takes the settings of the view's
    // document (font, margins, style sheet, base URL) and its resources come only from
    // `folder`. Once built it becomes the view's document and `installed` runs. A build
    // still under way is dropped.
    void start(Fill fill, const QUrl &folder, std::function<void()> installed);
    // Shows the beginning of a large text or page in the view at once and builds the whole
    // as start() does; a page is read by FillLargePage (LargePage.h), not by Qt's reader.
    void showLarge(const QString &text, bool html, const QUrl &folder, std::function<void()> installed);
    // Shows a text or page in the view: at once when it is no larger than LargePageChars,
    // else as showLarge does.
    void show(const QString &text, bool html, const QUrl &folder, std::function<void()> installed);
    // Drops the build under way: the view was loaded again.
    void cancel();
    bool pending() const { return job_ != nullptr; }
    // Runs the window's events until the build under way is the view's document.
    void finish();

    struct Job;

private:
    explicit PageBuild(QTextEdit *view);
    void install(const std::shared_ptr<Job> &job);

    QTextEdit *view_;
    std::shared_ptr<Job> job_;
};

// For tests: runs on the worker thread before each build.
void SetPageBuildHook(std::function<void()> hook);

} // namespace zelto
