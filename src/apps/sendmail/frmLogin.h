#pragma once
// "Nouvel utilisateur": adds a user of the practice side through the options window's
// Ajout_Users once the two passwords agree.
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace sendmail {

class frmOptionsGeneral;

class frmLogin : public QDialog {
    Q_OBJECT
public:
    static int Show(frmOptionsGeneral *options, QWidget *owner = nullptr);

    explicit frmLogin(frmOptionsGeneral *options, QWidget *owner = nullptr);

    QLineEdit *txtNom = nullptr;
    QLineEdit *txtPrenom = nullptr;
    QLineEdit *txtPassword = nullptr;
    QLineEdit *txtConfirm = nullptr;
    QComboBox *cboCompte = nullptr; // left empty: the composer stores no account for its users
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    frmOptionsGeneral *options_;
};

} // namespace sendmail
