#include "settings/general/frmOptionsGeneral.h"

#include "common/procedures/ArchiveDatabases.h"
#include "mailstore/db/Globals.h"
#include "mailstore/startup/MailClientSettings.h"
#include "mailstore/startup/Startup.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/paths/Paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace zelto::dialogs;
namespace S = MailClientSettings;

namespace {

const QString Account = QStringLiteral("Account");

QString flagText(const QCheckBox *c)
{
    return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}

template <typename T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

frmOptionsGeneral::frmOptionsGeneral(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmOptionsGeneral"));
    setWindowTitle(QStringLiteral("Options"));
    setModal(true);

    SSTab1 = named(new QTabWidget(this), "SSTab1");

    auto *general = new QWidget;
    auto *g = new QVBoxLayout(general);
    RecieveAuto = named(new QCheckBox(QStringLiteral("Recevoir tous les messages au démarrage")), "RecieveAuto");
    PostAndQuit = named(new QCheckBox(QStringLiteral("Poster la boite d'envoi en quittant le logiciel")), "PostAndQuit");
    SoundIfMessage = named(new QCheckBox(QStringLiteral("Emettre un son lors de la réception de nouveaux messages")),
                           "SoundIfMessage");
    CompactDB = named(new QCheckBox(QStringLiteral("Compacter la base de données au lancement du logiciel")), "CompactDB");
    VerifMessage = named(new QCheckBox(QStringLiteral("Vérifier l'arrivée de nouveaux messages toutes les")), "VerifMessage");
    mn = named(new QLineEdit, "mn");
    CheckRead = named(new QCheckBox(QStringLiteral("Considérer un message lu après un affichage de")), "CheckRead");
    sec = named(new QLineEdit, "sec");
    for (QLineEdit *box : {mn, sec}) {
        box->setMaxLength(2);
        box->setFixedWidth(32);
        box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), box));
    }
    connect(mn, &QLineEdit::textChanged, this, [this] { checkRange(mn, 1, 60, QStringLiteral("60")); });
    connect(sec, &QLineEdit::textChanged, this, [this] { checkRange(sec, 1, 59, QStringLiteral("5")); });
    for (QCheckBox *c : {RecieveAuto, PostAndQuit, SoundIfMessage, CompactDB})
        g->addWidget(c);
    auto *verif = new QHBoxLayout;
    verif->addWidget(VerifMessage);
    verif->addWidget(mn);
    verif->addWidget(new QLabel(QStringLiteral("minutes (1-60)")));
    verif->addStretch();
    g->addLayout(verif);
    auto *read = new QHBoxLayout;
    read->addWidget(CheckRead);
    read->addWidget(sec);
    read->addWidget(new QLabel(QStringLiteral("seconde(s) (1-59)")));
    read->addStretch();
    g->addLayout(read);
    g->addStretch();
    SSTab1->addTab(general, QStringLiteral("Général  "));

    auto *hprim = new QWidget;
    auto *h = new QFormLayout(hprim);
    ApiCryptPath = named(new QLineEdit, "ApiCryptPath");
    ApicryptID = named(new QComboBox, "ApicryptID");
    ApicryptID->setEditable(true);
    HPRIMPath = named(new QLineEdit, "HPRIMPath");
    HPRIM2 = named(new QCheckBox(QStringLiteral("Ne pas exporter les résultats HPRIM 2")), "HPRIM2");
    h->addRow(QStringLiteral("Chemin d'installation ApiCrypt :"), ApiCryptPath);
    h->addRow(QStringLiteral("Identifiant ApiCrypt :"), ApicryptID);
    h->addRow(QStringLiteral("Répertoire HPRIM :"), HPRIMPath);
    h->addRow(HPRIM2);
    Frame10 = named(new QGroupBox(QStringLiteral("Utilisateurs")), "Frame10");
    AutoExport = named(new QCheckBox(QStringLiteral("Exportation automatique")), "AutoExport");
    (new QVBoxLayout(Frame10))->addWidget(AutoExport);
    Frame10->hide();
    h->addRow(Frame10);
    SSTab1->addTab(hprim, QStringLiteral("HPRIM et ApiCrypt"));

    auto *maintenance = new QWidget;
    auto *m = new QFormLayout(maintenance);
    DataBasePathTxt = named(new QLineEdit, "DataBasePathTxt");
    DataBasePathTxt->setReadOnly(true);
    m->addRow(QStringLiteral("Chemin de la base de données de messages :"), DataBasePathTxt);
    SSTab1->addTab(maintenance, QStringLiteral("Maintenance"));

    cmdOK = named(new QPushButton(QStringLiteral("OK")), "cmdOK");
    cmdCancel = named(new QPushButton(QStringLiteral("Annuler")), "cmdCancel");
    cmdApply = named(new QPushButton(QStringLiteral("Appliquer")), "cmdApply");
    connect(cmdOK, &QPushButton::clicked, this, &frmOptionsGeneral::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmOptionsGeneral::cmdCancel_Click);
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdApply);

    auto *top = new QVBoxLayout(this);
    top->addWidget(SSTab1);
    top->addLayout(buttons);
    Form_Load();
}

void frmOptionsGeneral::checkRange(QLineEdit *box, int low, int high, const QString &replacement)
{
    if (box->text().isEmpty())
        return;
    const int v = box->text().toInt();
    if (v >= low && v <= high)
        return;
    box->setText(replacement);
    box->selectAll();
    QApplication::beep();
}

void frmOptionsGeneral::Form_Load()
{
    DatabaseChanged = false;
    SSTab1->setCurrentIndex(0);
    DataBasePathTxt->setText(S::Get(QStringLiteral("Database"), QStringLiteral("Path"),
                                    zelto::paths::programDir() + QLatin1Char('/')));
    auto flag = [](const char *key) { return S::Flag(S::Get(Account, QLatin1String(key), QStringLiteral("0"))); };
    RecieveAuto->setChecked(flag("RecieveAuto"));
    PostAndQuit->setChecked(flag("PostAndQuit"));
    SoundIfMessage->setChecked(flag("SoundIfMessage"));
    CompactDB->setChecked(flag("CompactDB"));
    VerifMessage->setChecked(flag("VerifMessage"));
    mn->setText(S::Get(Account, QStringLiteral("VerifMessageMn"), QStringLiteral("60")));
    CheckRead->setChecked(flag("CheckRead"));
    sec->setText(S::Get(Account, QStringLiteral("CheckReadSec"), QStringLiteral("5")));
    ApiCryptPath->setText(S::Get(Account, QStringLiteral("ApiCryptPath")));
    ApicryptID->setEditText(S::Get(Account, QStringLiteral("ApicryptID")));
    HPRIMPath->setText(S::Get(Account, QStringLiteral("HPRIMPath")));
    AutoExport->setChecked(flag("AutoExport"));
    HPRIM2->setChecked(flag("HPRIM2"));
    Frame10->setVisible(HprimDbOk);
}

bool frmOptionsGeneral::cmdApply_Click()
{
    S::Save(Account, QStringLiteral("RecieveAuto"), flagText(RecieveAuto));
    S::Save(Account, QStringLiteral("PostAndQuit"), flagText(PostAndQuit));
    S::Save(Account, QStringLiteral("CompactDB"), flagText(CompactDB));
    S::Save(Account, QStringLiteral("SoundIfMessage"), flagText(SoundIfMessage));
    S::Save(Account, QStringLiteral("VerifMessage"), flagText(VerifMessage));
    S::Save(Account, QStringLiteral("VerifMessageMn"), mn->text());
    S::Save(Account, QStringLiteral("CheckRead"), flagText(CheckRead));
    S::Save(Account, QStringLiteral("CheckReadSec"), sec->text());
    S::Save(Account, QStringLiteral("ApiCryptPath"), ApiCryptPath->text());
    S::Save(Account, QStringLiteral("ApicryptID"), ApicryptID->currentText());
    S::Save(Account, QStringLiteral("HPRIMPath"), HPRIMPath->text());
    S::Save(Account, QStringLiteral("AutoExport"), flagText(AutoExport));
    S::Save(Account, QStringLiteral("AutoExportUser"), AutoExportUser);
    S::Save(Account, QStringLiteral("AutoExportUserPath"), AutoExportUserPath);
    S::Save(Account, QStringLiteral("AutoExportUserPravenaPath"), AutoExportUserPravenaPath);
    S::Save(Account, QStringLiteral("AutoExportUserPravenaCRPath"), AutoExportUserPravenaCRPath);
    S::Save(Account, QStringLiteral("HPRIM2"), flagText(HPRIM2));
    S::Save(QStringLiteral("Database"), QStringLiteral("Path"), DataBasePathTxt->text());

    ApicryptFolder = ApiCryptPath->text();
    ApicryptUserId = ApicryptID->currentText();
    CheckReadOn = S::Flag(S::Get(Account, QStringLiteral("CheckRead"), QStringLiteral("0")));
    CheckReadDelay = S::Get(Account, QStringLiteral("CheckReadSec"), QStringLiteral("5"));
    VerifMessageOn = S::Flag(S::Get(Account, QStringLiteral("VerifMessage"), QStringLiteral("0")));
    VerifMessagePeriod = S::Get(Account, QStringLiteral("VerifMessageMn"), QStringLiteral("60"));
    Hprim2On = S::Flag(S::Get(Account, QStringLiteral("HPRIM2"), QStringLiteral("0")));
    AutoExportOn = S::Flag(S::Get(Account, QStringLiteral("AutoExport"), QStringLiteral("0")));
    if (CheckReadDelay == QLatin1String("60"))
        CheckReadDelay = QStringLiteral("5");

    HprimDbOk = HPRIMPath->text().isEmpty() ? false : OpenHprimDatabases();
    Frame10->setVisible(HprimDbOk);

    auto folder = [](QString path) {
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        return zelto::paths::fromWindowsPath(path);
    };
    if (folder(DataBasePathTxt->text()).compare(folder(DataFolder), Qt::CaseInsensitive) != 0) {
        msgBox(QStringLiteral("Vous allez quitter ZeltoMail. \r\n\r\nLa prise en compte du changement de chemin de la "
                              "base de données, \r\nsera effective au prochain lancement d'ZeltoMail."),
               vbExclamation, QStringLiteral("Changement de chemin de la base de données"), this);
        DatabaseChanged = true;
        accept();
        return false;
    }
    return true;
}

void frmOptionsGeneral::cmdOK_Click()
{
    if (cmdApply_Click())
        accept();
}

void frmOptionsGeneral::cmdCancel_Click()
{
    reject();
}
