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
// frmMain_Receive.cpp (receiving), frmMain_Attachments.cpp (the attachment panel),
// frmMain_Print.cpp (print, save and copy of the shown message), frmMain_Reply.cpp,
// frmMain_Marks.cpp, frmMain_Delete.cpp and frmMain_Drop.cpp (the commands on messages).
#include "common/misc/VbTimer.h"
#include "mainwindow/ChoosingView.h"
#include "common/windows/DicomView.h"
#include "mailstore/accounts/Accounts.h"
#include "mailstore/mime/MimeHost.h"
#include "mailstore/receive/ReceivedMail.h"
#include "mainwindow/display/DisplayPlan.h"
#include "mainwindow/display/MailBrowser.h"
#include "mainwindow/display/MessageListModel.h"
#include "mainwindow/display/ShownMessage.h"
#include "platform/db/Database.h"
#include "platform/error/VbError.h"
#include "platform/textcontrol/TextControl.h"

#include <QIcon>
#include <functional>
#include <optional>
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
class cmDlg;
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

signals:
    // The inner area moved: the tab row became one or two rows high.
    void HeaderChanged();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    bool event(QEvent *e) override;

private:
    void layoutCorner();
    QList<QWidget *> corner_;
    int header_ = 0; // height of the tab row, and of the corner's own row under it when it has one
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
    // Fills the outbox list again when it is listed and the table no longer holds what
    // it lists.
    void refreshStaleOutbox();
    // Starts ZeltoSendMail with these arguments; the outbox list is refreshed when it ends.
    void startComposer(const QString &line);
    // What a reply to all is made from: the received message (its base and id), the user's
    // own addresses, the sender's and the subject; then the composer's argument (its request
    // handed over), or why it could not be made or handed over.
    struct ReplyAllRecipients {
        QString base;
        qint64 id = 0;
        QString own, sender, subject;
        QString argument;
        std::optional<zelto::VbError> failure;
        QString notHandedOver;
    };
    // Called on the thread that makes a reply to all's copy list, before it does (tests
    // and the test automation hold or watch it there).
    static void SetReplyAllHook(std::function<void()> hook);
    // Quits the program (menus "Quitter", tray "Quitter", OptionTool 3, ReyCommand1, the
    // desktop's close). While work the user asked for waits for data.mdb held by another
    // program, the user first chooses to wait for it (the program quits by itself once it
    // is done), to quit without it, or to stay.
    void m_Exit_Click();
    // The desktop's session ends: the same choice when the session lets the program ask
    // (waiting or staying cancels the session's end); when it does not, the program ends
    // without asking anything, and the work waiting, written down since it was confirmed,
    // is named at the next start, which offers to do it.
    class SessionEnd {
    public:
        virtual ~SessionEnd() = default;
        virtual bool mayAsk() = 0;
        virtual void cancel() = 0;
    };
    void sessionEnding(SessionEnd &end);
    // SIGTERM (a shutdown, a logout without a session manager): a session's end that may
    // not ask, then the program ends; a box open is closed as cancelled.
    void terminationRequested();
    // The quit's question; "%1" names the work waiting.
    static const QString QuitWhileHeldText;
    // Told at the start when the program ended with confirmed work waiting for the base
    // (a session's end, SIGTERM, the program killed); "%1" names it. "Oui" does it.
    static const QString NotDoneAtLastEndText;
    // The same, from a record that names the work without the work itself.
    static const QString NotDoneAtSessionEndText;
    // The work kept for the base that the user asked for (not the list or the display),
    // in words ("1 suppression de message, 2 marques de lecture"); empty when none.
    QString confirmedHeldWork() const;
    // The program quits once that work is done (the user chose to wait).
    bool QuitsWhenBaseFree() const { return quitWhenFree_; }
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

    // ------------------------------------------------------------------ picture buttons, ribbon, menus, window input
    // frmMain_Buttons.cpp: the left panel's picture buttons and the ribbon's own commands.
    void imgQuery_Click();
    void lblQuery_Click(); // the same start without the account test
    void ImgRecuiter_Click();
    void lblRecruiters_Click();
    void Image1_Click();
    void Label1_Click() { Image1_Click(); }
    void imgPrevious_Click();
    void lblPreviousQuery_Click() { imgPrevious_Click(); }
    // The hover look of Buttons[button], over its picture or its caption.
    void PictureButton_MouseMove(int button);
    void MsgTool_Click(int index);
    void Command2_Click(int index);
    // frmMain_Menus.cpp
    void cmdnewMail_Click();
    void mnuFileNewMessage_Click();
    void mnuFileNewContact_Click();
    void mnuAdressBook_Click();
    void mnuAbout_Click();
    void mnuArchiver_Click() {}
    void mEnglish_Click() {}
    void mGerman_Click() {}
    // frmMain_Input.cpp. Buttons: 1 left, 2 right; Shift: 1 shift, 2 control, 4 alt.
    void ZeltoTab1_TabPressed(int PreviousTab);
    void ZeltoTab1_MouseDown(short Button, short Shift, float X, float Y);
    void ZeltoTab1_MouseIn(short Button, short Shift, float X, float Y);
    void ZeltoTab1_MouseUp(short Button, short Shift, float X, float Y);
    void Image2_MouseDown(int Button, int Shift, const QPoint &globalPos);
    void Image2_MouseUp(int Button, int Shift, const QPoint &globalPos);
    void Vista_DblClick();
    void Vista_MouseMove();
    void Vista_MouseUp(int Button, int Shift, const QPoint &globalPos);
    void Form_KeyUp(int KeyCode, int Shift);
    void Form_MouseMove();
    void Form_MouseUp(int Button, int Shift, const QPoint &globalPos);
    void Picture1_MouseMove();
    void TabStrip1_MouseMove();
    void TabStrip1_Click();
    // ExportHPRIM's visibility before the attachment tab hid it, given back by the message tab.
    bool ExportHPRIMShown = false;

    // ------------------------------------------------------------------ folder tree and list
    void TV1_Set();
    // Also called with a node by code; the node's key is kept in CurrentFolderKey.
    void TV1_NodeClick(QTreeWidgetItem *node);
    QTreeWidgetItem *TV1_Node(const QString &key) const;
    void IsNewMsg();
    void paintUnread(const QStringList &boxes);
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
    // The shown message's text as RTF, taken from the whole message (CurrentRtf for received
    // mail).
    QString ShownRtf();
    // Writes the work file of every attachment of the shown message (the export reads them)
    // and gives their paths in the list's order.
    QStringList WriteAttachmentWorkFiles();
    // The id of the message on show in the list's table; 0 when none is shown.
    qint64 ShownMessageId() const { return ShownItemIndex >= 0 ? shownId_ : 0; }
    void lvMessages_DblClick();
    // Buttons as the list reports them: 1 left, 2 right.
    void lvMessages_MouseDown(int button, const QPoint &globalPos);
    void lvMessages_MouseMove(int button);

    // ------------------------------------------------------------------ message display
    // Shows row `index` of the list as received mail; the result is the header flag.
    bool DisplayMessage(int index);
    // Shows row `index` of the outbox, sent or deleted list.
    void afficheBox(int index, const QString &table);
    // A display is under way: its row is being read, or its page built (input that changes
    // the list waits for it).
    bool DisplayUnderWay() const { return displaying_ || (displayRest_ != 0 && displayRest_ == displaySerial_); }
    void CheckHTML_Click();
    void Slider1_Change();
    // The export of the shown message; the practice export answers ExportRequested.
    void ExportHPRIM_Click();

    // ------------------------------------------------------------------ message commands
    // Replies and forward (frmMain_Reply.cpp): ZeltoSendMail gets the field list, the
    // quoted message waits in the program folder's Tmp/Temp.rtf.
    void cmdReplyMessage_Click();
    void cmgReplyAll_Click();
    void cmdTranfertMessage_Click();
    // Read marks (frmMain_Marks.cpp).
    void mnulu_Click();
    void mnuNonLu_Click();
    void mnuLuAll_Click();
    void mnuLuNotAll_Click();
    // Delete, empty and archive (frmMain_Delete.cpp). Asks, then deletes message `id` of
    // `table`, the message named when it was asked (0: none, which the answer is told).
    void DeleteMessage(qint64 id, const QString &table);
    // Deletes message `id` of `table` and its row from the list; throws VbError 3045 when
    // the base is held, and tells other failures and a message no longer there.
    void deleteMessage(qint64 id, const QString &table);
    void cmdDelselMessage_Click();
    void lvMessages_KeyDown(int keyCode, int shift);
    void DeleteTrash_Click();
    void DeleteSent_Click();
    void mnuArchiveLu_Click();
    void mnuArchiverLuGeneral_Click() { mnuArchiveLu_Click(); }
    void mnuArchiveDelete_Click();
    // The folder tree as the target of a message dragged from the list (frmMain_Drop.cpp);
    // points in TV1's viewport; state 0 enter, 1 leave, 2 over.
    void TV1_DragOver(const QPoint &pos, int state);
    void TV1_DragDrop(const QPoint &pos);
    void TV1_Click();
    // Buttons: 1 left, 2 right.
    void TV1_MouseDown(int button, const QPoint &pos);
    void TV1_MouseMove();
    // The drop-highlighted node's key ("" none); nullptr clears it.
    void setDropHighlight(QTreeWidgetItem *node);
    QString DropHighlightKey;
    int DragPicture = 2; // 1 the drop is accepted, 2 refused
    // Assembles the hand-over document of the replies; never shown.
    zelto::TextControl *RtfMail = nullptr;
    // The refused drop's beep (tests replace it).
    std::function<void()> Beep;

    // ------------------------------------------------------------------ attachments (frmMain_Attachments.cpp)
    void lvAttachments_ItemClick(QTreeWidgetItem *item);
    void lvAttachments_Click();
    void lvAttachments_DblClick();
    void Check1_Click();
    void cmdSave_Click();
    void Savetmp();
    // Hands an attachment's file to the desktop, or says why it is only saved.
    void openWithDesktop(const QString &path, const QString &name);
    // 1-based position of the attachment chosen last; 0 none.
    int ChosenAttachmentIndex = 0;
    // The main window's common dialog, shared by the attachment and message-text saves.
    cmDlg &SaveDialog();

    // ------------------------------------------------------------------ print, save, copy (frmMain_Print.cpp)
    void cmdPrintMessage_Click();
    void PrintMessageView();
    void m_SaveMessage_Click();
    void m_MailHeader_Click();
    void mnuCopy_Click();
    void mnuSelectAll_Click();
    QString PrintHeader;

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
    // The reader holds a batch of messages: store them, tell it which to delete and whether
    // to go on.
    void Mime_RecordsReady();
    void Mime_RecordsStored(const ReceivedMail::StoreResult &result, int waitMs);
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
    zelto::TextControl *TXTextPreview = nullptr;
    DicomView *ezDICOMX1 = nullptr;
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

    VbTimer Timer1; // read marking (interval 0: off)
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

    // Told once when data.mdb is held by another program.
    static const QString BaseHeldText;
    // A command that is not kept for later, refused while data.mdb is held.
    static const QString BaseRefusedText;
    // Work kept until data.mdb is free again.
    bool WaitingForBase() const { return !heldWork_.isEmpty(); }
    // The message chosen while the base was held, whose display waits for it (0: none);
    // the commands on the message act on it as on a message shown.
    qint64 chosenWhileHeld() const;
    // A command that met the base held: the one box that says it was refused (true);
    // false for any other failure, which the command tells itself.
    static bool tellIfRefused(const zelto::VbError &e);
    // Runs a statement of work kept by whenBaseFree: true when done; a held base is thrown
    // on (the work is kept), any other failure told in a box (false).
    static bool heldOrTold(const std::function<void()> &statement);
    // A statement on data.mdb run now or, while another program holds the base, once it is
    // free, in order with the window's own kept work (`key` as whenBaseFree's); its other
    // failures are told.
    void WhenBaseFree(const QString &key, std::function<void()> statement);
    // A command the user confirmed, on data.mdb: done now or, while another program holds
    // the base, once it is free (as WhenBaseFree), and written down while it waits, so that
    // no end of the program loses it: {"delete", table, id}, {"move", table, id, folder},
    // {"mark", id, "1" read or "0"}, {"markall", folder, "1" or "0"}, {"archive", folder},
    // {"empty", "Trash", "Sent" or "Archives"}. Anything else is ignored.
    void RunConfirmed(const QStringList &command);
    // Sets the mark of message `id` of Mails and repaints its row. Throws VbError.
    void markMessage(qint64 id, bool read);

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
    // The message commands (frmMain_Reply/Marks/Delete/Drop.cpp).
    void connectMessageCommands();
    void replyOrForward(int kind);
    void replyToAll(ReplyAllRecipients recipients);
    // Replies to all whose copy list is being made: the composer starts when it is.
    int replying_ = 0;
    void markShown(bool read);
    void markAll(bool read);
    void listFolderAgain();
    void clearMessageView();
    bool listDragEvent(QEvent *e);
    bool treeMouseEvent(QEvent *e);
    bool dragOverTree_ = false;
    // Gone with the window's own members, before its widgets: the event hooks of the
    // commands check it, since the widgets still get events while they are destroyed.
    std::shared_ptr<int> hooksAlive_ = std::make_shared<int>(0);
    // frmMain_Lists.cpp
    void designList();
    void showTable(const QString &table);
    void listNode(QTreeWidgetItem *node, const QString &key);
    void showMailList(const QString &key);
    void showSelectedRow();
    void fillList(const QString &table, const QString &box);
    void selectRow(int row);
    // What the list and the tree paint as chosen is the message shown and the folder listed.
    void highlightShown();
    // The views as the choosing views they are; the choice they note during their input.
    ChoosingView<QTableView> *listView_ = nullptr;
    ChoosingView<QTreeWidget> *treeView_ = nullptr;
    std::function<void()> listChoice_;
    QString treeChoice_;
    void sortList(const MessageListModel::Sort &sort);
    void endListDrag();
    // frmMain_Display.cpp
    struct DisplayRun;
    void designViews();
    void designAttachments();
    void connectPrintCommands();
    bool previewStep(bool ok);
    bool previewFailed_ = false;
    cmDlg *saveDialog_ = nullptr;
    void relayoutTabCorner();
    void setTabImage(int tab, int image);
    void labTest(DisplayRun &run, const QString &text);
    void labFound();
    void hprimSite(DisplayRun &run, const QString &text, bool quoteFix);
    void hprimRecognise(DisplayRun &run, bool plainSite, bool quoteFix);
    void resultRecognised(DisplayRun &run);
    void attachedResults(DisplayRun &run);
    void patientRecognition(DisplayRun &run);
    // A row whose texts may be large: they are read and planned on a thread of their own,
    // and the display goes on with displayRow once they are in.
    void readLargeRow(DisplayRun &run, const zelto::db::Rows &attachments);
    // Steps 11 to 35 of a display, on the row read and its plan.
    bool displayRow(DisplayRun &run, const QSqlRecord &row, const zelto::db::Rows &attachments, QString body,
                    QString html, DisplayPlan::Plan plan);
    // Both views show the plan; the page file (`page`: the page as kept) is written.
    void showPlan(DisplayRun &run, const QString &page);
    void pageWritten(DisplayRun &run, int error, const QByteArray &bytes);
    // The last steps, once the text view's page is whole and the page file written.
    bool finishDisplay(DisplayRun &run);
    void keepRtfCopy(DisplayRun &run);
    void takeShownText(DisplayRun &run);
    bool endDisplay(DisplayRun &run);
    // A display that could not read its message: a held base shows it once it is free.
    void displayFailed(qint64 id, const std::exception &e);
    // The message shown took the large road: what it leaves is given back after the next.
    bool largeShown_ = false;
    struct PageFileWritten;
    std::shared_ptr<PageFileWritten> pageFile_;
    bool pageFileWritten_ = false;
    std::function<void()> whenPageWritten_;
    void showZeltoCryptBody(DisplayRun &run, EnCryptX &cipher, const QByteArray &data);
    void listApicryptAttachments(DisplayRun &run, qint64 archiveId, const QByteArray &stored);
    // An attachment item's work file was written (or tried) for this display.
    static constexpr int WorkFileRole = Qt::UserRole + 1;
    // An attachment item's own file name in the work folder, given when it is listed.
    static constexpr int WorkNameRole = Qt::UserRole + 2;
    // The path of the work file of `item`; throws when there is no work folder.
    static QString attachmentPath(const QTreeWidgetItem *item);
    // The work file of the attachment of `item`, written from the database (decrypted for
    // a ZeltoCrypt message) the first time it is asked for. Throws when there is no work
    // folder.
    QString attachmentWorkFile(QTreeWidgetItem *item);
    // The work files of the attachments the page shows inline, by their places in the list.
    void writeInlineWorkFiles(const QList<qsizetype> &rows);
    void askPassCode(const QString &address, const QString &table, qint64 id);

    bool selectingByCode_ = false;
    bool settingTree_ = false;
    // A message is being shown: the display lets events run, so a folder click, the
    // refresh after a receive or a command on the message that arrives meanwhile waits
    // for its end (deferred_, in arrival order; of several choices in the list in a row,
    // the last). A list drag holds them back the same way.
    bool displaying_ = false;
    // A folder is being listed (a node click, a fill and the display it ends with): input
    // that changes the list waits for the whole of it, not only for its display.
    int listing_ = 0;
    class Listing;
    bool busy() const
    {
        return DisplayUnderWay() || ListDragging || listing_ > 0 || replying_ > 0;
    }
    // Shows row `row` of the list (the body of a choice in the list, without its wait).
    void showListRow(int row);
    // The ZeltoCrypt message whose pass code was asked last ("table:id"), and that code:
    // showing that message again (view or header switch, refresh, drop) asks nothing.
    QString passCodeMessage_;
    QString passCodeKept_;
    // True when `work` was kept for later because the window is busy.
    bool deferWhileBusy(std::function<void()> work);
    // The same for a choice in the list (`id`: the message chosen) or in the tree (`id` 0),
    // except that a choice ends at once a display of which only the last steps are left,
    // unless a command given before it waits for them: the user's next choice is acted on
    // while a large page is built, and that build is dropped.
    bool choiceWaits(std::function<void()> work, bool inList, qint64 id);
    // Whether a display is under way of which only its last steps are left (its large page
    // built off the window's thread), of another message than `id`. A row being read holds
    // the base, where the next command may write: the choice waits for the read.
    bool onlyDisplayRest(qint64 id) const;
    int readingRows_ = 0;
    // Those last steps are left undone: what they find is another display.
    void dropDisplayRest();
    void runDeferred();
    struct Deferred {
        bool itemClick = false; // a choice in the list: of several in a row, the last
        bool choice = false;    // a choice in the list or the tree
        qint64 id = 0;          // the message chosen in the list
        std::function<void()> run;
    };
    QList<Deferred> deferred_;
    // The message on show (its table and id) and the one chosen last.
    QString shownTable_;
    qint64 shownId_ = 0;
    qint64 clickedId_ = 0;
    // The message under the left press in the list (0 none, -1 no press), and the one a
    // drag carries (taken when the drag began), with its table.
    qint64 pressedId_ = -1;
    qint64 dragId_ = 0;
    QString dragTable_;
    quint64 displaySerial_ = 0;
    // The display whose last steps wait for its large page to be built (0: none).
    quint64 displayRest_ = 0;
    void placeViews();
    void placeAttachmentControls();
    void placePictureButtons();
    void restoreFromOtherInstance(const QString &handle);

    // Receiving (frmMain_Receive.cpp).
    void ConnectReceiving();
    void stepEnded(bool failed, const QString &failure);
    void nextStep();
    // What the reader learnt of ReceiveAccount's server (vbMime::ServerMemory): kept with the
    // account.
    void keepServerMemory(int memory);
    // Asks whether ReceiveAccount's password may go in clear to its server, which offers no
    // protection, and keeps the answer; true when the account is received again.
    bool askClearLogin();
    void showReceivedFolder();
    // After the session of a step that handed over records (`handed`) or met messages the
    // server refused: what could not be stored or received, the rules, the new-mail signs,
    // the folder.
    void receiveStored(bool handed);
    // Rules whose folder is gone that took received mail (into the inbox): noted as they
    // come, each told to the user once (the told are kept in the settings).
    void noteRulesWithoutFolder(const QList<RuleWithoutFolder> &rules);
    void tellRulesWithoutFolder();
    QList<RuleWithoutFolder> rulesWithoutFolder_;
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
    int baseWaitMs_ = 0;          // what is left of this session's wait for a held data.mdb
    QStringList storeErrors_;     // what the base refused in this session
    bool baseHeld_ = false;       // the store stopped on a data.mdb held elsewhere
    ReceivedMail::BackgroundStore *store_ = nullptr; // stores the batches the reader hands over
    bool storedAfterFailure_ = false; // the session failed while a batch was being stored
    bool clearQuestionDue_ = false;   // the session ended for the user to answer it
    bool clearQuestionOpen_ = false;  // the question is on screen
    bool stlsWithdrawn_ = false;      // refused: the server no longer offers STLS
    // The accounts of the receive under way that were not received, for its closing line.
    QStringList unreceived_;
    void noteUnreceived(const QString &account);
    // The STLS withdrawals met in an all-accounts receive: told in a box at its end.
    QStringList withdrawals_;
    // The closing status line and what the receive has to tell once it is over.
    void receiveOver();

    bool unloaded_ = false;
    bool activating_ = false; // the first activation is under way

    // data.mdb held by another program (frmMain_HeldBase.cpp). `work` throws VbError 3045
    // when it meets the held base and tells its other failures itself; it is then kept,
    // with what already waits, in order (a later work of the same non-empty key replaces
    // the earlier), and run again when the base is free. The user is told once.
    // `command` (RunConfirmed's form) is the work written down while it waits.
    void whenBaseFree(const QString &key, std::function<void()> work, const QStringList &command = {});
    void keepForFreeBase(const QString &key, std::function<void()> work, const QStringList &command = {});
    void retryHeldWork();
    // The key and the work of a confirmed command (no work: not a command).
    static QString commandKey(const QStringList &command);
    std::function<void()> commandWork(const QStringList &command);
    // The works of the confirmed commands (frmMain_Delete.cpp, frmMain_Marks.cpp,
    // frmMain_Drop.cpp); each throws VbError 3045 when it meets the held base.
    void moveMessage(const QString &table, qint64 id, const QString &box);
    void markFolder(const QString &box, bool read);
    void archiveRead(const QString &box);
    void emptyTable(const QString &which);
    // Writes down the confirmed commands waiting (section Quit of the settings: NotDone in
    // words, NotDoneWork the commands), or clears the record when none waits.
    void recordHeldWork();
    void clearHeldRecord();
    QString recordedWork_;
    // The program ends without asking (a session's end that may not ask, SIGTERM): what
    // waits stays written down for the next start.
    bool endingUnasked_ = false;
    void leaveUnasked();
    // SIGTERM after the window was unloaded: the boxes of the road that ends the program
    // are closed as cancelled until it has ended.
    void closeBoxesUntilEnd();
    // Code of this window that lets events run stands under the caller (the first
    // activation, a display, a list being filled, a reply waiting for its page, a drag) or
    // any wait of the program does.
    bool ownCodeWaits() const;
    bool quitDeferred_ = false;
    // The work the last end left undone is named at the start and not answered yet: the
    // record is left as it stands.
    bool startWorkUnanswered_ = false;
    void tellBaseHeld();
    // Lists the folder listed last again (the inbox when none was chosen).
    void relistFolder();
    struct HeldWork {
        QString key;
        std::function<void()> run;
        QStringList command; // a confirmed command, written down while it waits
    };
    QList<HeldWork> heldWork_;
    QTimer heldRetry_;
    // Quitting (frmMain_Quit.cpp): the user's choice while confirmed work waits for the
    // base (false: stay), and the quit once it is done.
    bool mayQuit();
    void quitOnceDone();
    void watchSessionEnd();
    void tellNotDoneAtLastSessionEnd();
    bool quitWhenFree_ = false;
    bool heldTold_ = false;
    bool retrying_ = false;
    int heldMisses_ = 0;

    // frmMain_Menus.cpp, frmMain_Input.cpp
    class WindowInput;
    WindowInput *windowInput_ = nullptr;
    void designWindowInput();
    void designCommandConnections();
    void startWindowDrag(int Button, const QPoint &globalPos);
};
