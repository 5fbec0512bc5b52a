#include "settings/general/frmOptionsGeneral.h"

#include "common/misc/ApicryptFolderSetting.h"
#include "common/misc/ComposerOptions.h"
#include "common/misc/Globals.h"
#include "common/smallwindows/Forms.h"
#include "common/procedures/ArchiveDatabases.h"
#include "mailstore/startup/MailClientSettings.h"
#include "mailstore/startup/Startup.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "settings/database/MaintenanceTab.h"
#include "settings/risk/SecurityTab.h"
#include "settings/users/PracticeUsers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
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

bool storedFlag(const char *key, const char *def = "0")
{
    return S::Flag(S::Get(Account, QLatin1String(key), QLatin1String(def)));
}

template <typename T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The user list sorts as a list box does: alphabetically, without regard to case.
class UserItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem &other) const override
    {
        return text().compare(other.text(), Qt::CaseInsensitive) < 0;
    }
};

QString selectedEntry(const QListWidget *list)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

} // namespace

QString frmOptionsGeneral::BooleanText(bool value)
{
    return value ? QStringLiteral("Vrai") : QStringLiteral("Faux");
}

bool frmOptionsGeneral::ReadBoolean(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("Vrai"), Qt::CaseInsensitive) == 0 || t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    return S::Val(t) != 0;
}

frmOptionsGeneral::frmOptionsGeneral(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmOptionsGeneral"));
    setWindowTitle(QStringLiteral("Options"));
    setModal(true);

    SSTab1 = named(new QTabWidget(this), "SSTab1");
    // Every tab shows whole: the window widens rather than scroll its tabs.
    SSTab1->setUsesScrollButtons(false);

    // ------------------------------------------------------------------ "Général  "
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
        box->installEventFilter(this);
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

    // ------------------------------------------------------------------ "Envoi  "
    auto *sending = new QWidget;
    auto *s = new QVBoxLayout(sending);
    ImmediatePost = named(new QCheckBox(QStringLiteral("Envoyer les messages immédiatement")), "ImmediatePost");
    HTMLFormat = named(new QRadioButton(QStringLiteral("HTML")), "HTMLFormat");
    TextFormat = named(new QRadioButton(QStringLiteral("Texte brut")), "TextFormat");
    PostRTF = named(new QCheckBox(QStringLiteral("Poster une copie du message en pièce jointe (Format RTF)")), "PostRTF");
    s->addWidget(ImmediatePost);
    auto *format = new QHBoxLayout;
    format->addWidget(new QLabel(QStringLiteral("Format des messages :")));
    format->addWidget(HTMLFormat);
    format->addWidget(TextFormat);
    format->addStretch();
    s->addLayout(format);
    s->addWidget(PostRTF);
    s->addStretch();
    SSTab1->addTab(sending, QStringLiteral("Envoi  "));

    // ------------------------------------------------------------------ "Connection "
    auto *connection = new QWidget;
    auto *c = new QVBoxLayout(connection);
    AutoConnect = named(new QCheckBox(QStringLiteral("Connection automatique si nécessaire")), "AutoConnect");
    CloseConnectAndQuit =
        named(new QCheckBox(QStringLiteral("Fermer la connection en quittant le logiciel")), "CloseConnectAndQuit");
    CloseConnectAndQuit->setEnabled(false);
    c->addWidget(AutoConnect);
    c->addWidget(CloseConnectAndQuit);
    c->addStretch();
    SSTab1->addTab(connection, QStringLiteral("Connection "));

    // ------------------------------------------------------------------ "Sécurité "
    Security = new SecurityTab;
    SSTab1->addTab(Security, QStringLiteral("Sécurité "));

    // ------------------------------------------------------------------ HPRIM and ApiCrypt
    auto *hprim = new QWidget;
    auto *hv = new QVBoxLayout(hprim);
    auto *h = new QFormLayout;
    ApiCryptPath = named(new QLineEdit, "ApiCryptPath");
    ApicryptID = named(new QComboBox, "ApicryptID");
    ApicryptID->setEditable(true);
    ApiCryptMailAdress = named(new QLineEdit, "ApiCryptMailAdress");
    Btn_Auto = named(new QPushButton(QStringLiteral("Rechercher...")), "Btn_Auto");
    HPRIMPath = named(new QLineEdit, "HPRIMPath");
    HPRIMPath->installEventFilter(this);
    Label6 = named(new QLabel(QStringLiteral(
                       "Si votre dossier HPRIM contient déjà une base de données Resultat.mdb en relation avec la "
                       "réception HPRIM du logiciel Pravena, il est conseillé d'importer les données de cette base "
                       "dans Pravena, puis de l'archiver dans un autre dossier. Une nouvelle base de donnée "
                       "Resultat.mdb, plus performante sera alors créée par ZeltoMail dans le dossier HPRIM.")),
                   "Label6");
    Label6->setWordWrap(true);
    Label6->setFrameShape(QFrame::Box);
    Label6->setStyleSheet(QStringLiteral("background-color: #ffffc0;"));
    Label6->hide();
    HPRIMExt = named(new QLineEdit(QStringLiteral(".txt")), "HPRIMExt");
    HPRIM2 = named(new QCheckBox(QStringLiteral("Ne pas exporter les résultats HPRIM 2")), "HPRIM2");
    HPRIM2->setToolTip(QStringLiteral("Si votre logiciel métier ne sait pas traiter les données HPRIM2, les supprime "
                                      "du message si elles existent."));
    auto *apicrypt = new QHBoxLayout;
    apicrypt->addWidget(ApiCryptPath, 1);
    apicrypt->addWidget(Btn_Auto);
    h->addRow(QStringLiteral("Chemin d'installation ApiCrypt :"), apicrypt);
    h->addRow(QStringLiteral("Identifiant ApiCrypt :"), ApicryptID);
    h->addRow(QStringLiteral("Adresse e-mail ApiCrypt :"), ApiCryptMailAdress);
    h->addRow(QStringLiteral("Répertoire HPRIM :"), HPRIMPath);
    h->addRow(QStringLiteral("Extension des fichiers d'exportation : "), HPRIMExt);
    h->addRow(HPRIM2);
    hv->addLayout(h);
    hv->addWidget(Label6);

    Frame10 = named(new QGroupBox(QStringLiteral("Utilisateurs")), "Frame10");
    List5 = named(new QListWidget, "List5");
    List5->setSortingEnabled(true);
    Command1 = named(new QPushButton(QStringLiteral("&Ajouter")), "Command1");
    Command2 = named(new QPushButton(QStringLiteral("&Supprimer")), "Command2");
    Command3 = named(new QPushButton(QStringLiteral("&Modifier")), "Command3");
    AutoExport = named(new QCheckBox(QStringLiteral("Exportation automatique")), "AutoExport");
    auto *users = new QHBoxLayout(Frame10);
    users->addWidget(List5, 1);
    auto *userButtons = new QVBoxLayout;
    userButtons->addWidget(Command1);
    userButtons->addWidget(Command2);
    userButtons->addWidget(Command3);
    userButtons->addWidget(AutoExport);
    userButtons->addStretch();
    users->addLayout(userButtons);
    Frame10->hide();
    hv->addWidget(Frame10);
    Label7 = named(new QLabel(QStringLiteral("Cliquez sur 'Appliquer' pour saisir le noms des utilisateurs    ")),
                   "Label7");
    Label7->setStyleSheet(QStringLiteral("color: #c00000;"));
    hv->addWidget(Label7);
    Forms::ShowWhileHidden(Label7, Frame10);
    hv->addStretch();
    SSTab1->addTab(hprim, QStringLiteral("HPRIM et ApiCrypt"));

    connect(Btn_Auto, &QPushButton::clicked, this, &frmOptionsGeneral::Btn_Auto_Click);
    connect(Command1, &QPushButton::clicked, this, &frmOptionsGeneral::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmOptionsGeneral::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmOptionsGeneral::Command3_Click);
    connect(List5, &QListWidget::itemDoubleClicked, this, &frmOptionsGeneral::Command3_Click);

    // ------------------------------------------------------------------ "Maintenance"
    Maintenance = new MaintenanceTab;
    DataBasePathTxt = Maintenance->DataBasePathTxt;
    connect(Maintenance, &MaintenanceTab::Restored, this, &QDialog::accept);
    SSTab1->addTab(Maintenance, QStringLiteral("Maintenance"));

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
    const double v = S::Val(box->text());
    if (v >= low && v <= high)
        return;
    box->setText(replacement);
    box->selectAll();
    QApplication::beep();
}

bool frmOptionsGeneral::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == mn || watched == sec) && event->type() == QEvent::KeyPress) {
        // Digits and Backspace only; any other character is refused with a beep.
        const QString typed = static_cast<QKeyEvent *>(event)->text();
        if (!typed.isEmpty() && typed != QLatin1String("\b") && !(typed.size() == 1 && typed[0].isDigit()
                                                                     && typed[0].unicode() < 128)) {
            QApplication::beep();
            return true;
        }
    } else if (watched == HPRIMPath) {
        if (event->type() == QEvent::FocusIn)
            Label6->show();
        else if (event->type() == QEvent::FocusOut)
            Label6->hide();
    }
    return QDialog::eventFilter(watched, event);
}

void frmOptionsGeneral::Form_Load()
{
    DatabaseChanged = false;
    SSTab1->setCurrentIndex(0);
    DataBasePathTxt->setText(S::Get(QStringLiteral("Database"), QStringLiteral("Path"),
                                    zelto::paths::programDir() + QLatin1Char('/')));
    shownDataFolder_ = DataBasePathTxt->text();
    const bool html = ReadBoolean(S::Get(Account, QStringLiteral("HTML"), BooleanText(ComposerOptions::HtmlInForce)));
    HTMLFormat->setChecked(html);
    TextFormat->setChecked(!html);
    ImmediatePost->setChecked(S::Get(Account, QStringLiteral("SendOut"), ComposerOptions::SendOutInForce) == QLatin1String("0"));
    PostRTF->setChecked(S::Get(Account, QStringLiteral("RTFCopie"), ComposerOptions::RtfCopyInForce) == QLatin1String("1"));

    RecieveAuto->setChecked(storedFlag("RecieveAuto"));
    PostAndQuit->setChecked(storedFlag("PostAndQuit"));
    SoundIfMessage->setChecked(storedFlag("SoundIfMessage"));
    CompactDB->setChecked(storedFlag("CompactDB"));
    VerifMessage->setChecked(storedFlag("VerifMessage"));
    mn->setText(S::Get(Account, QStringLiteral("VerifMessageMn"), QStringLiteral("60")));
    CheckRead->setChecked(storedFlag("CheckRead"));
    sec->setText(S::Get(Account, QStringLiteral("CheckReadSec"), QStringLiteral("5")));
    AutoConnect->setChecked(storedFlag("AutoConnect"));
    CloseConnectAndQuit->setChecked(storedFlag("CloseConnectAndQuit"));

    Security->LoadChoices();

    ApiCryptPath->setText(S::Get(Account, QStringLiteral("ApiCryptPath")));
    ApicryptID->setEditText(S::Get(Account, QStringLiteral("ApicryptID")));
    ApiCryptMailAdress->setText(S::Get(Account, QStringLiteral("ApiCryptMailAdress")));
    HPRIMPath->setText(S::Get(Account, QStringLiteral("HPRIMPath")));
    HPRIMExt->setText(S::Get(Account, QStringLiteral("HPRIMExt"), QStringLiteral(".txt")));
    AutoExport->setChecked(storedFlag("AutoExport"));

    Security->LoadLists();
    HPRIM2->setChecked(storedFlag("HPRIM2"));

    Frame10->setVisible(HprimDbOk);
    if (HprimDbOk)
        Remplir_Users();
}

bool frmOptionsGeneral::cmdApply_Click()
{
    // All the choices are stored, or none: a settings file that cannot be written leaves
    // the stored ones and the running program as they were.
    zelto::settings::Batch batch;
    S::Save(Account, QStringLiteral("HTML"), BooleanText(HTMLFormat->isChecked()));
    S::Save(Account, QStringLiteral("SendOut"), ImmediatePost->isChecked() ? QStringLiteral("0") : QStringLiteral("1"));
    S::Save(Account, QStringLiteral("RTFCopie"), flagText(PostRTF));

    S::Save(Account, QStringLiteral("RecieveAuto"), flagText(RecieveAuto));
    S::Save(Account, QStringLiteral("PostAndQuit"), flagText(PostAndQuit));
    S::Save(Account, QStringLiteral("CompactDB"), flagText(CompactDB));
    S::Save(Account, QStringLiteral("SoundIfMessage"), flagText(SoundIfMessage));
    S::Save(Account, QStringLiteral("VerifMessage"), flagText(VerifMessage));
    S::Save(Account, QStringLiteral("VerifMessageMn"), mn->text());
    S::Save(Account, QStringLiteral("CheckRead"), flagText(CheckRead));
    S::Save(Account, QStringLiteral("CheckReadSec"), sec->text());
    S::Save(Account, QStringLiteral("AutoConnect"), flagText(AutoConnect));
    S::Save(Account, QStringLiteral("CloseConnectAndQuit"), flagText(CloseConnectAndQuit));

    Security->SaveLevel();

    S::Save(Account, QStringLiteral("ApiCryptPath"), ApiCryptPath->text());
    S::Save(Account, QStringLiteral("ApicryptID"), ApicryptID->currentText());
    S::Save(Account, QStringLiteral("ApiCryptMailAdress"), ApiCryptMailAdress->text());
    S::Save(Account, QStringLiteral("HPRIMPath"), HPRIMPath->text());
    S::Save(Account, QStringLiteral("AutoExport"), flagText(AutoExport));
    S::Save(Account, QStringLiteral("AutoExportUser"), AutoExportUser);
    S::Save(Account, QStringLiteral("AutoExportUserPath"), AutoExportUserPath);
    S::Save(Account, QStringLiteral("AutoExportUserPravenaPath"), AutoExportUserPravenaPath);
    S::Save(Account, QStringLiteral("AutoExportUserPravenaCRPath"), AutoExportUserPravenaCRPath);
    S::Save(Account, QStringLiteral("HPRIM2"), flagText(HPRIM2));
    if (DataBasePathTxt->text() != shownDataFolder_)
        S::Save(QStringLiteral("Database"), QStringLiteral("Path"), DataBasePathTxt->text());

    QString extension = HPRIMExt->text();
    if (extension.isEmpty())
        extension = QStringLiteral(".txt");
    else if (!extension.startsWith(u'.'))
        extension.prepend(u'.');
    HPRIMExt->setText(extension);
    S::Save(Account, QStringLiteral("HPRIMExt"), extension);
    Security->SaveChoices();
    batch.commit();
    shownDataFolder_ = DataBasePathTxt->text();

    ApicryptFolder = ApicryptFolderSetting::FolderOf(ApiCryptPath->text());
    ApicryptUserId = ApicryptID->currentText();
    CheckReadOn = storedFlag("CheckRead");
    CheckReadDelay = S::Get(Account, QStringLiteral("CheckReadSec"), QStringLiteral("5"));
    VerifMessageOn = storedFlag("VerifMessage");
    VerifMessagePeriod = S::Get(Account, QStringLiteral("VerifMessageMn"), QStringLiteral("60"));
    Hprim2On = storedFlag("HPRIM2");
    AutoExportOn = storedFlag("AutoExport");
    if (CheckReadDelay == QLatin1String("60"))
        CheckReadDelay = QStringLiteral("5");

    // A folder whose databases cannot be opened hides the users with the rest.
    HprimDbOk = HPRIMPath->text().isEmpty() ? false : OpenHprimDatabases();
    Frame10->setVisible(HprimDbOk);
    if (HprimDbOk)
        Remplir_Users();

    auto folder = [](QString path) {
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        return zelto::paths::fromWindowsPath(path);
    };
    if (folder(DataBasePathTxt->text()).compare(folder(DataFolder), Qt::CaseInsensitive) != 0) {
        msgBox(QStringLiteral("Vous allez quitter ZeltoMail. \r\n\r\nLa prise en compte du changement de chemin de la "
                              "base de données, \r\nsera effective au prochain lancement de ZeltoMail."),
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
    QDialog::reject();
}

void frmOptionsGeneral::reject()
{
    cmdCancel_Click();
}

void frmOptionsGeneral::Btn_Auto_Click()
{
    const QString yearMark = QString::number(QDate::currentDate().year() - 1900);
    const QString root = zelto::paths::fromWindowsPath(QStringLiteral("C:\\Apicrypt\\"));
    const QDir keys(zelto::paths::resolveExisting(root + QStringLiteral("clefs")));
    const QString master = QStringLiteral("Master.") + yearMark;
    if (!QFileInfo(zelto::paths::findCaseInsensitive(keys.path(), master)).isFile()) {
        msgBox(QStringLiteral("Les clefs Apicrypt ne semblent pas présentes. "), vbExclamation,
               QStringLiteral("Recherche des clefs Apicrypt..."), this);
        return;
    }
    ApiCryptPath->setText(root);
    const QString suffix = QLatin1Char('.') + yearMark;
    for (const QString &file : keys.entryList({QLatin1Char('*') + suffix}, QDir::Files, QDir::Name)) {
        const QString id = file.chopped(suffix.size());
        if (id.toUpper() != QLatin1String("MASTER"))
            ApicryptID->addItem(id);
    }
    if (ApicryptID->count() > 0)
        ApicryptID->setCurrentIndex(0);
    if (HPRIMPath->text().isEmpty())
        HPRIMPath->setText(zelto::paths::fromWindowsPath(QStringLiteral("C:\\HPRIM\\")));
}

// ---------------------------------------------------------------------- practice users

template <typename Work>
bool frmOptionsGeneral::withUsers(Work work)
{
    try {
        DataUser.open(HprimFolder + QStringLiteral("User.mdb"));
        work();
        DataUser.close();
        return true;
    } catch (const PracticeUsers::NameTaken &e) {
        DataUser.close();
        msgBox(e.description(), vbExclamation, QStringLiteral("Utilisateurs"), this);
        return false;
    } catch (const zelto::VbError &e) {
        DataUser.close();
        msgBox(QStringLiteral("La liste des utilisateurs ne peut être lue ou modifiée.\r\n") + e.userText(),
               vbExclamation, QStringLiteral("Utilisateurs"), this);
        return false;
    }
}

void frmOptionsGeneral::Remplir_Users()
{
    List5->clear();
    PracticeUsers::Listing listing;
    QString shared;
    if (!withUsers([&] {
            listing = PracticeUsers::Fill(DataUser);
            if (!sharedNamesTold_)
                shared = PracticeUsers::SharedNamesText(DataUser);
        }))
        return;
    sharedNamesTold_ = true;
    for (const QString &entry : listing.entries)
        List5->addItem(new UserItem(entry));
    AutoExportUser = listing.autoExportUser;
    AutoExportUserPath = listing.autoExportUserPath;
    AutoExportUserPravenaPath = listing.autoExportUserPravenaPath;
    AutoExportUserPravenaCRPath = listing.autoExportUserPravenaCRPath;
    PracticeUsers::UpdateMenu(listing.menuCaptions, !listing.menuCaptions.isEmpty() && PravenaInstalled);
    if (listing.defaultFound) {
        AutoExport->setEnabled(true);
    } else {
        AutoExport->setChecked(false);
        AutoExport->setEnabled(false);
    }
    if (!shared.isEmpty())
        msgBox(shared, vbExclamation, QStringLiteral("Utilisateurs"), this);
}

void frmOptionsGeneral::Supprimer_Users(qint32 tN, const QString &name)
{
    bool gone = false;
    withUsers([&] { gone = !PracticeUsers::Remove(DataUser, tN); });
    if (gone)
        msgBox(PracticeUsers::GoneUserText(name), vbExclamation, QStringLiteral("Utilisateurs"), this);
    Remplir_Users();
}

bool frmOptionsGeneral::Ajout_Users(const QString &tNOM, const QString &tPRENOM, const QString &tPASS,
                                    const QString &tCOMPTE, const QString &tPATH, const QString &tPRAVENA,
                                    bool tDEFAULT, const QString &tCR)
{
    const bool stored = withUsers([&] {
        PracticeUsers::Add(DataUser, {tNOM, tPRENOM, tPASS, tCOMPTE, tPATH, tPRAVENA, tDEFAULT, tCR});
    });
    Remplir_Users();
    return stored;
}

bool frmOptionsGeneral::Modif_Users(qint32 tN, const QString &tNOM, const QString &tPRENOM, const QString &tPASS,
                                    const QString &tCOMPTE, const QString &tPATH, const QString &tPRAVENA,
                                    bool tDEFAULT, const QString &tCR)
{
    const bool stored = withUsers([&] {
        PracticeUsers::Modify(DataUser, tN, {tNOM, tPRENOM, tPASS, tCOMPTE, tPATH, tPRAVENA, tDEFAULT, tCR});
    });
    Remplir_Users();
    return stored;
}

void frmOptionsGeneral::Edit_Users(qint32 tN)
{
    std::optional<PracticeUsers::User> user;
    if (!withUsers([&] { user = PracticeUsers::Read(DataUser, tN); }) || !user)
        return;
    frmLogin window(this, this);
    window.setWindowTitle(QStringLiteral("Modifier un utilisateur..."));
    window.EditUser = true;
    window.NumFich = tN;
    window.txtUserName->setText(user->nom);
    window.txtUserPrenom->setText(user->prenom);
    window.txtPassword[0]->setText(user->password);
    window.txtPassword[1]->setText(user->password);
    const int account = user->compte.isEmpty() ? -1 : window.Combo1->findText(user->compte, Qt::MatchExactly | Qt::MatchCaseSensitive);
    window.Combo1->setCurrentIndex(account > 0 ? account : 0);
    window.TxtPath->setText(user->exportPath);
    window.TxtPraven->setText(user->other1);
    window.DefaultCheckBox->setChecked(!user->other2.isEmpty());
    window.TxtCR->setText(user->other3);
    execDialog(&window);
}

void frmOptionsGeneral::afterUserButton()
{
    if (List5->count() > 1) {
        AutoExport->setChecked(false);
        AutoExport->setEnabled(false);
    } else {
        AutoExport->setEnabled(true);
    }
}

void frmOptionsGeneral::Command1_Click()
{
    frmLogin window(this, this);
    execDialog(&window);
    afterUserButton();
}

void frmOptionsGeneral::Command2_Click()
{
    if (const auto entry = PracticeUsers::SplitEntry(selectedEntry(List5))) {
        if (msgBox(QStringLiteral("Êtes-vous sûr de vouloir supprimer de la liste l'utilisateur : ") + entry->name +
                       QStringLiteral(" ?\r\nIl ne pourra plus accéder à ses messages exportés."),
                   vbYesNo | vbQuestion, QStringLiteral("Suppression d'un utilisateur"), this) == vbYes)
            Supprimer_Users(qint32(entry->compteur), entry->name);
    }
    afterUserButton();
}

void frmOptionsGeneral::Command3_Click()
{
    if (const auto entry = PracticeUsers::SplitEntry(selectedEntry(List5)))
        Edit_Users(qint32(entry->compteur));
}
