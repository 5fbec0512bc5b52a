#include "addressbook/FrmLoadAnnuaireApycrypt.h"

#include "common/misc/Wait.h"
#include "common/smallwindows/Forms.h"
#include "mailstore/web/HttpClient.h"
#include "mailstore/web/httpGetAnnuaire.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/settings/Settings.h"

#include <QApplication>
#include <algorithm>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace {

QPointer<FrmLoadAnnuaireApycrypt> loaded;

QPixmap banner(int width, int height)
{
    QPixmap picture(width, height);
    QPainter p(&picture);
    QLinearGradient g(0, 0, width, 0);
    g.setColorAt(0, QColor(0, 84, 147));
    g.setColorAt(1, QColor(128, 176, 230));
    p.fillRect(picture.rect(), g);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(height / 3);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Annuaire ApiCrypt"));
    return picture;
}

} // namespace

FrmLoadAnnuaireApycrypt &FrmLoadAnnuaireApycrypt::instance()
{
    if (!loaded)
        loaded = new FrmLoadAnnuaireApycrypt;
    return *loaded;
}

bool FrmLoadAnnuaireApycrypt::isLoaded() { return !loaded.isNull(); }

void FrmLoadAnnuaireApycrypt::Unload()
{
    if (loaded)
        Forms::Unload(QStringLiteral("FrmLoadAnnuaireApycrypt"));
}

int FrmLoadAnnuaireApycrypt::Show()
{
    FrmLoadAnnuaireApycrypt &w = instance();
    if (QWidget *owner = QApplication::activeWindow())
        w.move(owner->geometry().center() - QPoint(w.width() / 2, w.height() / 2));
    const int result = zelto::dialogs::execDialog(&w);
    Unload();
    return result;
}

QString FrmLoadAnnuaireApycrypt::ServiceAddress()
{
    const QString fallback = QStringLiteral("https://annuaire.apicrypt.example");
    QString value = zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Services"),
                                                QStringLiteral("ApicryptDirectory"), fallback)
                        .trimmed();
    while (value.endsWith(u'/'))
        value.chop(1);
    return value.isEmpty() ? fallback : value;
}

QString FrmLoadAnnuaireApycrypt::DirectoryAddress(const QString &departement)
{
    // The code, chosen or typed, is one query value: escaped, it cannot add to the query.
    return ServiceAddress() + QStringLiteral("/query.php?dep=###&typeExport=csv")
                                  .replace(QStringLiteral("###"), zelto::http::escapeQueryValue(departement));
}

// A tool window: it stays out of the task bar.
FrmLoadAnnuaireApycrypt::FrmLoadAnnuaireApycrypt()
    : QDialog(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("FrmLoadAnnuaireApycrypt"));
    setWindowTitle(QStringLiteral("Annuaire ApiCrypt :Choisir le département à importer"));
    Forms::KeepTitleWhole(this);
    setModal(true);
    Forms::SetTwips(this, 0, 0, 5280, 3090);
    setFixedSize(size());

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Forms::SetTwips(Image1, 1035, 0, 3120, 1095);
    Image1->setPixmap(banner(Image1->width(), Image1->height()));

    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    QFont big = Combo1->font();
    big.setPointSize(24);
    Combo1->setFont(big);
    Forms::SetTwips(Combo1, 1800, 1215, 1590, 675);

    Label2 = new QLabel(QStringLiteral("Sélectionner ou taper le département dans la liste ci-dessus. L'annuaire "
                                       "d'Apicrypt va être mis à jour automatiquement, sur le site de l'APICEM."),
                        this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    Label2->setStyleSheet(QStringLiteral("color: #808080;"));
    Forms::SetTwips(Label2, 45, 2025, 5235, 510);

    Label1 = new QLabel(QStringLiteral("Connexion en cours"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    QFont connecting(QStringLiteral("Arial"));
    connecting.setPointSizeF(15.75);
    connecting.setBold(true);
    connecting.setItalic(true);
    Label1->setFont(connecting);
    Label1->setStyleSheet(QStringLiteral("color: #8080FF;"));
    Forms::SetTwips(Label1, 0, 2025, 5235, 420);
    Label1->hide();

    Command2 = new QPushButton(QStringLiteral("&Annuler"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setAutoDefault(false);
    Forms::SetTwips(Command2, 180, 2565, 1185, 330);
    Command1 = new QPushButton(QStringLiteral("&Ok"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    Forms::SetTwips(Command1, 3960, 2565, 1185, 330);
    connect(Command1, &QPushButton::clicked, this, &FrmLoadAnnuaireApycrypt::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &FrmLoadAnnuaireApycrypt::Command2_Click);
    placeNote();

    Form_Load();
}

void FrmLoadAnnuaireApycrypt::Form_Load()
{
    Combo1->clear();
    for (int i = 1; i <= 99; ++i) {
        switch (i) {
        case 20:
            Combo1->addItem(QStringLiteral("2A"));
            Combo1->addItem(QStringLiteral("2B"));
            break;
        case 96:
        case 99:
            break;
        case 97:
            for (int d = 971; d <= 975; ++d)
                Combo1->addItem(QString::number(d));
            break;
        case 98:
            Combo1->addItem(QStringLiteral("987"));
            Combo1->addItem(QStringLiteral("988"));
            break;
        default:
            Combo1->addItem(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
            break;
        }
    }
    Combo1->setCurrentIndex(-1);
    Combo1->setEditText(QString());
}

void FrmLoadAnnuaireApycrypt::Command1_Click()
{
    const QString departement = Combo1->currentText();
    if (departement.isEmpty()) {
        Combo1->setFocus(Qt::OtherFocusReason);
        return;
    }
    Label2->hide();
    Label1->show();
    Wait::PumpEvents(20);
    Forms::SetHourglass();
    QString file;
    ApicryptDirectoryFile = httpGetAnnuaire::HttpGetToFile(DirectoryAddress(departement), file);
    Forms::SetArrow();
    if (ApicryptDirectoryFile.isEmpty())
        zelto::dialogs::msgBox(QStringLiteral("L'annuaire du département ") + departement +
                                   QStringLiteral(" n'a pas pu être téléchargé."),
                               zelto::dialogs::vbExclamation, QStringLiteral("Annuaire ApiCrypt"), this);
    setResult(QDialog::Accepted);
    Unload();
}

void FrmLoadAnnuaireApycrypt::Command2_Click()
{
    ApicryptDirectoryFile.clear();
    setResult(QDialog::Rejected);
    Unload();
}

void FrmLoadAnnuaireApycrypt::reject()
{
    Command2_Click();
}

void FrmLoadAnnuaireApycrypt::closeEvent(QCloseEvent *event)
{
    if (loaded == this)
        loaded = nullptr;
    done(result());
    event->accept();
}

void FrmLoadAnnuaireApycrypt::placeNote()
{
    const int noteHeight = std::max(Forms::toPixels(510), Label2->heightForWidth(Label2->width()));
    Label2->resize(Label2->width(), noteHeight);
    const int buttonsTop = std::max(Forms::toPixels(2565), Label2->geometry().bottom() + 4);
    for (QPushButton *b : {Command1, Command2})
        b->setGeometry(b->x(), buttonsTop, std::max(Forms::toPixels(1185), b->sizeHint().width()),
                       std::max(Forms::toPixels(330), b->sizeHint().height()));
    setFixedSize(width(), std::max(Forms::toPixels(3090), Command1->geometry().bottom() + 8));
}

void FrmLoadAnnuaireApycrypt::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        placeNote();
}
