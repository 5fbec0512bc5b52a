#include "common/windows/About.h"

#include "common/misc/API.h"
#include "common/misc/Globals.h"
#include "common/misc/Wait.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/frmSplash.h"
#include "common/smallwindows/Pictures.h"
#include "common/windows/Explorer.h"
#include "common/windows/NewsTicker.h"
#include "common/windows/ServiceAddresses.h"
#include "platform/dialogs/Dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextEdit>
#include <QVBoxLayout>
#include <pwd.h>
#include <unistd.h>

namespace {

// Integer division at 15 twips to the pixel truncates: 5190 gives 346.
constexpr int twips(int t) { return t / 15; }

QString userName()
{
    // Uses the effective user's password entry; the USER variable is read only when there is no
    // entry.
    if (const passwd *pw = getpwuid(geteuid())) return QString::fromLocal8Bit(pw->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

QString versionText()
{
    const QStringList parts = QCoreApplication::applicationVersion().split(u'.');
    QStringList numbers;
    // value() gives an empty string for a missing part, which becomes 0: "2.5" reads "2.5.0".
    for (int i = 0; i < 3; ++i) numbers << QString::number(parts.value(i).toInt());
    return numbers.join(u'.');
}

} // namespace

About::About(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("A Propos de..."));
    QFont bold(QStringLiteral("MS Sans Serif"));
    bold.setBold(true);
    setFont(bold);

    const auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    // Element 0 is the icon and element 1 the clickable splash picture. Both are filtered, but
    // Picture1_Click acts only on 1.
    Picture1 = {label("Picture1_0", {}), label("Picture1_1", {})};
    Picture1[1]->setToolTip(QStringLiteral("Cliquez !"));
    Picture1[1]->setCursor(Qt::PointingHandCursor);
    Picture1[1]->installEventFilter(this);
    Picture1[0]->installEventFilter(this);
    Label1 = {label("Label1_0", {}), label("Label1_1", {})};
    Label1[0]->hide();
    QFont arialBold(QStringLiteral("Arial"), 8);
    arialBold.setBold(true);
    Label1[1]->setFont(arialBold);
    Label2 = label("Label2", QStringLiteral("Version:"));
    Label3 = label("Label3", {});
    QFont arialItalic(QStringLiteral("Arial"), 8);
    arialItalic.setItalic(true);
    Label2->setFont(arialItalic);
    Label3->setFont(arialItalic);
    Label4 = label("Label4", {});
    Command1 = new QPushButton(QStringLiteral("&OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    for (int i = 0; i < 2; ++i) {
        Line1[size_t(i)] = new QFrame(this);
        Line1[size_t(i)]->setObjectName(QStringLiteral("Line1_%1").arg(i));
        Line1[size_t(i)]->setFixedHeight(2);
        Line1[size_t(i)]->setStyleSheet(QStringLiteral("background: white;"));
    }
    NewsTicker1 = new NewsTicker(this);
    NewsTicker1->setObjectName(QStringLiteral("NewsTicker1"));
    NewsTicker1->setFixedSize(twips(5190), twips(465));
    NewsTicker1->setFont(QFont(QStringLiteral("MS Sans Serif"), 10));
    QPalette tickerColours = NewsTicker1->palette();
    tickerColours.setColor(QPalette::WindowText, QColor(0, 128, 255));
    NewsTicker1->setPalette(tickerColours);
    NewsTicker1->setToolTip(QStringLiteral("Cliquez pour en savoir plus..."));
    const QString site = ServiceAddresses::PublisherSite();
    NewsTicker1->setCaption(QStringLiteral("Gestionnaire d'e-mail;Programmation : l'équipe ZeltoMail;"
                                           "Nécessite Internet Explorer 5.0 ou supérieur=") +
                            site + QStringLiteral("/navigateur;Conception : l'atelier Zelto=") + site +
                            QStringLiteral(";Édité par Zelto=") + site + QStringLiteral(";Remerciements...=thanks"));
    Thanks = new QTextEdit(this);
    Thanks->setObjectName(QStringLiteral("Thanks"));
    Thanks->setReadOnly(true);
    Thanks->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Thanks->setFont(QFont(QStringLiteral("Arial"), 8));
    Thanks->setStyleSheet(QStringLiteral("background: #FFFFC0; color: #FF8000;"));
    Thanks->setPlainText(QStringLiteral("Merci à tous les médecins, secrétaires et testeurs qui ont fait "
                                        "grandir ZeltoMail par leurs remarques et leurs idées."));
    Thanks->hide();
    Label5 = label("Label5", QStringLiteral("Mémoire physique disponible pour Windows :"));
    Label6 = label("Label6", QStringLiteral("Ressources systèmes :"));
    Label8 = label("Label8", QStringLiteral("Nom de l'utilisateur :"));
    Label9 = label("Label9", QStringLiteral("Nom du poste :"));
    for (int i = 0; i < 4; ++i) lblAbout[size_t(i)] = label(QStringLiteral("lblAbout_%1").arg(i).toLatin1().constData(), {});

    // Our own pictures: the program's icon and, to click, the splash picture in small.
    Picture1[0]->setPixmap(Pictures::TitleIcon());
    Picture1[1]->setPixmap(QPixmap::fromImage(Pictures::SplashLogo()).scaled(
        120, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    // Laid out so every caption has its room whatever the font: the window keeps the
    // designed size when the texts fit in it and grows when they don't.
    auto *column = new QVBoxLayout(this);
    // With SetFixedSize the window takes the layout's size hint and cannot be resized by the user.
    column->setSizeConstraint(QLayout::SetFixedSize);
    auto *top = new QHBoxLayout;
    top->addWidget(Picture1[0], 0, Qt::AlignTop);
    auto *names = new QGridLayout;
    names->addWidget(Label1[1], 0, 0, 1, 2);
    names->addWidget(Label2, 1, 0);
    names->addWidget(Label3, 1, 1);
    names->addWidget(Label4, 2, 0, 1, 2);
    names->setColumnStretch(1, 1);
    top->addLayout(names, 1);
    top->addWidget(Picture1[1], 0, Qt::AlignTop);
    column->addLayout(top);
    column->addWidget(Line1[0]);
    auto *ticker = new QGridLayout;
    ticker->addWidget(NewsTicker1, 0, 0);
    // Thanks shares the ticker's grid cell, so once shown it covers the ticker in place.
    ticker->addWidget(Thanks, 0, 0);
    column->addLayout(ticker);
    // The same height keeps the layout from moving when Thanks is shown or hidden.
    Thanks->setFixedHeight(NewsTicker1->height());
    column->addWidget(Line1[1]);
    auto *system = new QGridLayout;
    const std::array<QLabel *, 4> captions = {Label5, Label6, Label8, Label9};
    for (int i = 0; i < 4; ++i) {
        system->addWidget(captions[size_t(i)], i, 0);
        system->addWidget(lblAbout[size_t(i)], i, 1);
    }
    system->setColumnStretch(1, 1);
    column->addLayout(system);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    column->addLayout(buttons);
    // At least 368 by 239 pixels after the 15-twips truncation.
    setMinimumSize(twips(5520), twips(3585));

    connect(Command1, &QPushButton::clicked, this, &About::Command1_Click);
    connect(NewsTicker1, &NewsTicker::Click, this, &About::NewsTicker1_Click);
}

About &About::instance()
{
    // Made again after an unload (the quit unloads every window).
    static QPointer<About> window;
    return Forms::Instance(window, [] { return new About; });
}

About::MemoryStatus About::ReadMemoryStatus(const QString &meminfo)
{
    // -1 marks a missing MemAvailable line. The load then stays 0, as it also does when MemTotal
    // is missing or zero.
    qint64 totalKb = 0, availableKb = -1;
    // MultilineOption lets ^ match at each line start. Each match captures the field name and its
    // first number, in kB.
    static const QRegularExpression line(QStringLiteral("^(\\w+):\\s+(\\d+)"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(meminfo); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1) == QLatin1String("MemTotal")) totalKb = m.captured(2).toLongLong();
        else if (m.captured(1) == QLatin1String("MemAvailable")) availableKb = m.captured(2).toLongLong();
    }
    MemoryStatus s;
    s.totalPhysical = totalKb * 1024;
    // For example, a total of 1000 kB with 630 kB available gives (370 * 100) / 1000 = 37.
    if (totalKb > 0 && availableKb >= 0) s.memoryLoad = int((totalKb - availableKb) * 100 / totalKb);
    return s;
}

// Grouped as in France whatever the session's locale: the practices read French.
QString About::PhysicalMemoryText(qint64 totalBytes)
{
    // Bytes are turned back into kB: 536,870,912 bytes gives 524288, printed with French digit
    // grouping.
    return QLocale(QLocale::French, QLocale::France).toString(totalBytes / 1024) + QStringLiteral(" Ko");
}

// A load of 37 gives "63% Libre". A missing reading (load 0) shows "100% Libre".
QString About::FreeMemoryText(int memoryLoad) { return QString::number(100 - memoryLoad) + QStringLiteral("% Libre"); }

void About::Form_Load()
{
    Label1[1]->setText(QStringLiteral("ZeltoMessages"));
    Label3->setText(versionText());
    Label4->setText(QStringLiteral("Copyright © Zelto. Tous droits réservés."));
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    const MemoryStatus status =
        ReadMemoryStatus(meminfo.open(QIODevice::ReadOnly) ? QString::fromLatin1(meminfo.readAll()) : QString());
    lblAbout[0]->setText(PhysicalMemoryText(status.totalPhysical));
    lblAbout[1]->setText(FreeMemoryText(status.memoryLoad));
    lblAbout[2]->setText(userName());
    lblAbout[3]->setText(QSysInfo::machineHostName());
    Thanks->hide();
}

int About::ShowModal()
{
    Form_Load();
    return zelto::dialogs::execDialog(this);
}

void About::Command1_Click() { done(QDialog::Accepted); }

void About::NewsTicker1_Click(int, const QString &, const QString &link)
{
    Thanks->hide();
    // Any click first hides the thanks text. An item without a link does nothing more, and the
    // "thanks" link then shows it.
    if (link.isEmpty()) return;
    if (link == QLatin1String("thanks")) {
        Thanks->setVisible(!Thanks->isVisible());
        return;
    }
    // The browser must come above the box while it is open.
    API::SetNotTopMost(this);
    ExplorerTarget = link;
    // IsExplorer makes Explorer's Form_Load hide its address band.
    Explorer::instance().IsExplorer = true;
    Explorer::instance().ShowModal();
    API::SetTopMost(this);
}

bool About::event(QEvent *e)
{
    // Only when the stays-on-top hint is not set does each activation call SetTopMost.
    if (e->type() == QEvent::WindowActivate && isVisible() && !windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        API::SetTopMost(this);
    return QDialog::event(e);
}

void About::Picture1_Click(int index)
{
    if (index != 1) return;
    API::SetNotTopMost(this);
    // The splash then behaves as the timed one: it closes after 7 seconds or on a click.
    MainWindowActivated = true;
    // Hidden as a plain window: the dialog's own hide would end its modal showing.
    QWidget::setVisible(false);
    // A splash still loaded is closed first, so instance() builds a new one whose Form_Load sees
    // the flag.
    frmSplash::Unload();
    Wait::PumpEvents(100);
    zelto::dialogs::execDialog(&frmSplash::instance());
    // execDialog returns once the splash's done() runs; a splash still loaded afterwards is closed
    // here.
    if (frmSplash::isLoaded()) frmSplash::Unload();
    API::SetTopMost(this);
    QWidget::setVisible(true);
}

bool About::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        // The release is handed on as a click with the picture's index.
        if (watched == Picture1[1]) Picture1_Click(1);
        else if (watched == Picture1[0]) Picture1_Click(0);
    }
    return QDialog::eventFilter(watched, event);
}
