#pragma once
// The chooser of the directory synchronisation tool: the doctors of the practice
// installation (one configuration file each), of which one is picked to open the
// synchronisation window over that doctor's directory database. Closing it ends the program.
#include "apps/companions/rosterlink/API_Var_Config.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace rosterlink {

class frm_OuvrirBase : public QDialog {
    Q_OBJECT
public:
    explicit frm_OuvrirBase(const API_Var_Config::Edition &edition, QWidget *parent = nullptr);

    // Finds the configuration files and fills the list. False when there is none (the user
    // has been told): the program ends without showing the chooser.
    bool Form_Load();
    // Each activation puts the chooser above all other windows again.
    void Form_Activate();

    void List1_Click();
    void List1_DblClick();
    void List1_KeyPress(int key);
    void Btn_Ok_Click();
    void btn_Annuler_Click();
    void Check1_Release();

    // The file's base name in a field of 8 characters, " : ", title, last and first name.
    static QString ListText(const QString &fileName, const QString &title, const QString &lastName,
                            const QString &firstName);

    // Escape and closing the window go through btn_Annuler.
    void reject() override;

    QGroupBox *Frame1 = nullptr;
    QListWidget *List1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *Btn_Ok = nullptr;
    QCheckBox *Check1 = nullptr;
    QPushButton *btn_Annuler = nullptr;
    // The configuration files, at the indices of List1's entries.
    QStringList List_Base;

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString &practiceFolder();

    const API_Var_Config::Edition &edition_;
};

} // namespace rosterlink
