#include "apps/sendmail/frmOptionsGeneral.h"

#include "apps/sendmail/frmLogin.h"
#include "apps/sendmail/frmMail.h"
#include "common/smallwindows/Forms.h"
#include "apps/sendmail/SendMailGlobals.h"
#include "common/misc/ApicryptFolderSetting.h"
#include "common/misc/ComposerOptions.h"
#include "common/misc/Globals.h"
#include "common/procedures/ArchiveDatabases.h"
#include "crypt/ApiCrypt.h"
#include "crypt/EnCryptX.h"
#include "platform/db/Database.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "settings/users/PracticeUsers.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

using namespace zelto::dialogs;

namespace sendmail {

namespace {

const QString App = QStringLiteral("Zelto_Mail");
const QString Account = QStringLiteral("Account");
const QString DefaultMax = QStringLiteral(".386§.ASP§.BAT§.BIN§.COM§.CPL§.EXE§.HTA§.JS§.OCX§.OLB§.OLE§.PIF§.REG§.SCR§.VBA§.VBS§.VXD");
const QString DefaultMod = QStringLiteral(".DLL§.VBX§.DOC§.DOT§.XLS§.MDB§.PPT§.HTM§.HTML§.XML");
const QString DefaultMin = QStringLiteral(".BMP§.PNG§.GIF§.TIFF§.PCX§.JPG§.JPEG§.RTF§.TXT§.WMF");
constexpr int MaxUsers = 31;

QString get(const QString &key, const QString &def)
{
    return zelto::settings::getSetting(App, Account, key, def);
}

void put(const QString &key, const QString &value)
{
    zelto::settings::saveSetting(App, Account, key, value);
}

int number(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// A Boolean text as the system reads it: "0", "Faux" and "False" are false.
bool truth(const QString &text)
{
    const QString t = text.trimmed();
    return !(t == QLatin1String("0") || t.compare(FalseText, Qt::CaseInsensitive) == 0
             || t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0);
}

QString state(const QCheckBox *box) { return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }

template <std::size_t N>
int ticked(const std::array<QRadioButton *, N> &group)
{
    for (std::size_t i = 0; i < N; ++i)
        if (group[i]->isChecked())
            return int(i);
    return 0;
}

QString joinedList(const QListWidget *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items.join(QChar(0xA7));
}

QString userItem(const QString &name, qint64 compteur)
{
    return name + QString(255, QLatin1Char(' ')) + QChar(0xA7) + QString::number(compteur);
}

// Levels 1 to 4: HTML, UltraSensible, Sensible, Fichiers, NoRisk.
constexpr int Levels[5][5] = {{0, 0, 0, 0, 0}, {1, 1, 1, 0, 0}, {1, 2, 1, 1, 0}, {2, 2, 2, 1, 1}, {2, 2, 2, 2, 2}};

} // namespace

int frmOptionsGeneral::Show(QWidget *owner)
{
    auto *w = new frmOptionsGeneral(owner);
    w->Form_Load();
    const int result = zelto::dialogs::execDialog(w);
    delete w;
    return result;
}

frmOptionsGeneral::frmOptionsGeneral(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmOptionsGeneral"));
    setWindowTitle(QStringLiteral("Options"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    SSTab1 = new QTabWidget(this);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    layout->addWidget(SSTab1);

    auto check = [](QWidget *parent, const char *name, const QString &text) {
        auto *c = new QCheckBox(text, parent);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    auto line = [](QWidget *parent, const char *name) {
        auto *l = new QLineEdit(parent);
        l->setObjectName(QLatin1String(name));
        return l;
    };

    // Général
    auto *general = new QWidget;
    auto *g = new QGridLayout(general);
    RecieveAuto = check(general, "RecieveAuto", QStringLiteral("Recevoir tous les messages au démarrage"));
    PostAndQuit = check(general, "PostAndQuit", QStringLiteral("Poster la boite d'envoi en quittant le logiciel"));
    SoundIfMessage = check(general, "SoundIfMessage",
                           QStringLiteral("Emettre un son lors de la réception de nouveaux messages"));
    CompactDB = check(general, "CompactDB", QStringLiteral("Compacter la base de données au lancement du logiciel"));
    VerifMessage = check(general, "VerifMessage",
                         QStringLiteral("Vérifier l'arrivée de nouveaux messages toutes les          minutes (1-60)"));
    mn = line(general, "mn");
    mn->setMaxLength(2);
    CheckRead = check(general, "CheckRead",
                      QStringLiteral("Considérer un message lu après un affichage de            seconde(s) (1-59)"));
    sec = line(general, "sec");
    sec->setMaxLength(2);
    int row = 0;
    for (QWidget *w : {static_cast<QWidget *>(RecieveAuto), static_cast<QWidget *>(PostAndQuit),
                       static_cast<QWidget *>(SoundIfMessage), static_cast<QWidget *>(CompactDB)})
        g->addWidget(w, row++, 0, 1, 2);
    g->addWidget(VerifMessage, row, 0);
    g->addWidget(mn, row++, 1);
    g->addWidget(CheckRead, row, 0);
    g->addWidget(sec, row++, 1);
    SSTab1->addTab(general, QStringLiteral("Général  "));

    // Envoi
    auto *sending = new QWidget;
    auto *s = new QVBoxLayout(sending);
    ImmediatePost = check(sending, "ImmediatePost", QStringLiteral("Envoyer les messages immédiatement"));
    s->addWidget(ImmediatePost);
    auto *formatBox = new QGroupBox(QStringLiteral("Format des messages :"), sending);
    auto *fl = new QHBoxLayout(formatBox);
    Format[0] = new QRadioButton(QStringLiteral("HTML"), formatBox);
    Format[1] = new QRadioButton(QStringLiteral("Texte brut"), formatBox);
    for (int i = 0; i < 2; ++i) {
        Format[i]->setObjectName(QStringLiteral("Format_%1").arg(i));
        fl->addWidget(Format[i]);
    }
    s->addWidget(formatBox);
    PostRTF = check(sending, "PostRTF", QStringLiteral("Poster une copie du corps du message en pièce jointe (Format RTF)"));
    s->addWidget(PostRTF);
    s->addStretch();
    SSTab1->addTab(sending, QStringLiteral("Envoi  "));

    // Connection
    auto *connection = new QWidget;
    auto *c = new QVBoxLayout(connection);
    AutoConnect = check(connection, "AutoConnect", QStringLiteral("Connection automatique si nécessaire"));
    CloseConnectAndQuit = check(connection, "CloseConnectAndQuit", QStringLiteral("Fermer la connection en quittant le logiciel"));
    CloseConnectAndQuit->setEnabled(false);
    c->addWidget(AutoConnect);
    c->addWidget(CloseConnectAndQuit);
    c->addStretch();
    SSTab1->addTab(connection, QStringLiteral("Connection "));

    // Sécurité
    auto *security = new QWidget;
    auto *sg = new QGridLayout(security);
    struct Group {
        std::array<QRadioButton *, 3> *buttons;
        const char *name, *caption;
        int list; // -1: none
    };
    const Group groups[] = {{&HTML, "HTML", "Affichage HTML", -1},
                            {&UltraSensible, "UltraSensible", "Fichiers ultrasensibles ", 0},
                            {&Sensible, "Sensible", "Fichiers sensibles ", 1},
                            {&Fichiers, "Fichiers", "Autres fichiers", 2},
                            {&NoRisk, "NoRisk", "Fichiers à faible risque", 3}};
    int groupRow = 0;
    for (const Group &gr : groups) {
        auto *box = new QGroupBox(QString::fromUtf8(gr.caption), security);
        auto *bl = new QGridLayout(box);
        auto *exclusive = new QButtonGroup(box);
        const bool isHtml = gr.list < 0;
        const char *captions[3] = {isHtml ? "Par défaut" : "Possible", "Possible", "Interdit"};
        for (int i = 0; i < 3; ++i) {
            auto *b = new QRadioButton(QString::fromUtf8(captions[i]), box);
            b->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(gr.name)).arg(i));
            exclusive->addButton(b, i);
            (*gr.buttons)[i] = b;
            bl->addWidget(b, 0, i);
        }
        if (gr.list >= 0) {
            const int i = gr.list;
            List[i] = new QListWidget(box);
            List[i]->setObjectName(QStringLiteral("List%1").arg(i + 1));
            List[i]->setSortingEnabled(true);
            Plus[i] = new QToolButton(box);
            Plus[i]->setObjectName(QStringLiteral("Plus_%1").arg(i));
            Plus[i]->setText(QStringLiteral("+"));
            Plus[i]->setToolTip(QStringLiteral("Ajouter un type de fichier"));
            Moins[i] = new QToolButton(box);
            Moins[i]->setObjectName(QStringLiteral("Moins_%1").arg(i));
            Moins[i]->setText(QStringLiteral("-"));
            Moins[i]->setToolTip(QStringLiteral("Supprimer l'extension sélectionnée"));
            bl->addWidget(List[i], 1, 0, 1, 2);
            bl->addWidget(Plus[i], 1, 2, Qt::AlignTop);
            bl->addWidget(Moins[i], 1, 2, Qt::AlignBottom);
            connect(Plus[i], &QToolButton::clicked, this, [this, i] { Plus_Click(i); });
            connect(Moins[i], &QToolButton::clicked, this, [this, i] { Moins_Click(i); });
            if (i == 2) {
                List[i]->hide();
                Plus[i]->hide();
                Moins[i]->hide();
            }
        }
        sg->addWidget(box, groupRow++, 0);
    }
    auto *levels = new QVBoxLayout;
    auto *heading = new QLabel(QStringLiteral("Protection"), security);
    heading->setObjectName(QStringLiteral("Label4"));
    levels->addWidget(heading);
    Slider1 = new QSlider(Qt::Vertical, security);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    Slider1->setRange(0, 4);
    Slider1->setInvertedAppearance(true);
    Slider1->setToolTip(QStringLiteral("Sélectionner le niveau de sécurité souhaité"));
    levels->addWidget(Slider1);
    const char *levelNames[] = {"Personnalisée", "Faible", "Modérée", "Renforcée", "Paranoïaque"};
    for (int i = 0; i < 5; ++i) {
        Label3[i] = new QLabel(QString::fromUtf8(levelNames[i]), security);
        Label3[i]->setObjectName(QStringLiteral("Label3_%1").arg(i));
        Label3[i]->setToolTip(Slider1->toolTip());
        Label3[i]->installEventFilter(this);
        levels->addWidget(Label3[i]);
    }
    sg->addLayout(levels, 0, 1, groupRow, 1);
    connect(Slider1, &QSlider::valueChanged, this, [this](int v) {
        if (!choosingLevel_)
            Label3_Click(v);
    });
    SSTab1->addTab(security, QStringLiteral("Sécurité "));

    // HPRIM et Apicrypt
    auto *hprim = new QWidget;
    auto *hg = new QGridLayout(hprim);
    auto label = [hprim](const QString &text) { return new QLabel(text, hprim); };
    ApiCryptPath = line(hprim, "ApiCryptPath");
    ApicryptID = line(hprim, "ApicryptID");
    ApiCryptMailAdress = line(hprim, "ApiCryptMailAdress");
    HPRIMPath = line(hprim, "HPRIMPath");
    HPRIMPath->installEventFilter(this);
    hg->addWidget(label(QStringLiteral("Chemin d'installation ApiCrypt :")), 0, 0);
    hg->addWidget(ApiCryptPath, 0, 1);
    hg->addWidget(label(QStringLiteral("Identifiant ApiCrypt :")), 1, 0);
    hg->addWidget(ApicryptID, 1, 1);
    hg->addWidget(label(QStringLiteral("Adresse e-mail ApiCrypt :")), 2, 0);
    hg->addWidget(ApiCryptMailAdress, 2, 1);
    hg->addWidget(label(QStringLiteral("Répertoire HPRIM :")), 3, 0);
    hg->addWidget(HPRIMPath, 3, 1);
    Label6 = label(QStringLiteral(
        "Si votre dossier HPRIM contient déjà une base de données Resultat.mdb en relation avec la réception HPRIM du "
        "logiciel Pravena, il est conseillé d'importer les données de cette base dans Pravena, puis de l'archiver dans "
        "un autre dossier. Une nouvelle base de donnée Resultat.mdb, plus performante sera alors créée par ZeltoMail "
        "dans le dossier HPRIM."));
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setWordWrap(true);
    Label6->hide();
    hg->addWidget(Label6, 4, 0, 1, 2);
    Frame10 = new QGroupBox(QStringLiteral("Utilisateurs"), hprim);
    Frame10->setObjectName(QStringLiteral("Frame10"));
    auto *ul = new QGridLayout(Frame10);
    List5 = new QListWidget(Frame10);
    List5->setObjectName(QStringLiteral("List5"));
    List5->setSortingEnabled(true);
    Command1 = new QPushButton(QStringLiteral("&Ajouter"), Frame10);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(QStringLiteral("&Supprimer"), Frame10);
    Command2->setObjectName(QStringLiteral("Command2"));
    ul->addWidget(List5, 0, 0, 2, 1);
    ul->addWidget(Command1, 0, 1);
    ul->addWidget(Command2, 1, 1);
    Frame10->hide();
    hg->addWidget(Frame10, 5, 0, 1, 2);
    auto *note = label(QStringLiteral("Cliquez sur 'Appliquer' pour saisir le noms des utilisateurs    "));
    note->setObjectName(QStringLiteral("Label7"));
    note->setStyleSheet(QStringLiteral("color: red"));
    hg->addWidget(note, 6, 0, 1, 2);
    Forms::ShowWhileHidden(note, Frame10);
    SSTab1->addTab(hprim, QStringLiteral(" HPRIM\u00a9 ApiCrypt\u00a9"));
    connect(Command1, &QPushButton::clicked, this, &frmOptionsGeneral::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmOptionsGeneral::Command2_Click);

    auto *buttons = new QHBoxLayout;
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = new QPushButton(QStringLiteral("Annuler"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdApply = new QPushButton(QStringLiteral("Appliquer"), this);
    cmdApply->setObjectName(QStringLiteral("cmdApply"));
    buttons->addStretch();
    for (QPushButton *b : {cmdOK, cmdCancel, cmdApply}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(cmdOK, &QPushButton::clicked, this, &frmOptionsGeneral::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmOptionsGeneral::cmdCancel_Click);
    connect(cmdApply, &QPushButton::clicked, this, &frmOptionsGeneral::cmdApply_Click);

    for (QLineEdit *box : {mn, sec})
        box->installEventFilter(this);
    connect(mn, &QLineEdit::editingFinished, this, [this] { checkRange(mn, 1, 60, QStringLiteral("60")); });
    connect(sec, &QLineEdit::editingFinished, this, [this] { checkRange(sec, 1, 59, QStringLiteral("5")); });
    SSTab1->setCurrentIndex(1);
}

void frmOptionsGeneral::Form_Load()
{
    Format[truth(get(QStringLiteral("HTML"), BooleanText(ComposerOptions::HtmlInForce))) ? 0 : 1]->setChecked(true);
    ImmediatePost->setChecked(get(QStringLiteral("SendOut"), ComposerOptions::SendOutInForce).trimmed() == QLatin1String("0"));
    PostRTF->setChecked(number(get(QStringLiteral("RTFCopie"), ComposerOptions::RtfCopyInForce)) != 0);
    const std::pair<QCheckBox *, const char *> boxes[] = {
        {RecieveAuto, "RecieveAuto"},   {PostAndQuit, "PostAndQuit"},   {CompactDB, "CompactDB"},
        {SoundIfMessage, "SoundIfMessage"}, {VerifMessage, "VerifMessage"}, {CheckRead, "CheckRead"},
        {AutoConnect, "AutoConnect"},   {CloseConnectAndQuit, "CloseConnectAndQuit"}};
    for (const auto &[box, key] : boxes)
        box->setChecked(number(get(QLatin1String(key), QStringLiteral("0"))) != 0);
    mn->setText(get(QStringLiteral("VerifMessageMn"), QStringLiteral("60")));
    sec->setText(get(QStringLiteral("CheckReadSec"), QStringLiteral("5")));

    const std::pair<std::array<QRadioButton *, 3> *, const char *> groups[] = {
        {&HTML, "DisplayHTML"}, {&UltraSensible, "UltraSensible"}, {&Sensible, "Sensible"},
        {&Fichiers, "Fichiers"}, {&NoRisk, "NoRisk"}};
    for (const auto &[group, key] : groups)
        (*group)[qBound(0, number(get(QLatin1String(key), QStringLiteral("0"))), 2)]->setChecked(true);
    const int level = qBound(0, number(get(QStringLiteral("Slider"), QStringLiteral("0"))), 4);
    // Moving the slider chooses its level; position 0 chooses "Personnalisée" directly.
    if (level == 0)
        Label3_Click(0);
    else
        Slider1->setValue(level);

    const std::pair<int, QString> lists[] = {{0, get(QStringLiteral("AlertMAX"), DefaultMax)},
                                             {1, get(QStringLiteral("AlertMOD"), DefaultMod)},
                                             {3, get(QStringLiteral("AlertMIN"), DefaultMin)}};
    for (const auto &[i, text] : lists)
        for (const QString &item : text.split(QChar(0xA7), Qt::SkipEmptyParts))
            List[i]->addItem(item);

    ApiCryptPath->setText(get(QStringLiteral("ApiCryptPath"), {}));
    ApicryptID->setText(get(QStringLiteral("ApicryptID"), {}));
    ApiCryptMailAdress->setText(get(QStringLiteral("ApiCryptMailAdress"), {}));
    HPRIMPath->setText(get(QStringLiteral("HPRIMPath"), {}));

    if (HprimDbOk) {
        Frame10->show();
        Remplir_Users();
    }
}

void frmOptionsGeneral::Label3_Click(int level)
{
    level = qBound(0, level, 4);
    choosingLevel_ = true;
    Slider1->setValue(level);
    choosingLevel_ = false;
    for (int i = 0; i < 5; ++i) {
        QFont f = Label3[i]->font();
        f.setBold(i == level);
        Label3[i]->setFont(f);
    }
    std::array<QRadioButton *, 3> *groups[] = {&HTML, &UltraSensible, &Sensible, &Fichiers, &NoRisk};
    for (int g = 0; g < 5; ++g) {
        for (QRadioButton *b : *groups[g])
            b->setEnabled(true);
        if (level == 0)
            continue;
        (*groups[g])[Levels[level][g]]->setChecked(true);
        for (int i = 0; i < 3; ++i)
            if (i != Levels[level][g])
                (*groups[g])[i]->setEnabled(false);
    }
}

void frmOptionsGeneral::Plus_Click(int index)
{
    bool cancelled = false;
    QString answer = inputBox(QStringLiteral("Veuillez saisir l'extension"),
                              QStringLiteral("Saisir l'extension du nouveau type de fichier..."), {}, &cancelled, this);
    if (cancelled || answer.isEmpty())
        return;
    if (!answer.startsWith(QLatin1Char('.')))
        answer.prepend(QLatin1Char('.'));
    List[index]->addItem(answer.toUpper());
}

void frmOptionsGeneral::Moins_Click(int index)
{
    // The extension selected when asked, found again by its text once answered.
    const QListWidgetItem *item = List[index]->currentItem();
    const QString named = item && item->isSelected() ? item->text() : QString();
    if (msgBox(QStringLiteral("Etes-vous sûr de vouloir supprimer l'élément sélectionné ?"), vbYesNo | vbQuestion,
               QStringLiteral("Suppression d'une extension de fichier"), this)
            != vbYes
        || named.isNull())
        return;
    const QList<QListWidgetItem *> found = List[index]->findItems(named, Qt::MatchExactly);
    if (found.isEmpty())
        msgBox(QStringLiteral("L'extension « %1 » n'est plus dans la liste : rien n'a été supprimé.").arg(named),
               vbExclamation, QStringLiteral("Suppression d'une extension de fichier"), this);
    else
        delete List[index]->takeItem(List[index]->row(found.first()));
}

void frmOptionsGeneral::cmdApply_Click()
{
    try {
        put(QStringLiteral("HTML"), BooleanText(Format[0]->isChecked()));
        put(QStringLiteral("SendOut"), ImmediatePost->isChecked() ? QStringLiteral("0") : QStringLiteral("1"));
        put(QStringLiteral("RTFCopie"), state(PostRTF));
        put(QStringLiteral("RecieveAuto"), state(RecieveAuto));
        put(QStringLiteral("PostAndQuit"), state(PostAndQuit));
        put(QStringLiteral("CompactDB"), state(CompactDB));
        put(QStringLiteral("SoundIfMessage"), state(SoundIfMessage));
        put(QStringLiteral("VerifMessage"), state(VerifMessage));
        put(QStringLiteral("VerifMessageMn"), mn->text());
        put(QStringLiteral("CheckRead"), state(CheckRead));
        put(QStringLiteral("CheckReadSec"), sec->text());
        put(QStringLiteral("AutoConnect"), state(AutoConnect));
        put(QStringLiteral("CloseConnectAndQuit"), state(CloseConnectAndQuit));
        put(QStringLiteral("Slider"), QString::number(Slider1->value()));
        put(QStringLiteral("DisplayHTML"), QString::number(ticked(HTML)));
        put(QStringLiteral("UltraSensible"), QString::number(ticked(UltraSensible)));
        put(QStringLiteral("Sensible"), QString::number(ticked(Sensible)));
        put(QStringLiteral("Fichiers"), QString::number(ticked(Fichiers)));
        put(QStringLiteral("NoRisk"), QString::number(ticked(NoRisk)));
        put(QStringLiteral("AlertMAX"), joinedList(List[0]));
        put(QStringLiteral("AlertMOD"), joinedList(List[1]));
        put(QStringLiteral("AlertMIN"), joinedList(List[3]));
        put(QStringLiteral("ApiCryptPath"), ApiCryptPath->text());
        put(QStringLiteral("ApicryptID"), ApicryptID->text());
        put(QStringLiteral("ApiCryptMailAdress"), ApiCryptMailAdress->text());
        put(QStringLiteral("HPRIMPath"), HPRIMPath->text());
    } catch (const zelto::VbError &e) {
        msgBox(e.userText(), vbExclamation, {}, this);
        return;
    }

    ApicryptFolder = ApicryptFolderSetting::FolderOf(ApiCryptPath->text());
    ApicryptUserId = ApicryptID->text();

    if (!HPRIMPath->text().isEmpty()) {
        HprimDbOk = OpenHprimDatabases();
    } else {
        HprimDbOk = false;
        Frame10->hide();
    }
    if (HprimDbOk) {
        Frame10->show();
        Remplir_Users();
    }

    ApicryptInstalled = ApiCrypt::CheckApicryptInstall(ApicryptFolder, ApicryptUserId, true);
    if (frmMail::isLoaded())
        frmMail::instance().Image1->setToolTip(ApicryptInstalled
                                                   ? QStringLiteral("Consulter l'annuaire LDAP Apicrypt")
                                                   : QStringLiteral("La fonction Apicrypt ne semble pas installée"));
}

void frmOptionsGeneral::cmdOK_Click()
{
    cmdApply_Click();
    accept();
}

void frmOptionsGeneral::cmdCancel_Click()
{
    reject();
}

void frmOptionsGeneral::Remplir_Users()
{
    List5->clear();
    QString shared;
    try {
        zelto::db::Database users(HprimFolder + QStringLiteral("User.mdb"));
        EnCryptX cipher;
        const QString key = EnCryptX::BuiltInKey();
        int count = 0;
        for (const QSqlRecord &r : users.query(QStringLiteral("SELECT * FROM [User] ORDER BY rowid"))) {
            if (++count > MaxUsers)
                break;
            const QString nom = cipher.DecryptString(r.value(QStringLiteral("Nom")).toString(), key).value_or(QString());
            const QString prenom =
                cipher.DecryptString(r.value(QStringLiteral("Prenom")).toString(), key).value_or(QString());
            List5->addItem(userItem(nom + QLatin1Char(' ') + prenom, r.value(QStringLiteral("Compteur")).toLongLong()));
        }
        if (!std::exchange(sharedNamesTold_, true))
            shared = PracticeUsers::SharedNamesText(users);
    } catch (const zelto::VbError &) {
        // The list shows the users read so far.
    }
    if (!shared.isEmpty())
        msgBox(shared, vbExclamation, QStringLiteral("Utilisateurs"), this);
}

bool frmOptionsGeneral::Ajout_Users(const QString &nom, const QString &prenom, const QString &password)
{
    bool stored = false;
    try {
        zelto::db::Database users(HprimFolder + QStringLiteral("User.mdb"));
        zelto::db::Transaction t(users);
        PracticeUsers::CheckNameFree(users, nom, prenom);
        users.exec(QStringLiteral("INSERT INTO [User] (Nom, Prenom, PassWord) VALUES (?, ?, ?)"),
                   {PracticeUsers::Encipher(PracticeUsers::TidyName(nom)), PracticeUsers::Encipher(PracticeUsers::TidyName(prenom)),
                    PracticeUsers::Encipher(password)});
        t.commit();
        stored = true;
    } catch (const PracticeUsers::NameTaken &e) {
        msgBox(e.description(), vbExclamation, QStringLiteral("Utilisateurs"), this);
    } catch (const zelto::VbError &e) {
        msgBox(e.userText(), vbExclamation, {}, this);
    }
    Remplir_Users();
    return stored;
}

void frmOptionsGeneral::Supprimer_Users(qint64 compteur, const QString &name)
{
    bool gone = false;
    try {
        zelto::db::Database users(HprimFolder + QStringLiteral("User.mdb"));
        gone = !PracticeUsers::Remove(users, compteur);
    } catch (const zelto::VbError &e) {
        msgBox(e.userText(), vbExclamation, {}, this);
    }
    if (gone)
        msgBox(PracticeUsers::GoneUserText(name), vbExclamation, QStringLiteral("Utilisateurs"), this);
    Remplir_Users();
}

void frmOptionsGeneral::Command1_Click()
{
    frmLogin::Show(this, this);
}

void frmOptionsGeneral::Command2_Click()
{
    const QListWidgetItem *item = List5->currentItem();
    if (!item || !item->text().contains(QChar(0xA7)))
        return;
    const QString name = item->text().section(QChar(0xA7), 0, 0).trimmed();
    const qint64 compteur = item->text().section(QChar(0xA7), 1).toLongLong();
    if (msgBox(QStringLiteral("Êtes-vous sûr de vouloir supprimer de la liste l'utilisateur : ") + name
                   + QStringLiteral(" ?\r\nIl ne pourra plus accéder à ses messages exportés."),
               vbYesNo | vbQuestion, QStringLiteral("Suppression d'un utilisateur"), this)
        != vbYes)
        return;
    Supprimer_Users(compteur, name);
}

void frmOptionsGeneral::checkRange(QLineEdit *box, int low, int high, const QString &fallback)
{
    bool ok = false;
    const int v = box->text().toInt(&ok);
    if (!ok || v < low || v > high) {
        QApplication::beep();
        box->setText(fallback);
    }
}

bool frmOptionsGeneral::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == HPRIMPath) {
        if (e->type() == QEvent::FocusIn)
            Label6->show();
        else if (e->type() == QEvent::FocusOut)
            Label6->hide();
    } else if ((watched == mn || watched == sec) && e->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent *>(e)->text();
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (!text.isEmpty() && key != Qt::Key_Backspace && !(text.size() == 1 && text[0].isDigit()))
            return true;
    } else if (e->type() == QEvent::MouseButtonRelease) {
        for (int i = 0; i < 5; ++i)
            if (watched == Label3[i]) {
                Label3_Click(i);
                return true;
            }
    }
    return QDialog::eventFilter(watched, e);
}

} // namespace sendmail
