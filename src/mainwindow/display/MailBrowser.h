#pragma once
// The web view of the message: a local page shown with no scripts and no remote loads.
// Pages are the display's work files, read in Windows-1252 as they were written; their
// pictures come only from the page's own folder. A clicked web address opens in the
// desktop's browser, never inside.
#include <QTextBrowser>
#include <QUrl>
#include <functional>

class MailBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit MailBrowser(QWidget *parent = nullptr);

    // Shows a local page file; "about:blank" (or an empty address) shows an empty page;
    // a web address goes to the desktop's browser and the page stays.
    void Navigate(const QString &address);
    // Shows a text as it is (a large plain message), with no page and no folder.
    void ShowText(const QString &text);
    // A large page of the file `path`, or a large text, whose whole comes later: `beginning`
    // is shown at once and `whole`, called off the window's thread, gives all of it (the page
    // as the file holds it; it may wait there until it has it).
    void ShowLargePage(const QString &beginning, std::function<QString()> whole, const QString &path);
    void ShowLargeText(const QString &beginning, std::function<QString()> whole);
    // The page on show: its file, or "about:blank".
    QString LocationURL() const { return location_; }
    // Waits, the window's events running, until a large page being built is on show whole.
    void FinishLoading();

protected:
    QVariant loadResource(int type, const QUrl &name) override;
    // The selection as the clipboard takes it (ViewCopy.h).
    QMimeData *createMimeDataFromSelection() const override;

private:
    void linkClicked(const QUrl &url);
    // A large page or text shows its beginning at once and the whole once built.
    void showPage(const QString &text, bool html);
    void showLarge(const QString &beginning, std::function<QString()> whole, bool html);

    QString location_ = QStringLiteral("about:blank");
    QUrl folder_;
};
