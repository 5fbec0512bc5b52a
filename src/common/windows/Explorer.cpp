#include "common/windows/Explorer.h"

#include "common/smallwindows/Forms.h"
#include "common/windows/DicomView.h"
#include "common/windows/ExternalBrowser.h"
#include "common/windows/ServiceAddresses.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/paths/FileUpdate.h"
#include "platform/pictures/PictureBudget.h"
#include "platform/text/Charsets.h"
#include "platform/textcontrol/FittedPictures.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/textcontrol/ViewCopy.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTextDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPointer>
#include <QToolButton>
#include <utility>
#include <QStyle>

QString ExplorerTarget;

namespace {

// 15 twips to the pixel at 96 dots per inch.
constexpr int twips(int t) { return t / 15; }

} // namespace

LocalBrowser::LocalBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        const QUrl target = source().resolved(url);
        if (ExternalBrowser::IsWebAddress(target)) ExternalBrowser::Open(target);
        else if (target.isLocalFile() && inside(target) && QFileInfo(target.toLocalFile()).isFile())
            showFile(target.toLocalFile());
    });
    // Pictures are decoded by the handler of the page shown, fitted to the view.
    zelto::FitPicturesToView(this);
    // Emitted once Qt has shown the stand-in that loadResource gave for a page: the page
    // named there is read and shown now, on the message views' road. The address reached is
    // the argument.
    connect(this, &QTextBrowser::sourceChanged, this, [this](const QUrl &url) {
        zelto::FitPicturesToView(this);
        if (pending_) {
            const PageFile page = *std::exchange(pending_, std::nullopt);
            // A regular file only (a pipe never holds the worker either).
            const auto read = [page] {
                QByteArray bytes;
                zelto::paths::readRegular(page.path, bytes);
                return zelto::PageContent::of(page.html ? zelto::decodeMailHtml(bytes, {}) : zelto::decodeMailText(bytes, {}),
                                              page.html);
            };
            zelto::PageBuild::of(this)->showRead(read, QFileInfo(page.path).size(), folder_, {});
        }
        emit NavigateComplete(url.isLocalFile() ? url.toLocalFile() : url.toString());
    });
}

bool IsWebPage(const QString &path)
{
    static const QStringList names = {".HTM", ".HTML", ".XHTML", ".XHT", ".SHTML"};
    const QString suffix = QFileInfo(path).suffix();
    if (!suffix.isEmpty() && names.contains(QLatin1Char('.') + suffix.toUpper())) return true;
    const QMimeDatabase types;
    for (const QMimeType &type : {types.mimeTypeForFile(path, QMimeDatabase::MatchExtension),
                                  types.mimeTypeForFile(path, QMimeDatabase::MatchContent)})
        if (type.inherits(QStringLiteral("text/html")) || type.inherits(QStringLiteral("application/xhtml+xml")))
            return true;
    return false;
}

QMimeData *LocalBrowser::createMimeDataFromSelection() const
{
    return zelto::SelectionMimeData(textCursor());
}

QVariant LocalBrowser::loadResource(int type, const QUrl &name)
{
    if (type == QTextDocument::ImageResource || type == QTextDocument::StyleSheetResource)
        return zelto::pageResource(folder_, type, name);
    const QUrl resolved = source().resolved(name);
    if (!resolved.isLocalFile() || !inside(resolved)) return {};
    // The page itself, on every road (back and forward do not pass doSetSource): its
    // pictures and style sheets come from its own folder. Its file is read and shown once Qt
    // has taken this stand-in, as the message views show a page: cleaned and built off the
    // window's thread, and read there too when large.
    const QString path = resolved.toLocalFile();
    folder_ = QUrl::fromLocalFile(QFileInfo(path).absolutePath() + QLatin1Char('/'));
    pending_ = PageFile{path, IsWebPage(path)};
    zelto::PageBuild::of(this)->cancel();
    return QStringLiteral(" ");
}

void LocalBrowser::FinishLoading()
{
    zelto::PageBuild::of(this)->finish();
}

bool LocalBrowser::inside(const QUrl &url) const
{
    return !zelto::localResourcePath(root_, url).isEmpty();
}

void LocalBrowser::doSetSource(const QUrl &name, QTextDocument::ResourceType type)
{
    // A page outside the folder never enters the history, so back and forward (which
    // reload from it without passing here) cannot lead out either.
    if (!name.isLocalFile() || !inside(name)) return;
    QTextBrowser::doSetSource(name, type);
}

QString LocalBrowser::LocationURL() const
{
    const QUrl s = source();
    return s.isLocalFile() ? s.toLocalFile() : s.toString();
}

bool LocalBrowser::Navigate(const QString &address)
{
    const QString text = address.trimmed();
    if (text.isEmpty()) return false;
    QUrl url = QUrl::fromUserInput(text, QString(), QUrl::AssumeLocalFile);
    if (ExternalBrowser::IsWebAddress(url)) return ExternalBrowser::Open(url);
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile()) return false;
    const QString path = url.toLocalFile();
    // The file asked for sets the folder its links may reach; the way back leads only
    // through pages of that folder.
    const QUrl root = QUrl::fromLocalFile(QFileInfo(path).absolutePath() + QLatin1Char('/'));
    const bool otherFolder = root != root_;
    root_ = root;
    const bool shown = showFile(path);
    if (otherFolder) clearHistory();
    return shown;
}

bool LocalBrowser::showFile(const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    folder_ = QUrl::fromLocalFile(QFileInfo(path).absolutePath() + QLatin1Char('/'));
    if (!zelto::pictures::FileFormat(path).isEmpty()) {
        // Its declared size first: a few header bytes can ask for gigabytes.
        if (const QSize size = zelto::pictures::DeclaredSize(path);
            size.isValid() && !zelto::pictures::Fits(size.width(), size.height())) {
            setHtml(QStringLiteral("<p>") + zelto::pictures::TooLargeText(size.width(), size.height()).toHtmlEscaped() +
                    QStringLiteral("</p>"));
            emit NavigateComplete(path);
            return true;
        }
        // A picture is shown inside a page of its own.
        zelto::FitPicturesToView(this);
        setHtml(QStringLiteral("<img src=\"") + url.toString(QUrl::FullyEncoded).toHtmlEscaped() + QStringLiteral("\">"));
        emit NavigateComplete(path);
        return true;
    }
    // A page whatever its extension says to Qt, so an XHTML file is not shown as source.
    setSource(url, IsWebPage(path) ? QTextDocument::HtmlResource : QTextDocument::UnknownResource);
    return true;
}

Explorer::Explorer(QWidget *parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Explorer"));
    setWindowTitle(QStringLiteral("Zeltomail Explorer"));

    Picture1 = new QFrame(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setAutoFillBackground(true);
    QPalette band = Picture1->palette();
    band.setColor(QPalette::Window, QColor(255, 192, 128));
    Picture1->setPalette(band);
    Picture1->setFixedHeight(twips(420));

    Label2 = new QLabel(QStringLiteral("ZeltoMail"), Picture1);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont title(QStringLiteral("Arial"), 12);
    title.setBold(true);
    title.setItalic(true);
    Label2->setFont(title);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->hide();
    Label1 = new QLabel(QStringLiteral("Adresse : "), Picture1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Text1 = new QLineEdit(Picture1);
    Text1->setObjectName(QStringLiteral("Text1"));

    const QStyle::StandardPixmap icons[4] = {QStyle::SP_DialogOkButton, QStyle::SP_DirHomeIcon, QStyle::SP_ArrowBack,
                                             QStyle::SP_ArrowForward};
    const QString tips[4] = {QStringLiteral("OK"), QStringLiteral("Site du distributeur de ZeltoMail"),
                             QStringLiteral("Précédente"), QStringLiteral("Suivante")};
    auto *bandLayout = new QHBoxLayout(Picture1);
    bandLayout->setContentsMargins(4, 1, 4, 1);
    bandLayout->addWidget(Label1);
    bandLayout->addWidget(Text1, 1);
    for (int i = 0; i < 4; ++i) {
        Command1[size_t(i)] = new QToolButton(Picture1);
        Command1[size_t(i)]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        Command1[size_t(i)]->setIcon(style()->standardIcon(icons[i]));
        Command1[size_t(i)]->setToolTip(tips[i]);
        bandLayout->addWidget(Command1[size_t(i)]);
        connect(Command1[size_t(i)], &QToolButton::clicked, this, [this, i] { Command1_Click(i); });
    }

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::HLine);
    Frame1->setFixedHeight(twips(60));

    WebBrowser1 = new LocalBrowser(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    ezDICOMX1 = new DicomView(this);
    ezDICOMX1->setObjectName(QStringLiteral("ezDICOMX1"));
    ezDICOMX1->hide();

    connect(Text1, &QLineEdit::returnPressed, this, [this] { Command1_Click(0); });
    connect(Text1, &QLineEdit::textChanged, this, [this] { bringToTop(); });
    connect(WebBrowser1, &LocalBrowser::NavigateComplete, this, [this](const QString &address) {
        const QSignalBlocker quiet(Text1);
        Text1->setText(address);
    });
}

Explorer &Explorer::instance()
{
    // Made again after an unload (the quit unloads every window): never a dangling one.
    static QPointer<Explorer> window;
    return Forms::Instance(window, [] { return new Explorer; });
}

bool Explorer::IsDicomTarget(const QString &target)
{
    const qsizetype dot = target.lastIndexOf(u'.');
    const QString extension = (dot < 0 ? target : target.mid(dot)).toUpper();
    return extension == QLatin1String(".V2") || extension == QLatin1String(".DCM");
}

void Explorer::Form_Load()
{
    Picture1->setVisible(!IsExplorer);
    if (!Titre.isEmpty()) {
        Label2->setText(Titre);
        Label2->show();
        Titre.clear();
    }
    if (!IsDicomTarget(ExplorerTarget)) {
        ezDICOMX1->hide();
        WebBrowser1->show();
        if (ExplorerTarget.isEmpty()) ExplorerTarget = ServiceAddresses::PublisherSite();
        Command1_Click(1);
    } else {
        ezDICOMX1->show();
        WebBrowser1->hide();
        ezDICOMX1->LoadFile(ExplorerTarget);
    }
    setWindowState(windowState() | Qt::WindowMaximized);
}

int Explorer::ShowModal()
{
    // A web address has nothing to show here: the desktop's browser takes it.
    if (!IsDicomTarget(ExplorerTarget)) {
        const QString target = ExplorerTarget.isEmpty() ? ServiceAddresses::PublisherSite() : ExplorerTarget;
        const QUrl url = QUrl::fromUserInput(target, QString(), QUrl::AssumeLocalFile);
        if (ExternalBrowser::IsWebAddress(url)) {
            ExplorerTarget = target;
            Titre.clear();
            ExternalBrowser::Open(url);
            return QDialog::Rejected;
        }
    }
    Form_Load();
    return zelto::dialogs::execDialog(this);
}

void Explorer::Command1_Click(int index)
{
    switch (index) {
    case 0:
        WebBrowser1->Navigate(Text1->text());
        break;
    case 1:
        Text1->setText(ExplorerTarget);
        WebBrowser1->Navigate(Text1->text());
        break;
    case 2:
        WebBrowser1->backward();
        Text1->setText(WebBrowser1->LocationURL());
        break;
    case 3:
        WebBrowser1->forward();
        Text1->setText(WebBrowser1->LocationURL());
        break;
    default:
        break;
    }
}

void Explorer::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (isMinimized()) return;
    const int w = width(), h = height();
    const int bandHeight = Picture1->isVisible() ? Picture1->height() : 0;
    Picture1->setGeometry(0, 0, w, Picture1->height());
    Label2->setGeometry(0, 0, w, Picture1->height());
    Frame1->setGeometry(0, bandHeight, w, Frame1->height());
    const int top = Frame1->y() + Frame1->height();
    WebBrowser1->setGeometry(0, top, w, std::max(0, h - top));
    ezDICOMX1->setGeometry(0, 0, w, h);
    bringToTop();
}

void Explorer::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    bringToTop();
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void Explorer::bringToTop()
{
    if (!isVisible()) return;
    raise();
    activateWindow();
}
