#pragma once
// The two small windows of the archive client's start-up: the archive folder window
// frmPath and the login window frmLogin.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ArchiveClient {

// Asks for the folder of Resultat.mdb, saves it as Zelto_Messages/Account/HPRIMPath and
// checks it again (ArchiveFound).
class frmPath : public QDialog {
    Q_OBJECT
public:
    explicit frmPath(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;

    void Command1_Click();
    void OKButton_Click();

    // The text without the forms of the file name "Resultat.mdb" that are removed.
    static QString WithoutFileName(const QString &text);
};

// Asks for the user's last name, first name and password; a match is left in MatchedUser
// and remembers the name for the next start. Only the start-up makes it the CurrentUser.
class frmLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLogin(QWidget *parent = nullptr);

    QLineEdit *txtUserName = nullptr;
    QLineEdit *txtUserPrenom = nullptr;
    QLineEdit *txtPassword_0 = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

    // "<last name> <first name>" of the user who logged in; empty until then, or cancelled.
    QString MatchedUser;

    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    void showEvent(QShowEvent *e) override;
};

} // namespace ArchiveClient
