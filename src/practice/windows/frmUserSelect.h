#pragma once
// The export user choice: the practice users with their export folder and practice
// bases, the user whose mail account received the message preselected. "&Ok" (or a line
// activated) puts the chosen user into the session; "&Annuler" leaves its name empty.
#include "practice/windows/ExportSession.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

class frmUserSelect : public QDialog {
    Q_OBJECT
public:
    // Loads the window, places it at `topLeft` (global, when given) and shows it modally.
    static int Show(practice::ExportSession &session, const QPoint *topLeft = nullptr);

    explicit frmUserSelect(practice::ExportSession &session);

    void Form_Load();
    void ReyCommand2_Click(); // &Ok
    void ReyCommand1_Click(); // &Annuler
    void ReyListBox1_ItemActivated();

    // The line of a user row: fields 0, 2, 3 and 4 joined by "-/-".
    static QString LineOf(const QStringList &row);

    QLabel *Label1 = nullptr;
    QListWidget *ReyListBox1 = nullptr;
    QPushButton *ReyCommand2 = nullptr;
    QPushButton *ReyCommand1 = nullptr;

    // Any other way out (Escape, the close box) is a cancel.
    void reject() override;

private:
    practice::ExportSession &session_;
};
