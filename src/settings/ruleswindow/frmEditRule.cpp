#include "settings/ruleswindow/frmEditRule.h"

#include "common/misc/Globals.h"
#include "common/smallwindows/Forms.h"
#include "mailstore/rules/RuleText.h"
#include "platform/db/Database.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "settings/ruleswindow/RuleHandOver.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace zelto::dialogs;

namespace {

const QString First = QStringLiteral("Si");

void clearHandOver()
{
    for (int i = 1; i <= 4; ++i)
        EditedRule[i].clear();
}


QComboBox *editableCombo(const char *name, const QStringList &items)
{
    auto *c = new QComboBox;
    c->setObjectName(QLatin1String(name));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    c->setCurrentIndex(-1);
    return c;
}

} // namespace

frmEditRule::frmEditRule(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmEditRule"));
    setWindowTitle(QStringLiteral("Définition d'une règle de message...."));
    Forms::KeepTitleWhole(this);
    setModal(true);

    Text1 = new QLineEdit;
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->installEventFilter(this);
    ListView1 = new QTreeWidget;
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({QStringLiteral("Si"), QStringLiteral("Le champ"), QStringLiteral("Contient...")});
    ListView1->setRootIsDecorated(false);
    // The first two columns as wide as their text: the condition's value gets the rest.
    ListView1->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ListView1->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    Frame1 = new QGroupBox(QStringLiteral("Saisir la condition : "));
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Combo2 = editableCombo("Combo2", {QStringLiteral("Et"), QStringLiteral("Ou")});
    Combo3 = editableCombo("Combo3", {QStringView(Rules::LabelAccount).toString(),
                                      QStringView(Rules::LabelSender).toString(),
                                      QStringView(Rules::LabelRecipient).toString(),
                                      QStringView(Rules::LabelSubject).toString(),
                                      QStringView(Rules::LabelBody).toString()});
    Text2 = new QLineEdit;
    Text2->setObjectName(QStringLiteral("Text2"));
    Command2 = Forms::Named("Command2", new QPushButton("&Ajouter"));
    Command3 = Forms::Named("Command3", new QPushButton("Supprimer"));
    auto *entry = new QHBoxLayout(Frame1);
    entry->addWidget(Combo2);
    entry->addWidget(Combo3);
    entry->addWidget(new QLabel(QStringLiteral("Contient :")));
    entry->addWidget(Text2, 1);
    entry->addWidget(Command2);
    entry->addWidget(Command3);
    Frame1->hide();

    Frame2 = new QGroupBox;
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Command4 = Forms::Named("Command4", new QPushButton("Saisir une nouvelle condition"));
    (new QHBoxLayout(Frame2))->addWidget(Command4);

    Combo1 = editableCombo("Combo1", {});
    Command5 = Forms::Named("Command5", new QPushButton("&Ok"));
    Command5->setDefault(true);
    Command1 = Forms::Named("Command1", new QPushButton("&Annuler"));

    auto *top = new QVBoxLayout(this);
    auto *name = new QHBoxLayout;
    name->addWidget(new QLabel(QStringLiteral("Nom de la Règle : ")));
    name->addWidget(Text1, 1);
    top->addLayout(name);
    top->addWidget(ListView1);
    top->addWidget(Frame1);
    top->addWidget(Frame2);
    auto *target = new QHBoxLayout;
    target->addWidget(new QLabel(QStringLiteral("Alors le déplacer vers :")));
    target->addWidget(Combo1, 1);
    top->addLayout(target);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command5);
    buttons->addWidget(Command1);
    top->addLayout(buttons);

    connect(ListView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { ListView1_ItemClick(item); });
    connect(Command2, &QPushButton::clicked, this, &frmEditRule::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmEditRule::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &frmEditRule::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &frmEditRule::Command5_Click);
    connect(Command1, &QPushButton::clicked, this, &frmEditRule::Command1_Click);

    Form_Load();
}

QTreeWidgetItem *frmEditRule::addCondition(const QString &connector, const QString &label, const QString &value)
{
    auto *item = new QTreeWidgetItem(ListView1, {connector, label, value});
    return item;
}

void frmEditRule::Form_Load()
{
    QStringList folders;
    try {
        zelto::db::Database data1(DataFolder + QStringLiteral("data.mdb"));
        for (const QSqlRecord &r : data1.query(QStringLiteral("SELECT Box FROM InBox ORDER BY Box")))
            folders << r.value(0).toString();
    } catch (const zelto::VbError &) {
    }
    if (folders.isEmpty()) {
        msgBox(QStringLiteral("Avant de créer des règles de messages veuillez définir des sous-dossiers au sein de "
                              "votre boite de réception."),
               vbExclamation, QStringLiteral("Pas de dossier dans votre boite de réception"), this);
        clearHandOver();
        ClosedOnLoad = true;
        return;
    }
    Combo1->addItems(folders);
    Combo1->setCurrentIndex(-1);
    if (!RuleIsNew) {
        Text1->setText(EditedRule[1]);
        const Rules::Rule rule = Rules::StoredRule(EditedRule[2], EditedRule[4]);
        for (const Rules::Condition &c : rule.conditions)
            addCondition(c.connector, c.label, c.value);
        Combo1->setEditText(rule.folder);
        return;
    }
    clearHandOver();
    QTreeWidgetItem *first = addCondition(First, {}, {});
    ListView1->setCurrentItem(first);
    ListView1_ItemClick(first);
}

void frmEditRule::ListView1_ItemClick(QTreeWidgetItem *item)
{
    if (!item)
        return;
    CurrentCondition = item;
    if (item->text(0) == First) {
        Combo2->setEditText(First);
        Combo2->hide();
        Command3->setEnabled(false);
    } else {
        Combo2->show();
        Combo2->setEditText(item->text(0));
        Command3->setEnabled(true);
    }
    Combo3->setEditText(item->text(1));
    Text2->setText(item->text(2));
    Command4->setEnabled(false);
    Frame1->show();
    Command5->setEnabled(false);
}

void frmEditRule::Command2_Click()
{
    if (!CurrentCondition)
        return;
    if (Combo2->currentText().isEmpty() || Combo3->currentText().isEmpty() || Text2->text().isEmpty()) {
        QApplication::beep();
        if (!Combo2->isHidden())
            Combo2->setFocus();
        return;
    }
    CurrentCondition->setText(0, Combo2->currentText());
    CurrentCondition->setText(1, Combo3->currentText());
    CurrentCondition->setText(2, Text2->text());
    Frame1->hide();
    Command4->setEnabled(true);
    Command5->setEnabled(true);
}

void frmEditRule::Command3_Click()
{
    if (CurrentCondition) {
        delete CurrentCondition;
        CurrentCondition = nullptr;
    }
    if (ListView1->topLevelItemCount() > 0)
        ListView1->topLevelItem(0)->setText(0, First);
    Frame1->hide();
    Command4->setEnabled(true);
    Command5->setEnabled(true);
}

void frmEditRule::Command4_Click()
{
    QTreeWidgetItem *item = addCondition({}, {}, {});
    ListView1->setCurrentItem(item);
    ListView1_ItemClick(item);
}

void frmEditRule::Command5_Click()
{
    if (Combo1->currentText().isEmpty()) {
        QApplication::beep();
        Combo1->setFocus();
        return;
    }
    Rules::Rule rule;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = ListView1->topLevelItem(i);
        rule.conditions.append({item->text(0), item->text(1), item->text(2)});
    }
    rule.folder = Combo1->currentText();
    clearHandOver();
    EditedRule[1] = Text1->text();
    EditedRule[2] = Rules::BuildRuleText(rule);
    EditedRule[3] = Rules::BuildRuleSql(rule);
    EditedRule[4] = Rules::BuildRuleData(rule);
    accept();
}

void frmEditRule::Command1_Click()
{
    clearHandOver();
    QDialog::reject();
}

void frmEditRule::reject()
{
    Command1_Click();
}

void frmEditRule::Text1_LostFocus()
{
    if (!Text1->text().isEmpty())
        return;
    msgBox(QStringLiteral("Vous devez nommer cette règle"), vbExclamation, QStringLiteral("Erreur de saisie"), this);
    Text1->setFocus();
}

bool frmEditRule::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Text1 && event->type() == QEvent::FocusOut) {
        // Leaving the name box for another control of this window; going to "&Annuler" is
        // giving up the rule, not leaving its name empty.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        QWidget *next = QApplication::focusWidget();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && next != Command1)
            QTimer::singleShot(0, this, [this] {
                if (isVisible())
                    Text1_LostFocus();
            });
    }
    return QDialog::eventFilter(watched, event);
}
