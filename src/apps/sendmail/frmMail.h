#pragma once
// "Nouveau Message...": ZeltoSendMail's composing window. It opens the mail database,
// keeps one pending outbox row (the fields below until a send button saves them), checks,
// encrypts and queues a message, sends it through the SMTP component or leaves it in the
// outbox, sends the whole outbox, and files sent messages into Sent.
//
// The pending row is realised in the window: its fields hold it until a send button
// stores it as a finished OutBox row (From never empty); after that the window shows the
// stored row (CurrentOutboxId) with the send buttons disabled until a fresh message is
// started.
#include "apps/sendmail/WholeLine.h"
#include "platform/db/Database.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <QTimer>
#include <array>
#include <optional>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QToolBar;
class QToolButton;
class cmDlg;
class vbSendMail;

namespace zelto {
class TextControl;
}
namespace Accounts {
struct Account;
}

// The To box: free text with the recent recipients as its list; tells when its list drops
// down.
class RecipientCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
    // The recipients whole, however many (its box is a WholeLine).
    QString wholeText() const;
    void setWholeText(const QString &text);
signals:
    void DropDown();
};

class frmMail;

// Watches the application's mouse presses for the composer's suggestion grids.
class ClickOutsideSuggestions : public QObject {
public:
    explicit ClickOutsideSuggestions(frmMail *window);
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    frmMail *window_;
};

class frmMail : public QMainWindow {
    Q_OBJECT
public:
    // Initialisation before the window loads: the splash (empty command line only), the
    // practice software, the Apicrypt installation and the data folder.
    static void Form_Initialize(const QString &commandLine);

    // The one instance, loaded on first use; unloading it ends the program.
    static frmMail &instance();
    static bool isLoaded();
    static void Unload();

    // Controls, top to bottom.
    QToolBar *tbToolBar = nullptr;
    std::array<QToolButton *, 2> Command1{}; // plain, encrypted
    QToolButton *Command2 = nullptr;         // send the whole outbox
    QComboBox *cbCompte = nullptr;
    RecipientCombo *txtTo = nullptr;
    QToolButton *Command3 = nullptr;         // directory search
    QLabel *Image1 = nullptr;
    WholeLine *txtBcc = nullptr;             // visible "Cc :", column CCLong
    QLineEdit *txtCc = nullptr;              // hidden "Cci :", column CCILong
    QToolButton *ReyCommand1 = nullptr;      // recipient picker
    QLineEdit *txtAttach = nullptr;
    QPushButton *cmdBrowse = nullptr;
    WholeLine *txtSubject = nullptr;
    zelto::TextControl *rtfMail = nullptr;
    QComboBox *cboPriority = nullptr;
    QLabel *LabelPriority = nullptr;
    QToolButton *ReyCommand2 = nullptr;      // address book
    QLabel *imgPrevious = nullptr;
    QLabel *lblPreviousQuery = nullptr;
    QListWidget *lstStatus = nullptr;
    QLabel *lblTime = nullptr;
    QLabel *lblProgress = nullptr;
    QTableWidget *TDBGrid1 = nullptr;        // address-book suggestions
    QTableWidget *TDBGrid2 = nullptr;        // directory results
    QLabel *PicLADPSearch = nullptr;
    QFrame *Frame1 = nullptr;                // closing notice
    QFrame *Picture2 = nullptr;              // "Envoi des messages en cours"
    QTimer Timer1;
    QPushButton *cmdReset = nullptr;
    QLineEdit *txtQty = nullptr;
    QLineEdit *txtToName = nullptr;
    QLineEdit *txtServer = nullptr;
    QLineEdit *txtFrom = nullptr;
    QLineEdit *txtFromName = nullptr;
    cmDlg *cmDialog = nullptr;
    vbSendMail *poSendMail = nullptr;

    // Menus.
    QAction *mnuSend = nullptr;
    QAction *mnuSendAll = nullptr;
    QAction *mnuQuit = nullptr;
    QAction *mnuSendOut = nullptr;
    QAction *mnuHTML = nullptr;
    QAction *mnuRTFCopie = nullptr;
    QAction *MnuAide = nullptr;
    QAction *mnuAbout = nullptr;
    // Opens the composer's general options window.
    QAction *mnuOptionsGeneral = nullptr;

    // Form-level state.
    bool SendAsHtml = false;
    bool LastSendFailed = false;
    QString TypedToText;
    // The stored outbox row the window shows, or 0 while the pending row is open.
    qint64 CurrentOutboxId = 0;
    bool PendingRowOpen = false;
    // The address book of the suggestions (Data4).
    QString AddressBookPath;
    // The mail database could not be opened: the program ends.
    bool LoadFailed = false;
    // The program's exit status: 1 once a send left in the outbox a message it was to send (a
    // failure, no connection, an outbox that could not be read, a send-all ended), else 0.
    int ExitStatus = 0;

    // Event handlers.
    void Form_Load();
    void Form_Activate();
    void Form_Deactivate();
    void Command1_Click(int index);
    void mnuSend_Click() { Command1_Click(0); }
    void Command2_Click();
    void mnuSendAll_Click() { Command2_Click(); }
    void send_mail();
    void SendAllMails();
    void SauveSendMail();
    void ShowComponentSettings();
    void poSendMail_Progress(int percent);
    void poSendMail_SendFailed(const QString &explanation);
    void poSendMail_SendSuccesful();
    void poSendMail_Status(const QString &status);
    void cmdReset_Click();
    void Timer1_Timer();
    // SIGTERM (a shutdown, a logout): the program ends without asking; a box open is closed
    // with no answer and nothing it asked is done, no further message is sent.
    void terminationRequested();

    // Recipients.
    void LoadRecentAddresses();
    void AddRecentAddress(const QString &address);
    void txtTo_Change();
    void txtTo_DblClick();
    void Command3_Click();
    void ReyCommand1_Click();
    void ReyCommand2_Click();
    void imgPrevious_Click();
    void cboPriority_Click();
    void TDBGrid1_Click(int row);
    void TDBGrid2_Click(int row);
    void TDBGrid2_HeadClick(int column);
    void HideGrids();
    // Whether `w` is the recipient box or one of its suggestion grids (or inside them).
    bool withinAddressEntry(const QWidget *w) const;

    // Body and attachments.
    void tbToolBar_ButtonClick(const QString &key);
    void rtfMail_SelChange();
    void cmdBrowse_Click();
    void OpenBodyFile();
    void SaveBodyFile();

    // Menus.
    void mnuSendOut_Click();
    void mnuRTFCopie_Click();
    void mnuHTML_Click();
    void mnuQuit_Click();
    void MnuAide_Click();
    void mnuAbout_Click();
    void mnuOptionsGeneral_Click();

    // The command line, read once at the first activation; false when the activation
    // ends there (a practice-software request without the practice software).
    bool ReadCommandLine();
    // Loads a hand-over RTF body and deletes the file once loaded.
    void loadHandOverRtf(const QString &path);

    // The body as plain text, CR LF at every line end (an RTF paragraph loads as a line
    // break of the editor's paragraph, which the editor's text gives as character 11).
    QString BodyText() const;

    // The window closes 2000 ms from now.
    void CloseIn2Seconds();
    // Whether the fields hold work typed since the window was ready or its message last
    // posted or stored (recipients, subject, attachments, body).
    bool HoldsUnsentWork() const;
    // Asks before that work is lost; false when the user keeps the window.
    bool MayLeaveUnsent();
    // Moves the caret to the end of the To text.
    void toCaretEnd();

    QAction *toolButton(const QString &key) const;

protected:
    void changeEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    frmMail();
    void buildMenus();
    void buildControls();
    void openMailDatabase();
    // The marks of the three option entries (and SendAsHtml) from the settings store.
    void readOptionMarks();
    void addStatus(const QString &text);
    void setSendButtons(bool enabled);
    void startPendingRow();
    // The fields as one text, to tell typed work from what the window was given.
    QString workSnapshot() const;
    void markWorkSaved();
    QString SavedWork;
    std::optional<Accounts::Account> sendingAccount(const QString &name) const;
    void configureComponent(const Accounts::Account &account, const QString &body, const QString &attachments,
                            bool html);
    // `envelope` and `header`: a row's Envelope and Header, empty for a message never sent.
    void sendOnce(const QString &to, const QString &toName, const QString &cc, const QString &bcc,
                  const QString &subject, const QString &envelope, const QString &header);
    // The Message-ID and Date of outbox row `id`, given to the row before its first send so
    // that every retry is the same message: its Header.
    QString messageHeader(qint64 id);
    void keepInOutbox();
    void fileIntoSent(const QList<qint64> &ids);
    // The statement that copies an outbox row (bound: its id) into Sent. Throws VbError.
    QString sentCopyStatement();
    // After a send that reached only `accepted`: files a copy of the current outbox row for
    // them into Sent and keeps the row, headers unchanged, owed to the others (its Envelope);
    // what the user is told of it.
    QString keepOnlyUnserved(const QStringList &accepted);
    int outboxCount();
    void writeOutboxCount();
    bool queueMessage(int index);
    void fillSuggestions(const QString &text);
    void directorySearch(int pumpsBefore);
    bool handleToKey(QKeyEvent *k, bool release);
    void putToText(const QString &text);
    bool allSelected(int style) const;
    void toggleStyle(int style);
    void updateStyleButtons();
    QString elapsedText() const;
    // Once no box or wait is left under it, the window closes as the program's own close.
    void leaveUnasked();

    // The first activation has begun: the events it lets run bring further activations.
    bool activationBegun_ = false;
    bool sendAllRunning_ = false;
    // The outbox row a send-all is sending, as its failure names it.
    QString sendAllRow_;
    bool endingUnasked_ = false;
    zelto::db::Database book_;
    QElapsedTimer sendClock_;
};

// The priority code of a combo item: "Haute" 1, "Basse" 5, anything else 3.
int PriorityFromItem(const QString &item);

// The recipient's address around the first "@" of a text: the run of characters with codes
// 33 and above that holds it, without the brackets, commas and other punctuation a
// document writes around an address; "" when the text has no "@".
QString AddressAroundAt(const QString &text);
// A command line that is a field list, escaped (the suite's own) or plain.
bool IsFieldList(const QString &line);
