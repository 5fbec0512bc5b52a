#pragma once
// The patient matching of an HPRIM result ("Entête HPRIM"): the result's twelve header
// lines in boxes for checking, and the export user's practice patient base searched for
// the patient, first exactly (a single match closes the window before it is shown), then
// by the name's first letters with a list. A birth date that is empty or no date matches
// nobody: the user is told, and the window opens with the list. Without a base open it is
// the header half alone ("&Ok" writes the corrections back). Its exits leave their
// outcome in the session:
//  - a patient found, picked in the list or created: its number, and its identity written
//    back into the header lines (or into the header fields of a result without a header
//    of its own);
//  - "&Ok" / "Importer tel quel": the corrected name, first name and birth date written back;
//  - "Ne pas importer", Escape and the close box: the session cancelled (the result is not
//    filed: leaving the window is no answer to file it without its patient);
//  - "Non" (never shown): nothing.
#include "platform/db/Database.h"
#include "practice/windows/ExportSession.h"

#include <QDialog>
#include <QMap>
#include <QString>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;

namespace practice {
class PatientList;
}

class frmHPRIM : public QDialog {
    Q_OBJECT
public:
    // Loads the window for the result whose header begins at line `startLine` of the
    // session's lines (the session's hprimHeader holding that header), then shows it
    // modally unless its loading closed it, or, with `onlyWithoutPatient`, the session
    // has a patient already.
    static void Run(practice::ExportSession &session, int startLine, bool onlyWithoutPatient);
    // The patient of lines the export could not tell, confirmed by the user for those very
    // lines: the window shows `notice` (which lines, what is proposed) and never closes by
    // itself, even on a patient the base matches. With `more` passages to confirm after this
    // one, "Écarter les passages restants" leaves this one and all of them out: false.
    static bool Confirm(practice::ExportSession &session, int startLine, const QString &notice, bool more);

    explicit frmHPRIM(practice::ExportSession &session);

    // The first line of the result's header in the session's lines, as text.
    QString Tag;

    void Form_Load();
    // The loading found the patient, or failed: the window is closed, never shown.
    bool closedWhileLoading() const { return closedWhileLoading_; }

    void Search();                    // a change of either search box
    void mnuUser_Click(int index);
    void Command2_Click();            // Ne pas importer
    void CancelButton_Click();        // Non
    void Command1_Click();            // Importer tel quel
    void OKButton_Click();            // &Ok
    void ButtonCreerFiche_Click();    // Créer cette fiche dans Pravena
    void ButtonImporterFiche_Click(); // Importer les résultats dans la fiche du patient sélectionné

    // Header boxes by the header line they show: 0 to 11, and 51 (town), 61 and 62 (month
    // and year of birth), 101 and 111 (the correspondents' names). objectNames "Text1_<i>".
    QMap<int, QLineEdit *> Text1;
    QLineEdit *Text2[2] = {};          // name and first-name search boxes
    QLabel *Notice = nullptr;          // "Seules les modifications des champs en rouge ..."
    QWidget *PracticeFrame = nullptr;  // the right half
    QLabel *BasePravenPath = nullptr;
    QTableView *TDBGrid1 = nullptr;
    QLabel *Picture1 = nullptr;        // "Recherche en cours..."
    QToolButton *Command3 = nullptr;
    QMenu *PopUser = nullptr;
    QMap<int, QAction *> mnuUser;      // item i stands for row i of the users table (objectName mnuUser_<i>)
    QPushButton *OKButton = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *ButtonCreerFiche = nullptr;
    QPushButton *ButtonImporterFiche = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *cmdLeaveRest = nullptr; // "Écarter les passages restants" (confirming only)

    practice::PatientList *list() const { return list_; }

    // Escape and the close box give up the result, as "Ne pas importer".
    void reject() override;

private:
    void fillHeaderBoxes(const QStringList &lines);
    void headerOnly();
    void addUserMenuItem(int index, const QString &caption);
    int headerStart() const;
    // The identity written back; false (after telling the user) when the header lines do
    // not reach the lines to be written.
    bool canWriteIdentity() const;
    // True when the name, first name and birth date typed are right; otherwise says what is
    // wrong and puts the focus on that field.
    bool identityTyped();
    void writeIdentity(const QString *line0, const QString &name, const QString &firstName, const QString &born);
    void closeNow();

    practice::ExportSession &session_;
    zelto::db::Database data1_;
    practice::PatientList *list_ = nullptr;
    bool newerFormat_ = false;
    bool closedWhileLoading_ = false;
    bool loading_ = false;
    bool confirming_ = false;
    bool restLeftOut_ = false;
};
