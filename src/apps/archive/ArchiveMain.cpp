#include "apps/archive/ArchiveMain.h"

#include "common/misc/OperationFichier.h"
#include "common/misc/TextRoom.h"

#include "apps/archive/ArchiveOptions.h"
#include "apps/archive/ArchiveReply.h"
#include "mainwindow/display/ViewSettings.h"
#include "common/windows/Explorer.h"
#include "common/windows/About.h"
#include "common/windows/DicomView.h"
#include "mainwindow/display/ListColumns.h"
#include "platform/text/ShownLine.h"
#include "practice/export/DocumentText.h"
#include "mailstore/accounts/frmOptions.h"
#include "mailstore/accounts/AccountsData.h"
#include "mailstore/startup/Startup.h"
#include "platform/paths/Paths.h"
#include "addressbook/PhoneBook.h"
#include <QToolButton>
#include "apps/archive/ArchiveStartup.h"
#include "apps/archive/ArchiveState.h"
#include "common/misc/Globals.h"
#include "common/procedures/ArchiveDatabases.h"
#include "common/procedures/ProgramProcedures.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/frmSplash.h"
#include "common/smallwindows/Pictures.h"
#include "common/smallwindows/SystemTray.h"
#include "controls/tabstrip/ZeltoTab.h"
#include "mailstore/db/AddressBook.h"
#include "mailstore/db/MailDatabase.h"
#include "mainwindow/display/MailBrowser.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/process/Process.h"
#include "platform/settings/Settings.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/textcontrol/TextPage.h"
#include "practice/hprim/HprimText.h"
#include "practice/windows/frmTableur.h"
#include "settings/folders/frmDossiers.h"
#include "settings/ruleswindow/FrmRules.h"

#include <QApplication>
#include <QSqlRecord>
#include <QStyle>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QSqlRecord>
#include <optional>
#include "platform/text/Cp1252.h"
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QSystemTrayIcon>
#include <QIcon>
#include <QMenu>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QWindow>
#include <algorithm>
#include <utility>
#include <span>
#include <cmath>

using zelto::VbError;
namespace dialogs = zelto::dialogs;

namespace ArchiveClient {
namespace {

template <typename T>
T *named(const char *name, T *widget)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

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

const QString kDisplayApp = QStringLiteral("Zelto_Message");

} // namespace

frmMain::frmMain()
{
    setObjectName(QStringLiteral("frmMain"));
    // Borderless with rounded corners: the band and its buttons stand for the title bar.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QString());

    ResultatList = named("ResultatList", new QTableWidget(0, 3));
    ResultatList->setHorizontalHeaderLabels({QStringLiteral("nom"), QStringLiteral("prenom"), QStringLiteral("nombre")});
    ResultatList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ResultatList->setSelectionMode(QAbstractItemView::SingleSelection);
    ResultatList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ResultatList->verticalHeader()->hide();

    Frame1 = named("Frame1", new QGroupBox(QStringLiteral("Afficher les messages :")));
    Option1_0 = named("Option1_0", new QRadioButton(QStringLiteral("Non lus")));
    Option1_1 = named("Option1_1", new QRadioButton(QStringLiteral("Lus")));
    Option1_2 = named("Option1_2", new QRadioButton(QStringLiteral("Tous")));
    Option1_0->setChecked(true);
    auto *options = new QHBoxLayout(Frame1);
    for (QRadioButton *b : {Option1_0, Option1_1, Option1_2})
        options->addWidget(b);
    TextSearch = named("TextSearch", new QLineEdit);
    Command3 = named("Command3", new QPushButton(QStringLiteral("Ok")));

    lvMessages = named("lvMessages", new QTreeWidget);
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

    TabStrip1 = named("TabStrip1", new QTabBar);
    TabStrip1->addTab(QStringLiteral("Message"));
    TabStrip1->addTab(QStringLiteral("Pièces Jointes"));
    Views = named("Views", new QStackedWidget);
    HtmlMail = named("HtmlMail", new MailBrowser);
    HtmlMailText = named("HtmlMailText", new zelto::TextControl);
    HtmlMailText->setReadOnly(true);
    Frame5 = named("Frame5", new QWidget);
    lvAttachments = named("lvAttachments", new QTreeWidget);
    lvAttachments->setRootIsDecorated(false);
    lvAttachments->setHeaderLabels({QStringLiteral("Nom de Fichier"), QStringLiteral("Taille")});
    cmdSave = named("cmdSave", new QPushButton(QStringLiteral("&Sauver sous...")));
    cmdSave->setEnabled(false);
    TXTextPreview = named("TXTextPreview", new zelto::TextControl);
    TXTextPreview->setReadOnly(true);
    TXTextPreview->hide();
    Preview = named("Preview", new QLabel);
    Preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Preview->hide();
    PreView1 = named("PreView1", new QLabel);
    PreView1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PreView1->hide();
    ezDICOMX1 = named("ezDICOMX1", new DicomView);
    ezDICOMX1->hide();
    Check1 = named("Check1", new QCheckBox(QStringLiteral("Ajuster ->")));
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
    CheckHTML = named("CheckHTML", new QCheckBox(QStringLiteral("Affichage HTML")));
    Fonte = named("Fonte", new QCheckBox(QStringLiteral("Fonte Courier")));
    Text1 = named("Text1", new QLabel(QStringLiteral("Zoom :")));
    Slider1 = named("Slider1", new QSlider(Qt::Horizontal));
    Slider1->setRange(0, 200);
    Slider1->setValue(100);
    Slider1->setMinimumWidth(Forms::toPixels(1200));
    Zoom = named("Zoom", new QLabel(QStringLiteral("150%")));
    Tableur_0 = named("Tableur_0", new QPushButton(QStringLiteral("Biologie")));
    Tableur_0->setToolTip(QStringLiteral("Afficher la biologie sous forme de tableau"));
    Tableur_1 = named("Tableur_1", new QPushButton(QStringLiteral("Hors normes")));
    Tableur_1->setToolTip(QStringLiteral("Afficher le tabeau des valeurs hors normes"));
    Image1 = named("Image1", new QPushButton(QStringLiteral("Poster la boite d'envoi")));
    imgQuery = named("imgQuery", new QPushButton(QStringLiteral("Créer un e-mail")));
    imgPrevious = named("imgPrevious", new QPushButton(QStringLiteral("Contacts")));
    for (QPushButton *b : {imgQuery, Image1, imgPrevious}) {
        b->setIconSize(QSize(32, 32));
        // Never narrower than the caption.
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    // The accounts menu on its own (the archive client receives nothing from it).
    Command1 = named("Command1", new QPushButton);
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
    ZeltoTab1 = named("ZeltoTab1", new ZeltoTab);
    ZeltoTab1->setTabCaption(1, QStringLiteral("&Messages..."));
    ZeltoTab1->setTabWidth(1, 80);
    for (QString caption : {QStringLiteral("&Edition..."), QStringLiteral("&Outils...")})
        ZeltoTab1->AddTab(80, caption);
    ZeltoTab1->setTabHeight(30);
    ZeltoTab1->setTabOffset(38);
    ZeltoTab1->setFixedHeight(Forms::toPixels(1050));
    ZeltoTab1->FitTabWidths(80);
    Vista = named("Vista", new QLabel(ZeltoTab1));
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
    connect(entry(mnuNew, QStringLiteral("&Contact"), "mnuFileNewContact"), &QAction::triggered, this, [this] {
        PhoneBookMode = QStringLiteral("NEW");
        imgPrevious_Click();
    });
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
    connect(TabStrip1, &QTabBar::tabBarClicked, this, [this](int index) {
        TabStrip1->setCurrentIndex(index);
        TabStrip1_Click();
    });
    connect(Command1, &QPushButton::clicked, this, [this] { cmdCheckMailbox->popup(QCursor::pos()); });
    connect(mnuLu, &QAction::triggered, this, &frmMain::mnuLu_Click);
    connect(mnuNonLu, &QAction::triggered, this, &frmMain::mnuNonLu_Click);
    connect(&Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);
    connect(&Timer2, &QTimer::timeout, this, &frmMain::Timer2_Timer);
}

frmMain::~frmMain() = default;

void frmMain::ZeltoTab1_TabPressed(int PreviousTab)
{
    const auto strip = [this](int tab) -> std::span<QToolButton *const> {
        switch (tab) {
        case 1:
            return MsgTool;
        case 2:
            return EditTools;
        case 3:
            return OptionTool;
        default:
            return {};
        }
    };
    for (QToolButton *b : strip(PreviousTab))
        b->move(b->x(), Forms::toPixels(5000));
    for (QToolButton *b : strip(ZeltoTab1->SelectedTab()))
        b->move(b->x(), Forms::toPixels(495));
}

void frmMain::Command2_Click(int index)
{
    switch (index) {
    case 0:
        imgQuery_Click();
        break;
    case 1:
        cmdReplyMessage_Click();
        break;
    case 2:
        cmgReplyAll_Click();
        break;
    case 3:
        cmdPrintMessage_Click();
        break;
    case 4:
        cmdDelselMessage_Click();
        break;
    }
}

void frmMain::MsgTool_Click(int index)
{
    switch (index) {
    case 0:
        imgQuery_Click();
        break;
    case 1:
        PhoneBookMode = QStringLiteral("NEW");
        imgPrevious_Click();
        break;
    case 2:
        imgPrevious_Click();
        break;
    case 3:
        mnuLu_Click();
        break;
    case 4:
        mnuNonLu_Click();
        break;
    }
}

void frmMain::EditTools_Click(int index)
{
    switch (index) {
    case 0:
        mnuCopy_Click();
        break;
    case 1:
        mnuSelectAll_Click();
        break;
    case 2:
        m_SaveMessage_Click();
        break;
    case 3:
        DeleteTrash_Click();
        break;
    }
}

void frmMain::OptionTool_Click(int index)
{
    switch (index) {
    case 0:
        mnuOptions_Click();
        break;
    case 1:
        mnuGestionCompte_Click();
        break;
    case 2:
        mnuAide_Click();
        break;
    case 3:
        m_Exit_Click();
        break;
    }
}

void frmMain::SetUserMenu(const QStringList &names)
{
    while (mnuUser.size() > 1)
        delete mnuUser.takeLast();
    for (const QString &name : names.mid(0, MaxUsers)) {
        QAction *a = m_user->addAction(name);
        a->setObjectName(QStringLiteral("mnuUser_%1").arg(mnuUser.size()));
        mnuUser << a;
    }
}

void frmMain::SetAccountMenu()
{
    while (mnuEmail.size() > 1)
        delete mnuEmail.takeLast();
    try {
        for (const QSqlRecord &row : Conn.query(QStringLiteral("Select * from Accounts "))) {
            QAction *a = cmdCheckMailbox->addAction(row.value(QStringLiteral("Compte")).toString());
            a->setObjectName(QStringLiteral("mnuEmail_%1").arg(mnuEmail.size()));
            a->setCheckable(true);
            a->setChecked(row.value(QStringLiteral("Synchro")).toInt() != 0);
            mnuEmail << a;
        }
    } catch (const VbError &) {
    }
}

void frmMain::UnavailToolbar()
{
    for (int i = 1; i <= 4; ++i)
        Command2[i]->setEnabled(false);
}

void frmMain::AvailToolbar()
{
    for (int i = 1; i <= 4; ++i)
        Command2[i]->setEnabled(true);
}

void frmMain::DeleteTrash_Click()
{
    if (dialogs::msgBox(QStringLiteral("Etes-vous sûr de vouloir effacer les messages de la corbeille ?"),
                        dialogs::vbYesNo | dialogs::vbQuestion, QStringLiteral("Vider la Corbeille...")) != dialogs::vbYes)
        return;
    try {
        zelto::db::Transaction t(Conn);
        Conn.exec(QStringLiteral(
            "DELETE FROM attachments WHERE email IN (SELECT id FROM Trash) AND email NOT IN (SELECT id FROM Mails)"));
        Conn.exec(QStringLiteral("DELETE FROM Trash"));
        t.commit();
    } catch (const VbError &e) {
        dialogs::msgBox(e.userText(), dialogs::vbCritical);
    }
}

void frmMain::mnuRules_Click()
{
    // The rules live in this program's own data.mdb, whatever the mail client's data folder.
    const QString kept = std::exchange(DataFolder, zelto::paths::programDir() + u'/');
    {
        FrmRules rules(this);
        dialogs::execDialog(&rules);
    }
    DataFolder = kept;
}

void frmMain::MnuFolder_Click()
{
    // The folders of this program's own data.mdb; there is no folder tree to rebuild here.
    const QString kept = std::exchange(DataFolder, zelto::paths::programDir() + u'/');
    {
        frmDossiers folders(this);
        dialogs::execDialog(&folders);
    }
    DataFolder = kept;
}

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
        zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Window"), QLatin1String(key), value);
    };
    save("Top", QString::number(y() * 15));
    save("Left", QString::number(x() * 15));
    save("Height", QString::number(height() * 15));
    save("Width", QString::number(width() * 15));
    save("Maximized", isMaximized() ? QStringLiteral("1") : QStringLiteral("0"));
}

void frmMain::contextMenuEvent(QContextMenuEvent *e)
{
    const auto over = [e](QWidget *w) { return w->rect().contains(w->mapFromGlobal(e->globalPos())); };
    const bool overTabs = over(TabStrip1) || over(ZeltoTab1);
    (overTabs ? mnuMenu : m_Messages)->popup(e->globalPos());
    e->accept();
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

namespace {
const QColor RestingBackground(218, 223, 255);
const QColor HoverBackground(255, 208, 144);
const QColor RestingCaption(128, 128, 128);
const QColor HoverCaption(0, 0, 255);

void paintButton(QPushButton *b, const QPixmap &picture, const QColor &background, const QColor &caption)
{
    QPalette pal = b->palette();
    pal.setColor(QPalette::Button, background);
    pal.setColor(QPalette::ButtonText, caption);
    b->setPalette(pal);
    b->setIcon(QIcon(picture));
    b->update();
}
} // namespace

void frmMain::ResetButtonColor()
{
    const std::pair<QPushButton *, const QPixmap *> buttons[] = {{imgQuery, &PNG1NB}, {Image1, &PNG3NB}, {imgPrevious, &PNG4NB}};
    for (const auto &[button, grey] : buttons) {
        QPalette pal = button->palette();
        pal.setColor(QPalette::ButtonText, RestingCaption);
        button->setPalette(pal);
        // A button already at rest is not redrawn.
        if (button->property("Tag").toString() == QLatin1String("NB"))
            continue;
        paintButton(button, *grey, RestingBackground, RestingCaption);
        button->setProperty("Tag", QStringLiteral("NB"));
    }
}

void frmMain::PictureButton_MouseMove(int button)
{
    ResetButtonColor();
    QPushButton *const b = button == 0 ? imgQuery : button == 1 ? Image1 : imgPrevious;
    paintButton(b, button == 0 ? PNG1 : button == 1 ? PNG3 : PNG4, HoverBackground, HoverCaption);
    b->setProperty("Tag", QString());
}

void frmMain::mnuShow_Click()
{
    if (isMinimized())
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    show();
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
    const QString app = QStringLiteral("Zelto_Mail");
    const QString maximized = settings::getSetting(app, QStringLiteral("Window"), QStringLiteral("Maximized"));
    if (maximized == QLatin1String("1")) {
        setWindowState(windowState() | Qt::WindowMaximized);
    } else if (!maximized.isEmpty()) {
        const int height = ColumnWidth(settings::getSetting(app, QStringLiteral("Window"), QStringLiteral("Height"), QStringLiteral("8220")));
        const int width = ColumnWidth(settings::getSetting(app, QStringLiteral("Window"), QStringLiteral("Width"), QStringLiteral("12090")));
        resize(width / 15, height / 15);
    }
    // Column widths shared with the mail client. Without a stored one, the sender, the date
    // and the user are whole and the subject has its designed width, which it gives up first
    // when the list is narrow.
    const QString samples[] = {ListColumns::SenderSample, QString(), ListColumns::DateSample, ListColumns::OwnerSample};
    for (int c = 0; c < 4; ++c) {
        const QString stored = settings::getSetting(app, QStringLiteral("Columns"), QString::number(c + 1));
        ListColumns::SetWidth(lvMessages, c, samples[c],
                              stored.trimmed().isEmpty() && samples[c].isEmpty() ? QStringLiteral("3000") : stored);
    }
    // The window never gets so narrow that the list cuts them.
    lvMessages->setMinimumWidth(TextRoom::LeastListWidth(lvMessages));
    Fonte->setChecked(ColumnWidth(settings::getSetting(kDisplayApp, QStringLiteral("Account"), QStringLiteral("Courier"),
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
        zelto::settings::getSetting(kDisplayApp, QStringLiteral("Account"), QStringLiteral("DisplayHTML"), QStringLiteral("1"));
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

void frmMain::clearDisplay()
{
    lvMessages->clear();
    lvAttachments->clear();
    results_.clear();
    shown_ = {};
    HtmlMail->Navigate(QStringLiteral("about:blank"));
    HtmlMailText->setText(QString());
    CurrentMessageId.clear();
    CurrentSubject.clear();
    LastShownIndex = -1;
    ClearResultFolder();
}

bool frmMain::TV1_Set()
{
    try {
        patients_ = Patients(ConnResultat, ReadFilter, CurrentUser, TextSearch->text());
    } catch (const VbError &e) {
        // Resultat.mdb busy beyond the wait, or unreadable: said, and the lists kept.
        dialogs::msgBox(QStringLiteral("La liste des résultats n'a pas pu être lue :\r\n") + e.userText(),
                        dialogs::vbExclamation, QApplication::applicationName());
        return false;
    }
    filling_ = true;
    ResultatList->setRowCount(0);
    ResultatList->setRowCount(int(patients_.size()));
    for (int r = 0; r < patients_.size(); ++r) {
        const Patient &p = patients_.at(r);
        ResultatList->setItem(r, 0, new QTableWidgetItem(zelto::shownLine(p.nom)));
        ResultatList->setItem(r, 1, new QTableWidgetItem(zelto::shownLine(p.prenom)));
        ResultatList->setItem(r, 2, new QTableWidgetItem(QString::number(p.nombre)));
    }
    filling_ = false;
    if (patients_.isEmpty()) {
        clearDisplay();
        return true;
    }
    ResultatList->clearSelection();
    ResultatList->selectRow(0);
    return true;
}

void frmMain::ResultatData_Reposition()
{
    const int row = ResultatList->currentRow();
    if (patients_.isEmpty() || row < 0 || row >= patients_.size()) {
        clearDisplay();
        return;
    }
    try {
        results_ = Results(ConnResultat, ReadFilter, CurrentUser, patients_.at(row));
    } catch (const VbError &) {
        results_.clear();
    }
    CurrentTable = QStringLiteral("Mails");
    ShowMail();
}

void frmMain::ShowMail()
{
    lvMessages->setProperty("Tag", QStringLiteral("SHOWMAIL"));
    lvMessages->setEnabled(true);
    lvAttachments->clear();
    lvMessages->clear();
    LastShownIndex = -1;
    if (results_.isEmpty())
        return;
    for (const ResultEntry &e : results_) {
        // Their beginnings: Qt measures a cell's whole text at every paint of its row.
        auto *item = new QTreeWidgetItem({zelto::shownLine(e.from), zelto::shownLine(e.sujet), e.dateMail,
                                          zelto::shownLine(e.owner), QString()});
        item->setData(0, Qt::UserRole, e.compteur);
        if (e.unread) {
            QFont bold = item->font(0);
            bold.setBold(true);
            for (int c = 0; c < 4; ++c)
                item->setFont(c, bold);
        }
        lvMessages->addTopLevelItem(item);
    }
    // The sort last chosen stays on; the header shows the date's mark whatever the key.
    if (sorted_)
        lvMessages->sortItems(sortKey_, sortOrder_);
    lvMessages->header()->setSortIndicator(2, Qt::AscendingOrder);
    QTreeWidgetItem *last = lvMessages->topLevelItem(lvMessages->topLevelItemCount() - 1);
    lvMessages->setCurrentItem(last);
    lvMessages_ItemClick(last);
}

void frmMain::lvMessages_ItemClick(QTreeWidgetItem *item)
{
    if (!item || lvMessages->topLevelItemCount() == 0)
        return;
    cmdSave->setEnabled(false);
    const int index = lvMessages->indexOfTopLevelItem(item);
    if (index == LastShownIndex)
        return;
    TabStrip1->setTabText(1, QStringLiteral("Pièces Jointes"));
    ShowResult(index);
    LastShownIndex = index;
}

void frmMain::lvMessages_DblClick(QTreeWidgetItem *item)
{
    LastShownIndex = -1;
    lvMessages_ItemClick(item);
}

void frmMain::ShowResult(int index)
{
    TabStrip1->setCurrentIndex(0);
    QTreeWidgetItem *item = lvMessages->topLevelItem(index);
    if (!item)
        return;
    const qint64 compteur = item->data(0, Qt::UserRole).toLongLong();
    CurrentMessageId = QString::number(compteur);
    lvAttachments->clear();
    Preview->clear();
    Preview->hide();
    PreView1->clear();
    PreView1->hide();
    Check1->hide();
    try {
        shown_ = LoadResult(ConnResultat, ConnPJ, compteur);
    } catch (const VbError &) {
        shown_ = {};
    }
    CurrentSubject = shown_.sujet;
    for (const ShownAttachment &a : shown_.attachments) {
        auto *entry = new QTreeWidgetItem({OperationFichier::VisibleName(a.name), a.damaged ? QStringLiteral("endommagée") : QString::number(a.size)});
        if (a.damaged) {
            for (int column : {0, 1})
                entry->setToolTip(column, DamagedAttachmentNote);
        }
        lvAttachments->addTopLevelItem(entry);
    }
    QString folder;
    try {
        folder = ResultFolder();
    } catch (const VbError &) {
    }
    // A result that came as plain text is shown as its text, blank for blank: the RTF copy of
    // it that earlier versions stored has its blanks folded.
    const std::optional<QString> pageText = zelto::TextOfTextPage(shown_.html);
    if (Fonte->isChecked()) {
        HtmlMailText->setText(pageText.value_or(shown_.texte));
        // The font goes on the whole text, not only on the beginning of a large one.
        HtmlMailText->FinishLoading();
        HtmlMailText->selectAll();
        HtmlMailText->setSelectionFont(QStringLiteral("Courier New"), 11);
        HtmlMailText->setSelection(0, 0);
    } else if (pageText) {
        HtmlMailText->setText(*pageText);
    } else if (!folder.isEmpty()) {
        HtmlMailText->Load(folder + QStringLiteral("Temp.rtf"), zelto::TextControl::Format::Rtf);
    }
    if (CheckHTML->isChecked() && !folder.isEmpty()) {
        HtmlMail->Navigate(folder + QStringLiteral("Temp.html"));
        Views->setCurrentWidget(HtmlMail);
    } else {
        Views->setCurrentWidget(HtmlMailText);
    }
    TabStrip1->setTabText(1, shown_.attachments.isEmpty() ? QStringLiteral("___") : QStringLiteral("Pièces jointes"));
    CurrentAttachmentIndex = -1;
    AvailToolbar();
    Timer1.start();
}

void frmMain::Option1_Click(int index)
{
    const QString before = ReadFilter;
    ReadFilter = ReadFilters.at(qBound(0, index, 2));
    if (TV1_Set())
        return;
    // The lists were not read again: the filter and its button stay those they show.
    ReadFilter = before;
    const int shown = int(ReadFilters.indexOf(before));
    QRadioButton *const buttons[] = {Option1_0, Option1_1, Option1_2};
    if (shown >= 0) {
        const QSignalBlocker quiet(buttons[shown]);
        buttons[shown]->setChecked(true);
    }
}

void frmMain::lvMessages_ColumnClick(int column)
{
    sortOrder_ = sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    sorted_ = true;
    sortKey_ = column;
    QTreeWidgetItem *shownItem = LastShownIndex >= 0 ? lvMessages->topLevelItem(LastShownIndex) : nullptr;
    lvMessages->sortItems(column, sortOrder_);
    // The result on display keeps its place in the reordered list.
    if (shownItem)
        LastShownIndex = lvMessages->indexOfTopLevelItem(shownItem);
    if (QTreeWidgetItem *current = lvMessages->currentItem())
        lvMessages->scrollToItem(current);
    lvMessages->header()->setSortIndicator(column, sortOrder_);
}

void frmMain::Command3_Click()
{
    TV1_Set();
    ResultatList->setFocus();
}

void frmMain::CheckHTML_Click()
{
    Text1->setEnabled(!CheckHTML->isChecked());
    Slider1->setEnabled(!CheckHTML->isChecked());
    Zoom->setVisible(!CheckHTML->isChecked());
    if (CheckHTML->isChecked()) {
        if (zelto::settings::getSetting(kDisplayApp, QStringLiteral("Account"), QStringLiteral("DisplayHTML"),
                                        QStringLiteral("1")) != QLatin1String("0")) {
            const int answer = dialogs::msgBox(
                QStringLiteral("Attention : L'affichage sous format HTML pur présente des dangers de sécurité.\r\n"
                               "Une page HTML peut contenir un script ou un objet malveillant !\r\n"
                               "Voulez vous poursuivre ?"),
                dialogs::vbOKCancel | dialogs::vbExclamation, QStringLiteral("Alerte de sécurité !"), this);
            if (answer == dialogs::vbCancel) {
                CheckHTML->setChecked(false);
                CheckHTML_Click();
                return;
            }
        }
    }
    zelto::settings::saveSetting(kDisplayApp, QStringLiteral("Account"), QStringLiteral("DisplayHTML"),
                                 CheckHTML->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (LastShownIndex >= 0)
        ShowResult(LastShownIndex);
}

void frmMain::Slider1_Change()
{
    const int zoom = ViewSettings::ZoomPercent(Slider1->value());
    HtmlMailText->setZoom(zoom);
    Zoom->setText(QString::number(zoom) + u'%');
    try {
        ViewSettings::SaveZoomSlider(Slider1->value());
    } catch (const VbError &) {
    }
}

void frmMain::TabStrip1_Click()
{
    if (TabStrip1->tabText(TabStrip1->currentIndex()) == QLatin1String("___")) {
        TabStrip1->setCurrentIndex(0);
        QApplication::beep();
    }
    if (TabStrip1->currentIndex() == 0)
        Views->setCurrentWidget(CheckHTML->isChecked() ? static_cast<QWidget *>(HtmlMail) : HtmlMailText);
    else
        Views->setCurrentWidget(Frame5);
}

void frmMain::Timer1_Timer()
{
    if (CheckReadOn)
        mnuLu_Click();
}

void frmMain::Timer2_Timer()
{
    --MinutesToNextCheck;
    if (MinutesToNextCheck == 0) {
        if (Option1_0->isChecked())
            Option1_Click(0);
        else
            Option1_0->setChecked(true);
        MinutesToNextCheck = short(ColumnWidth(VerifMessagePeriod));
    }
}

void frmMain::reselect(const Patient &patient)
{
    if (!TV1_Set())
        return;
    for (int r = 0; r < patients_.size(); ++r) {
        const Patient &p = patients_.at(r);
        if (p.nom.compare(patient.nom, Qt::CaseInsensitive) == 0 &&
            p.prenom.compare(patient.prenom, Qt::CaseInsensitive) == 0 &&
            p.naissance.compare(patient.naissance, Qt::CaseInsensitive) == 0) {
            if (r != ResultatList->currentRow())
                ResultatList->selectRow(r);
            return;
        }
    }
}

void frmMain::setReadMark(bool read)
{
    if (CurrentMessageId.isEmpty())
        return;
    const int row = ResultatList->currentRow();
    const Patient patient = row >= 0 && row < patients_.size() ? patients_.at(row) : Patient{};
    try {
        SetReadMark(ConnResultat, CurrentMessageId.toLongLong(), read);
    } catch (const VbError &e) {
        dialogs::msgBox(e.userText(), dialogs::vbExclamation);
        return;
    }
    reselect(patient);
}

void frmMain::mnuLu_Click()
{
    setReadMark(true);
    if (CheckReadOn)
        Timer1.stop();
}

void frmMain::mnuNonLu_Click()
{
    setReadMark(false);
    if (CheckReadOn)
        Timer1.stop();
}

bool frmMain::eventFilter(QObject *watched, QEvent *e)
{
    // The caption buttons keep to the band's right edge, side by side.
    if (watched == ZeltoTab1 && e->type() == QEvent::Resize) {
        const int w = ReyCommand1->width();
        ReyCommand1->move(ZeltoTab1->width() - w, 0);
        for (QToolButton *b : ReyCommand2)
            b->move(ZeltoTab1->width() - 2 * w, 0);
        ReyCommand3->move(ZeltoTab1->width() - 3 * w, 0);
    }
    // The band moves the window, outside its tabs.
    if (watched == ZeltoTab1 && e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
        const QPoint at = static_cast<QMouseEvent *>(e)->position().toPoint();
        bool onTab = false;
        for (int i = 1; i <= ZeltoTab1->NumberOfTabs(); ++i)
            onTab = onTab || ZeltoTab1->TabRect(i).contains(at.x(), at.y());
        if (!onTab && windowHandle() && !isMaximized())
            windowHandle()->startSystemMove();
    }
    if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) {
        const int button = watched == imgQuery ? 0 : watched == Image1 ? 1 : watched == imgPrevious ? 2 : -1;
        if (button >= 0) {
            if (e->type() == QEvent::Enter)
                PictureButton_MouseMove(button);
            else
                ResetButtonColor();
        }
    }
    if ((e->type() == QEvent::KeyRelease || e->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent *>(e)->key() == Qt::Key_F11 && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        if (e->type() == QEvent::KeyRelease && !static_cast<QKeyEvent *>(e)->isAutoRepeat())
            mnuMenu->popup(QCursor::pos());
        return true;
    }
    if (watched == lvMessages && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(e)->key() == Qt::Key_Delete) {
        cmdDelselMessage_Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

void frmMain::cmdDelselMessage_Click()
{
    // The result on display, never another row the keyboard or the mouse highlighted.
    if (LastShownIndex >= 0)
        DeleteResult(LastShownIndex);
}

// The commands below act on the whole of a large result: they wait until it is built.
void frmMain::mnuCopy_Click()
{
    if (CheckHTML->isChecked()) {
        HtmlMail->FinishLoading();
        HtmlMail->copy();
    } else {
        HtmlMailText->FinishLoading();
        HtmlMailText->copy();
    }
}

void frmMain::mnuSelectAll_Click()
{
    if (CheckHTML->isChecked()) {
        HtmlMail->FinishLoading();
        HtmlMail->selectAll();
        HtmlMail->setFocus();
    } else {
        HtmlMailText->FinishLoading();
        HtmlMailText->selectAll();
        HtmlMailText->setFocus();
    }
}

void frmMain::DeleteResult(int position)
{
    if (dialogs::msgBox(QStringLiteral("Etes-vous sûr de vouloir effacer ce message ?"),
                        dialogs::vbYesNo | dialogs::vbQuestion, QStringLiteral("Effacer le message...")) == dialogs::vbNo)
        return;
    QTreeWidgetItem *item = lvMessages->topLevelItem(position);
    if (!item)
        return;
    const int row = ResultatList->currentRow();
    const Patient patient = row >= 0 && row < patients_.size() ? patients_.at(row) : Patient{};
    try {
        DeleteResultRows(ConnResultat, ConnPJ, item->data(0, Qt::UserRole).toLongLong());
    } catch (const VbError &) {
        dialogs::msgBox(QStringLiteral("Impossible d'effacer le message!"), dialogs::vbOKOnly,
                        QApplication::applicationName());
        return;
    }
    delete item;
    lvAttachments->clear();
    HtmlMail->Navigate(QStringLiteral("about:blank"));
    HtmlMailText->setText(QString());
    reselect(patient);
}

void frmMain::cmdReplyMessage_Click()
{
    if (CurrentTable != QLatin1String("Mails"))
        return;
    try {
        if (CurrentMessageId.isEmpty())
            throw VbError(3021, QStringLiteral("Aucun enregistrement en cours."), QStringLiteral("ConnResultat"));
        ReplyToResult(ConnResultat, CurrentMessageId.toLongLong());
    } catch (const VbError &e) {
        dialogs::msgBox(e.description(), dialogs::vbCritical, QStringLiteral("Erreur..."));
    }
}

bool frmMain::Tableur_Click(int index)
{
    Forms::SetHourglass();
    HtmlMailText->FinishLoading();
    QString text = HtmlMailText->Text();
    text.remove(QChar(13));
    text.replace(QChar(11), QChar(10));
    const QStringList lines = text.isEmpty() ? QStringList() : text.split(QChar(10));
    zelto::db::Database users;
    try {
        users.open(HprimFolder + QStringLiteral("User.mdb"));
    } catch (const VbError &e) {
        Forms::SetArrow();
        dialogs::msgBox(e.userText(), dialogs::vbExclamation, QStringLiteral("Erreur"));
        return false;
    }
    // The work table of the laboratory values, the mail database's own layout.
    if (!users.hasTable(QStringLiteral("HPRIM2"))) {
        for (const MailDatabase::UpgradeStep &step : MailDatabase::upgradeSteps()) {
            if (step.number != 5)
                continue;
            try {
                users.exec(step.sql);
            } catch (const VbError &) {
            }
        }
    }
    const bool hasBlock = std::any_of(lines.begin(), lines.end(),
                                      [](const QString &l) { return l.contains(QLatin1String("*LAB*")); });
    try {
        if (hasBlock)
            HprimText::FillLaboratoryValues(users, lines);
        else
            users.exec(QStringLiteral("DELETE FROM HPRIM2"));
    } catch (const VbError &) {
    }
    Forms::SetArrow();
    if (!hasBlock)
        return false;
    frmTableur table(users, index, CurrentSubject);
    table.Form_Load();
    dialogs::execDialog(&table);
    return true;
}

namespace {

struct PrintedRow {
    QString texte, html, from, addressee, sujet;
};

// The row of the result on display; nullopt when there is none.
std::optional<PrintedRow> rowOnDisplay()
{
    if (CurrentMessageId.isEmpty())
        return std::nullopt;
    const zelto::db::Rows rows = ConnResultat.query(QStringLiteral("SELECT * FROM RESULTAT WHERE Compteur = ?"),
                                                    {CurrentMessageId.toLongLong()});
    if (rows.isEmpty())
        return std::nullopt;
    const QSqlRecord &r = rows.first();
    const auto text = [&r](const char *name) { return r.value(QLatin1String(name)).toString(); };
    QString addressee = text("Owner");
    if (addressee.startsWith(u'-'))
        addressee = QStringLiteral(" - ");
    return PrintedRow{text("TEXTE"), text("HtmlMessage"), text("From"), addressee, text("Sujet")};
}

} // namespace

void frmMain::m_SaveMessage_Click()
{
    const QString failed = QStringLiteral("Désolé, impossible de sauvegarder le message!");
    std::optional<PrintedRow> row;
    try {
        row = rowOnDisplay();
    } catch (const VbError &) {
    }
    const QString texte = row ? ResultText(row->texte, row->html) : QString();
    const QString body = !row ? QString() : !texte.isEmpty() ? texte : row->html;
    if (body.isEmpty()) {
        dialogs::msgBox(failed, dialogs::vbOKOnly, QApplication::applicationName());
        return;
    }
    const QString content = QStringLiteral("From: ") + row->from + QStringLiteral("\r\nTo:") + row->addressee +
                            QStringLiteral("\r\nSubject: ") + row->sujet + QStringLiteral("\r\n\r\n") + body;
    const QString target = dialogs::getSaveFileName(QStringLiteral("Sauver le texte de l'e-mail"), QString(),
                                                    QStringLiteral("Mail.txt"), QStringLiteral("All Files (*)"), this);
    if (target.isEmpty())
        return;
    if (!zelto::paths::replaceFile(target, zelto::toAnsi(content), QFile::ReadOwner | QFile::WriteOwner))
        dialogs::msgBox(failed, dialogs::vbOKOnly, QApplication::applicationName());
}

void frmMain::cmdPrintMessage_Click()
{
    std::optional<PrintedRow> row;
    try {
        row = rowOnDisplay();
    } catch (const VbError &) {
    }
    if (!row)
        return;
    QTextDocument page;
    QTextCursor caret(&page);
    caret.insertText(QStringLiteral("Expéditeur   : ") + row->from + QStringLiteral("\nDestinataire : ") + row->addressee +
                     QStringLiteral("\nSujet        : ") + row->sujet + QStringLiteral("\n\n"));
    if (CheckHTML->isChecked())
        HtmlMail->FinishLoading();
    else
        HtmlMailText->FinishLoading();
    const QTextDocument *shownDocument = CheckHTML->isChecked() ? HtmlMail->document() : HtmlMailText->document();
    caret.insertFragment(QTextDocumentFragment(shownDocument));
    std::unique_ptr<QPrinter> printer;
    QPagedPaintDevice *device = PrinterOverride;
    if (!device) {
        printer = std::make_unique<QPrinter>();
        device = printer.get();
    }
    // A printer that can take no job (none installed) is told, not passed over in silence.
    if (printer && !zelto::PrinterCanPrint(*printer)) {
        dialogs::msgBox(QStringLiteral("Erreur d'impression : ") + zelto::vbErrorDescription(zelto::vberr::PrinterError), dialogs::vbOKOnly,
                        QApplication::applicationName());
        return;
    }
    page.print(device);
}

void frmMain::mnuOptions_Click()
{
    {
        frmOptionsGeneral options(this);
        options.Form_Load();
        dialogs::execDialog(&options);
        if (options.ListedUsers)
            SetUserMenu(*options.ListedUsers);
    }
    const int display = ColumnWidth(zelto::settings::getSetting(kDisplayApp, QStringLiteral("Account"),
                                                                QStringLiteral("DisplayHTML"), QStringLiteral("1")));
    if (display == 0) {
        CheckHTML->setEnabled(true);
        CheckHTML->setChecked(true);
    } else if (display == 2) {
        CheckHTML->setChecked(false);
        CheckHTML->setEnabled(false);
    }
    if (ArchiveFound) {
        try {
            zelto::db::Database resultat(HprimFolder + QStringLiteral("Resultat.mdb"));
            UpgradeResultat(resultat);
        } catch (const VbError &) {
        }
    }
    Timer1.setInterval(ReadMarkInterval(CheckReadDelay));
    if (CheckReadOn)
        Timer1.start();
    MinutesToNextCheck = short(ColumnWidth(VerifMessagePeriod));
    if (VerifMessageOn)
        Timer2.start();
    else
        Timer2.stop();
}

void frmMain::cmgReplyAll_Click()
{
    // A result keeps no recipient list: answering all its recipients is answering its sender.
    cmdReplyMessage_Click();
}

void frmMain::mnuViderHPRIM_Click()
{
    const int answer = dialogs::msgBox(
        QStringLiteral("Vous allez supprimer tous les fichiers d'exportation HPRIM pour l'utilisateur :  ") + CurrentUser +
            QStringLiteral("\r\n\r\nNe poursuivez pas si vous n'avez pas importé la totalité des fichiers dans votre "
                           "logiciel métier.\r\nDans le cas contraire, ou si vous n'utilisez pas ces fichiers, cette "
                           "opération va libérer de la place sur votre disque. \r\nVoulez-vous poursuivre ?"),
        dialogs::vbYesNo | dialogs::vbExclamation, QStringLiteral("Effacer les fichiers d'exportation HPRIM"));
    if (answer == dialogs::vbYes)
        EmptyUserExportFolder(HprimFolder, CurrentUser);
}

QString frmMain::ProposedName(const QString &stored)
{
    QString name = OperationFichier::VisibleName(stored);
    name.remove(QStringLiteral("\r\n"));
    if (name.toUpper().contains(QLatin1String(".APZ")))
        name = name.toUpper().remove(QLatin1String(".APZ"));
    return name;
}

void frmMain::cmdSave_Click()
{
    const QString cannot = QStringLiteral("Cette pièce jointe ne peut être décodée !\r\nVérifiez vos options de sécurité...");
    if (CurrentAttachmentIndex < 0 || CurrentAttachmentIndex >= shown_.attachments.size()) {
        dialogs::msgBox(cannot, dialogs::vbExclamation, QApplication::applicationName());
        return;
    }
    const ShownAttachment &a = shown_.attachments.at(CurrentAttachmentIndex);
    if (a.damaged) {
        dialogs::msgBox(DamagedAttachmentNote, dialogs::vbExclamation, QApplication::applicationName());
        return;
    }
    const QString target = dialogs::getSaveFileName(QStringLiteral("Sauver sous..."), QString(), ProposedName(a.name),
                                                    QString(), this);
    if (target.isEmpty())
        return;
    if (!AttachmentRiskLevel2(target)) {
        dialogs::msgBox(QStringLiteral("Vos options de sécurité empêchent cette pièce jointe d'être sauvegardée, en raison "
                                       "d'un format potentiellement dangeureux !\r\nModifiez éventuellement vos options "
                                       "de sécurité..."),
                        dialogs::vbExclamation, QApplication::applicationName());
        return;
    }
    QFile source(a.file);
    if (a.size == 0 || !source.open(QIODevice::ReadOnly) ||
        !zelto::paths::replaceFile(target, source.readAll(), QFile::ReadOwner | QFile::WriteOwner))
        dialogs::msgBox(cannot, dialogs::vbExclamation, QApplication::applicationName());
}

void frmMain::lvAttachments_Click()
{
    Preview->clear();
    PreView1->clear();
    Check1->setChecked(false);
    Check1_Click();
    // A forbidden class, or no entry, shows nothing rather than the previous attachment.
    Preview->hide();
    PreView1->hide();
    TXTextPreview->setText(QString());
    TXTextPreview->hide();
    ezDICOMX1->clear();
    ezDICOMX1->hide();
    bool failed = CurrentAttachmentIndex < 0 || CurrentAttachmentIndex >= shown_.attachments.size();
    if (!failed) {
        const ShownAttachment &a = shown_.attachments.at(CurrentAttachmentIndex);
        if (a.damaged) {
            failed = true;
            TXTextPreview->setText(DamagedAttachmentNote);
            TXTextPreview->show();
        } else if (AttachmentRiskLevel(a.name)) {
            TXTextPreview->setZoom(100);
            ezDICOMX1->setFitToWindow(false);
            const qsizetype dot = a.name.lastIndexOf(u'.');
            const QString extension = (dot >= 0 ? a.name.mid(dot) : a.name).toUpper();
            static const QStringList plain = {QStringLiteral(".TXT"), QStringLiteral(".HPR"), QStringLiteral(".CSV"),
                                              QStringLiteral(".ASC")};
            if (extension == QLatin1String(".V2") || extension == QLatin1String(".DCM")) {
                failed = !ezDICOMX1->LoadFile(a.file);
                ezDICOMX1->show();
            } else if (extension == QLatin1String(".RTF")) {
                failed = !TXTextPreview->Load(a.file, zelto::TextControl::Format::Rtf);
                if (!failed)
                    TXTextPreview->show();
            } else if (extension == QLatin1String(".DOC") || extension == QLatin1String(".DOCX")
                       || extension == QLatin1String(".XML") || extension == QLatin1String(".EML")
                       || plain.contains(extension)) {
                // A bounded beginning of the text: "Sauver sous" keeps the whole file.
                const DocumentText::Kind kind = extension == QLatin1String(".DOC")    ? DocumentText::Kind::Word
                                                : extension == QLatin1String(".DOCX") ? DocumentText::Kind::OfficeOpenXml
                                                : extension == QLatin1String(".XML")  ? DocumentText::Kind::Xml
                                                : extension == QLatin1String(".EML")  ? DocumentText::Kind::Message
                                                                                      : DocumentText::Kind::Plain;
                QFile f(a.file);
                failed = !f.open(QIODevice::ReadOnly);
                if (!failed) {
                    try {
                        TXTextPreview->setText(DocumentText::PreviewOf(
                            kind == DocumentText::Kind::Plain ? f.read(DocumentText::PreviewChars + 1) : f.readAll(), kind));
                        TXTextPreview->show();
                    } catch (const VbError &) {
                        failed = true;
                    }
                }
            } else {
                const QImage picture(a.file);
                failed = picture.isNull();
                if (!failed) {
                    Preview->setPixmap(QPixmap::fromImage(picture));
                    Preview->show();
                }
            }
        }
    }
    Check1->setVisible(!failed);
    Check1->setChecked(!ezDICOMX1->isHidden() || !Preview->isHidden());
    Check1_Click();
}

void frmMain::Check1_Click()
{
    if (Check1->isChecked()) {
        if (!Preview->isHidden()) {
            const QPixmap picture = Preview->pixmap();
            const QSize area = previewArea_->contentsRect().size();
            if (!picture.isNull() && !area.isEmpty()) {
                PreView1->setPixmap(picture.scaled(picture.size().scaled(area, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio,
                                                   Qt::SmoothTransformation));
                Preview->hide();
                PreView1->show();
            }
        } else if (!ezDICOMX1->isHidden()) {
            ezDICOMX1->setFitToWindow(true);
        } else if (!TXTextPreview->isHidden()) {
            // The page's width across the preview.
            constexpr int pageWidthPixels = 11800 / 15;
            TXTextPreview->setZoom(std::max(1, TXTextPreview->width() * 100 / pageWidthPixels));
        }
        return;
    }
    if (!PreView1->isHidden()) {
        PreView1->hide();
        PreView1->clear();
        Preview->show();
    } else if (!ezDICOMX1->isHidden()) {
        ezDICOMX1->setFitToWindow(false);
    } else if (!TXTextPreview->isHidden()) {
        TXTextPreview->setZoom(100);
    }
}

void frmMain::lvAttachments_DblClick()
{
    if (CurrentAttachmentIndex < 0 || CurrentAttachmentIndex >= shown_.attachments.size())
        return;
    const ShownAttachment &a = shown_.attachments.at(CurrentAttachmentIndex);
    if (a.damaged) {
        dialogs::msgBox(DamagedAttachmentNote, dialogs::vbExclamation, QApplication::applicationName());
        return;
    }
    if (!AttachmentRiskLevel(a.name)) {
        dialogs::msgBox(QStringLiteral("Cette pièce jointe ne peut être décodée !\r\nVérifiez vos options de sécurité..."),
                        dialogs::vbExclamation, QApplication::applicationName());
        return;
    }
    ExplorerTarget = a.file;
    Explorer &viewer = Explorer::instance();
    viewer.IsExplorer = false;
    viewer.ShowModal();
}

void frmMain::mnuAide_Click()
{
    ExplorerTarget = zelto::paths::programDir() + QStringLiteral("/Aide/Index.htm");
    Explorer &viewer = Explorer::instance();
    viewer.IsExplorer = true;
    viewer.Titre = QStringLiteral("ZeltoMail");
    viewer.ShowModal();
}

void frmMain::mnuGestionCompte_Click()
{
    frmOptions &accounts = frmOptions::instance();
    if (!accountsShown_) {
        // Accounts are made and changed in the mail client: the first display only consults
        // them; "OK" or "Retour" bring the buttons back for the rest of the window's life.
        accountsShown_ = true;
        accounts.AutoConfigOffered = false;
        accounts.ActivateRefreshOnly = true;
        accounts.AutoConfig->hide();
        accounts.Data1->setCaption(QStringLiteral("    Pour créer ou modifier, utiliser ZeltoMail "));
        for (QPushButton *b : {accounts.NewAccount, accounts.ModifAccounts, accounts.DeleteAccount})
            b->hide();
    }
    dialogs::execDialog(&accounts);
    OwnAddresses = AccountEmailList();
    SetAccountMenu();
}

void frmMain::Image1_Click()
{
    if (OwnAddresses == QStringLiteral("§")) {
        dialogs::msgBox(QStringLiteral("Vous n'avez pas encore créé de compte e-mail !"), dialogs::vbExclamation,
                        QApplication::applicationName());
        return;
    }
    zelto::process::startProgram(QStringLiteral("ZeltoSendMail"), {QStringLiteral("SENDALL")}, true);
}

void frmMain::imgQuery_Click()
{
    if (OwnAddresses == QStringLiteral("§")) {
        dialogs::msgBox(QStringLiteral("Vous n'avez pas encore créé de compte e-mail !"), dialogs::vbExclamation,
                        QApplication::applicationName());
        return;
    }
    zelto::process::startProgram(QStringLiteral("ZeltoSendMail"), {QStringLiteral("NEW")}, true);
}

void frmMain::imgPrevious_Click()
{
    PhoneBookArchiveRules = true;
    PhoneBook &book = PhoneBook::instance();
    // No Apicrypt directory import here.
    book.Command2->hide();
    for (QAction *a : book.mnuImportApicrypt)
        if (a)
            a->setVisible(false);
    book.lblPers[2]->setText(QStringLiteral("Société"));
    PhoneBook::Show();
}

void frmMain::Fonte_Click()
{
    zelto::settings::saveSetting(kDisplayApp, QStringLiteral("Account"), QStringLiteral("Courier"),
                                 Fonte->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (LastShownIndex >= 0)
        ShowResult(LastShownIndex);
}

void frmMain::m_Exit_Click()
{
    if (SystemTray::isLoaded()) {
        SystemTray::instance().RemoveTrayIcon();
        // Not through its close, which would unload this window as well.
        SystemTray::Unload();
    }
    for (const char *name : {"PhoneBook", "frmStatus", "frmOptions", "About", "Explorer", "frmDossiers"})
        Forms::Unload(QLatin1String(name));
    frmSplash::Unload();
    close();
}

void frmMain::closeEvent(QCloseEvent *e)
{
    if (zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("PostAndQuit"),
                                    QStringLiteral("0")) != QLatin1String("0") &&
        Conn.isOpen()) {
        try {
            if (Conn.scalar(QStringLiteral("SELECT COUNT(*) FROM OutBox")).toInt() > 0 &&
                dialogs::msgBox(QStringLiteral("Vous-avez des messages dans votre boite d'envoi, voulez-vous les poster ?"),
                                dialogs::vbYesNo | dialogs::vbQuestion, QStringLiteral("ZeltoMail")) == dialogs::vbYes)
                zelto::process::startProgram(QStringLiteral("ZeltoSendMail"), {QStringLiteral("SENDALL")}, true);
        } catch (const VbError &) {
        }
    }
    for (int c = 0; c < 4; ++c)
        zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Columns"), QString::number(c + 1),
                                     QString::number(lvMessages->header()->sectionSize(c) * 15));
    Timer1.stop();
    Timer2.stop();
    ClearResultFolder();
    Conn.close();
    ConnResultat.close();
    ConnPJ.close();
    QMainWindow::closeEvent(e);
}

} // namespace ArchiveClient
