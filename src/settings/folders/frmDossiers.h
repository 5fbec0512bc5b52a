#pragma once
// "Gestion des sous dossiers de la boite de réception...": the user's mail folders (rows of
// InBox in data.mdb). Creating, renaming and deleting are written at once; renaming and
// deleting carry the folder's mail (Mails.Box) along, in the same transaction. A renamed
// folder takes its rules along; deleting one that rules file into says so and removes those
// rules, or keeps them and opens the rules window to change them. The main window rebuilds
// its folder tree once the window has closed.
#include "platform/db/Database.h"

#include <QDialog>
#include <QList>

class QLineEdit;
class QPushButton;
class QTableWidget;

class frmDossiers : public QDialog {
    Q_OBJECT
public:
    explicit frmDossiers(QWidget *parent = nullptr);

    // The widest folder name the mail database holds (InBox.Box, Mails.Box).
    static constexpr int MaxNameLength = 64;

    QTableWidget *DBGrid1 = nullptr; // one column "Dossiers"
    QLineEdit *Text1 = nullptr;
    QPushButton *Command1 = nullptr; // "&Ajouter"
    QPushButton *Command5 = nullptr; // "&Ok" (creating)
    QPushButton *Command6 = nullptr; // "&Annuler" (creating)
    QPushButton *Command4 = nullptr; // "&Modifier"
    QPushButton *Command2 = nullptr; // "&Supprimer"
    QPushButton *Command3 = nullptr; // "&Retour"

    // data.mdb of the data folder, for the folders and their mail.
    zelto::db::Database Data1;
    // The folder of the grid's current row, taken when the row became current.
    QString SelectedBox;

    void Form_Load();
    void DBGrid1_RowColChange();
    void Command1_Click();
    void Command5_Click();
    void Command6_Click();
    void Command2_Click();
    void Command4_Click();
    void Command3_Click();

    // The folders in the grid's order.
    QStringList Folders() const;

protected:
    void reject() override;

private:
    struct Row {
        qint64 key;
        QString box;
    };
    // Reads the folders again (in table order) and makes `current` the current row.
    void refresh(int current = 0);
    void setCreating(bool on);
    int currentRow() const;
    QList<Row> rows_;
};
