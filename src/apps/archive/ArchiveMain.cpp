// The archive client's main window: construction and layout, load, first activation, resize.
#include "apps/archive/ArchiveMain.h"

#include "addressbook/PhoneBook.h"
#include "apps/archive/ArchiveSettings.h"
#include "apps/archive/ArchiveStartup.h"
#include "apps/archive/ArchiveState.h"
#include "common/misc/Globals.h"
#include "common/misc/TextRoom.h"
#include "common/procedures/ProgramProcedures.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/Pictures.h"
#include "common/smallwindows/SystemTray.h"
#include "common/smallwindows/frmSplash.h"
#include "common/windows/About.h"
#include "common/windows/DicomView.h"
#include "controls/tabstrip/ZeltoTab.h"
#include "mailstore/accounts/AccountsData.h"
#include "mailstore/accounts/frmOptions.h"
#include "mailstore/db/AddressBook.h"
#include "mailstore/startup/Startup.h"
#include "mainwindow/display/ListColumns.h"
#include "mainwindow/display/MailBrowser.h"
#include "mainwindow/display/ViewSettings.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "platform/textcontrol/TextControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

using zelto::VbError;

namespace ArchiveClient {

QString LayoutSetting(const QString &section, const QString &key, const QString &def)
{
    const QString own = zelto::settings::getSetting(kMessages, section, key);
    if (!own.isEmpty())
        return own;
    const bool sharedMeaning = section != QLatin1String("Columns") || key != QLatin1String("4");
    return sharedMeaning ? zelto::settings::getSetting(kMail, section, key, def) : def;
}

void SaveLayoutSetting(const QString &section, const QString &key, const QString &value)
{
    zelto::settings::saveSetting(kMessages, section, key, value);
}

namespace {

using Forms::Named;

// Enter in the search box runs the search and goes no further.
class SearchKeys : public QObject {
public:
    SearchKeys(frmMain *owner) : QObject(owner), owner_(owner) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                owner_->Command3_Click();
                return true;
            }
        }
        return false;
    }

private:
    frmMain *owner_;
};

} // namespace

frmMain::frmMain()
{
    setObjectName(QStringLiteral("frmMain"));
    // Borderless with rounded corners: the band and its buttons stand for the title bar.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QString());

    ResultatList = Named("ResultatList", new QTableWidget(0, 3));
    ResultatList->setHorizontalHeaderLabels({QStringLiteral("nom"), QStringLiteral("prenom"), QStringLiteral("nombre")});
    ResultatList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ResultatList->setSelectionMode(QAbstractItemView::SingleSelection);
    ResultatList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ResultatList->verticalHeader()->hide();

    Frame1 = Named("Frame1", new QGroupBox(QStringLiteral("Afficher les messages :")));
    Option1_0 = Named("Option1_0", new QRadioButton(QStringLiteral("Non lus")));
    Option1_1 = Named("Option1_1", new QRadioButton(QStringLiteral("Lus")));
    Option1_2 = Named("Option1_2", new QRadioButton(QStringLiteral("Tous")));
    Option1_0->setChecked(true);
    auto *options = new QHBoxLayout(Frame1);
    for (QRadioButton *b : {Option1_0, Option1_1, Option1_2})
        options->addWidget(b);
    TextSearch = Named("TextSearch", new QLineEdit);
    Command3 = Named("Command3", new QPushButton(QStringLiteral("Ok")));

    lvMessages = Named("lvMessages", new QTreeWidget);
    lvMessages->setRootIsDecorated(false);
    lvMessages->setHeaderLabels({QStringLiteral("De"), QStringLiteral("Sujet"), QStringLiteral("Date"),
                                 QStringLiteral("Destinataire"), QStringLiteral("Pièce Jointe")});
    lvMessages->header()->setSortIndicatorShown(true);
    lvMessages->header()->setSectionsClickable(true);
    // The mail client's list, whose attachment column stays empty here: hidden at width 0 as
    // there, its room goes to the values.
    lvMessages->header()->setStretchLastSection(false);
    lvMessages->header()->setMinimumSectionSize(0);
    lvMessages->header()->resizeSection(4, 0);
    connect(lvMessages->header(), &QHeaderView::sectionClicked, this, &frmMain::lvMessages_ColumnClick);
    // The stored widths are the mail client's, for its wider list: the last columns stay in sight.
    TextRoom::KeepColumnsInView(lvMessages);

    TabStrip1 = Named("TabStrip1", new QTabBar);
    TabStrip1->addTab(QStringLiteral("Message"));
    TabStrip1->addTab(QStringLiteral("Pièces Jointes"));
    Views = Named("Views", new QStackedWidget);
    HtmlMail = Named("HtmlMail", new MailBrowser);
    HtmlMailText = Named("HtmlMailText", new zelto::TextControl);
    HtmlMailText->setReadOnly(true);
    Frame5 = Named("Frame5", new QWidget);
    lvAttachments = Named("lvAttachments", new QTreeWidget);
    lvAttachments->setRootIsDecorated(false);
    lvAttachments->setHeaderLabels({QStringLiteral("Nom de Fichier"), QStringLiteral("Taille")});
    TextRoom::ShowBeginningsOnly(lvAttachments);
    cmdSave = Named("cmdSave", new QPushButton(QStringLiteral("&Sauver sous...")));
    cmdSave->setEnabled(false);
    TXTextPreview = Named("TXTextPreview", new zelto::TextControl);
    TXTextPreview->setReadOnly(true);
    TXTextPreview->hide();
    Preview = Named("Preview", new QLabel);
    Preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Preview->hide();
    PreView1 = Named("PreView1", new QLabel);
    PreView1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PreView1->hide();
    ezDICOMX1 = Named("ezDICOMX1", new DicomView);
    ezDICOMX1->hide();
    Check1 = Named("Check1", new QCheckBox(QStringLiteral("Ajuster ->")));
    Check1->hide();
    auto *frame5 = new QHBoxLayout(Frame5);
    auto *attachmentList = new QVBoxLayout;
    attachmentList->addWidget(lvAttachments);
    attachmentList->addWidget(cmdSave);
    attachmentList->addWidget(Check1);
    frame5->addLayout(attachmentList);
    // One preview at a time shares the area beside the list.
    previewArea_ = new QWidget;
    auto *previews = new QVBoxLayout(previewArea_);
    previews->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w : {static_cast<QWidget *>(TXTextPreview), static_cast<QWidget *>(Preview),
                       static_cast<QWidget *>(PreView1), static_cast<QWidget *>(ezDICOMX1)})
        previews->addWidget(w, 1);
    frame5->addWidget(previewArea_, 1);
    Views->addWidget(HtmlMailText);
    Views->addWidget(HtmlMail);
    Views->addWidget(Frame5);
    CheckHTML = Named("CheckHTML", new QCheckBox(QStringLiteral("Affichage HTML")));
    Fonte = Named("Fonte", new QCheckBox(QStringLiteral("Fonte Courier")));
    Text1 = Named("Text1", new QLabel(QStringLiteral("Zoom :")));
    Slider1 = Named("Slider1", new QSlider(Qt::Horizontal));
    Slider1->setRange(0, 200);
    Slider1->setValue(100);
    Slider1->setMinimumWidth(Forms::toPixels(1200));
    Zoom = Named("Zoom", new QLabel(QStringLiteral("150%")));
    Tableur_0 = Named("Tableur_0", new QPushButton(QStringLiteral("Biologie")));
    Tableur_0->setToolTip(QStringLiteral("Afficher la biologie sous forme de tableau"));
    Tableur_1 = Named("Tableur_1", new QPushButton(QStringLiteral("Hors normes")));
    Tableur_1->setToolTip(QStringLiteral("Afficher le tabeau des valeurs hors normes"));
    Image1 = Named("Image1", new QPushButton(QStringLiteral("Poster la boite d'envoi")));
    imgQuery = Named("imgQuery", new QPushButton(QStringLiteral("Créer un e-mail")));
    imgPrevious = Named("imgPrevious", new QPushButton(QStringLiteral("Contacts")));
    for (QPushButton *b : {imgQuery, Image1, imgPrevious}) {
        b->setIconSize(QSize(32, 32));
        // Never narrower than the caption.
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    // The accounts menu on its own (the archive client receives nothing from it).
    Command1 = Named("Command1", new QPushButton);
    Command1->setIcon(QApplication::style()->standardIcon(QStyle::SP_BrowserReload));
    Command1->setToolTip(QStringLiteral("Rechercher les nouveaux messages"));

    auto *left = new QWidget;
    auto *leftLayout = new QVBoxLayout(left);
    auto *search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("Rechercher")));
    search->addWidget(TextSearch);
    search->addWidget(Command3);
    auto *top = new QHBoxLayout;
    top->addWidget(imgQuery);
    top->addWidget(imgPrevious);
    top->addWidget(Image1);
    top->addWidget(Command1);
    leftLayout->addLayout(top);
    leftLayout->addLayout(search);
    leftLayout->addWidget(Frame1);
    leftLayout->addWidget(ResultatList);
    auto *right = new QWidget;
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->addWidget(lvMessages);
    // Two rows of view settings and commands, then the tabs over the views: each control
    // keeps the room its caption needs.
    auto *checks = new QHBoxLayout;
    checks->addWidget(CheckHTML);
    checks->addWidget(Fonte);
    checks->addWidget(Text1);
    checks->addWidget(Slider1);
    checks->addWidget(Zoom);
    checks->addStretch();
    auto *commands = new QHBoxLayout;
    commands->addWidget(Tableur_0);
    commands->addWidget(Tableur_1);
    commands->addStretch();
    rightLayout->addLayout(checks);
    rightLayout->addLayout(commands);
    TabStrip1->setExpanding(false);
    rightLayout->addWidget(TabStrip1);
    rightLayout->addWidget(Views, 1);
    auto *split = new QSplitter;
    split->setChildrenCollapsible(false);
    split->addWidget(left);
    split->addWidget(right);

    // The title band, as in the mail client: the strip of the selected tab stands in the
    // row under the tabs, the others below the band's visible area.
    ZeltoTab1 = Named("ZeltoTab1", new ZeltoTab);
    ZeltoTab1->setTabCaption(1, QStringLiteral("&Messages..."));
    ZeltoTab1->setTabWidth(1, 80);
    for (QString caption : {QStringLiteral("&Edition..."), QStringLiteral("&Outils...")})
        ZeltoTab1->AddTab(80, caption);
    ZeltoTab1->setTabHeight(30);
    ZeltoTab1->setTabOffset(38);
    ZeltoTab1->setFixedHeight(Forms::toPixels(1050));
    ZeltoTab1->FitTabWidths(80);
    Vista = Named("Vista", new QLabel(ZeltoTab1));
    Vista->setGeometry(0, 12, 37, 37);
    Vista->setToolTip(QStringLiteral("Menu : cliquer à droite"));
    QStyle *style = QApplication::style();
    const auto toolButton = [&](QWidget *parent, const QString &name, const QString &tip, QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(parent);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setIcon(style->standardIcon(icon));
        b->setAutoRaise(true);
        return b;
    };
    struct Tool {
        const char *tip;
        QStyle::StandardPixmap icon;
    };
    const auto strip = [&](QToolButton **buttons, const char *group, std::initializer_list<Tool> tools, int tab) {
        int i = 0;
        for (const Tool &t : tools) {
            buttons[i] = toolButton(ZeltoTab1, QStringLiteral("%1_%2").arg(QLatin1String(group)).arg(i),
                                    QString::fromUtf8(t.tip), t.icon);
            buttons[i]->setGeometry(42 + i * 33, Forms::toPixels(tab == 1 ? 495 : 5000), 31, 31);
            ++i;
        }
    };
    strip(MsgTool, "MsgTool",
          {{"Nouveau message", QStyle::SP_FileIcon},
           {"Nouveau contact", QStyle::SP_FileDialogNewFolder},
           {"Rechercher un contact", QStyle::SP_FileDialogContentsView},
           {"Marquer le message comme lu", QStyle::SP_DialogApplyButton},
           {"Marquer le message comme non lu", QStyle::SP_DialogResetButton}},
          1);
    strip(EditTools, "EditTools",
          {{"Copier", QStyle::SP_FileDialogListView},
           {"Sélectionner tout", QStyle::SP_DialogYesButton},
           {"sauver le texte de l'e-mail", QStyle::SP_DialogSaveButton},
           {"Vider les messages supprimés", QStyle::SP_TrashIcon}},
          2);
    strip(OptionTool, "OptionTool",
          {{"Options...", QStyle::SP_FileDialogInfoView},
           {"Comptes...", QStyle::SP_DirHomeIcon},
           {"Aide...", QStyle::SP_DialogHelpButton},
           {"Quitter !", QStyle::SP_DialogCloseButton}},
          3);
    for (int i = 0; i < 5; ++i)
        connect(MsgTool[i], &QToolButton::clicked, this, [this, i] { MsgTool_Click(i); });
    for (int i = 0; i < 4; ++i) {
        connect(EditTools[i], &QToolButton::clicked, this, [this, i] { EditTools_Click(i); });
        connect(OptionTool[i], &QToolButton::clicked, this, [this, i] { OptionTool_Click(i); });
    }
    const auto captionButton = [&](const char *name, const QString &tip, const char *picture) {
        QToolButton *b = toolButton(ZeltoTab1, QLatin1String(name), tip, QStyle::SP_TitleBarCloseButton);
        b->setIcon(Pictures::CaptionPicture(QLatin1String(picture)));
        b->setIconSize(QSize(Forms::toPixels(420), Forms::toPixels(420)));
        b->resize(Forms::toPixels(420), Forms::toPixels(420));
        return b;
    };
    ReyCommand1 = captionButton("ReyCommand1", QStringLiteral("Fermer"), "close");
    ReyCommand2[0] = captionButton("ReyCommand2_0", QStringLiteral("Plein écran"), "maximize");
    ReyCommand2[1] = captionButton("ReyCommand2_1", QStringLiteral("Taille normale"), "restore");
    ReyCommand3 = captionButton("ReyCommand3", QStringLiteral("Réduire"), "minimize");
    ReyCommand2[1]->hide();
    connect(ReyCommand1, &QToolButton::clicked, this, &frmMain::m_Exit_Click);
    for (QToolButton *b : ReyCommand2)
        connect(b, &QToolButton::clicked, this, [this] { isMaximized() ? showNormal() : showMaximized(); });
    connect(ReyCommand3, &QToolButton::clicked, this, &QWidget::showMinimized);
    ZeltoTab1->setSelectedTab(1);
    connect(ZeltoTab1, &ZeltoTab::TabPressed, this, [this](short previous) { ZeltoTab1_TabPressed(previous); });

    auto *messageButtons = new QHBoxLayout;
    const Tool row[] = {{"Nouveau message", QStyle::SP_FileIcon},
                        {"Répondre au message", QStyle::SP_ArrowBack},
                        {"Répondre à Tous...", QStyle::SP_BrowserReload},
                        {"Imprimer le message", QStyle::SP_DriveFDIcon},
                        {"Supprimer le message", QStyle::SP_TrashIcon}};
    for (int i = 0; i < 5; ++i) {
        Command2[i] = toolButton(nullptr, QStringLiteral("Command2_%1").arg(i), QString::fromUtf8(row[i].tip), row[i].icon);
        connect(Command2[i], &QToolButton::clicked, this, [this, i] { Command2_Click(i); });
        messageButtons->addWidget(Command2[i]);
    }
    Command2[3]->setIcon(Pictures::PrinterPicture());
    messageButtons->addStretch();
    rightLayout->insertLayout(1, messageButtons);

    auto *central = new QWidget;
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->addWidget(ZeltoTab1);
    centralLayout->addWidget(split, 1);
    setCentralWidget(central);

    mnuMenu = new QMenu(this);
    mnuMenu->setObjectName(QStringLiteral("mnuMenu"));
    const auto submenu = [](QMenu *parent, const QString &caption, const char *name) {
        QMenu *m = parent->addMenu(caption);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    QMenu *mnuFile = submenu(mnuMenu, QStringLiteral("&Fichier"), "mnuFile");
    const auto entry = [](QMenu *parent, const QString &caption, const char *name) {
        QAction *a = parent->addAction(caption);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    QMenu *mnuNew = submenu(mnuFile, QStringLiteral("&Nouveau"), "mnuFileNew");
    connect(entry(mnuNew, QStringLiteral("&Message de courrier"), "mnuFileNewMessage"), &QAction::triggered, this,
            &frmMain::imgQuery_Click);
    connect(entry(mnuNew, QStringLiteral("&Contact"), "mnuFileNewContact"), &QAction::triggered, this,
            &frmMain::mnuFileNewContact_Click);
    mnuFile->addSeparator();
    connect(entry(mnuFile, QStringLiteral("&Carnet d'adresse..."), "mnuAdressBook"), &QAction::triggered, this,
            &frmMain::imgPrevious_Click);
    mnuFile->addSeparator();
    QMenu *mnuEdit = submenu(mnuMenu, QStringLiteral("&Edition"), "mnuEdit");
    mnuCopy = entry(mnuEdit, QStringLiteral("Copier"), "mnuCopy");
    mnuCopy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    connect(mnuCopy, &QAction::triggered, this, &frmMain::mnuCopy_Click);
    mnuSelectAll = entry(mnuEdit, QStringLiteral("Sélectionner tout"), "mnuSelectAll");
    mnuSelectAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    connect(mnuSelectAll, &QAction::triggered, this, &frmMain::mnuSelectAll_Click);
    m_Messages = submenu(mnuMenu, QStringLiteral("&Messages"), "m_Messages");
    connect(entry(m_Messages, QStringLiteral("Créer un nouvel e-mail"), "cmdnewMail"), &QAction::triggered, this,
            &frmMain::imgQuery_Click);
    QMenu *Mnu_outils = submenu(mnuMenu, QStringLiteral("&Outils"), "Mnu_outils");
    QMenu *mnuHelp = submenu(mnuMenu, QStringLiteral("&?"), "mnuHelp");
    QMenu *menu = m_Messages;
    mnuSystray = new QMenu(this);
    mnuSystray->setObjectName(QStringLiteral("mnuSystray"));
    mnuZeltoMail = mnuSystray->addAction(QStringLiteral("ZeltoMessages"));
    mnuZeltoMail->setObjectName(QStringLiteral("mnuZeltoMail"));
    mnuSystray->addSeparator();
    mnuShow = mnuSystray->addAction(QStringLiteral("Afficher..."));
    mnuShow->setObjectName(QStringLiteral("mnuShow"));
    mnuSystray->addSeparator();
    mnuQuitter = mnuSystray->addAction(QStringLiteral("Quitter"));
    mnuQuitter->setObjectName(QStringLiteral("mnuQuitter"));
    connect(mnuZeltoMail, &QAction::triggered, this, &frmMain::mnuShow_Click);
    connect(mnuShow, &QAction::triggered, this, &frmMain::mnuShow_Click);
    connect(mnuQuitter, &QAction::triggered, this, &frmMain::m_Exit_Click);
    // Key preview: F11 is seen on its release wherever the focus is in the window.
    qApp->installEventFilter(this);
    mnuViderHPRIM = Mnu_outils->addAction(QStringLiteral("Vider les répertoires d'exportation HPRIM"));
    mnuViderHPRIM->setObjectName(QStringLiteral("mnuViderHPRIM"));
    connect(mnuViderHPRIM, &QAction::triggered, this, &frmMain::mnuViderHPRIM_Click);
    lvMessages->installEventFilter(this);
    m_SaveMessage = menu->addAction(QStringLiteral("Sauver le texte de l'e-mail"));
    m_SaveMessage->setObjectName(QStringLiteral("m_SaveMessage"));
    connect(m_SaveMessage, &QAction::triggered, this, &frmMain::m_SaveMessage_Click);
    QAction *cmdDelselMessage = menu->addAction(QStringLiteral("Effacer le message selectionné"));
    cmdDelselMessage->setObjectName(QStringLiteral("cmdDelselMessage"));
    connect(cmdDelselMessage, &QAction::triggered, this, &frmMain::cmdDelselMessage_Click);
    cmdReplyMessage = entry(menu, QStringLiteral("Répondre au message sélectionné"), "cmdReplyMessage");
    connect(cmdReplyMessage, &QAction::triggered, this, &frmMain::cmdReplyMessage_Click);
    cmgReplyAll = entry(menu, QStringLiteral("Répondre à tous..."), "cmgReplyAll");
    cmgReplyAll->setVisible(false);
    connect(cmgReplyAll, &QAction::triggered, this, &frmMain::cmgReplyAll_Click);
    mnuLu = menu->addAction(QStringLiteral("Marquer le message comme lu"));
    mnuLu->setObjectName(QStringLiteral("mnuLu"));
    mnuNonLu = menu->addAction(QStringLiteral("Marquer le message comme non lu"));
    mnuNonLu->setObjectName(QStringLiteral("mnuNonLu"));
    cmdPrintMessage = menu->addAction(QStringLiteral("Imprimer le message"));
    cmdPrintMessage->setObjectName(QStringLiteral("cmdPrintMessage"));
    connect(cmdPrintMessage, &QAction::triggered, this, &frmMain::cmdPrintMessage_Click);
    Mnu_outils->addSeparator();
    mnuOptions = Mnu_outils->addAction(QStringLiteral("Options..."));
    mnuOptions->setObjectName(QStringLiteral("mnuOptions"));
    connect(mnuOptions, &QAction::triggered, this, &frmMain::mnuOptions_Click);
    Mnu_outils->addSeparator();
    mnuGestionCompte = Mnu_outils->addAction(QStringLiteral("&Comptes..."));
    mnuGestionCompte->setObjectName(QStringLiteral("mnuGestionCompte"));
    connect(mnuGestionCompte, &QAction::triggered, this, &frmMain::mnuGestionCompte_Click);
    // Entries of the mail client that the archive client keeps without offering them.
    DeleteTrash = new QAction(QStringLiteral("Vider les messages supprimés"), Mnu_outils);
    Mnu_outils->insertAction(mnuViderHPRIM, DeleteTrash);
    DeleteTrash->setObjectName(QStringLiteral("DeleteTrash"));
    DeleteTrash->setVisible(false);
    connect(DeleteTrash, &QAction::triggered, this, &frmMain::DeleteTrash_Click);
    Mnu_outils->insertSeparator(mnuViderHPRIM)->setVisible(false);
    mnuPurge = new QAction(QStringLiteral("Purger les messages lus..."), Mnu_outils);
    Mnu_outils->insertAction(Mnu_outils->actions().value(Mnu_outils->actions().indexOf(mnuViderHPRIM) + 1), mnuPurge);
    mnuPurge->setObjectName(QStringLiteral("mnuPurge"));
    mnuPurge->setVisible(false);
    Mnu_outils->addSeparator();
    MnuInbox = submenu(Mnu_outils, QStringLiteral("&Boîte de Réception..."), "MnuInbox");
    MnuInbox->menuAction()->setVisible(false);
    MnuFolder = MnuInbox->addAction(QStringLiteral("&Gérer les dossiers..."));
    MnuFolder->setObjectName(QStringLiteral("MnuFolder"));
    connect(MnuFolder, &QAction::triggered, this, &frmMain::MnuFolder_Click);
    QAction *MnuDeleteFolder = MnuInbox->addAction(QStringLiteral("&Supprimer un dossier"));
    MnuDeleteFolder->setObjectName(QStringLiteral("MnuDeleteFolder"));
    MnuDeleteFolder->setVisible(false);
    mnuRules = Mnu_outils->addAction(QStringLiteral("&Règles de messages"));
    mnuRules->setObjectName(QStringLiteral("mnuRules"));
    connect(mnuRules, &QAction::triggered, this, &frmMain::mnuRules_Click);
    // The accounts menu is for show: the archive client receives no mail.
    cmdCheckMailbox = new QMenu(QStringLiteral("Rechercher les nouveaux messages"), m_Messages);
    cmdCheckMailbox->setObjectName(QStringLiteral("cmdCheckMailbox"));
    QAction *checkMailbox = m_Messages->insertMenu(m_Messages->actions().value(0), cmdCheckMailbox);
    checkMailbox->setObjectName(QStringLiteral("cmdCheckMailbox"));
    checkMailbox->setVisible(false);
    mnuEmail << cmdCheckMailbox->addAction(QStringLiteral("de tous les comptes"));
    mnuEmail[0]->setObjectName(QStringLiteral("mnuEmail_0"));
    m_user = new QMenu(QStringLiteral("User"), this);
    m_user->setObjectName(QStringLiteral("m_user"));
    mnuUser << m_user->addAction(QStringLiteral("-> Vers tous les utilisateurs "));
    mnuUser[0]->setObjectName(QStringLiteral("mnuUser_0"));
    mnuAide = mnuHelp->addAction(QStringLiteral("Aide..."));
    mnuAide->setObjectName(QStringLiteral("mnuAide"));
    mnuAide->setEnabled(QFileInfo(zelto::paths::programDir() + QStringLiteral("/Aide/Index.htm")).isFile());
    connect(mnuAide, &QAction::triggered, this, &frmMain::mnuAide_Click);
    mnuHelp->addSeparator();
    connect(entry(mnuHelp, QStringLiteral("A propos de ZeltoMessages..."), "mnuAbout"), &QAction::triggered, this,
            [] { About::instance().ShowModal(); });
    // Kept from the mail client and not offered: the header view and the languages.
    mView = new QMenu(QStringLiteral("&View"), this);
    mView->setObjectName(QStringLiteral("mView"));
    mView->menuAction()->setObjectName(QStringLiteral("mView"));
    mView->menuAction()->setVisible(false);
    m_MailHeader = entry(mView, QStringLiteral("Show Rfc822 Header"), "m_MailHeader");
    m_MailHeader->setCheckable(true);
    // A result has no header of its own: the choice shows the result again.
    connect(m_MailHeader, &QAction::triggered, this, [this] {
        if (LastShownIndex >= 0)
            ShowResult(LastShownIndex);
    });
    QMenu *m_language = submenu(mView, QStringLiteral("Language"), "m_language");
    m_language->menuAction()->setVisible(false);
    entry(m_language, QStringLiteral("English"), "mEnglish");
    entry(m_language, QStringLiteral("German"), "mGerman");
    connect(lvAttachments, &QTreeWidget::itemDoubleClicked, this, [this] { lvAttachments_DblClick(); });
    m_Exit = mnuFile->addAction(QStringLiteral("Quitter"));
    m_Exit->setObjectName(QStringLiteral("m_Exit"));
    connect(m_Exit, &QAction::triggered, this, &frmMain::m_Exit_Click);
    connect(Tableur_0, &QPushButton::clicked, this, [this] { Tableur_Click(0); });
    connect(Tableur_1, &QPushButton::clicked, this, [this] { Tableur_Click(1); });
    connect(Image1, &QPushButton::clicked, this, &frmMain::Image1_Click);
    connect(imgQuery, &QPushButton::clicked, this, &frmMain::imgQuery_Click);
    connect(imgPrevious, &QPushButton::clicked, this, &frmMain::imgPrevious_Click);
    connect(Fonte, &QCheckBox::clicked, this, &frmMain::Fonte_Click);

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer2.setInterval(60000);

    // Moving in the result list with the keyboard shows the result, as a click does.
    connect(lvMessages, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item && !filling_)
            lvMessages_ItemClick(item);
    });
    Forms::AddMenuShortcuts(this, mnuMenu);
    connect(ResultatList, &QTableWidget::itemSelectionChanged, this, [this] {
        if (!filling_)
            ResultatData_Reposition();
    });
    for (int i = 0; i < 3; ++i) {
        QRadioButton *b = i == 0 ? Option1_0 : i == 1 ? Option1_1 : Option1_2;
        connect(b, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                Option1_Click(i);
        });
    }
    connect(Command3, &QPushButton::clicked, this, &frmMain::Command3_Click);
    TextSearch->installEventFilter(new SearchKeys(this));
    connect(lvMessages, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { lvMessages_ItemClick(item); });
    connect(lvMessages, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) { lvMessages_DblClick(item); });
    connect(lvAttachments, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        CurrentAttachmentIndex = lvAttachments->indexOfTopLevelItem(item);
        cmdSave->setEnabled(true);
        lvAttachments_Click();
    });
    connect(Check1, &QCheckBox::clicked, this, &frmMain::Check1_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmMain::cmdSave_Click);
    connect(CheckHTML, &QCheckBox::clicked, this, &frmMain::CheckHTML_Click);
    connect(Slider1, &QSlider::valueChanged, this, &frmMain::Slider1_Change);
    // On the change itself: the bar makes the pressed tab current after it says it was
    // clicked, which would undo the return from "___".
    connect(TabStrip1, &QTabBar::currentChanged, this, [this] { TabStrip1_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { cmdCheckMailbox->popup(QCursor::pos()); });
    connect(mnuLu, &QAction::triggered, this, &frmMain::mnuLu_Click);
    connect(mnuNonLu, &QAction::triggered, this, &frmMain::mnuNonLu_Click);
    connect(&Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);
    connect(&Timer2, &QTimer::timeout, this, &frmMain::Timer2_Timer);
}

frmMain::~frmMain() = default;

bool frmMain::AfterLogin()
{
    ReadFilter = ReadFilters.at(0);
    if (!OpenConn())
        return false;
    MajAdressBook();
    OwnAddresses = AccountEmailList();
    UnavailToolbar();
    TV1_Set();
    ResetButtonColor();
    return true;
}

void frmMain::resizeEvent(QResizeEvent *e)
{
    QMainWindow::resizeEvent(e);
    setWindowTitle(isMaximized() ? QStringLiteral("ZeltoMessages") : QString());
    // At least the designed size; the layout may ask for more (larger fonts).
    const QSize least(Forms::toPixels(12090), Forms::toPixels(8220));
    if (!isMaximized() && !isMinimized() && (width() < least.width() || height() < least.height()))
        resize(size().expandedTo(least));
    ReyCommand2[1]->setVisible(isMaximized());
    ReyCommand2[0]->setVisible(!isMaximized());
    Forms::SetRoundedShape(this);
    if (isMinimized() || !MainWindowActivated)
        return;
    SystemTray::instance().UpdateTrayIcon(1);
    // Placement in twips, shared with the mail client.
    const auto save = [](const char *key, const QString &value) {
        SaveLayoutSetting(QStringLiteral("Window"), QLatin1String(key), value);
    };
    save("Top", QString::number(y() * 15));
    save("Left", QString::number(x() * 15));
    save("Height", QString::number(height() * 15));
    save("Width", QString::number(width() * 15));
    save("Maximized", isMaximized() ? QStringLiteral("1") : QStringLiteral("0"));
}

void frmMain::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    // A larger font widens the band's tabs rather than cutting their captions.
    if (e->type() == QEvent::FontChange && ZeltoTab1)
        ZeltoTab1->FitTabWidths(80);
    if (e->type() != QEvent::WindowStateChange || !isMinimized())
        return;
    // Minimised, the program stays in the notification area only.
    SystemTray::instance().UpdateTrayIcon(1);
    if (!(TrayAvailable ? TrayAvailable() : QSystemTrayIcon::isSystemTrayAvailable()))
        return;
    QMetaObject::invokeMethod(this, [this] {
        if (isMinimized())
            hide();
    }, Qt::QueuedConnection);
}

void frmMain::Form_Load()
{
    SystemTray::instance().setMenu(mnuSystray);
    const QString rsc = zelto::paths::programDir() + QStringLiteral("/rsc/");
    const std::pair<QPixmap *, const char *> pictures[] = {
        {&PNG1NB, "1 96 NB.png"}, {&PNG1, "1 96.png"}, {&PNG2NB, "2 96 NB.png"}, {&PNG2, "2 96.png"},
        {&PNG3NB, "3 96 NB.png"}, {&PNG3, "3 96.png"}, {&PNG4NB, "4 96 NB.png"}, {&PNG4, "4 96.png"}};
    for (const auto &[picture, file] : pictures)
        picture->load(zelto::paths::findCaseInsensitive(rsc, QLatin1String(file)));
    // No fixed minimum: the layout's own keeps every caption whole, and the resize
    // handler keeps at least the designed size.
    namespace settings = zelto::settings;
    const QString maximized = LayoutSetting(QStringLiteral("Window"), QStringLiteral("Maximized"));
    if (maximized == QLatin1String("1")) {
        setWindowState(windowState() | Qt::WindowMaximized);
    } else if (!maximized.isEmpty()) {
        const int height = ColumnWidth(LayoutSetting(QStringLiteral("Window"), QStringLiteral("Height"), QStringLiteral("8220")));
        const int width = ColumnWidth(LayoutSetting(QStringLiteral("Window"), QStringLiteral("Width"), QStringLiteral("12090")));
        resize(width / 15, height / 15);
    }
    // Column widths of this program. Without a stored one, the sender, the date and the user
    // are whole and the subject has its designed width, which it gives up first when the
    // list is narrow.
    const QString samples[] = {ListColumns::SenderSample, QString(), ListColumns::DateSample, ListColumns::OwnerSample};
    for (int c = 0; c < 4; ++c) {
        const QString stored = LayoutSetting(QStringLiteral("Columns"), QString::number(c + 1));
        ListColumns::SetWidth(lvMessages, c, samples[c],
                              stored.trimmed().isEmpty() && samples[c].isEmpty() ? QStringLiteral("3000") : stored);
    }
    // The window never gets so narrow that the list cuts them.
    lvMessages->setMinimumWidth(TextRoom::LeastListWidth(lvMessages));
    Fonte->setChecked(ColumnWidth(settings::getSetting(kMessage, QStringLiteral("Account"), QStringLiteral("Courier"),
                                                       QStringLiteral("0"))) != 0);
}

void frmMain::FirstActivation()
{
    {
        const QSignalBlocker quiet(Slider1);
        Slider1->setValue(ViewSettings::ZoomSlider());
    }
    HtmlMailText->setZoom(ViewSettings::ZoomPercent(Slider1->value()));
    Zoom->setText(QString::number(ViewSettings::ZoomPercent(Slider1->value())) + u'%');
    {
        // The accounts window works on this program's own data.mdb.
        AccountsData *accounts = frmOptions::instance().Data1;
        accounts->setDatabase(&Conn);
        accounts->setRecordSource(QStringLiteral("SELECT * From Accounts ORDER BY Compte"));
        try {
            accounts->Refresh();
            const QString defaultName = zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"),
                                                                    QStringLiteral("TxtAccountName"));
            if (Startup::MigrateOldAccount(Conn))
                accounts->Refresh();
            else if (!defaultName.isEmpty())
                accounts->FindFirst(defaultName);
        } catch (const VbError &) {
        }
    }
    SetAccountMenu();
    frmSplash::Unload();
    MainWindowActivated = true;
    const QString display =
        zelto::settings::getSetting(kMessage, QStringLiteral("Account"), QStringLiteral("DisplayHTML"), QStringLiteral("1"));
    if (display == QLatin1String("1") && !CheckHTML->isChecked()) {
        CheckHTML->setChecked(true);
        CheckHTML_Click();
    } else if (display == QLatin1String("2")) {
        CheckHTML->setEnabled(false);
    }
    ApplyTimers();
    ResultatList->setFocus();
}

void frmMain::ApplyTimers()
{
    Timer1.setInterval(ReadMarkInterval(CheckReadDelay));
    MinutesToNextCheck = short(ColumnWidth(VerifMessagePeriod));
    if (VerifMessageOn)
        Timer2.start();
    else
        Timer2.stop();
}

} // namespace ArchiveClient
