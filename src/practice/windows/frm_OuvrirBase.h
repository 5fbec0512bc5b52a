#pragma once
// The practice base chooser ("Choisir un utilisateur"): the doctors' configuration files
// of one edition of the practice software ("*.pra" in the 32-bit edition's folder,
// "*.cfg" in the standard edition's), one line per doctor; OK gives the chosen file and
// the patient and report bases it names.
//
// A doctor's configuration file is an INI file: [Medecin] Titre, Nom, Prenom;
// [Base] Patients (32-bit edition: the folder of Patients.mdb and CR.mdb; standard
// edition: the patient base itself), Annuaire; [Apicrypt] Key; [Parametres] HPrim_User.
#include "common/misc/Globals.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

// The chooser's results are PravenaConfigFile, PravenaPatientsDb and PravenaCRDb
// (common/misc/Globals.h): empty when nothing was chosen.
class frm_OuvrirBase : public QDialog {
    Q_OBJECT
public:
    // Loads the window and shows it modally unless its loading closed it.
    static int Show();

    frm_OuvrirBase();

    void Form_Load();
    bool closedWhileLoading() const { return closedWhileLoading_; }
    void Option1_Click(); // 3.32, the 32-bit edition
    void Option2_Click(); // 3.16, the standard edition
    void List1_Click();
    void Btn_Ok_Click();
    void btn_Annuler_Click();

    // One line of the list: the short name (the file name before its first ".") padded or
    // cut to 8 characters, " : ", then title, last name and first name of [Medecin].
    static QString DoctorLine(const QString &folder, const QString &fileName);
    // The files of `folder` matching `pattern` ("*.pra"), ignoring case, in name order.
    static QStringList DoctorFiles(const QString &folder, const QString &pattern);

    QLabel *LabelPR = nullptr;
    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
    QListWidget *List1 = nullptr;
    QLabel *Label1 = nullptr;
    QStringList List_Base; // the listed file names, in list order
    QPushButton *Btn_Ok = nullptr;
    QPushButton *btn_Annuler = nullptr;

    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void listEdition(bool thirtyTwoBit);
    void closeNow();
    QString listedFolder() const;
    bool loading_ = false;
    bool closedWhileLoading_ = false;
    bool thirtyTwoBit_ = false;
};
