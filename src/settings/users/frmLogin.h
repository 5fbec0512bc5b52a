#pragma once
// The user window "Nouvel utilisateur" / "Modifier un utilisateur...": collects one practice
// user (names, password twice, mail account, export folder, default mark, practice bases)
// and hands it to the options window's user procedures on OK.
#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The procedures of the options window that store a user; true when the user was stored
// (the window then closes), false when storing failed (the window stays open as typed).
class UserProcedures {
public:
    virtual ~UserProcedures() = default;
    virtual bool Ajout_Users(const QString &tNOM, const QString &tPRENOM, const QString &tPASS, const QString &tCOMPTE,
                             const QString &tPATH, const QString &tPRAVENA, bool tDEFAULT, const QString &tCR) = 0;
    virtual bool Modif_Users(qint32 tN, const QString &tNOM, const QString &tPRENOM, const QString &tPASS,
                             const QString &tCOMPTE, const QString &tPATH, const QString &tPRAVENA, bool tDEFAULT,
                             const QString &tCR) = 0;
};

class frmLogin : public QDialog {
    Q_OBJECT
public:
    // `owner` stores the user; the window loads at once (account list, export folder).
    explicit frmLogin(UserProcedures *owner, QWidget *parent = nullptr);

    // The first entry of the account list: no account.
    static const QString NoAccount;

    // Shows the practice base chooser modally (set by the program that has one); its outcome
    // is read from PravenaConfigFile, PravenaPatientsDb and PravenaCRDb. Unset: nothing opens.
    static std::function<void(QWidget *parent)> ShowBaseChooser;

    // True while the window edits a stored user (set by Edit_Users), whose identifier is NumFich.
    bool EditUser = false;
    qint32 NumFich = 0;

    QLineEdit *txtUserName = nullptr;
    QLineEdit *txtUserPrenom = nullptr;
    // The name as User.mdb will keep it, shown while it differs from the typed one.
    QLabel *lblKeptName = nullptr;
    QLineEdit *txtPassword[2] = {};
    QComboBox *Combo1 = nullptr;
    QLineEdit *TxtPath = nullptr;
    QPushButton *Command1 = nullptr;
    QCheckBox *DefaultCheckBox = nullptr;
    QGroupBox *Frame1 = nullptr;
    QLineEdit *TxtPraven = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QLineEdit *TxtCR = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

    void Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    // Proposes the export folder from the two names as they will be kept, and shows that
    // form under them when it differs from the typed one.
    void ProposeExportPath();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    QString messagesFolder() const;
    UserProcedures *owner_;
    // The doctor's file picked in this window's base chooser: a chooser left without a
    // choice, or one picked in an earlier window, names no file here.
    QString doctorFile_;
};
