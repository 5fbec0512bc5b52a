#include "settings/ruleswindow/FrmRules.h"

#include "common/misc/Globals.h"
#include "common/procedures/ProgramProcedures.h"
#include "common/smallwindows/Forms.h"
#include "mailstore/receive/RulesOnReceipt.h"
#include "mailstore/rules/RuleText.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "settings/ruleswindow/frmEditRule.h"
#include "settings/ruleswindow/RuleHandOver.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QTreeWidget>

using namespace zelto::dialogs;
using zelto::VbError;

namespace {

const QString Title = QStringLiteral("Règles de messages");


} // namespace

FrmRules::FrmRules(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FrmRules"));
    setWindowTitle(Title);
    setModal(true);

    ListView1 = new QTreeWidget;
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(4);
    ListView1->setHeaderHidden(true);
    ListView1->setRootIsDecorated(false);
    Text1 = new QPlainTextEdit;
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Command1 = Forms::Named("Command1", new QPushButton("Nouveau"));
    Command2 = Forms::Named("Command2", new QPushButton("Modifier"));
    Command3 = Forms::Named("Command3", new QPushButton("Supprimer"));
    Command4 = Forms::Named("Command4", new QPushButton("Appliquer"));
    Command5 = Forms::Named("Command5", new QPushButton("Monter"));
    Command6 = Forms::Named("Command6", new QPushButton("Descendre"));
    Command7 = Forms::Named("Command7", new QPushButton("&Quitter"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(ListView1, 0, 0, 7, 1);
    int row = 0;
    for (QPushButton *b : {Command1, Command2, Command3, Command4, Command5, Command6})
        grid->addWidget(b, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Description de la règle :")), 7, 0);
    grid->addWidget(Text1, 8, 0);
    grid->addWidget(Command7, 8, 1, Qt::AlignBottom);

    connect(ListView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { ListView1_ItemClick(item); });
    connect(Command1, &QPushButton::clicked, this, &FrmRules::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &FrmRules::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &FrmRules::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &FrmRules::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &FrmRules::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &FrmRules::Command6_Click);
    connect(Command7, &QPushButton::clicked, this, [this] { Command7_Click(); });

    Form_Load();
}

void FrmRules::setRule(QTreeWidgetItem *item, const QString &name, const QString &ruleText, const QString &ruleSql,
                       const QString &ruleData)
{
    item->setText(Name, name);
    item->setText(RuleText, ruleText);
    item->setData(RuleText, Qt::UserRole, ruleData);
    item->setText(RuleSql, ruleSql);
    item->setText(Description, Rules::Describe(Rules::StoredRule(ruleText, ruleData)));
    item->setCheckState(Name, Qt::Checked);
}

QTreeWidgetItem *FrmRules::addRule(const QString &name, const QString &ruleText, const QString &ruleSql,
                                   const QString &ruleData)
{
    auto *item = new QTreeWidgetItem(ListView1);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    setRule(item, name, ruleText, ruleSql, ruleData);
    return item;
}

QString FrmRules::ruleData(const QTreeWidgetItem *item)
{
    return item->data(RuleText, Qt::UserRole).toString();
}

void FrmRules::Form_Load()
{
    zelto::db::Rows rows;
    try {
        Data1.open(DataFolder + QStringLiteral("data.mdb"));
        rows = Data1.query(QStringLiteral("SELECT Nom, Rule, RuleSql, RuleData FROM Regles ORDER BY Ordre"));
    } catch (const VbError &e) {
        msgBox(e.userText(), vbExclamation, Title, this);
    }
    if (rows.isEmpty())
        return;
    ListView1->clear();
    for (const QSqlRecord &r : rows)
        addRule(r.value(0).toString(), r.value(1).toString(), r.value(2).toString(), r.value(3).toString());
    QTreeWidgetItem *first = ListView1->topLevelItem(0);
    ListView1->setCurrentItem(first);
    ListView1_ItemClick(first);
}

void FrmRules::ListView1_ItemClick(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const int index = ListView1->indexOfTopLevelItem(item);
    Command5->setEnabled(index > 0);
    Command6->setEnabled(index < ListView1->topLevelItemCount() - 1);
    Text1->setPlainText(item->text(Description));
}

bool FrmRules::editRule()
{
    frmEditRule editor(this);
    if (!editor.ClosedOnLoad)
        execDialog(&editor);
    return !EditedRule[1].isEmpty();
}

void FrmRules::Command1_Click()
{
    RuleIsNew = true;
    if (!editRule())
        return;
    addRule(EditedRule[1], EditedRule[2], EditedRule[3], EditedRule[4]);
}

void FrmRules::Command2_Click()
{
    QTreeWidgetItem *item = ListView1->currentItem();
    if (!item)
        return;
    RuleIsNew = false;
    EditedRule[1] = item->text(Name);
    EditedRule[2] = item->text(RuleText);
    EditedRule[3] = item->text(RuleSql);
    EditedRule[4] = ruleData(item);
    if (!editRule())
        return;
    setRule(item, EditedRule[1], EditedRule[2], EditedRule[3], EditedRule[4]);
}

void FrmRules::Command3_Click()
{
    QTreeWidgetItem *item = ListView1->currentItem();
    if (!item)
        return;
    if (msgBox(QStringLiteral("Etes-vous sûr de vouloir supprimer la règle : ") + item->text(Name), vbYesNo | vbQuestion,
               QStringLiteral("Suppression d'une règle de message..."), this) == vbYes)
        delete item;
}

void FrmRules::Command4_Click()
{
    // Each ticked rule in list order, on the inbox only; one that cannot run leaves the
    // others working and is named afterwards.
    QStringList failed;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = ListView1->topLevelItem(i);
        if (item->checkState(Name) != Qt::Checked)
            continue;
        try {
            RèglesMessages2(Data1, item->text(RuleText), ruleData(item));
        } catch (const VbError &) {
            failed << item->text(Name);
        }
    }
    if (!failed.isEmpty())
        msgBox(QStringLiteral("Les règles suivantes n'ont pas pu être appliquées :\r\n") +
                   failed.join(QStringLiteral("\r\n")),
               vbExclamation, Title, this);
}

void FrmRules::swapWith(int offset)
{
    QTreeWidgetItem *item = ListView1->currentItem();
    if (!item)
        return;
    const int index = ListView1->indexOfTopLevelItem(item);
    QTreeWidgetItem *other = ListView1->topLevelItem(index + offset);
    if (!other)
        return;
    for (int c : {Name, RuleText, RuleSql, Description}) {
        const QString text = item->text(c);
        item->setText(c, other->text(c));
        other->setText(c, text);
    }
    const QString data = ruleData(item);
    item->setData(RuleText, Qt::UserRole, ruleData(other));
    other->setData(RuleText, Qt::UserRole, data);
    ListView1->setCurrentItem(other);
    ListView1_ItemClick(other);
}

void FrmRules::Command5_Click()
{
    swapWith(-1);
}

void FrmRules::Command6_Click()
{
    swapWith(+1);
}

bool FrmRules::Command7_Click()
{
    // All or nothing: the stored rules are replaced only when every row of the list was
    // written, so a name given twice loses no rule.
    int at = -1;
    try {
        zelto::db::Transaction t(Data1);
        Data1.exec(QStringLiteral("DELETE FROM Regles"));
        for (at = 0; at < ListView1->topLevelItemCount(); ++at) {
            const QTreeWidgetItem *item = ListView1->topLevelItem(at);
            Data1.exec(QStringLiteral("INSERT INTO Regles (Ordre, Nom, Rule, RuleSql, RuleData) VALUES (?, ?, ?, ?, ?)"),
                       {at + 1, item->text(Name), item->text(RuleText), item->text(RuleSql), ruleData(item)});
        }
        t.commit();
    } catch (const VbError &e) {
        QString prompt = QStringLiteral("Les règles n'ont pas été enregistrées.\r\n");
        if (e.number() == zelto::vberr::JetDuplicateKey && at >= 0 && at < ListView1->topLevelItemCount())
            prompt += QStringLiteral("Deux règles portent le nom « ") + ListView1->topLevelItem(at)->text(Name) +
                      QStringLiteral(" » : veuillez renommer l'une d'elles.");
        else
            prompt += e.userText();
        msgBox(prompt, vbExclamation, Title, this);
        return false;
    }
    Data1.close();
    accept();
    return true;
}
