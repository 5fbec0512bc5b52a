#pragma once
// The synchronisation window: the practice software's correspondent directory on the
// left, the mail address book on the right. Choosing a practice record looks up contacts
// of the same last name; a contact's Apicrypt address can be copied into the practice
// record, or a practice record created from the contact. Closing stores the doctor's
// Apicrypt identifier in the doctor's configuration file.
#include "apps/companions/rosterlink/API_Var_Config.h"
#include "apps/companions/rosterlink/DataGrid.h"
#include "platform/db/Database.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmAnnuaire : public QDialog {
    Q_OBJECT
public:
    explicit frmAnnuaire(const API_Var_Config::Edition &edition, QWidget *parent = nullptr);

    // Opens both databases for the doctor chosen in the chooser and fills the window.
    // False when it could not (the user has been told): the window is not to be shown.
    bool Form_Load();

    void TDBGrid1_RowColChange();
    void TDBGrid2_RowColChange();
    void Text1_Change();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();

    // The key file suffix of the year: "." and the year minus 1900 (".124" in 2024).
    static QString KeySuffix(int year);

    // Escape and closing the window go through Command2.
    void reject() override;

    QLabel *Label1[5] = {};
    QComboBox *Combo1 = nullptr;
    QLabel *Image1 = nullptr;
    DataGrid *TDBGrid1 = nullptr;
    DataGrid *TDBGrid2 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLineEdit *Text2 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;

private:
    // The rows of the practice directory, in the directory's order.
    zelto::db::Rows readPravena();
    void fillApicryptIdentifiers();

    const API_Var_Config::Edition &edition_;
    zelto::db::Database PravenaData;
    zelto::db::Database ZeltoMailData;
};
