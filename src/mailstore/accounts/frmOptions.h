#pragma once
// The mail accounts window "Gestion des comptes e-mails": lists and edits the rows of
// Accounts through its data control, in two modes: browsing (navigation arrows, fields
// read-only) and editing (a new or the current account). Saving the default account also
// mirrors it into the settings store (section Account of Zelto_Mail, one value per field,
// the password protected).
#include "mailstore/accounts/Accounts.h"

#include <QDialog>

class AccountsData;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;

class frmOptions : public QDialog {
    Q_OBJECT
public:
    // The one instance, loaded (hidden) on first use.
    static frmOptions &instance();
    static bool isLoaded();
    static void Unload();

    // Names of the mirror values: the text boxes, then the check boxes.
    static const QStringList MirrorTexts;
    static const QStringList MirrorTicks;

    // The bound fields, top to bottom.
    QLineEdit *TxtAccountName = nullptr;
    QLineEdit *txtServer = nullptr;
    QLineEdit *txtPop3Server = nullptr;
    QLineEdit *txtUserName = nullptr;
    QLineEdit *txtPassword = nullptr;
    QLineEdit *txtfromname = nullptr;
    QLineEdit *txtfromaddress = nullptr;
    QCheckBox *ChkMailSynchro = nullptr;
    QCheckBox *ckLogin = nullptr;
    QCheckBox *ckPopLogin = nullptr;
    QCheckBox *chkDelMails = nullptr;
    QCheckBox *ChkMailDefault = nullptr;

    AccountsData *Data1 = nullptr;
    QPushButton *ModifAccounts = nullptr;
    QPushButton *NewAccount = nullptr;
    QPushButton *DeleteAccount = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *AutoConfig = nullptr;
    QPushButton *cmdCancel = nullptr;
    QLabel *px = nullptr;
    QTabBar *tbsOptions = nullptr;
    QFrame *picOptions[4] = {};
    QGroupBox *fraUser = nullptr;

    bool AutoConfigOpen = false;
    // Whether editing offers the Apicrypt auto-configuration (the archive client's copy has none).
    bool AutoConfigOffered = true;
    // Whether activation only re-reads the accounts, without waiting for an auto-configuration
    // or walking the rows (the archive client's copy).
    bool ActivateRefreshOnly = false;

    // True while a new or the current account is being edited.
    bool editing() const;

    // Event handlers.
    void Form_Load();
    void Form_Activate();
    void NewAccount_Click();
    void ModifAccounts_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void DeleteAccount_Click();
    void AutoConfig_Click();
    void Data1_Reposition();
    void tbsOptions_Click();

    // The fields as an account value, and back.
    Accounts::Account fieldsValue() const;
    void showAccount(const Accounts::Account &a);

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    frmOptions();
    void startEdit(bool isNew);
    void leaveEditMode();
    void writeMirror();

    bool editing_ = false;
};
