#pragma once
// The general options window "Options": receiving and read marking, sending, connection,
// attachment security, Apicrypt and HPRIM export with the practice users, and the mail
// database's folder, backup and restoration. It loads every option when it opens;
// "Appliquer" saves them all and updates the running state; "OK" applies and closes;
// "Annuler" closes (what the users frame and the maintenance tab did stays done).
#include "platform/db/Database.h"
#include "settings/users/frmLogin.h"

#include <QDialog>

class MaintenanceTab;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class SecurityTab;

class frmOptionsGeneral : public QDialog, public UserProcedures {
    Q_OBJECT
public:
    explicit frmOptionsGeneral(QWidget *parent = nullptr);

    // The text a Boolean option is stored as ("Vrai" / "Faux"), and how such a text reads:
    // "Vrai" or "True" in any case, or a number other than 0.
    static QString BooleanText(bool value);
    static bool ReadBoolean(const QString &text);

    QTabWidget *SSTab1 = nullptr;
    // "Général  "
    QCheckBox *RecieveAuto = nullptr;
    QCheckBox *PostAndQuit = nullptr;
    QCheckBox *SoundIfMessage = nullptr;
    QCheckBox *CompactDB = nullptr;
    QCheckBox *VerifMessage = nullptr;
    QLineEdit *mn = nullptr;
    QCheckBox *CheckRead = nullptr;
    QLineEdit *sec = nullptr;
    // "Envoi  "
    QCheckBox *ImmediatePost = nullptr;
    QRadioButton *HTMLFormat = nullptr;
    QRadioButton *TextFormat = nullptr;
    QCheckBox *PostRTF = nullptr;
    // "Connection "
    QCheckBox *AutoConnect = nullptr;
    QCheckBox *CloseConnectAndQuit = nullptr;
    // "Sécurité "
    SecurityTab *Security = nullptr;
    // HPRIM and ApiCrypt
    QLineEdit *ApiCryptPath = nullptr;
    QComboBox *ApicryptID = nullptr;
    QLineEdit *ApiCryptMailAdress = nullptr;
    QPushButton *Btn_Auto = nullptr;
    QLineEdit *HPRIMPath = nullptr;
    QLabel *Label6 = nullptr;
    QLineEdit *HPRIMExt = nullptr;
    QCheckBox *HPRIM2 = nullptr;
    QGroupBox *Frame10 = nullptr;
    QListWidget *List5 = nullptr;
    QPushButton *Command1 = nullptr; // add a user
    QPushButton *Command2 = nullptr; // delete the selected user
    QPushButton *Command3 = nullptr; // edit the selected user
    QCheckBox *AutoExport = nullptr;
    QLabel *Label7 = nullptr;
    zelto::db::Database DataUser; // User.mdb while a user procedure runs
    // "Maintenance"
    MaintenanceTab *Maintenance = nullptr;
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
    void Btn_Auto_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();

    // The practice users (User.mdb of the HPRIM folder).
    void Remplir_Users();
    // `name`: the user named in the question, told when removed meanwhile.
    void Supprimer_Users(qint32 tN, const QString &name);
    bool Ajout_Users(const QString &tNOM, const QString &tPRENOM, const QString &tPASS, const QString &tCOMPTE,
                     const QString &tPATH, const QString &tPRAVENA, bool tDEFAULT, const QString &tCR) override;
    bool Modif_Users(qint32 tN, const QString &tNOM, const QString &tPRENOM, const QString &tPASS,
                     const QString &tCOMPTE, const QString &tPATH, const QString &tPRAVENA, bool tDEFAULT,
                     const QString &tCR) override;
    void Edit_Users(qint32 tN);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    void checkRange(QLineEdit *box, int low, int high, const QString &replacement);
    void afterUserButton();
    // Opens User.mdb on DataUser, runs `work`, closes it; false (after telling the user)
    // when User.mdb could not be read or changed.
    template <typename Work>
    bool withUsers(Work work);
    // The data folder as the window showed it: only a folder the user chose is written,
    // so that another installation's ZeltoMail is not sent to this one's data.mdb.
    QString shownDataFolder_;
    // Users who share one name are named once a window, at its first fill of the list.
    bool sharedNamesTold_ = false;
};
