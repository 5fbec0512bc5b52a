#pragma once
// The patient choice of an export that is not an HPRIM result ("Exportation..."): the
// user types the patient's name, first name and birth date, or, when the export user
// has a practice patient base, searches it and takes a patient's identity from there.
// "Annuler" (and any other way out) gives the pseudo-patient "-", "Messages",
// "01/01/1901" with the session marked cancelled.
#include "platform/db/Database.h"
#include "practice/windows/ExportSession.h"

#include <QDialog>
#include <QMap>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace practice {
class PatientList;
}

class frmPatient : public QDialog {
    Q_OBJECT
public:
    // Loads the window with `name` in its name box and shows it modally.
    static int Show(practice::ExportSession &session, const QString &name = {});

    explicit frmPatient(practice::ExportSession &session);
    ~frmPatient() override;

    void Form_Load();
    // The first activation searches once when the name box holds a name.
    void Form_Activate();
    void Command1_Click();            // &Rechercher
    void ButtonImporterFiche_Click(); // take the selected patient
    void OKButton_Click();            // the typed identity
    void CancelButton_Click();        // Annuler

    // Name 1, first name 2, birth day 6, month 61, year 62 (objectNames "Text1_<i>").
    QMap<int, QLineEdit *> Text1;
    QLabel *Label4 = nullptr;   // the instruction of the typed identity
    QLabel *Label5 = nullptr;   // the instruction of the search
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *ButtonImporterFiche = nullptr;
    QTableView *TDBGrid1 = nullptr;
    QWidget *SearchFrame = nullptr;

    void reject() override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    practice::ExportSession &session_;
    zelto::db::Database data1_;
    practice::PatientList *list_ = nullptr;
    bool searched_ = false;
};
