#pragma once
// The main window of ZeltoMail and the program's start object: its initialisation, loading
// and first activation start the program; its unloading ends it. It draws its own title
// band (ZeltoTab1, with the ribbon buttons and the window's caption buttons) and has no
// menu bar: every menu opens as a popup.
//
// The handlers are split by topic: frmMain.cpp (the window's controls and menus),
// frmMain_Layout.cpp (sizes, placement, caption buttons), frmMain_Startup.cpp (start-up),
// frmMain_Quit.cpp (quit, options, maintenance, accounts), frmMain_Services.cpp (the
// toolbars and the read-marking timer), frmMain_Lists.cpp (the folder tree and the message
// list), frmMain_Display.cpp (showing a message and the view settings),
// frmMain_Receive.cpp (receiving).
#include "mailstore/accounts/Accounts.h"
#include "mailstore/mime/MimeHost.h"
#include "mainwindow/display/MailBrowser.h"
#include "mainwindow/display/MessageListModel.h"
#include "mainwindow/display/ShownMessage.h"
#include "platform/db/Database.h"
#include "platform/textcontrol/TextControl.h"

#include <QIcon>
#include <QList>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <QWidget>

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSlider;
class QSqlRecord;
class QTabBar;
class QTextBrowser;
class QTextEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class SingleInstance;
class ZeltoScrollPictBox;
class ZeltoTab;
class vbMime;

// The reading pane's tab strip ("Message", "Pièces Jointes"): tabs along the top of a
// framed body whose inner area the message views cover.
class TabStripBox : public QWidget {
    Q_OBJECT
public:
    explicit TabStripBox(QWidget *parent = nullptr);
    QTabBar *Tabs = nullptr;
    // The inner area below the tabs, in the parent's coordinates.
    QRect ClientRect() const;
    // Widgets kept at the right end of the tab row, in this order from the left.
    void setCornerWidgets(const QList<QWidget *> &widgets);

protected:
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    void layoutCorner();
    QList<QWidget *> corner_;
};

// The shown message's values (ShownMessage) are the window's own members.
class frmMain : public QWidget, public MimeHost, public ShownMessage {
    Q_OBJECT
public:
    // ------------------------------------------------------------------ start and end
    enum class StartResult { Started, OtherInstance, Failed };
    // Initialisation: single instance, the window loaded, the splash, the data folder, the
    // databases, the settings and the menus; the window is then shown. OtherInstance and
    // Failed mean that the program ends (nothing was left open).
    static StartResult Form_Initialize();
    static frmMain &instance();
    static bool isLoaded();
    // The start-up's wait for the splash's first painting, in milliseconds.
    static void setSplashWait(int ms);

    // Every activation; the first one finishes the start-up.
    void Form_Activate();
    // Quits the program (menus "Quitter", tray "Quitter", OptionTool 3, ReyCommand1).
    void m_Exit_Click();
    void Form_QueryUnload();
    void Form_Unload();
    void Form_Resize();

    // ------------------------------------------------------------------ menu handlers
    void mnuOptions_Click();
    void mnuMaintenance_Click();
    void mnuGestionCompte_Click();
    void mnuIsUpdate_Click();
    void mnuShow_Click();
    void mnuZeltoMail_Click() { mnuShow_Click(); }
    void mnuQuitter_Click() { m_Exit_Click(); }
    void mnuAide_Click();
    void OptionTool_Click(int index);
    void ReyCommand1_Click();
    void ReyCommand2_Click();
    void ReyCommand3_Click();
    void ReyCommand4_Click();
    void Fonte_Click();

    // ------------------------------------------------------------------ folder tree and list
    void TV1_Set();
    // Also called with a node by code; the node's key is kept in CurrentFolderKey.
    void TV1_NodeClick(QTreeWidgetItem *node);
    QTreeWidgetItem *TV1_Node(const QString &key) const;
    void IsNewMsg();
    void ShowMail(const QString &key);
    void ShowQueue();
    void ShowSent();
    void ShowTrash();
    void LvMessage_Columns_Load();
    void LvMessage_Columns_Save();
    void LvMessage_Columns_Sort();
    void lvMessages_ColumnClick(int column);
    void SetHeaderSortIcon(int column, int picture, bool shown);
    // The item is a list index; an invalid one is "no item".
    void lvMessages_ItemClick(const QModelIndex &item);
    void lvMessages_DblClick();
    // Buttons as the list reports them: 1 left, 2 right.
    void lvMessages_MouseDown(int button, const QPoint &globalPos);
    void lvMessages_MouseMove(int button);

    // ------------------------------------------------------------------ message display
    // Shows row `index` of the list as received mail; the result is the header flag.
    bool DisplayMessage(int index);
    // Shows row `index` of the outbox, sent or deleted list.
    void afficheBox(int index, const QString &table);
    void CheckHTML_Click();
    void Slider1_Change();
    // The export of the shown message; the practice export answers ExportRequested.
    void ExportHPRIM_Click();

    // ------------------------------------------------------------------ services of the window
    void AvailToolbar();
    void UnavailToolbar();
    void ResetButtonColor();
    void EffaceApicryptPJ();
    void SetFonte();
    void Timer1_Timer();
    // Shows an address in the web control: local files inside, web addresses in the
    // desktop's browser.
    void WebBrowser1_Navigate(const QString &address);
    // Rebuilds the account menu (mnuEmail 1 onwards) from Accounts.
    void BuildAccountMenu();

    // ------------------------------------------------------------------ receiving
    // Index 0: every synchronised account; above 0: the account of menu item mnuEmail(index);
    // below 0: SyncAccounts(-index) of the all-accounts receive under way.
    void mnuEmail_Click(int index);
    // Starts the reader for ReceiveAccount.
    void ReadBox();
    void Command1_Click();
    void Timer2_Timer();
    void Mime_Pop3Status(const QString &text);
    void Mime_MimeFailed(const QString &text);
    // The reader holds every message of the mailbox: store them, tell it which to delete.
    void Mime_RecordsReady();
    void Mime_ReceivedSuccesful();
    void mnuRules_Click();
    void MnuFolder_Click();
    // Called by the reader when its connection closes, and by the driver to go on with the
    // next account of an all-accounts receive.
    void EnvoieTOUT() override;
    void RemoveTrayIcon() override;
    void UpdateTrayIcon(int picture) override;

    // Receive state.
    QString CurrentAccount;          // the account received last (Mails.Owner)
    Accounts::Account ReceiveAccount; // what ReadBox hands to the reader
    bool ReceiveStarted = false;
    QStringList SyncAccounts;        // SyncAccounts(i) of the all-accounts receive is element i - 1
    int SyncAccountsLeft = 0;

    // ------------------------------------------------------------------ state
    // The tree node last chosen (LastFolderNode), found again by its key after a rebuild.
    QTreeWidgetItem *CurrentNode = nullptr;
    QString CurrentFolderKey;
    bool KeepSelection = false;
    QString LastMessageId;
    QString CurrentBox;
    // List rows, -1 for none: shown last, chosen last, to select after a refill.
    int LastItemIndex = -1;
    int ClickedItemIndex = -1;
    int ReselectIndex = -1;
    // The text view's document as it was when the fixed-pitch font was last applied.
    QByteArray CourierBackup;
    // A message is being dragged from the list.
    bool ListDragging = false;
    vbMime *Mime = nullptr;
    // The stored window handle that a later instance names to bring this window forward.
    QString Handle;

    // Toolbar pictures: grey (NB) and coloured, for the four picture buttons.
    QPixmap PNG1NB, PNG1, PNG2NB, PNG2, PNG3NB, PNG3, PNG4NB, PNG4;
    struct PictureButton {
        QLabel *box = nullptr;
        QLabel *caption = nullptr;
        const QPixmap *grey = nullptr;
        const QPixmap *colour = nullptr;
        bool Highlighted = false;
        QString ImageTag;
    };
    PictureButton Buttons[4]; // imgQuery, ImgRecuiter, Image1, imgPrevious

    // ------------------------------------------------------------------ controls
    ZeltoTab *ZeltoTab1 = nullptr;
    QLabel *Image2 = nullptr;
    QLabel *Vista = nullptr;
    QToolButton *MsgTool[10] = {};
    QToolButton *EditTools[4] = {};
    QToolButton *OptionTool[4] = {};
    QToolButton *ReyCommand1 = nullptr;
    QToolButton *ReyCommand2[2] = {};
    QToolButton *ReyCommand3 = nullptr;
    QToolButton *ReyCommand4 = nullptr;

    QFrame *Picture1 = nullptr;
    QLabel *ImgRecuiter = nullptr;
    QLabel *lblRecruiters = nullptr;
    QLabel *imgQuery = nullptr;
    QLabel *lblQuery = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *imgPrevious = nullptr;
    QLabel *lblPreviousQuery = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *ExportHPRIM = nullptr;
    QPushButton *Tableur[2] = {};
    QCheckBox *Fonte = nullptr;
    QCheckBox *CheckHTML = nullptr;
    QLineEdit *Text1 = nullptr;
    QSlider *Slider1 = nullptr;
    QLabel *Zoom = nullptr;

    QGroupBox *Frame4 = nullptr;
    QTreeWidget *TV1 = nullptr;
    QToolButton *Command2[5] = {};
    QTableView *lvMessages = nullptr;
    MessageListModel *lvMessagesModel = nullptr;

    TabStripBox *TabStrip1 = nullptr;
    MailBrowser *HtmlMail = nullptr;
    zelto::TextControl *HtmlMailText = nullptr;
    QTextBrowser *WebBrowser1 = nullptr;
    QGroupBox *Frame5 = nullptr;
    QTreeWidget *lvAttachments = nullptr;
    ZeltoScrollPictBox *Preview = nullptr;
    QLabel *PreView1 = nullptr;
    QLabel *PreView2 = nullptr;
    QTextEdit *TXTextPreview = nullptr;
    QLabel *ezDICOMX1 = nullptr;
    QCheckBox *Check1 = nullptr;
    QLabel *Label3 = nullptr;
    QPushButton *ExportPJ = nullptr;
    QPushButton *cmdSave = nullptr;
    QListWidget *lstStatus = nullptr;
    QPushButton *Command1 = nullptr;

    QList<QPixmap> ImageList1; // folder-tree images 1 to 5 (index 0 unused)
    QList<QPixmap> imlLV2;     // message-list header arrows
    QList<QIcon> TabStrip1Images; // reading-pane tabs: 1 high priority, 2 attachments (0 none)

    // Data controls: their databases when pointed at one.
    zelto::db::Database Data1;
    zelto::db::Database Data2;
    zelto::db::Database DataUser;

    QTimer Timer1; // read marking
    QTimer Timer2; // periodic check, 60 s

    // ------------------------------------------------------------------ menus
    QMenu *mnuMenu = nullptr;
    QMenu *mnuFile = nullptr;
    QMenu *mnuEdit = nullptr;
    QMenu *m_Messages = nullptr;
    QMenu *cmdCheckMailbox = nullptr;
    QMenu *Mnu_outils = nullptr;
    QMenu *MnuInbox = nullptr;
    QMenu *mnuHelp = nullptr;
    QMenu *mnuSystray = nullptr;
    QMenu *m_user = nullptr;
    QList<QAction *> mnuEmail;
    QList<QAction *> mnuUser;
    // Every menu entry by its name ("m_Exit", "mnuOptions", ...).
    QAction *action(const QString &name) const;
    QAction *m_Exit = nullptr;
    QAction *mnuOptions = nullptr;
    QAction *mnuMaintenance = nullptr;
    QAction *mnuRules = nullptr;
    QAction *mnuGestionCompte = nullptr;
    QAction *mnuIsUpdate = nullptr;
    QAction *mnuAide = nullptr;
    QAction *mnuZeltoMail = nullptr;
    QAction *mnuShow = nullptr;
    QAction *mnuQuitter = nullptr;
    QAction *m_MailHeader = nullptr;

signals:
    void ExportRequested();

protected:
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    frmMain();
    ~frmMain() override;
    void designControls();
    void designMenus();
    void Form_Load();
    bool initialise();
    void loadPictures();
    void loadUsers();
    // frmMain_Lists.cpp
    void designList();
    void showTable(const QString &table);
    void fillList(const QString &table, const QString &box);
    void selectRow(int row);
    void sortList(const MessageListModel::Sort &sort);
    void runPendingItem();
    void endListDrag();
    // frmMain_Display.cpp
    struct DisplayRun;
    void designViews();
    void relayoutTabCorner();
    void setTabImage(int tab, int image);
    void labTest(const QString &text);
    void hprimSite(DisplayRun &run, const QString &text, bool quoteFix);
    void hprimRecognise(DisplayRun &run, bool plainSite, bool quoteFix);
    void patientRecognition(DisplayRun &run);
    void loadTextView(DisplayRun &run, const QString &htmlFile, const QString &rtfFile);
    void showZeltoCryptBody(DisplayRun &run, EnCryptX &cipher, const QByteArray &data);
    void listApicryptAttachments(DisplayRun &run, const QSqlRecord &archive);
    void applyCourier();
    void askPassCode(const QString &address);

    bool selectingByCode_ = false;
    bool settingTree_ = false;
    bool displaying_ = false;
    QPersistentModelIndex pendingItem_;
    qint64 shownId_ = 0;
    qint64 clickedId_ = 0;
    quint64 displaySerial_ = 0;
    quint64 courierBackupSerial_ = 0;
    void placeViews();
    void restoreFromOtherInstance(const QString &handle);

    // Receiving (frmMain_Receive.cpp).
    void ConnectReceiving();
    void stepEnded(bool failed, const QString &failure);
    void nextStep();
    void showReceivedFolder();
    void setReceiveControlsEnabled(bool on);
    bool stepOpen_ = false;       // the reader runs a session for ReceiveAccount
    bool stepInSequence_ = false; // ... as part of an all-accounts receive
    bool stepFailed_ = false;
    QString stepFailure_;
    // Reader code of the running step on the stack (GetMail's wait, a handler of the
    // reader's events, the tray calls): while it is, an ended step only notes nextDue_.
    class ReaderCall;
    int inReader_ = 0;
    bool nextDue_ = false;
    bool continuing_ = false;     // EnvoieTOUT called by the driver, not by the reader
    bool recordsHandled_ = false; // the reader handed over records in this session

    bool unloaded_ = false;
};
