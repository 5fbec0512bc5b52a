// The composing window: layout, initialisation, loading, activation and closing.
#include "common/misc/ApicryptFolderSetting.h"
#include "apps/sendmail/frmMail.h"

#include "addressbook/PhoneBook.h"
#include "apps/sendmail/SenderProcedures.h"
#include "apps/sendmail/SendMailGlobals.h"
#include "apps/sendmail/WholeLine.h"
#include "common/compose/ComposeRequest.h"
#include "common/misc/AddressBookPath.h"
#include "common/misc/API.h"
#include "common/misc/ComposerOptions.h"
#include "common/misc/Globals.h"
#include "common/misc/OperationFichier.h"
#include "common/misc/Wait.h"
#include "common/procedures/ProgramProcedures.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/frmSplash.h"
#include "common/windows/cmDlg.h"
#include "common/windows/Help.h"
#include "crypt/ApiCrypt.h"
#include "mailstore/accounts/Accounts.h"
#include "mailstore/db/MailDatabase.h"
#include "mailstore/smtp/vbSendMail.h"
#include "mailstore/startup/Startup.h"
#include "platform/db/Template.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "platform/textcontrol/TextControl.h"

#include <QAction>
#include <utility>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

namespace {

QPointer<frmMail> loaded;
// Set while the program closes its window itself: only the user's own close asks.
bool closingByProgram = false;

const QString App = QStringLiteral("Zelto_Mail");
const QString Account = QStringLiteral("Account");

QString setting(const QString &section, const QString &key, const QString &def = {})
{
    return zelto::settings::getSetting(App, section, key, def);
}

QLabel *fieldLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setMinimumWidth(Forms::toPixels(1300));
    return l;
}

template <typename W>
W *named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

void RecipientCombo::showPopup()
{
    emit DropDown();
    QComboBox::showPopup();
}

QString RecipientCombo::wholeText() const
{
    const auto *box = qobject_cast<const WholeLine *>(lineEdit());
    return box ? box->wholeText() : currentText();
}

void RecipientCombo::setWholeText(const QString &text)
{
    if (auto *box = qobject_cast<WholeLine *>(lineEdit()))
        box->setWholeText(text);
    else
        setEditText(text);
}

// --- Initialisation -------------------------------------------------------------------

void frmMail::Form_Initialize(const QString &commandLine)
{
    // A request of the suite's own programs may come in a hand-over file.
    StartCommand = ComposeRequest::Received(commandLine, &StartCommandError).value_or(QString());
    if (commandLine.isEmpty()) {
        // The shared splash with the composer's own texts.
        frmSplash &splash = frmSplash::instance();
        auto text = [&splash](const char *name, const QString &caption, double top, double points, bool bold) {
            auto *l = new QLabel(caption, splash.Frame1);
            l->setObjectName(QLatin1String(name));
            QFont f(QStringLiteral("Arial"));
            f.setPointSizeF(points);
            f.setBold(bold);
            l->setFont(f);
            l->setStyleSheet(QStringLiteral("color: white; background: transparent"));
            Forms::SetTwips(l, 300, top, 3900, points * 30);
        };
        text("lblProductName", QStringLiteral("Envoi d'Email"), 300, 12, true);
        text("lblPurpose", QStringLiteral("Création d'emails"), 750, 9, false);
        text("lblPublisher", QStringLiteral("ZeltoMail est édité par ZeltoLog"), 1050, 8.25, false);
        splash.lblCompany->setText(QStringLiteral("ZeltoConcept"));
        SplashDone = false;
        splash.showNoWait();
        // Until it has painted, within reason: a splash that never paints must not hold
        // the program.
        const qint64 until = Wait::clock().nowMs() + 5000;
        while (!SplashDone && frmSplash::isLoaded() && Wait::clock().nowMs() < until)
            Wait::PumpEvents(1);
    }
    PhoneBookPickMode = true;
    PravenaPresent = InstallMailsLauncher(false);
    ApicryptFolder = ApicryptFolderSetting::Folder();
    ApicryptUserId = setting(Account, QStringLiteral("ApicryptID"));
    ApicryptInstalled = ApiCrypt::CheckApicryptInstall(ApicryptFolder, ApicryptUserId, true);
    QString data = setting(QStringLiteral("Database"), QStringLiteral("Path"));
    data = data.isEmpty() ? zelto::paths::programDir() : zelto::paths::fromWindowsPath(data);
    DataFolder = OperationFichier::AddBackslash(data);
}

frmMail &frmMail::instance()
{
    if (!loaded) {
        loaded = new frmMail;
        loaded->Form_Load();
    }
    return *loaded;
}

bool frmMail::isLoaded()
{
    return !loaded.isNull();
}

void frmMail::Unload()
{
    // The program's own close: after a send, or from "Quitter", which asked.
    closingByProgram = true;
    Forms::Unload(QStringLiteral("frmMail"));
    closingByProgram = false;
}

frmMail::frmMail()
    : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                               | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmMail"));
    setWindowTitle(QStringLiteral("Nouveau Message..."));
    buildMenus();
    buildControls();
}

void frmMail::buildMenus()
{
    QMenuBar *bar = menuBar();
    auto entry = [this](QMenu *menu, const char *name, const QString &text) {
        QAction *a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    QMenu *file = bar->addMenu(QStringLiteral("Fichier"));
    file->setObjectName(QStringLiteral("mnuFichier"));
    QMenu *fresh = file->addMenu(QStringLiteral("&Nouveau"));
    fresh->setObjectName(QStringLiteral("mnuNew"));
    entry(fresh, "mnuNewMessage", QStringLiteral("Message..."));
    entry(fresh, "mnuNewContact", QStringLiteral("Contact..."));
    file->addSeparator();
    mnuSend = entry(file, "mnuSend", QStringLiteral("Poster l'e-mail"));
    mnuSendAll = entry(file, "mnuSendAll", QStringLiteral("Envoyer les e-mails de la boite d'envoi"));
    file->addSeparator();
    mnuQuit = entry(file, "mnuQuit", QStringLiteral("Quitter"));

    QMenu *options = bar->addMenu(QStringLiteral("Options"));
    options->setObjectName(QStringLiteral("mnuOptions"));
    mnuSendOut = entry(options, "mnuSendOut", QStringLiteral("Déposer les messages dans la Boite d'envoi"));
    mnuHTML = entry(options, "mnuHTML", QStringLiteral("Envoi au format HTML"));
    mnuRTFCopie = entry(options, "mnuRTFCopie", QStringLiteral("Poster une copie du message en pièce jointe (Format RTF)"));
    options->addSeparator();
    mnuOptionsGeneral = entry(options, "mnuOptionsGeneral", QStringLiteral("Options..."));
    for (QAction *a : {mnuSendOut, mnuHTML, mnuRTFCopie})
        a->setCheckable(true);

    QMenu *help = bar->addMenu(QStringLiteral("?"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    MnuAide = entry(help, "MnuAide", QStringLiteral("Aide"));
    help->addSeparator();
    mnuAbout = entry(help, "mnuAbout", QStringLiteral("A propos..."));

    connect(mnuSend, &QAction::triggered, this, &frmMail::mnuSend_Click);
    connect(mnuSendAll, &QAction::triggered, this, &frmMail::mnuSendAll_Click);
    connect(mnuQuit, &QAction::triggered, this, &frmMail::mnuQuit_Click);
    // Triggering a checkable entry inverts its mark; the handlers store the new state.
    connect(mnuSendOut, &QAction::triggered, this, &frmMail::mnuSendOut_Click);
    connect(mnuRTFCopie, &QAction::triggered, this, &frmMail::mnuRTFCopie_Click);
    connect(mnuHTML, &QAction::triggered, this, &frmMail::mnuHTML_Click);
    connect(MnuAide, &QAction::triggered, this, &frmMail::MnuAide_Click);
    connect(mnuAbout, &QAction::triggered, this, &frmMail::mnuAbout_Click);
    connect(mnuOptionsGeneral, &QAction::triggered, this, &frmMail::mnuOptionsGeneral_Click);
}

void frmMail::buildControls()
{
    auto *c = new QWidget(this);
    c->setObjectName(QStringLiteral("Client"));
    setCentralWidget(c);

    tbToolBar = named(new QToolBar(c), "tbToolBar");
    tbToolBar->setIconSize(QSize(16, 16));
    struct Tool {
        const char *key, *tip;
        QStyle::StandardPixmap icon;
        bool checkable;
    };
    const Tool tools[] = {
        {"New", "Nouveau Message", QStyle::SP_FileIcon, false},
        {"Open", "Ouvrir un fichier", QStyle::SP_DialogOpenButton, false},
        {"Save", "Sauver le corps du message", QStyle::SP_DialogSaveButton, false},
        {"Print", "Imprimer", QStyle::SP_FileDialogDetailedView, false},
        {"Cut", "Couper", QStyle::SP_DialogDiscardButton, false},
        {"Copy", "Copier", QStyle::SP_FileDialogContentsView, false},
        {"Paste", "Coller", QStyle::SP_FileDialogListView, false},
        {"Bold", "Gras", QStyle::SP_CustomBase, true},
        {"Italic", "Italique", QStyle::SP_CustomBase, true},
        {"Underline", "Souligné", QStyle::SP_CustomBase, true},
        {"Align Left", "Aligner à Gauche", QStyle::SP_ArrowLeft, false},
        {"Center", "Centrer", QStyle::SP_ArrowUp, false},
        {"Align Right", "Aligner à Droite", QStyle::SP_ArrowRight, false},
    };
    for (const Tool &t : tools) {
        const QString key = QLatin1String(t.key);
        QAction *a = t.icon == QStyle::SP_CustomBase ? tbToolBar->addAction(key.left(1))
                                                      : tbToolBar->addAction(style()->standardIcon(t.icon), QString());
        a->setObjectName(key);
        a->setData(key);
        a->setToolTip(QString::fromUtf8(t.tip));
        a->setCheckable(t.checkable);
        connect(a, &QAction::triggered, this, [this, key] { tbToolBar_ButtonClick(key); });
        if (key == QLatin1String("Paste") || key == QLatin1String("Underline"))
            tbToolBar->addSeparator();
    }

    const char *sendTips[] = {"Envoyer le message", "Envoyer le message codé"};
    for (int i = 0; i < 2; ++i) {
        Command1[i] = new QToolButton(c);
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        Command1[i]->setToolTip(QString::fromUtf8(sendTips[i]));
        Command1[i]->setIcon(style()->standardIcon(i == 0 ? QStyle::SP_ArrowForward : QStyle::SP_DialogYesButton));
        Command1[i]->setFixedSize(Forms::toPixels(540), Forms::toPixels(420));
        connect(Command1[i], &QToolButton::clicked, this, [this, i] { Command1_Click(i); });
    }
    Command2 = named(new QToolButton(c), "Command2");
    Command2->setToolTip(QStringLiteral("Envoyer tous les messages"));
    Command2->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    Command2->setFixedSize(Forms::toPixels(540), Forms::toPixels(420));
    connect(Command2, &QToolButton::clicked, this, &frmMail::Command2_Click);

    // The fields in a grid: a column of captions and a column of fields, so that a larger
    // font widens the captions and heightens the rows instead of cutting them.
    auto *fields = new QGridLayout;
    fields->setColumnStretch(1, 1);
    int row = 0;
    auto fieldRow = [&](const char *name, const QString &text, QLayoutItem *field) {
        fields->addWidget(fieldLabel(c, name, text), row, 0);
        fields->addItem(field, row++, 1);
    };
    auto line = [](std::initializer_list<QWidget *> ws, bool stretch = false) {
        auto *h = new QHBoxLayout;
        for (QWidget *w : ws)
            h->addWidget(w);
        if (stretch) h->addStretch(1);
        return h;
    };

    cbCompte = named(new QComboBox(c), "cbCompte");
    cbCompte->setMinimumWidth(Forms::toPixels(4000));
    fieldRow("Label_Compte", QStringLiteral("Compte :"), line({cbCompte}, true));

    txtTo = named(new RecipientCombo(c), "txtTo");
    txtTo->setLineEdit(new WholeLine(txtTo));
    txtTo->setInsertPolicy(QComboBox::NoInsert);
    txtTo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Image1 = named(new QLabel(c), "Image1");
    Image1->setPixmap(style()->standardIcon(QStyle::SP_DirIcon).pixmap(16, 16));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setFixedWidth(Forms::toPixels(420));
    Command3 = named(new QToolButton(c), "Command3");
    Command3->setToolTip(QStringLiteral("Consulter l'annuaire LDAP Apicrypt"));
    Command3->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    Command3->hide();
    fieldRow("Label_To", QStringLiteral("Destinataire :"), line({txtTo, Image1, Command3}));

    // The address picker sits before the copy caption; the blind copy pair is never shown.
    ReyCommand1 = named(new QToolButton(c), "ReyCommand1");
    ReyCommand1->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    ReyCommand1->setToolTip(QStringLiteral("Sélectionner vos correspondants"));
    auto *ccLabel = fieldLabel(c, "Label_Cc", QStringLiteral("Cc :"));
    auto *cciLabel = fieldLabel(c, "Label_Cci", QStringLiteral("Cci :"));
    cciLabel->hide();
    for (QLabel *l : {ccLabel, cciLabel})
        l->setMinimumWidth(0);
    const int ccRow = row;
    auto *ccCaption = new QHBoxLayout;
    ccCaption->addWidget(ReyCommand1);
    ccCaption->addWidget(ccLabel, 1);
    ccCaption->addWidget(cciLabel, 1);
    fields->addLayout(ccCaption, row, 0);
    txtBcc = named(new WholeLine(c), "txtBcc");
    txtCc = named(new QLineEdit(c), "txtCc");
    txtCc->hide();
    fields->addLayout(line({txtBcc, txtCc}), row++, 1);

    txtAttach = named(new QLineEdit(c), "txtAttach");
    cmdBrowse = named(new QPushButton(QStringLiteral("Rechercher..."), c), "cmdBrowse");
    cmdBrowse->setAutoDefault(false);
    cmdBrowse->setMinimumWidth(Forms::toPixels(1400));
    fieldRow("Label_Attach", QStringLiteral("Pièce jointe :"), line({txtAttach, cmdBrowse}));

    txtSubject = named(new WholeLine(c), "txtSubject");
    fieldRow("Label_Subject", QStringLiteral("Objet :"), line({txtSubject}));

    // Beside the body: its caption, the priority and the address book.
    const int bodyRow = row;
    auto *side = new QVBoxLayout;
    side->addWidget(fieldLabel(c, "Label_Body", QStringLiteral("Message :")));
    LabelPriority = named(new QLabel(QStringLiteral("Priorité  "), c), "LabelPriority");
    LabelPriority->setToolTip(QStringLiteral("Défini la priorité du message"));
    side->addWidget(LabelPriority);
    cboPriority = named(new QComboBox(c), "cboPriority");
    cboPriority->setToolTip(QStringLiteral("Défini la priorité du message"));
    side->addWidget(cboPriority);
    ReyCommand2 = named(new QToolButton(c), "ReyCommand2");
    ReyCommand2->setToolTip(QStringLiteral("Carnet d'adresses"));
    ReyCommand2->setFixedSize(Forms::toPixels(720), Forms::toPixels(720));
    imgPrevious = named(new QLabel(ReyCommand2), "imgPrevious");
    imgPrevious->setPixmap(style()->standardIcon(QStyle::SP_DirHomeIcon).pixmap(32, 32));
    imgPrevious->setGeometry(8, 8, 32, 32);
    side->addSpacing(Forms::toPixels(200));
    side->addWidget(ReyCommand2, 0, Qt::AlignHCenter);
    lblPreviousQuery = named(new QLabel(QStringLiteral("Contacts"), c), "lblPreviousQuery");
    lblPreviousQuery->setAlignment(Qt::AlignCenter);
    side->addWidget(lblPreviousQuery);
    side->addStretch(1);
    fields->addLayout(side, row, 0);
    rtfMail = named(new zelto::TextControl(c), "rtfMail");
    rtfMail->setMinimumSize(Forms::toPixels(9200), Forms::toPixels(3600));
    fields->addWidget(rtfMail, row++, 1);
    fields->setRowStretch(bodyRow, 1);

    lstStatus = named(new QListWidget(c), "lstStatus");
    lstStatus->setSelectionMode(QAbstractItemView::NoSelection);
    lstStatus->setFixedHeight(Forms::toPixels(800));
    lblTime = named(new QLabel(c), "lblTime");
    lblProgress = named(new QLabel(c), "lblProgress");
    auto *times = new QVBoxLayout;
    times->addWidget(lblTime);
    times->addWidget(lblProgress);
    times->addStretch(1);
    auto *status = new QHBoxLayout;
    status->addWidget(lstStatus, 2);
    status->addLayout(times, 1);
    fields->addWidget(fieldLabel(c, "Label_Status", QStringLiteral("Status :")), row, 0, Qt::AlignTop);
    fields->addLayout(status, row++, 1);

    auto *toolRow = new QHBoxLayout;
    toolRow->setSpacing(Forms::toPixels(60));
    toolRow->addWidget(tbToolBar);
    toolRow->addSpacing(Forms::toPixels(600));
    for (QWidget *w : {Command1[0], Command1[1], static_cast<QToolButton *>(Command2)})
        toolRow->addWidget(w);
    toolRow->addStretch(1);
    auto *column = new QVBoxLayout(c);
    column->setContentsMargins(Forms::toPixels(60), 0, Forms::toPixels(150), Forms::toPixels(150));
    column->addLayout(toolRow);
    column->addLayout(fields);
    // The window keeps the size its contents need: the designed size at the usual font.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    auto grid = [&](const char *name, const QStringList &headings) {
        auto *g = named(new QTableWidget(c), name);
        g->setColumnCount(int(headings.size()));
        g->setHorizontalHeaderLabels(headings);
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        g->setSelectionMode(QAbstractItemView::SingleSelection);
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->verticalHeader()->hide();
        g->horizontalHeader()->setStretchLastSection(true);
        // Suggestions drop over the fields below the recipient.
        g->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        g->setMaximumHeight(Forms::toPixels(1800));
        fields->addWidget(g, ccRow, 1, bodyRow - ccRow + 1, 1, Qt::AlignTop);
        g->installEventFilter(this);
        g->hide();
        return g;
    };
    TDBGrid1 = grid("TDBGrid1", {QStringLiteral("Adresse e-mail"), QStringLiteral("Nom"), QStringLiteral("Prénom")});
    TDBGrid2 = grid("TDBGrid2", {QStringLiteral("Nom Prénom"), QStringLiteral("Ville"), QStringLiteral("Spécialité"),
                                 QStringLiteral("Email")});
    connect(TDBGrid1, &QTableWidget::cellClicked, this, [this](int row, int) { TDBGrid1_Click(row); });
    connect(TDBGrid2, &QTableWidget::cellClicked, this, [this](int row, int) { TDBGrid2_Click(row); });
    connect(TDBGrid2->horizontalHeader(), &QHeaderView::sectionClicked, this, &frmMail::TDBGrid2_HeadClick);
    // The suggestions cover the fields below the recipient: they go away as soon as the
    // user is elsewhere, so that a click or typing meant for those fields reaches them.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Focus in another box of this window; a popup or another window leaves them.
        if (now && now->window() == this && !withinAddressEntry(now))
            HideGrids();
    });
    qApp->installEventFilter(new ClickOutsideSuggestions(this));
    PicLADPSearch = named(new QLabel(QStringLiteral("Recherche dans l'annuaire LDAP Apicrypt en cours....."), c),
                          "PicLADPSearch");
    PicLADPSearch->setAlignment(Qt::AlignCenter);
    PicLADPSearch->setAutoFillBackground(true);
    PicLADPSearch->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    PicLADPSearch->setMinimumHeight(Forms::toPixels(400));
    fields->addWidget(PicLADPSearch, ccRow, 1, bodyRow - ccRow + 1, 1, Qt::AlignTop);
    PicLADPSearch->hide();

    Frame1 = named(new QFrame(c), "Frame1");
    Frame1->setFrameShape(QFrame::Box);
    Frame1->setAutoFillBackground(true);
    Forms::SetTwips(Frame1, 100000, 2280, 10830, 1600);
    auto *f1 = named(new QLabel(QStringLiteral("Zeltomail"), Frame1), "Label_Frame1_0");
    f1->setGeometry(20, 20, 600, 30);
    auto *f2 = named(new QLabel(QStringLiteral("Fermeture de la connection.... Veuillez patienter"), Frame1),
                     "Label_Frame1_1");
    f2->setGeometry(20, 60, 600, 30);

    Picture2 = named(new QFrame(c), "Picture2");
    Picture2->setAutoFillBackground(true);
    Forms::SetTwips(Picture2, 0, 49500, 10830, 400);
    auto *ticker = named(new QLabel(QStringLiteral("Envoi des messages en cours"), Picture2), "Picture2_Caption");
    ticker->setGeometry(10, 2, 700, 22);

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setSingleShot(false);
    connect(&Timer1, &QTimer::timeout, this, &frmMail::Timer1_Timer);

    cmdReset = named(new QPushButton(QStringLiteral("Reset"), c), "cmdReset");
    cmdReset->hide();
    connect(cmdReset, &QPushButton::clicked, this, &frmMail::cmdReset_Click);
    txtQty = named(new QLineEdit(QStringLiteral("1"), c), "txtQty");
    txtToName = named(new QLineEdit(c), "txtToName");
    txtServer = named(new QLineEdit(c), "txtServer");
    txtFrom = named(new QLineEdit(c), "txtFrom");
    txtFromName = named(new QLineEdit(c), "txtFromName");
    for (QLineEdit *hidden : {txtQty, txtToName, txtServer, txtFrom, txtFromName})
        hidden->hide();

    cmDialog = new cmDlg(this);
    cmDialog->setObjectName(QStringLiteral("cmDialog"));
    cmDialog->setHwnd(this);

    connect(ReyCommand1, &QToolButton::clicked, this, &frmMail::ReyCommand1_Click);
    connect(ReyCommand2, &QToolButton::clicked, this, &frmMail::ReyCommand2_Click);
    connect(Command3, &QToolButton::clicked, this, &frmMail::Command3_Click);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmMail::cmdBrowse_Click);
    connect(txtTo, &QComboBox::editTextChanged, this, [this] { txtTo_Change(); });
    connect(txtTo, &RecipientCombo::DropDown, this, &frmMail::HideGrids);
    connect(cboPriority, &QComboBox::activated, this, [this] { cboPriority_Click(); });
    connect(txtAttach, &QLineEdit::textChanged, this, &frmMail::HideGrids);
    connect(rtfMail, &QTextEdit::selectionChanged, this, &frmMail::rtfMail_SelChange);
    connect(rtfMail, &QTextEdit::cursorPositionChanged, this, &frmMail::rtfMail_SelChange);

    for (QWidget *w : {static_cast<QWidget *>(txtTo), static_cast<QWidget *>(txtTo->lineEdit()),
                       static_cast<QWidget *>(imgPrevious), static_cast<QWidget *>(lblPreviousQuery),
                       static_cast<QWidget *>(Image1)})
        w->installEventFilter(this);
    // These hide the suggestions when they get the focus.
    for (QWidget *w : {static_cast<QWidget *>(cbCompte), static_cast<QWidget *>(cboPriority),
                       static_cast<QWidget *>(txtBcc), static_cast<QWidget *>(txtCc),
                       static_cast<QWidget *>(txtSubject), static_cast<QWidget *>(rtfMail)})
        w->installEventFilter(this);
}

// --- Loading --------------------------------------------------------------------------

void frmMail::openMailDatabase()
{
    const QString base = DataFolder + QStringLiteral("data.mdb");
    for (int attempt = 0;; ++attempt) {
        try {
            Conn.open(base);
            MailDatabase::upgradeEnvelopes(Conn);
            return;
        } catch (const zelto::VbError &e) {
            frmSplash::Unload();
            // A first start: the template of the program folder becomes the mail database.
            // An existing file is never replaced.
            if (e.number() == zelto::vberr::JetFileNotFound && attempt == 0) {
                try {
                    zelto::db::createFromTemplate(zelto::paths::programDir() + QStringLiteral("/data.sys"), base);
                    // The template leaves the later columns to the upgrade every mail database
                    // goes through; a new one must have them before anything reads it.
                    zelto::db::Database fresh(base);
                    MailDatabase::upgrade(fresh, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
                } catch (const zelto::VbError &) {
                    // Opening again reports what is wrong.
                }
                continue;
            }
            throw;
        }
    }
}

void frmMail::Form_Load()
{
    // 1. The command line is StartCommand (set by the initialisation).
    // The mail database first: the account migration below writes into it.
    try {
        openMailDatabase();
    } catch (const zelto::VbError &) {
        frmSplash::Unload();
        zelto::dialogs::msgBox(QStringLiteral("Le programme ne peut ouvrir la base de données.\r\n"
                                              "Fermer les autres programmes et essayez à nouveau !"),
                               zelto::dialogs::vbOKOnly);
        LoadFailed = true;
        Forms::EndProgram(1);
        return;
    }

    // 2. An old single account of the settings store becomes the first account.
    try {
        Startup::MigrateOldAccount(Conn);
    } catch (const zelto::VbError &) {
    }

    // 3. Option mirrors.
    try {
        const std::pair<const char *, const QString &> flags[] = {{"SendOut", ComposerOptions::SendOutInForce},
                                                                  {"RTFCopie", ComposerOptions::RtfCopyInForce}};
        for (const auto &[key, inForce] : flags) {
            if (setting(Account, QLatin1String(key)).isEmpty()) {
                zelto::settings::saveSetting(App, Account, QLatin1String(key), inForce);
                WriteSenderIni(Account, QLatin1String(key), BooleanText(inForce == QLatin1String("1")));
            }
        }
        if (setting(Account, QStringLiteral("HTML")).isEmpty()) {
            zelto::settings::saveSetting(App, Account, QStringLiteral("HTML"), BooleanText(ComposerOptions::HtmlInForce));
            WriteSenderIni(Account, QStringLiteral("HTML"), BooleanText(ComposerOptions::HtmlInForce));
        }
    } catch (const zelto::VbError &) {
    }
    readOptionMarks();
    MnuAide->setEnabled(Help::Available());

    // 4. The account list.
    try {
        for (const Accounts::Account &a : Accounts::InTableOrder(Conn))
            cbCompte->addItem(a.Compte);
    } catch (const zelto::VbError &) {
    }
    const QString accountName = setting(Account, QStringLiteral("TxtAccountName"));
    if (!accountName.isEmpty()) {
        const int i = cbCompte->findText(accountName, Qt::MatchFixedString);
        if (i >= 0)
            cbCompte->setCurrentIndex(i);
    }

    // 5. Priority.
    cboPriority->addItems({QStringLiteral("Normale"), QStringLiteral("Haute"), QStringLiteral("Basse")});
    cboPriority->setCurrentIndex(0);
    PriorityCode = 3;

    // 6. Recent recipients.
    LoadRecentAddresses();

    // 7. The SMTP component.
    poSendMail = new vbSendMail(this);
    poSendMail->setObjectName(QStringLiteral("poSendMail"));
    poSendMail->Delimiter = QStringLiteral(";");
    connect(poSendMail, &vbSendMail::Progress, this, &frmMail::poSendMail_Progress);
    connect(poSendMail, &vbSendMail::SendFailed, this, &frmMail::poSendMail_SendFailed);
    connect(poSendMail, &vbSendMail::SendSuccesful, this, &frmMail::poSendMail_SendSuccesful);
    connect(poSendMail, &vbSendMail::Status, this, &frmMail::poSendMail_Status);
    ShowComponentSettings();

    // 8. The file dialog: the chosen file must exist, no read-only box.
    cmDialog->setFlags(4100);

    // 9. A fresh message.
    cmdReset_Click();

    // 10. A send-all shows its banner from the start.
    if (StartCommand.compare(QStringLiteral("SENDALL"), Qt::CaseInsensitive) == 0)
        Picture2->move(0, Forms::toPixels(495));

    // 11. Work folders, the user's own: they hold medical text and what is sent.
    const QString program = zelto::paths::programDir();
    zelto::paths::makePrivateFolder(program + QStringLiteral("/PJ"));
    zelto::paths::makePrivateFolder(program + QStringLiteral("/Tmp"));
}

void frmMail::readOptionMarks()
{
    mnuRTFCopie->setChecked(setting(Account, QStringLiteral("RTFCopie")).compare(QStringLiteral("1"), Qt::CaseInsensitive) == 0);
    mnuSendOut->setChecked(setting(Account, QStringLiteral("SendOut")).compare(QStringLiteral("1"), Qt::CaseInsensitive) == 0);
    mnuHTML->setChecked(setting(Account, QStringLiteral("HTML")).compare(TrueText, Qt::CaseInsensitive) == 0);
    SendAsHtml = mnuHTML->isChecked();
}

// --- Activation and closing ------------------------------------------------------------

void frmMail::Form_Activate()
{
    // Once: it lets events run (its own pumps, the boxes of a send-all), and the activations
    // they bring must not read the command line again.
    if (ActivationDone || std::exchange(activationBegun_, true))
        return;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    lblProgress->clear();
    lblTime->clear();
    Wait::PumpEvents(20);

    Image1->setToolTip(ApicryptInstalled ? QStringLiteral("Consulter l'annuaire LDAP Apicrypt")
                                         : QStringLiteral("La fonction Apicrypt ne semble pas installée"));

    if (!StartCommandError.isEmpty())
        zelto::dialogs::msgBox(std::exchange(StartCommandError, QString()), zelto::dialogs::vbExclamation,
                               QStringLiteral("ZeltoSendMail"));
    bool filled = false;
    if (!StartCommand.isEmpty()) {
        Command2->hide();
        filled = IsFieldList(StartCommand) || StartCommand.contains(QLatin1String("MAILURL:"), Qt::CaseInsensitive);
        if (!ReadCommandLine())
            return;
    }

    const QString accountName = setting(Account, QStringLiteral("TxtAccountName"));
    if (!accountName.isEmpty() && cbCompte->count() > 0) {
        cbCompte->setCurrentIndex(0);
        const int i = cbCompte->findText(accountName, Qt::MatchFixedString);
        if (i >= 0)
            cbCompte->setCurrentIndex(i);
    }

    AddressBookPath = ::AddressBookPath::BookInUse();
    try {
        book_.open(AddressBookPath);
    } catch (const zelto::VbError &) {
        book_.close();
    }

    frmSplash::Unload();
    Forms::SetArrow();
    ActivationDone = true;
    markWorkSaved();

    if (filled)
        rtfMail->setFocus();
    else
        cbCompte->setFocus();
}

void frmMail::Form_Deactivate()
{
    if (KeepOnTop)
        API::SetNotTopMost(this);
}

void frmMail::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            Form_Activate();
        else
            Form_Deactivate();
    }
}

void frmMail::closeEvent(QCloseEvent *e)
{
    // The title bar's ✕ asks; the program's own closes come after a send or from Quit, which asked.
    if (!closingByProgram && !MayLeaveUnsent()) {
        e->ignore();
        return;
    }
    // An empty row never stays in the outbox. This window stores none (its message waits in
    // its fields until a send button stores it whole): a row without From is an old
    // version's, or written by another program, whatever its account. Only a row that holds
    // nothing anyone wrote goes: a recipient, a subject, a text or an attachment keeps it
    // (a message of an older version without recipient, which the send-all then names).
    try {
        if (Conn.isOpen()) {
            QStringList blank;
            for (const char *column : {"From", "To", "CCLong", "CCILong", "Envelope", "Subject", "Message",
                                       "HTMLMessage", "Attachements"})
                blank << QStringLiteral("trim(coalesce(%1, ''), char(32, 9, 10, 11, 12, 13, 160)) = ''")
                             .arg(zelto::db::quoteIdentifier(QString::fromLatin1(column)));
            Conn.exec(QStringLiteral("DELETE FROM OutBox WHERE ") + blank.join(QStringLiteral(" AND ")));
        }
    } catch (const zelto::VbError &) {
    }
    Timer1.stop();
    delete poSendMail;
    poSendMail = nullptr;
    for (const char *name : {"About", "CryptPass", "Explorer", "frmChoixCrypt", "frmEncryption", "frmHPRIM",
                             "frmLogin", "frmOptions", "frmOptionsGeneral", "frmPassword", "frmSelectEmail",
                             "frmSplash", "PhoneBook"})
        Forms::Unload(QLatin1String(name));
    book_.close();
    Conn.close();
    e->accept();
    if (loaded == this)
        loaded = nullptr;
    Forms::EndProgram(ExitStatus);
}

void frmMail::Timer1_Timer()
{
    Timer1.stop();
    // A box still up (its answer awaited) or a wait under way keeps the window: the close
    // comes once they are over, never under them.
    if (!Wait::NoWaitRuns() || QApplication::activeModalWidget()) {
        Timer1.start(50);
        return;
    }
    Unload();
}

void frmMail::terminationRequested()
{
    endingUnasked_ = true;
    zelto::dialogs::setProgramEnding(true);
    leaveUnasked();
}

void frmMail::leaveUnasked()
{
    if (Forms::CloseBoxInFront() || !Wait::NoWaitRuns() || QApplication::activeModalWidget()
        || QApplication::activePopupWidget()) {
        QTimer::singleShot(50, this, &frmMail::leaveUnasked);
        return;
    }
    Unload();
}

QString frmMail::BodyText() const
{
    // What is sent or searched is the whole body, even right after a large one was loaded.
    QString text = rtfMail->WholeText();
    text.replace(QChar(11), QLatin1String("\r\n"));
    return text;
}

void frmMail::CloseIn2Seconds()
{
    Frame1->move(0, Frame1->y());
    Frame1->raise();
    Timer1.setInterval(2000);
    Timer1.start();
}

// --- Shared pieces ---------------------------------------------------------------------

void frmMail::addStatus(const QString &text)
{
    lstStatus->addItem(text);
    lstStatus->scrollToBottom();
    lstStatus->clearSelection();
}

void frmMail::setSendButtons(bool enabled)
{
    Command1[0]->setEnabled(enabled);
    Command1[1]->setEnabled(enabled);
    mnuSend->setEnabled(enabled);
}

void frmMail::startPendingRow()
{
    CurrentOutboxId = 0;
    PendingRowOpen = true;
    {
        const QSignalBlocker block(txtTo);
        txtTo->setEditText(QString());
    }
    txtBcc->clear();
    txtCc->clear();
    txtAttach->clear();
    txtSubject->clear();
    setSendButtons(true);
}

void frmMail::cmdReset_Click()
{
    startPendingRow();
    rtfMail->clear();
    setSendButtons(true);
    MessageAlreadySent = false;
    markWorkSaved();
}

QString frmMail::workSnapshot() const
{
    return QStringList{txtTo->wholeText(), txtBcc->wholeText(), txtCc->text(), txtSubject->wholeText(), txtAttach->text(),
                       rtfMail->Text()}
        .join(QChar(0x1f));
}

void frmMail::markWorkSaved()
{
    SavedWork = workSnapshot();
}

bool frmMail::HoldsUnsentWork() const
{
    return ActivationDone && workSnapshot() != SavedWork;
}

bool frmMail::MayLeaveUnsent()
{
    if (!HoldsUnsentWork())
        return true;
    namespace dlg = zelto::dialogs;
    return dlg::msgBox(QStringLiteral("Ce message n'a été ni envoyé ni déposé dans la boite d'envoi.\r\n"
                                      "Voulez-vous quitter sans l'envoyer ? Ce que vous avez saisi sera perdu."),
                       dlg::vbYesNo | dlg::vbQuestion | dlg::vbDefaultButton2, QStringLiteral("Quitter"), this) ==
           dlg::vbYes;
}

int PriorityFromItem(const QString &item)
{
    if (item == QLatin1String("Haute"))
        return 1;
    if (item == QLatin1String("Basse"))
        return 5;
    return 3;
}

QString AddressAroundAt(const QString &text)
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at < 0)
        return {};
    // The address itself: a document writes "<x@y>," or "Mail:x@y." around it, and the
    // SMTP server refuses those characters in a recipient.
    const auto inAddress = [](QChar c) {
        return c.unicode() >= 33 && !QStringView(u"<>,;:()[]\"'").contains(c);
    };
    qsizetype start = at, end = at;
    while (start > 0 && inAddress(text[start - 1]))
        --start;
    while (end + 1 < text.size() && inAddress(text[end + 1]))
        ++end;
    while (end > at && text[end] == QLatin1Char('.'))
        --end;
    return text.mid(start, end - start + 1);
}
