#pragma once
// "Règles de messages": the filing rules of Regles in the order they run. Adding, editing,
// deleting and moving change the list only; "Appliquer" runs the ticked rules on the inbox at
// once; "&Quitter" rewrites Regles from the list (all or nothing) and closes.
#include "platform/db/Database.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class FrmRules : public QDialog {
    Q_OBJECT
public:
    explicit FrmRules(QWidget *parent = nullptr);

    // Columns of a rule's row: its name, rule text, stored statement text, description.
    // The rule text's cell also holds the exact form (Qt::UserRole).
    enum Column { Name = 0, RuleText = 1, RuleSql = 2, Description = 3 };

    QTreeWidget *ListView1 = nullptr;
    QPlainTextEdit *Text1 = nullptr; // description of the last clicked rule
    QPushButton *Command1 = nullptr; // "Nouveau"
    QPushButton *Command2 = nullptr; // "Modifier"
    QPushButton *Command3 = nullptr; // "Supprimer"
    QPushButton *Command4 = nullptr; // "Appliquer"
    QPushButton *Command5 = nullptr; // "Monter"
    QPushButton *Command6 = nullptr; // "Descendre"
    QPushButton *Command7 = nullptr; // "&Quitter"

    // data.mdb of the data folder.
    zelto::db::Database Data1;

    void Form_Load();
    void ListView1_ItemClick(QTreeWidgetItem *item);
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();
    // Saves the list; false (the window stays open, Regles unchanged) when it could not.
    bool Command7_Click();

private:
    QTreeWidgetItem *addRule(const QString &name, const QString &ruleText, const QString &ruleSql,
                             const QString &ruleData);
    void setRule(QTreeWidgetItem *item, const QString &name, const QString &ruleText, const QString &ruleSql,
                 const QString &ruleData);
    static QString ruleData(const QTreeWidgetItem *item);
    // Opens the rule editor; true when it handed a rule back.
    bool editRule();
    void swapWith(int offset);
};
