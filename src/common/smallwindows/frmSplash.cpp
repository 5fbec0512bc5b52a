#include "common/smallwindows/frmSplash.h"

#include "common/misc/API.h"
#include "common/misc/Globals.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/Pictures.h"
#include "platform/dialogs/Dialogs.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace {

// Shared by the static accessors and the dialog hook. The QPointer turns null when the widget is
// destroyed, and closeSplash nulls it, so a later instance() builds a fresh window.
QPointer<frmSplash> loaded;

QFont arial(double points, bool bold)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QColor &colour, const QFont &font)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

} // namespace

frmSplash &frmSplash::instance()
{
    if (!loaded)
        loaded = new frmSplash;
    return *loaded;
}

bool frmSplash::isLoaded()
{
    return !loaded.isNull();
}

void frmSplash::Unload()
{
    if (loaded)
        loaded->closeSplash();
}

QString frmSplash::VersionText(const QString &applicationVersion)
{
    const QStringList parts = applicationVersion.split(QLatin1Char('.'));
    auto part = [&parts](int i) { return i < parts.size() ? parts[i].toInt() : 0; };
    return QStringLiteral("Version %1.%2.%3").arg(part(0)).arg(part(1)).arg(part(2));
}

frmSplash::frmSplash()
    : QDialog(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint)
{
    // Creation: the hourglass until the splash is closed.
    Forms::SetHourglass();
    setObjectName(QStringLiteral("frmSplash"));
    setModal(false);
    // The size set from twips is then fixed, so the borderless window cannot be resized.
    Forms::SetTwips(this, 0, 0, 4515, 3015);
    setFixedSize(size());

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::NoFrame);
    Frame1->setAutoFillBackground(true);
    QPalette pal = Frame1->palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 192));
    Frame1->setPalette(pal);
    // The frame is taller than the window and starts 90 twips above it, which is why every label
    // below adds 90 to its designed top.
    Forms::SetTwips(Frame1, 0, -90, 5055, 3465);

    imgLogo_1 = new QLabel(Frame1);
    imgLogo_1->setObjectName(QStringLiteral("imgLogo_1"));
    imgLogo_1->setScaledContents(true);
    imgLogo_1->setPixmap(QPixmap::fromImage(Pictures::SplashLogo()));

    // The labels lie on the picture; the frame starts 90 twips above the window.
    lblVersion = makeLabel(Frame1, "lblVersion", QColor(255, 192, 128), arial(9.75, true));
    Forms::SetTwips(lblVersion, 2475, 2115 + 90, 1845, 240);
    lblCopyright = makeLabel(Frame1, "lblCopyright", Qt::white, arial(8.25, false));
    Forms::SetTwips(lblCopyright, 180, 2475 + 90, 4125, 255);
    lblCompany = makeLabel(Frame1, "lblCompany", Qt::red, arial(8.25, false));
    Forms::SetTwips(lblCompany, 1485, 2745 + 90, 2865, 255);
    lblCompany->setText(QStringLiteral("ZeltoMail - Zelto"));
    // Two lines between the logo and the version: the long steps of a start tell their
    // size and the time left.
    lblStatus = makeLabel(Frame1, "lblStatus", Qt::white, arial(8.25, true));
    lblStatus->setAlignment(Qt::AlignCenter);
    lblStatus->setWordWrap(true);
    Forms::SetTwips(lblStatus, 120, 1530 + 90, 4275, 570);
    lblStatus->hide();

    // Repeating, but the first timeout calls closeSplash, which stops it.
    Timer1.setSingleShot(false);
    connect(&Timer1, &QTimer::timeout, this, [this] { closeSplash(); });

    // Each child is filtered, so that paints and clicks on any of them reach eventFilter rather
    // than staying inside the child.
    for (QWidget *w : {static_cast<QWidget *>(Frame1), static_cast<QWidget *>(imgLogo_1),
                       static_cast<QWidget *>(lblVersion), static_cast<QWidget *>(lblCopyright),
                       static_cast<QWidget *>(lblCompany), static_cast<QWidget *>(lblStatus)})
        w->installEventFilter(this);

    // Kept above every window, it would hide a box opened while it shows (a compaction's
    // reason, a first start's question): it goes first.
    zelto::dialogs::setBeforeOpen([](QWidget *opening) {
        // Called before any dialog opens. The splash itself is excluded, so showing it through
        // execDialog does not close it at once.
        if (loaded && opening != loaded.data())
            loaded->closeSplash();
    });

    Form_Load();
}

void frmSplash::Form_Load()
{
    lblVersion->setText(VersionText(QCoreApplication::applicationVersion()));
    lblVersion->adjustSize();
    // Sizes itself to its text, keeping its right edge.
    const int right = Forms::toPixels(2475 + 1845);
    // The designed right edge is 2475 + 1845 twips, so a longer version text grows leftwards and
    // its right edge stays where it was.
    lblVersion->move(right - lblVersion->width(), lblVersion->y());
    lblCopyright->setText(QStringLiteral("Copyright \u00A9 Zelto. Tous droits réservés."));
    // The picture takes the whole window (the frame sits 90 twips higher).
    imgLogo_1->setGeometry(0, Forms::toPixels(90), width(), height());

    Forms::SetRoundedShape(this);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

    // At start-up the flag is still false, so no timer runs and the splash stays until it is
    // closed another way.
    if (MainWindowActivated) {
        Timer1.setInterval(7000);
        Timer1.start();
    }
}

void frmSplash::showNoWait()
{
    API::SetTopMost(this);
}

void frmSplash::ShowStatus(const QString &text)
{
    // The same text returns early and skips the repaint.
    if (lblStatus->text() == text)
        return;
    lblStatus->setText(text);
    lblStatus->setVisible(!text.isEmpty());
    // repaint draws at once, so the line changes even while start-up work keeps control away from
    // the event loop.
    lblStatus->repaint();
}

bool frmSplash::event(QEvent *e)
{
    if (e->type() == QEvent::Paint)
        SplashDone = true;
    return QDialog::event(e);
}

bool frmSplash::eventFilter(QObject *watched, QEvent *e)
{
    switch (e->type()) {
    case QEvent::Paint:
        SplashDone = true;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Presses are swallowed so they reach nothing else; only the release acts.
        return true;
    case QEvent::MouseButtonRelease:
        // The frame always closes; the picture and the labels only once the program runs.
        if (watched == Frame1 || MainWindowActivated)
            closeSplash();
        return true;
    default:
        break;
    }
    return QDialog::eventFilter(watched, e);
}

void frmSplash::keyPressEvent(QKeyEvent *e)
{
    e->accept();
    closeSplash();
}

void frmSplash::closeEvent(QCloseEvent *e)
{
    e->accept();
    closeSplash();
}

void frmSplash::closeSplash()
{
    Timer1.stop();
    Forms::SetArrow();
    // Cleared only when the pointer still names this window, so a closing window never forgets a
    // newer one.
    if (loaded == this)
        loaded = nullptr;
    // A modal caller waits in execDialog: hiding ends its wait.
    done(QDialog::Accepted);
    Forms::MarkUnloaded(this);
}
