#pragma once
// The general options window "Options": for now the options the mail client's start-up
// reads (receiving, read marking, Apicrypt, HPRIM export, data folder). "Appliquer" saves
// them and updates the running state; "OK" applies and closes; "Annuler" closes.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

class frmOptionsGeneral : public QDialog {
    Q_OBJECT
public:
    explicit frmOptionsGeneral(QWidget *parent = nullptr);

    QTabWidget *SSTab1 = nullptr;
    QCheckBox *RecieveAuto = nullptr;
    QCheckBox *PostAndQuit = nullptr;
    QCheckBox *SoundIfMessage = nullptr;
    QCheckBox *CompactDB = nullptr;
    QCheckBox *VerifMessage = nullptr;
    QLineEdit *mn = nullptr;
    QCheckBox *CheckRead = nullptr;
    QLineEdit *sec = nullptr;
    QLineEdit *ApiCryptPath = nullptr;
    QComboBox *ApicryptID = nullptr;
    QLineEdit *HPRIMPath = nullptr;
    QCheckBox *HPRIM2 = nullptr;
    QGroupBox *Frame10 = nullptr;
    QCheckBox *AutoExport = nullptr;
    QLineEdit *DataBasePathTxt = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdApply = nullptr;

    void Form_Load();
    // Saves every option and updates the running state; false when the data folder
    // changed (the window has then closed).
    bool cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

private:
    void checkRange(QLineEdit *box, int low, int high, const QString &replacement);
};
