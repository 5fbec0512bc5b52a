#pragma once
// The address book window: browse, search and edit the correspondents of the book,
// write to one of them or open their web page, switch, create, back up and restore
// books, and import contacts (Outlook and Apicrypt directory CSV, Netscape LDIF, the
// directory of a département downloaded from the Apicrypt network).
//
// Callers (ZeltoMail's address book and new-contact commands, the composer's address
// book button) go through Show(): the window is loaded, shown modally and unloaded.
#include "addressbook/ContactImport.h"

#include <QDialog>
#include <QMap>
#include <QString>
#include <QVariant>
#include <array>
#include <functional>

class NewsTicker;
class PhoneBookData;
class PhoneBookGridModel;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolButton;
class cmDlg;

// "NEW": the window starts a new contact when it is activated; cleared at every activation.
inline QString PhoneBookMode;
// True in the composer: the e-mail buttons pick an address into PhoneBookChoice and close
// the window instead of starting a new message.
inline bool PhoneBookPickMode = false;
// The address picked under PhoneBookPickMode; the caller empties it before showing.
inline QString PhoneBookChoice;
// True in the archive client: a contact needs its own e-mail address (an empty box is refused
// on saving and on leaving it; the Apicrypt address neither stands in for it nor is taken
// from it), and the book path setting keeps the path as held, before the program folder's
// book stands in for a missing one. Saving stores an empty box as Null and a typed one
// without its surrounding blanks (the memo as typed).
inline bool PhoneBookArchiveRules = false;

class PhoneBook : public QDialog {
    Q_OBJECT
public:
    // The one instance, loaded (hidden) on first use: loading opens the book.
    static PhoneBook &instance();
    static bool isLoaded();
    static void Unload();
    // Loads the window, shows it modally and unloads it when it returns.
    static int Show();

    // The full path of the book in use.
    QString BookPath;

    // True while a contact is being added or changed (Enregistrer enabled).
    bool editing() const { return editing_; }
    // True while an import runs.
    bool importing() const { return importing_; }

    // Menu "&Fichier".
    QMenuBar *menuBar = nullptr;
    QMenu *mnuFichier = nullptr;
    QAction *mnuOpenAdressRegister = nullptr;
    QAction *mnuCreateAdressRegister = nullptr;
    QAction *mnuBackup = nullptr;
    QAction *mnuRestoreBackup = nullptr;
    QMenu *mnuImport = nullptr;
    QAction *mnuImportOutlook = nullptr;
    QAction *mnuImportNetscape = nullptr;
    std::array<QAction *, 2> mnuImportApicrypt = {};
    QAction *mnuQuitter = nullptr;

    QTableView *DBGrid1 = nullptr;
    QTabWidget *SSTab1 = nullptr;
    std::array<QLabel *, 1> Label1 = {};
    QLineEdit *Rechercher = nullptr;
    std::array<QPushButton *, 4> cmdEdit = {};
    QToolButton *Command2 = nullptr;
    PhoneBookData *Data1 = nullptr;
    QPushButton *Command1 = nullptr;
    NewsTicker *NewsTicker1 = nullptr;
    cmDlg *CDCreateOpen2 = nullptr;
    cmDlg *CD2 = nullptr;

    // txtPers 0 to 11 (11, the picture path, sits on the hidden "Photo" tab) and the memo,
    // element 12 of the same array (objectName "txtPers_12").
    std::array<QLineEdit *, 12> txtPers = {};
    QPlainTextEdit *txtPersMemo = nullptr;
    std::array<QLabel *, 13> lblPers = {};
    QLineEdit *Apicrypt = nullptr;
    QLineEdit *ZeltoCrypt = nullptr;
    std::array<QToolButton *, 3> cmdWebEmail = {};
    QLabel *Picture1 = nullptr;
    QPushButton *cmdBrowse = nullptr;

    // Event handlers.
    void Form_Load();
    void Form_Activate();
    void OpenAddressBook();
    void mnuOpenAdressRegister_Click();
    void mnuCreateAdressRegister_Click();
    void mnuBackup_Click();
    void mnuRestoreBackup_Click();
    void mnuImportApicrypt_Click(int Index);
    void mnuImportOutlook_Click();
    void mnuImportNetscape_Click();
    void Command1_Click();
    void Command2_Click();
    void cmdEdit_Click(int Index);
    void cmdWebEmail_Click(int Index);
    void Rechercher_Change();
    void DBGrid1_RowColChange(int row);
    void txtPers_LostFocus(int Index);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PhoneBook();
    QWidget *box(int index) const; // txtPers(index), memo included
    QString boxText(int index) const;
    void setBoxText(int index, const QString &text);
    void lockBoxes(bool locked);
    void setBrowsing();
    void setEditing();
    void setMode(bool editing);
    void showRow();
    void syncGrid();
    void commitUnlockedBoxes();
    void focusBox(QWidget *w);
    void startComposer(const QString &address);
    void pickAddress(const QString &address);
    QString chooseImportFile(const QString &filter);
    bool ensureBookOpen(QString *error);
    void parkTicker(bool working);
    // Runs one import of `path` on the open book and reports its outcome; an empty path
    // (no file chosen) only reopens the book.
    void runImport(const QString &path,
                   const std::function<ContactImport::Result(zelto::db::Database &book)> &import);
    void runCsvImport(const QString &path, bool directory);

    PhoneBookGridModel *model_ = nullptr;
    bool editing_ = false;
    bool importing_ = false;
    // True while the grid is moved to the data's row (not a choice of the user).
    bool gridFollowing_ = false;
    // What the row shown held in the two boxes that stay unlocked while browsing.
    QString shownApicrypt_;
    QString shownZeltocrypt_;
    QString storedZeltocrypt_;
};
