#pragma once
// The pass-code dialog shown before a ZeltoCrypt message is decrypted or encrypted:
// it finds the correspondent in the address book by address, offers the stored pass
// code, and writes a changed one back (sealed through SecretStore).
#include "platform/db/Database.h"

#include <QDialog>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The exchange with the caller: set PassCodeAddress (a bare address), call
// frmPassword::Show(), then read PassCode: the typed or stored pass code, the
// built-in key when the field was left empty, or "" when the user cancelled.
inline QString PassCodeAddress;
inline QString PassCode;

class frmPassword : public QDialog {
    Q_OBJECT
public:
    // Loads the dialog, shows it modally and unloads it; returns the dialog's result.
    static int Show();

    frmPassword();

    // The address book the dialog consults: the Zelto_Mail setting AdressBook/Path
    // when it names a file, else adressbook.adr in the program folder.
    static QString AddressBookPath();

    void Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click();

    QLabel *lblLabels[2] = {};
    QLineEdit *txtUserName = nullptr;
    QLineEdit *txtPassword = nullptr;
    QLineEdit *txtPassCode = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
    QLabel *img_poppassword = nullptr;
    // Shown when the stored pass code was sealed elsewhere and does not open on this computer.
    QLabel *lblUnreadable = nullptr;
    bool Unreadable = false;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The address book and the correspondent's row, when one matched.
    struct DataControl {
        zelto::db::Database db;
        std::optional<qint64> row;
    } Data1;
};
