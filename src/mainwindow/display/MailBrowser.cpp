/*
 * Shows local page files and given page content in a QTextBrowser, handing the reading and
 * building to the PageBuild attached to this view. Navigate and Show follow the same order: cancel
 * the build under way, set folder_ and the document's base URL, fit pictures, then start the new
 * build and record location_. loadResource answers every resource request through pageResource
 * with folder_, so folder_ must be set before a build starts. Clicked links never load inside the
 * view: web addresses go to the external browser and any other link is ignored.
 */
#include "mainwindow/display/MailBrowser.h"

#include "common/windows/ExternalBrowser.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/FittedPictures.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/textcontrol/TextPage.h"
#include "platform/textcontrol/ViewCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QTextDocument>

MailBrowser::MailBrowser(QWidget *parent) : QTextBrowser(parent)
{
    // With openLinks off, QTextBrowser only emits anchorClicked and never loads the target itself,
    // so linkClicked decides alone what a click does.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &MailBrowser::linkClicked);
}

void MailBrowser::Navigate(const QString &address)
{
    // The match is case-blind, so "About:Blank" also empties the view; the build is cancelled
    // first so that a pending build cannot refill it after clear().
    if (address.isEmpty() || address.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0) {
        zelto::PageBuild::of(this)->cancel();
        folder_.clear();
        document()->setBaseUrl({});
        clear();
        zelto::FitPicturesToView(this); // the pictures of the page before are given back
        location_ = QStringLiteral("about:blank");
        return;
    }
    // AssumeLocalFile turns a bare path into a file URL, while an address with a scheme keeps that
    // scheme.
    const QUrl url = QUrl::fromUserInput(address, QString(), QUrl::AssumeLocalFile);
    if (ExternalBrowser::IsWebAddress(url)) {
        ExternalBrowser::Open(url);
        return;
    }
    // An address that is neither a local file nor a web address is tried as a file path exactly as
    // given.
    const QString path = url.isLocalFile() ? url.toLocalFile() : address;
    QFile f(path);
    // An unreadable file shows the empty page through the about:blank branch, which recurses at
    // most one level.
    if (!f.open(QIODevice::ReadOnly)) {
        Navigate(QStringLiteral("about:blank"));
        return;
    }
    // The file is only sized here for showRead and then closed, because the read lambda opens it
    // again when it runs.
    const qint64 bytes = f.size();
    f.close();
    // Read where its size allows (PageBuild::showRead): the file is read again there.
    const auto read = [path] {
        QFile file(path);
        // If the second open fails, the page is empty rather than an error.
        QString page = file.open(QIODevice::ReadOnly) ? zelto::fromAnsi(file.readAll()) : QString();
        // A plain text's page shows its text, blank for blank.
        if (std::optional<QString> text = zelto::TextOfTextPage(page))
            return zelto::PageContent::of(std::move(*text), false);
        return zelto::PageContent::of(zelto::ShownPage(std::move(page)), true);
    };
    // Cancelling comes before folder_ changes, because loadResource for the previous build reads
    // folder_.
    zelto::PageBuild::of(this)->cancel();
    // A text never names a picture: the folder is the page's whatever the file holds.
    folder_ = QUrl::fromLocalFile(QFileInfo(path).absolutePath() + QLatin1Char('/'));
    document()->setBaseUrl(folder_);
    zelto::FitPicturesToView(this);
    zelto::PageBuild::of(this)->showRead(read, bytes, folder_, {});
    location_ = path;
}

void MailBrowser::Show(const zelto::PageContent &content, const QString &page)
{
    // The page being built, or shown, goes before anything is set for the next.
    zelto::PageBuild::of(this)->cancel();
    // Only HTML content with a page file gets a folder; a text, or a page without a file, leaves
    // an empty base URL.
    folder_ = content.html && !page.isEmpty() ? QUrl::fromLocalFile(QFileInfo(page).absolutePath() + QLatin1Char('/'))
                                              : QUrl();
    document()->setBaseUrl(folder_);
    zelto::FitPicturesToView(this);
    zelto::PageBuild::of(this)->show(content, folder_, {});
    // An empty page name is recorded as "about:blank", so LocationURL never returns an empty
    // string after Show.
    location_ = page.isEmpty() ? QStringLiteral("about:blank") : page;
}

QMimeData *MailBrowser::createMimeDataFromSelection() const
{
    return zelto::SelectionMimeData(textCursor());
}

QVariant MailBrowser::loadResource(int type, const QUrl &name)
{
    return zelto::pageResource(folder_, type, name);
}

void MailBrowser::linkClicked(const QUrl &url)
{
    // Links that are not web addresses are dropped.
    if (ExternalBrowser::IsWebAddress(url))
        ExternalBrowser::Open(url);
}

void MailBrowser::FinishLoading()
{
    zelto::PageBuild::of(this)->finish();
}
