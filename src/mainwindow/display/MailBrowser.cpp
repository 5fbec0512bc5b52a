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
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &MailBrowser::linkClicked);
}

void MailBrowser::Navigate(const QString &address)
{
    if (address.isEmpty() || address.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0) {
        zelto::PageBuild::of(this)->cancel();
        folder_.clear();
        document()->setBaseUrl({});
        clear();
        zelto::FitPicturesToView(this); // the pictures of the page before are given back
        location_ = QStringLiteral("about:blank");
        return;
    }
    const QUrl url = QUrl::fromUserInput(address, QString(), QUrl::AssumeLocalFile);
    if (ExternalBrowser::IsWebAddress(url)) {
        ExternalBrowser::Open(url);
        return;
    }
    const QString path = url.isLocalFile() ? url.toLocalFile() : address;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Navigate(QStringLiteral("about:blank"));
        return;
    }
    // The page being built, or shown, goes before anything is set for the next.
    zelto::PageBuild::of(this)->cancel();
    QString page = zelto::fromAnsi(f.readAll());
    // A plain text's page shows its text, blank for blank.
    if (const std::optional<QString> text = zelto::TextOfTextPage(page)) {
        ShowText(*text);
        location_ = path;
        return;
    }
    folder_ = QUrl::fromLocalFile(QFileInfo(path).absolutePath() + QLatin1Char('/'));
    document()->setBaseUrl(folder_);
    zelto::FitPicturesToView(this);
    showPage(zelto::ShownPage(std::move(page)), true);
    location_ = path;
}

void MailBrowser::ShowText(const QString &text)
{
    zelto::PageBuild::of(this)->cancel();
    folder_.clear();
    document()->setBaseUrl({});
    showPage(text, false);
    zelto::FitPicturesToView(this);
    location_ = QStringLiteral("about:blank");
}

void MailBrowser::showPage(const QString &text, bool html)
{
    zelto::PageBuild::of(this)->show(text, html, folder_, [this] { zelto::FitPicturesToView(this); });
}

void MailBrowser::showLarge(const QString &beginning, std::function<QString()> whole, bool html)
{
    zelto::PageBuild::of(this)->showLarge(beginning, std::move(whole), html, folder_,
                                          [this] { zelto::FitPicturesToView(this); });
}

void MailBrowser::ShowLargePage(const QString &beginning, std::function<QString()> whole, const QString &path)
{
    zelto::PageBuild::of(this)->cancel();
    folder_ = QUrl::fromLocalFile(QFileInfo(path).absolutePath() + QLatin1Char('/'));
    document()->setBaseUrl(folder_);
    zelto::FitPicturesToView(this);
    zelto::StartClean(this);
    showLarge(beginning, std::move(whole), true);
    location_ = path;
}

void MailBrowser::ShowLargeText(const QString &beginning, std::function<QString()> whole)
{
    zelto::PageBuild::of(this)->cancel();
    folder_.clear();
    document()->setBaseUrl({});
    zelto::StartClean(this);
    showLarge(beginning, std::move(whole), false);
    zelto::FitPicturesToView(this);
    location_ = QStringLiteral("about:blank");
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
    if (ExternalBrowser::IsWebAddress(url))
        ExternalBrowser::Open(url);
}

void MailBrowser::FinishLoading()
{
    zelto::PageBuild::of(this)->finish();
}
