#pragma once
// The archive client's options window: its own settings (read marking, refresh, HTML view,
// HPRIM folder), the shared sending and start-up options, and, for information only (they
// are changed in the mail client), the connection options, the Apicrypt settings and the
// users of User.mdb.
#include <QDialog>
#include <QStringList>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QGroupBox;
class SecurityTab;

namespace ArchiveClient {

class frmOptionsGeneral : public QDialog {
    Q_OBJECT
public:
    explicit frmOptionsGeneral(QWidget *parent = nullptr);

    void Form_Load();
    void cmdApply_Click();
    void cmdOK_Click();
    void Command1_Click(); // the login window
    void Command2_Click(); // removes the selected user
    void Remplir_Users();
    // The names of the last filling of the user list, for the main window's user menu;
    // empty until the list is filled.
    std::optional<QStringList> ListedUsers;

    QTabWidget *SSTab1 = nullptr;
    QCheckBox *RecieveAuto = nullptr, *PostAndQuit = nullptr, *SoundIfMessage = nullptr, *CompactDB = nullptr;
    QCheckBox *VerifMessage = nullptr, *CheckRead = nullptr, *ImmediatePost = nullptr;
    QCheckBox *AutoConnect = nullptr, *CloseConnectAndQuit = nullptr; // "Connection ", for information
    QLineEdit *mn = nullptr, *sec = nullptr;
    QRadioButton *HTMLFormat = nullptr, *TextFormat = nullptr;
    SecurityTab *Security = nullptr; // the "Sécurité " tab: level, classes and extension lists
    QRadioButton *HTML_0 = nullptr, *HTML_1 = nullptr, *HTML_2 = nullptr;
    QLineEdit *HPRIMPath = nullptr, *ApiCryptPath = nullptr, *ApicryptID = nullptr, *ApiCryptMailAdress = nullptr;
    QGroupBox *Frame10 = nullptr;
    QListWidget *List5 = nullptr;
    QPushButton *Command1 = nullptr, *Command2 = nullptr;
    QPushButton *cmdOK = nullptr, *cmdCancel = nullptr, *cmdApply = nullptr;
    QLabel *Label6 = nullptr; // advice shown while HPRIMPath has the focus
    QLabel *Label7 = nullptr; // red note over the users

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Users who share one name are named once a window, at its first fill of the list.
    bool sharedNamesTold_ = false;
};

} // namespace ArchiveClient
