#include "apps/archive/ArchiveOptions.h"

#include "apps/archive/ArchiveLogin.h"
#include "apps/archive/ArchiveSettings.h"
#include "apps/archive/ArchiveStartup.h"
#include "apps/archive/ArchiveState.h"
#include "common/misc/Globals.h"
#include "common/smallwindows/Forms.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/settings/Settings.h"
#include "settings/risk/SecurityTab.h"
#include "settings/users/PracticeUsers.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

namespace settings = zelto::settings;
namespace dialogs = zelto::dialogs;

namespace ArchiveClient {
namespace {

using Forms::Named;

QString get(const QString &app, const char *key, const char *def = "")
{
    return settings::getSetting(app, kAccount, QLatin1String(key), QLatin1String(def));
}
void put(const QString &app, const char *key, const QString &value)
{
    settings::saveSetting(app, kAccount, QLatin1String(key), value);
}
QString boxValue(const QCheckBox *b)
{
    return b->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}

// A number box that keeps within its bounds: out of them, the fallback, selected.
void bound(QLineEdit *box, int low, int high, const QString &fallback)
{
    box->setValidator(new QIntValidator(0, 999, box));
    QObject::connect(box, &QLineEdit::textEdited, box, [=](const QString &text) {
        if (text.isEmpty())
            return;
        const int n = text.toInt();
        if (n < low || n > high) {
            box->setText(fallback);
            box->selectAll();
            QApplication::beep();
        }
    });
}

} // namespace

frmOptionsGeneral::frmOptionsGeneral(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmOptionsGeneral"));
    setWindowTitle(QStringLiteral("Options"));
    SSTab1 = Named("SSTab1", new QTabWidget);

    auto *general = new QWidget;
    auto *g = new QVBoxLayout(general);
    RecieveAuto = Named("RecieveAuto", new QCheckBox(QStringLiteral("Recevoir tous les messages au démarrage")));
    PostAndQuit = Named("PostAndQuit", new QCheckBox(QStringLiteral("Poster la boite d'envoi en quittant le logiciel")));
    SoundIfMessage = Named("SoundIfMessage", new QCheckBox(QStringLiteral("Emettre un son lors de la réception de nouveaux messages")));
    CompactDB = Named("CompactDB", new QCheckBox(QStringLiteral("Compacter la base de données au lancement du logiciel")));
    VerifMessage = Named("VerifMessage", new QCheckBox(QStringLiteral("Vérifier l'arrivée de nouveaux messages toutes les")));
    mn = Named("mn", new QLineEdit(QStringLiteral("60")));
    CheckRead = Named("CheckRead", new QCheckBox(QStringLiteral("Considérer un message lu après un affichage de")));
    sec = Named("sec", new QLineEdit(QStringLiteral("15")));
    bound(mn, 1, 60, QStringLiteral("60"));
    bound(sec, 1, 59, QStringLiteral("5"));
    for (QWidget *w : std::initializer_list<QWidget *>{RecieveAuto, PostAndQuit, SoundIfMessage, CompactDB})
        g->addWidget(w);
    // Each box stands in the blank of its sentence.
    const auto sentence = [&](QCheckBox *start, QLineEdit *box, const QString &end) {
        box->setMaxLength(2);
        box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 12);
        auto *row = new QHBoxLayout;
        row->addWidget(start);
        row->addWidget(box);
        row->addWidget(new QLabel(end));
        row->addStretch();
        g->addLayout(row);
    };
    sentence(VerifMessage, mn, QStringLiteral("minutes (1-60)"));
    sentence(CheckRead, sec, QStringLiteral("seconde(s) (1-59)"));
    g->addStretch();
    SSTab1->addTab(general, QStringLiteral("Général  "));

    auto *sending = new QWidget;
    auto *s = new QVBoxLayout(sending);
    ImmediatePost = Named("ImmediatePost", new QCheckBox(QStringLiteral("Envoyer les messages immédiatement")));
    HTMLFormat = Named("HTMLFormat", new QRadioButton(QStringLiteral("HTML")));
    TextFormat = Named("TextFormat", new QRadioButton(QStringLiteral("Texte brut")));
    s->addWidget(ImmediatePost);
    s->addWidget(HTMLFormat);
    s->addWidget(TextFormat);
    SSTab1->addTab(sending, QStringLiteral("Envoi  "));

    // The mail client's connection options, shown here for information.
    auto *connection = new QWidget;
    auto *c = new QVBoxLayout(connection);
    auto *frame5 = Named("Frame5", new QGroupBox(QStringLiteral("Modifiable sous ZeltoMail")));
    auto *f5 = new QVBoxLayout(frame5);
    AutoConnect = Named("AutoConnect", new QCheckBox(QStringLiteral("Connection automatique si nécessaire")));
    CloseConnectAndQuit =
        Named("CloseConnectAndQuit", new QCheckBox(QStringLiteral("Fermer la connection en quittant le logiciel")));
    f5->addWidget(AutoConnect);
    f5->addWidget(CloseConnectAndQuit);
    frame5->setEnabled(false);
    c->addWidget(frame5);
    c->addStretch();
    SSTab1->addTab(connection, QStringLiteral("Connection "));

    // The shared security tab; its HTML choice is this program's own (saved apart below).
    Security = new SecurityTab;
    HTML_0 = Security->HTML[0];
    HTML_1 = Security->HTML[1];
    HTML_2 = Security->HTML[2];
    SSTab1->addTab(Security, QStringLiteral("Sécurité "));

    auto *hprim = new QWidget;
    auto *f = new QFormLayout(hprim);
    HPRIMPath = Named("HPRIMPath", new QLineEdit);
    ApiCryptPath = Named("ApiCryptPath", new QLineEdit);
    ApicryptID = Named("ApicryptID", new QLineEdit);
    ApiCryptMailAdress = Named("ApiCryptMailAdress", new QLineEdit);
    f->addRow(QStringLiteral("Répertoire HPRIM :"), HPRIMPath);
    auto *frame9 = Named("Frame9", new QGroupBox(QStringLiteral("Données modifiable seulement sous ZeltoMail")));
    auto *f9 = new QFormLayout(frame9);
    f9->addRow(QStringLiteral("Chemin d'installation ApiCrypt :"), ApiCryptPath);
    f9->addRow(QStringLiteral("Identifiant ApiCrypt :"), ApicryptID);
    f9->addRow(QStringLiteral("Adresse e-mail ApiCrypt :"), ApiCryptMailAdress);
    // The users are listed for information only: they are added and removed in the mail
    // client, so their frame lies inside the disabled one.
    Frame10 = Named("Frame10", new QGroupBox(QStringLiteral("Utilisateurs")));
    auto *u = new QVBoxLayout(Frame10);
    List5 = Named("List5", new QListWidget);
    Command1 = Named("Command1", new QPushButton(QStringLiteral("&Ajouter")));
    Command2 = Named("Command2", new QPushButton(QStringLiteral("&Supprimer")));
    u->addWidget(List5);
    u->addWidget(Command1);
    u->addWidget(Command2);
    Frame10->setVisible(false);
    f9->addRow(Frame10);
    frame9->setEnabled(false);
    f->addRow(frame9);
    Label7 = Named("Label7", new QLabel(QStringLiteral("Cliquez sur 'Appliquer' pour saisir le noms des utilisateurs    ")));
    Label7->setStyleSheet(QStringLiteral("color: #c00000;"));
    f->addRow(Label7);
    Forms::ShowWhileHidden(Label7, Frame10);
    // The advice about an older results base shows while the HPRIM folder is being typed.
    Label6 = Named("Label6", new QLabel(QStringLiteral(
                                 "Si votre dossier HPRIM contient déjà une base de données Resultat.mdb en relation avec la "
                                 "réception HPRIM du logiciel Pravena, il est conseillé d'importer les données de cette base "
                                 "dans Pravena, puis de l'archiver dans un autre dossier. Une nouvelle base de donnée "
                                 "Resultat.mdb, plus performante sera alors créée par ZeltoMail dans le dossier HPRIM.")));
    Label6->setWordWrap(true);
    Label6->setFrameShape(QFrame::Box);
    Label6->setStyleSheet(QStringLiteral("background-color: #ffffc0;"));
    Label6->hide();
    f->addRow(Label6);
    HPRIMPath->installEventFilter(this);
    SSTab1->addTab(hprim, QStringLiteral(" HPRIM© ApiCrypt©"));

    cmdOK = Named("cmdOK", new QPushButton(QStringLiteral("OK")));
    cmdCancel = Named("cmdCancel", new QPushButton(QStringLiteral("Annuler")));
    cmdApply = Named("cmdApply", new QPushButton(QStringLiteral("Appliquer")));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdApply);
    auto *all = new QVBoxLayout(this);
    all->addWidget(SSTab1);
    all->addLayout(buttons);
    connect(cmdOK, &QPushButton::clicked, this, &frmOptionsGeneral::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdApply, &QPushButton::clicked, this, &frmOptionsGeneral::cmdApply_Click);
    connect(Command1, &QPushButton::clicked, this, &frmOptionsGeneral::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmOptionsGeneral::Command2_Click);
}

void frmOptionsGeneral::Form_Load()
{
    const QString html = get(kMail, "HTML", "-1");
    const bool htmlOn = html == QLatin1String("-1") || html.compare(QLatin1String("Vrai"), Qt::CaseInsensitive) == 0 ||
                        html.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    (htmlOn ? HTMLFormat : TextFormat)->setChecked(true);
    ImmediatePost->setChecked(get(kMail, "SendOut", "0") == QLatin1String("0"));
    RecieveAuto->setChecked(ColumnWidth(get(kMail, "RecieveAuto", "0")) != 0);
    PostAndQuit->setChecked(ColumnWidth(get(kMail, "PostAndQuit", "0")) != 0);
    SoundIfMessage->setChecked(ColumnWidth(get(kMail, "SoundIfMessage", "0")) != 0);
    CompactDB->setChecked(ColumnWidth(get(kMail, "CompactDB", "0")) != 0);
    VerifMessage->setChecked(ColumnWidth(get(kMessages, "VerifMessage", "0")) != 0);
    mn->setText(get(kMessages, "VerifMessageMn", "60"));
    CheckRead->setChecked(ColumnWidth(get(kMessages, "CheckRead", "0")) != 0);
    sec->setText(get(kMessages, "CheckReadSec", "15"));
    AutoConnect->setChecked(ColumnWidth(get(kMail, "AutoConnect", "0")) != 0);
    CloseConnectAndQuit->setChecked(ColumnWidth(get(kMail, "CloseConnectAndQuit", "0")) != 0);
    Security->LoadChoices();
    const int display = ColumnWidth(get(kMessage, "DisplayHTML", "0"));
    // Another stored value leaves no option chosen.
    if (QButtonGroup *exclusive = HTML_0->group()) {
        exclusive->setExclusive(false);
        for (QRadioButton *b : {HTML_0, HTML_1, HTML_2})
            b->setChecked(false);
        exclusive->setExclusive(true);
    }
    if (QRadioButton *b = display == 0 ? HTML_0 : display == 1 ? HTML_1 : display == 2 ? HTML_2 : nullptr)
        b->setChecked(true);
    // A fixed level overrides the HTML choice just read, as it does the classes.
    Security->ChooseLevel(Security->Level());
    ApiCryptPath->setText(get(kMail, "ApiCryptPath"));
    ApicryptID->setText(get(kMail, "ApicryptID"));
    ApiCryptMailAdress->setText(get(kMail, "ApiCryptMailAdress"));
    HPRIMPath->setText(get(kMessages, "HPRIMPath"));
    Security->LoadLists();
    if (ArchiveFound) {
        Frame10->setVisible(true);
        Remplir_Users();
    }
}

void frmOptionsGeneral::cmdApply_Click()
{
    put(kMail, "HTML", HTMLFormat->isChecked() ? QStringLiteral("Vrai") : QStringLiteral("Faux"));
    put(kMail, "SendOut", ImmediatePost->isChecked() ? QStringLiteral("0") : QStringLiteral("1"));
    put(kMail, "RecieveAuto", boxValue(RecieveAuto));
    put(kMail, "PostAndQuit", boxValue(PostAndQuit));
    put(kMail, "CompactDB", boxValue(CompactDB));
    put(kMail, "SoundIfMessage", boxValue(SoundIfMessage));
    put(kMessages, "VerifMessage", boxValue(VerifMessage));
    put(kMessages, "VerifMessageMn", mn->text());
    put(kMessages, "CheckRead", boxValue(CheckRead));
    put(kMessages, "CheckReadSec", sec->text());
    put(kMail, "AutoConnect", boxValue(AutoConnect));
    put(kMail, "CloseConnectAndQuit", boxValue(CloseConnectAndQuit));
    Security->SaveLevel();
    put(kMail, "ApiCryptPath", ApiCryptPath->text());
    put(kMail, "ApicryptID", ApicryptID->text());
    put(kMail, "ApiCryptMailAdress", ApiCryptMailAdress->text());
    put(kMessages, "HPRIMPath", HPRIMPath->text());
    ReadStartupSettings();
    // The first ticked option of a group, 3 when none is.
    const auto chosen = [this](int g) {
        QRadioButton *const *buttons = Security->group(g);
        int i = 0;
        while (i < 3 && !buttons[i]->isChecked())
            ++i;
        return QString::number(i);
    };
    const auto items = [](const QListWidget *list) {
        QStringList all;
        for (int i = 0; i < list->count(); ++i)
            all << list->item(i)->text();
        return all.join(u'§');
    };
    put(kMessage, "DisplayHTML", chosen(0));
    put(kMail, "UltraSensible", chosen(1));
    put(kMail, "AlertMAX", items(Security->List1));
    put(kMail, "Sensible", chosen(2));
    put(kMail, "AlertMOD", items(Security->List2));
    put(kMail, "Fichiers", chosen(3));
    put(kMail, "NoRisk", chosen(4));
    put(kMail, "AlertMIN", items(Security->List4));
    if (HPRIMPath->text().isEmpty()) {
        ArchiveFound = false;
        Frame10->setVisible(false);
        return;
    }
    ArchiveFound = LocateArchiveDatabases();
    if (ArchiveFound) {
        Frame10->setVisible(true);
        Remplir_Users();
    }
}

void frmOptionsGeneral::cmdOK_Click()
{
    cmdApply_Click();
    accept();
}

void frmOptionsGeneral::Remplir_Users()
{
    List5->clear();
    ListedUsers = QStringList();
    QString shared;
    try {
        zelto::db::Database users(HprimFolder + QStringLiteral("User.mdb"));
        int n = 0;
        for (const PracticeUsers::User &user : PracticeUsers::ReadAll(users)) {
            if (++n > MaxUsers)
                break;
            List5->addItem(PracticeUsers::ListEntry(user.name(), user.compteur));
            ListedUsers->append(user.name());
        }
        if (!std::exchange(sharedNamesTold_, true))
            shared = PracticeUsers::SharedNamesText(users);
    } catch (const zelto::VbError &e) {
        dialogs::msgBox(e.userText(), dialogs::vbExclamation, QStringLiteral("Erreur"));
    }
    if (!shared.isEmpty())
        dialogs::msgBox(shared, dialogs::vbExclamation, QStringLiteral("Utilisateurs"));
}

void frmOptionsGeneral::Command1_Click()
{
    // The user who logged in at start stays the current user, whatever happens here.
    frmLogin login(this);
    dialogs::execDialog(&login);
}

void frmOptionsGeneral::Command2_Click()
{
    QListWidgetItem *item = List5->currentItem();
    if (!item)
        return;
    const std::optional<PracticeUsers::EntryParts> parts = PracticeUsers::SplitEntry(item->text());
    if (!parts)
        return;
    if (dialogs::msgBox(QStringLiteral("Êtes-vous sûr de vouloir supprimer de la liste l'utilisateur : ") + parts->name +
                            QStringLiteral(" ?\r\nIl ne pourra plus accéder à ses messages exportés."),
                        dialogs::vbYesNo | dialogs::vbQuestion, QStringLiteral("Suppression d'un utilisateur")) != dialogs::vbYes)
        return;
    bool gone = false;
    try {
        zelto::db::Database users(HprimFolder + QStringLiteral("User.mdb"));
        gone = !PracticeUsers::Remove(users, parts->compteur);
    } catch (const zelto::VbError &e) {
        dialogs::msgBox(e.userText(), dialogs::vbExclamation, QStringLiteral("Erreur"));
    }
    if (gone)
        dialogs::msgBox(PracticeUsers::GoneUserText(parts->name), dialogs::vbExclamation, QStringLiteral("Utilisateurs"));
    Remplir_Users();
}

bool frmOptionsGeneral::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == HPRIMPath && event->type() == QEvent::FocusIn)
        Label6->show();
    else if (watched == HPRIMPath && event->type() == QEvent::FocusOut)
        Label6->hide();
    return QDialog::eventFilter(watched, event);
}

} // namespace ArchiveClient
