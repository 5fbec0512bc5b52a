#pragma once
// The archive client's main window: the patients of the logged-in user's results, the
// chosen patient's results and the result on display with its attachments.
#include "apps/archive/ArchiveResults.h"
#include "common/misc/VbTimer.h"

#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QTimer>
#include <functional>

class QCheckBox;
class QSlider;
class QLabel;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabBar;
class QToolButton;
class ZeltoTab;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QAction;
class QMenu;
class QPagedPaintDevice;
class MailBrowser;
class DicomView;
namespace zelto {
class TextControl;
}

namespace ArchiveClient {

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    frmMain();
    ~frmMain() override;

    // The start-up after the login: the connections, the address book, the own addresses
    // and the first patient list. False when the program must end.
    bool AfterLogin();

    // Patient list.
    QTableWidget *ResultatList = nullptr;
    QGroupBox *Frame1 = nullptr;
    QRadioButton *Option1_0 = nullptr;
    QRadioButton *Option1_1 = nullptr;
    QRadioButton *Option1_2 = nullptr;
    QLineEdit *TextSearch = nullptr;
    QPushButton *Command3 = nullptr;
    // Result list and display.
    QTreeWidget *lvMessages = nullptr;
    QTabBar *TabStrip1 = nullptr;
    QStackedWidget *Views = nullptr;
    MailBrowser *HtmlMail = nullptr;
    zelto::TextControl *HtmlMailText = nullptr;
    QWidget *Frame5 = nullptr;
    QTreeWidget *lvAttachments = nullptr;
    QPushButton *cmdSave = nullptr;
    zelto::TextControl *TXTextPreview = nullptr;
    QLabel *Preview = nullptr;
    QLabel *PreView1 = nullptr;   // the picture fitted to the preview area
    DicomView *ezDICOMX1 = nullptr;
    QCheckBox *Check1 = nullptr;  // "Ajuster ->"
    QCheckBox *CheckHTML = nullptr;
    QCheckBox *Fonte = nullptr;
    QLabel *Text1 = nullptr; // "Zoom :"
    QSlider *Slider1 = nullptr;
    QLabel *Zoom = nullptr;
    // The accounts menu on its own.
    QPushButton *Command1 = nullptr;
    QPushButton *Image1 = nullptr;
    QPushButton *Tableur_0 = nullptr;
    QPushButton *Tableur_1 = nullptr;
    QPushButton *imgQuery = nullptr;
    QPushButton *imgPrevious = nullptr;
    QAction *m_Exit = nullptr;
    // Pop-up menus: the main menu (F11, right button over the tab strip), the message menu
    // (right button over the window) and the notification-area icon's menu.
    QMenu *mnuMenu = nullptr;
    QMenu *m_Messages = nullptr;
    QMenu *mnuSystray = nullptr;
    QAction *mnuZeltoMail = nullptr;
    QAction *mnuShow = nullptr;
    QAction *mnuQuitter = nullptr;
    // Whether the desktop shows notification-area icons: without one, a minimised window is
    // not hidden, or nothing would bring it back (tests replace it).
    std::function<bool()> TrayAvailable;
    QAction *m_SaveMessage = nullptr;
    QAction *mnuOptions = nullptr;
    QAction *mnuGestionCompte = nullptr;
    QAction *mnuAide = nullptr;
    QAction *cmdPrintMessage = nullptr;
    QAction *mnuLu = nullptr;
    QAction *mnuNonLu = nullptr;
    QAction *mnuViderHPRIM = nullptr;
    QAction *cmdReplyMessage = nullptr;
    QAction *cmgReplyAll = nullptr; // hidden: a result's only recipient is its sender
    QAction *mnuCopy = nullptr;      // Ctrl+C
    QAction *mnuSelectAll = nullptr; // Ctrl+A
    // Hidden: "Show Rfc822 Header" and the languages.
    QMenu *mView = nullptr;
    QAction *m_MailHeader = nullptr;
    // The title band: three tabs choosing the row of tool buttons shown under them, the
    // title icon and the window's own close button.
    ZeltoTab *ZeltoTab1 = nullptr;
    QLabel *Vista = nullptr;
    QToolButton *MsgTool[5] = {};
    QToolButton *EditTools[4] = {};
    QToolButton *OptionTool[4] = {};
    // The window's own caption buttons along the band's right edge: close, maximise (0) or
    // restore (1), minimise.
    QToolButton *ReyCommand1 = nullptr;
    QToolButton *ReyCommand2[2] = {};
    QToolButton *ReyCommand3 = nullptr;
    // The message buttons above the display; 1 to 4 wait for a result on display.
    QToolButton *Command2[5] = {};
    // Entries kept from the mail client's menus; hidden ones exist but are not offered.
    QMenu *cmdCheckMailbox = nullptr;
    QList<QAction *> mnuEmail;
    QMenu *MnuInbox = nullptr;
    QAction *MnuFolder = nullptr;
    QAction *DeleteTrash = nullptr;
    QAction *mnuPurge = nullptr;
    QAction *mnuRules = nullptr;
    QMenu *m_user = nullptr;
    QList<QAction *> mnuUser;
    void ZeltoTab1_TabPressed(int PreviousTab);
    void Command2_Click(int index);
    void MsgTool_Click(int index);
    void EditTools_Click(int index);
    void OptionTool_Click(int index);
    // Entries 1 and up of the user menu (at most 31) and of the accounts menu; entry 0 stays.
    void SetUserMenu(const QStringList &names);
    void SetAccountMenu();
    void UnavailToolbar();
    void AvailToolbar();
    // Empties the mail database's trash after confirmation.
    void DeleteTrash_Click();
    // The rules window; the archive client has no folder to list afterwards.
    void mnuRules_Click();
    void MnuFolder_Click();
    VbTimer Timer1; // read mark (interval 0: off)
    QTimer Timer2; // minute tick of the refresh

    // The patients in the list and the attachments of the result on display.
    const QList<Patient> &patients() const { return patients_; }
    const ShownResult &shown() const { return shown_; }
    int CurrentAttachmentIndex = -1;
    short MinutesToNextCheck = 0;

    // False when the patient query failed: the user was told and the lists stay as they were.
    bool TV1_Set();
    void ResultatData_Reposition();
    void ShowMail();
    void lvMessages_ItemClick(QTreeWidgetItem *item);
    void lvMessages_DblClick(QTreeWidgetItem *item);
    void ShowResult(int index);
    void Option1_Click(int index);
    void lvMessages_ColumnClick(int column);
    void Command3_Click();
    void CheckHTML_Click();
    void Slider1_Change();
    void TabStrip1_Click();
    void Timer1_Timer();
    void Timer2_Timer();
    void mnuLu_Click();
    void mnuNonLu_Click();
    void DeleteResult(int position);
    // Deletes the result on display (nothing when none is).
    void cmdDelselMessage_Click();
    // The selection of the view in front, and all of it.
    void mnuCopy_Click();
    void mnuSelectAll_Click();
    void cmdReplyMessage_Click();
    void m_SaveMessage_Click();
    void mnuOptions_Click();
    void cmdPrintMessage_Click();
    // Where printing goes; the default printer when none is set (tests print to PDF).
    QPagedPaintDevice *PrinterOverride = nullptr;
    // Rebuilds HPRIM2 of User.mdb from the laboratory block of the text on display and
    // shows the table (0 every value, 1 those out of range). False when there is none.
    bool Tableur_Click(int index);
    void Image1_Click();   // post the outbox
    void imgQuery_Click(); // new message
    void imgPrevious_Click(); // address book
    void mnuFileNewContact_Click(); // the address book on a new contact
    void Fonte_Click();
    void m_Exit_Click();
    // The top picture buttons (0 imgQuery, 1 Image1, 2 imgPrevious): the resting look (grey
    // picture, tag "NB") and the look under the mouse (coloured picture, empty tag).
    void ResetButtonColor();
    void PictureButton_MouseMove(int button);
    // The toolbar pictures of the program folder's rsc folder; a missing one stays blank.
    QPixmap PNG1NB, PNG1, PNG2NB, PNG2, PNG3NB, PNG3, PNG4NB, PNG4;
    // Brings the window back from the notification area, in the normal state.
    void mnuShow_Click();
    // The name a save proposes for an attachment: ".APZ" endings removed (then upper case).
    static QString ProposedName(const QString &stored);
    void cmgReplyAll_Click();
    void mnuViderHPRIM_Click();
    void cmdSave_Click();
    // Previews the chosen attachment beside the list (text documents, pictures).
    void lvAttachments_Click();
    // Opens the chosen attachment's work file in the viewer window.
    void lvAttachments_DblClick();
    // Fits the previewed picture, DICOM image or text to the preview area, or shows it at
    // its own size again.
    void Check1_Click();
    void mnuAide_Click();
    void mnuGestionCompte_Click();
    // The load's size and font, and the first activation's view options and refresh.
    void Form_Load();
    void FirstActivation();
    // Applies the read-mark delay and the refresh period of the settings.
    void ApplyTimers();

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    void clearDisplay();
    void setReadMark(bool read);
    void reselect(const Patient &patient);

    QList<Patient> patients_;
    QList<ResultEntry> results_;
    ShownResult shown_;
    QWidget *previewArea_ = nullptr;
    bool accountsShown_ = false;
    bool filling_ = false;
    bool sorted_ = false;
    int sortKey_ = 0;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

} // namespace ArchiveClient
