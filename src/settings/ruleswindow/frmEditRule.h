#pragma once
// "Définition d'une règle de message....": one rule's name, its conditions (connector, field,
// value) and its target folder. "&Ok" hands the name, the rule text and the statement text
// back through EditedRule; the editor writes nothing to the database.
#include <QDialog>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class frmEditRule : public QDialog {
    Q_OBJECT
public:
    explicit frmEditRule(QWidget *parent = nullptr);

    // True when the window closed during its loading (no folder to file mail into); it is
    // then not to be shown.
    bool ClosedOnLoad = false;

    QLineEdit *Text1 = nullptr;      // the rule's name
    QTreeWidget *ListView1 = nullptr; // "Si", "Le champ", "Contient..."
    QGroupBox *Frame1 = nullptr;     // entry of the current condition
    QComboBox *Combo2 = nullptr;     // connector
    QComboBox *Combo3 = nullptr;     // field label
    QLineEdit *Text2 = nullptr;      // value
    QPushButton *Command2 = nullptr; // "&Ajouter"
    QPushButton *Command3 = nullptr; // "Supprimer"
    QGroupBox *Frame2 = nullptr;
    QPushButton *Command4 = nullptr; // "Saisir une nouvelle condition"
    QComboBox *Combo1 = nullptr;     // target folder
    QPushButton *Command5 = nullptr; // "&Ok"
    QPushButton *Command1 = nullptr; // "&Annuler"

    // The condition row being edited.
    QTreeWidgetItem *CurrentCondition = nullptr;

    void Form_Load();
    void ListView1_ItemClick(QTreeWidgetItem *item);
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command1_Click();
    void Text1_LostFocus();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    QTreeWidgetItem *addCondition(const QString &connector, const QString &label, const QString &value);
};
