#pragma once
// What the Apicrypt auto-configuration writes into the mail accounts window (frmOptions):
// the fields of the account it shows, named after its controls.  Storing them is left to
// that window.
#include <QString>

class QWidget;

struct ApicryptAccountFields {
    QString TxtAccountName;
    QString txtServer;     // SMTP server
    QString txtPop3Server;
    QString txtUserName;   // POP3 account name
    QString txtfromname;
    QString txtfromaddress;
    int ChkMailSynchro = 1;
    int chkDelMails = 1;
};

class AccountsWindowFields {
public:
    virtual ~AccountsWindowFields() = default;
    // Loads the window when it is not loaded, then writes the fields into its controls.
    virtual void Fill(const ApicryptAccountFields &fields) = 0;
    // Puts the focus on the password box (txtPassword).
    virtual void FocusPassword() = 0;
};

// The fields of a window whose controls carry those names as objectName
// (QLineEdit for the texts, QAbstractButton for the ticks, txtPassword for the focus).
class WidgetAccountsFields final : public AccountsWindowFields {
public:
    explicit WidgetAccountsFields(QWidget *window) : window_(window) {}
    void Fill(const ApicryptAccountFields &fields) override;
    void FocusPassword() override;

private:
    QWidget *window_;
};
