#pragma once
// The web view of the message: a local page shown with no scripts and no remote loads.
// Pages are the display's work files, read in Windows-1252 as they were written, or the
// message's own page given as it is; their pictures come only from the page's own folder. A
// clicked web address opens in the desktop's browser, never inside.
#include "platform/textcontrol/PageRoad.h"

#include <QTextBrowser>
#include <QUrl>

class MailBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit MailBrowser(QWidget *parent = nullptr);

    // Shows a local page file, read and built off the window's thread as Show does;
    // "about:blank" (or an empty address) shows an empty page; a web address goes to the
    // desktop's browser and the page stays.
    void Navigate(const QString &address);
    // Shows a page or a text as PageContent::of gave it (a page read and built off the
    // window's thread, the view empty meanwhile; a large one: its beginning at once, the whole
    // once built). `page`: the page file it is, whose folder gives its pictures;
    // a text needs none.
    void Show(const zelto::PageContent &content, const QString &page = {});
    // The page on show: its file, or "about:blank".
    QString LocationURL() const { return location_; }
    // Waits, the window's events running, until the page being built is on show whole.
    void FinishLoading();

protected:
    QVariant loadResource(int type, const QUrl &name) override;
    // The selection as the clipboard takes it (ViewCopy.h).
    QMimeData *createMimeDataFromSelection() const override;

private:
    void linkClicked(const QUrl &url);

    QString location_ = QStringLiteral("about:blank");
    QUrl folder_;
};
