#include "settings/SettingsFixture.h"
#include "settings/ruleswindow/FrmRules.h"
#include "settings/ruleswindow/RuleHandOver.h"
#include "settings/ruleswindow/frmEditRule.h"
#include "mailstore/receive/ReceivedMail.h"
#include "support/RuleValueCases.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using zelto::testing::scriptedDialogs;
using namespace zelto::dialogs;

namespace {

const QString LaboText = QStringLiteral("Si°Expéditeur°labo#¤Labo");
const QString LaboSql = QStringLiteral("UPDATE Mails SET Box = 'Labo' WHERE ([From] LIKE '%labo%')");

class Rules : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        Conn.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES ('Labo')"));
        Conn.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES ('Cardio')"));
        for (QString &e : EditedRule)
            e.clear();
    }
    static void storeRule(int ordre, const QString &name, const QString &text)
    {
        Conn.exec(QStringLiteral("INSERT INTO Regles (Ordre, Nom, Rule, RuleSql) VALUES (?, ?, ?, ?)"),
                  {ordre, name, text, QStringLiteral("stored ") + name});
    }
    static QStringList stored()
    {
        QStringList out;
        for (const QSqlRecord &r : Conn.query(QStringLiteral("SELECT Ordre, Nom, Rule FROM Regles ORDER BY Ordre")))
            out << r.value(0).toString() + u' ' + r.value(1).toString() + u' ' + r.value(2).toString();
        return out;
    }
    static QStringList names(const FrmRules &w)
    {
        QStringList out;
        for (int i = 0; i < w.ListView1->topLevelItemCount(); ++i)
            out << w.ListView1->topLevelItem(i)->text(FrmRules::Name);
        return out;
    }
    // Fills the editor's current condition and commits it.
    static void condition(frmEditRule &e, const QString &connector, const QString &label, const QString &value)
    {
        e.Combo2->setEditText(connector);
        e.Combo3->setEditText(label);
        e.Text2->setText(value);
        e.Command2->click();
    }
};

TEST_F(Rules, TheEditorBuildsANewRule)
{
    RuleIsNew = true;
    EditedRule[1] = QStringLiteral("left over");
    frmEditRule e;
    ASSERT_FALSE(e.ClosedOnLoad);
    EXPECT_TRUE(EditedRule[1].isEmpty());
    ASSERT_EQ(e.Combo1->count(), 3);
    EXPECT_EQ(e.Combo1->itemText(0), QStringLiteral("Archives"));
    EXPECT_EQ(e.Combo1->itemText(1), QStringLiteral("Cardio"));
    ASSERT_EQ(e.ListView1->topLevelItemCount(), 1);
    EXPECT_EQ(e.CurrentCondition, e.ListView1->topLevelItem(0));
    EXPECT_TRUE(e.Combo2->isHidden());
    EXPECT_FALSE(e.Command3->isEnabled()) << "the first condition cannot be deleted";
    EXPECT_FALSE(e.Command5->isEnabled());
    EXPECT_FALSE(e.Command4->isEnabled());

    // An empty field commits nothing.
    e.Combo3->setEditText(QStringLiteral("Expéditeur"));
    e.Command2->click();
    EXPECT_FALSE(e.Frame1->isHidden());
    condition(e, QStringLiteral("Si"), QStringLiteral("Expéditeur"), QStringLiteral("labo"));
    EXPECT_TRUE(e.Frame1->isHidden());
    EXPECT_TRUE(e.Command5->isEnabled());

    // A second condition, then deleted: the first one stays "Si".
    e.Command4->click();
    EXPECT_FALSE(e.Combo2->isHidden());
    EXPECT_TRUE(e.Command3->isEnabled());
    condition(e, QStringLiteral("Et"), QStringLiteral("Sujet du message"), QStringLiteral("bilan"));
    EXPECT_EQ(e.ListView1->topLevelItem(1)->text(0), QStringLiteral("Et"));
    e.ListView1_ItemClick(e.ListView1->topLevelItem(0));
    e.Command3->click(); // disabled: nothing
    EXPECT_EQ(e.ListView1->topLevelItemCount(), 2);
    e.ListView1_ItemClick(e.ListView1->topLevelItem(1));
    e.Command3->click();
    EXPECT_EQ(e.ListView1->topLevelItemCount(), 1);

    // No folder: a beep and nothing handed back.
    e.Text1->setText(QStringLiteral("Résultats"));
    e.Command5->click();
    EXPECT_TRUE(EditedRule[1].isEmpty());
    e.Combo1->setEditText(QStringLiteral("Labo"));
    e.Command5->click();
    EXPECT_EQ(e.result(), QDialog::Accepted);
    EXPECT_EQ(EditedRule[1], QStringLiteral("Résultats"));
    EXPECT_EQ(EditedRule[2], LaboText);
    EXPECT_EQ(EditedRule[3], LaboSql);
}

TEST_F(Rules, TheEditorReadsARuleBackUnchanged)
{
    struct Case {
        QString text;
        int conditions;
        QString folder;
        QString rebuilt;
    } const cases[] = {
        {QStringLiteral("Si°Sujet du message°a#Ou°Sujet du message°b#Et°Destinataire°c#¤Ailleurs"), 3,
         QStringLiteral("Ailleurs"), {}},
        {LaboText, 1, QStringLiteral("Labo"), {}},
        // Malformed: the missing pieces read as empty texts.
        {QStringLiteral("Si°Expéditeur"), 1, QString(), QStringLiteral("Si°Expéditeur°#¤")},
    };
    for (const Case &c : cases) {
        RuleIsNew = false;
        EditedRule[1] = QStringLiteral("Règle");
        EditedRule[2] = c.text;
        EditedRule[4].clear(); // a rule stored by an older program: its text only
        frmEditRule e;
        EXPECT_EQ(e.Text1->text(), QStringLiteral("Règle"));
        EXPECT_EQ(e.ListView1->topLevelItemCount(), c.conditions);
        EXPECT_EQ(e.Combo1->currentText(), c.folder) << "kept even when no such folder exists";
        EXPECT_TRUE(e.Frame1->isHidden());
        if (c.folder.isEmpty())
            e.Combo1->setEditText(QStringLiteral("Labo"));
        e.Command5->click();
        if (c.rebuilt.isEmpty())
            EXPECT_EQ(EditedRule[2], c.text);
        else
            EXPECT_EQ(EditedRule[2], c.rebuilt + QStringLiteral("Labo"));
    }

    // A condition row never committed is written with empty pieces.
    RuleIsNew = false;
    EditedRule[2] = LaboText;
    EditedRule[4].clear();
    frmEditRule e;
    e.Command4->click();
    e.Command5->click(); // disabled while a row is being edited
    EXPECT_NE(e.result(), QDialog::Accepted);
    e.ListView1_ItemClick(e.ListView1->topLevelItem(0));
    condition(e, QStringLiteral("Si"), QStringLiteral("Expéditeur"), QStringLiteral("labo"));
    e.Command5->click();
    EXPECT_EQ(EditedRule[2], QStringLiteral("Si°Expéditeur°labo#°°#¤Labo"));
}

TEST_F(Rules, TheEditorCancelsOrCannotOpen)
{
    RuleIsNew = false;
    EditedRule[1] = QStringLiteral("Règle");
    EditedRule[2] = LaboText;
    EditedRule[3] = LaboSql;
    {
        frmEditRule e;
        e.Command1->click();
        EXPECT_EQ(e.result(), QDialog::Rejected);
        EXPECT_TRUE(EditedRule[1].isEmpty() && EditedRule[2].isEmpty() && EditedRule[3].isEmpty());
    }
    {
        frmEditRule e;
        scriptedDialogs().answerMessage(vbOK, QStringLiteral("Vous devez nommer cette règle"));
        e.Text1_LostFocus();
    }
    Conn.exec(QStringLiteral("DELETE FROM InBox"));
    EditedRule[1] = QStringLiteral("Règle");
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Avant de créer des règles de messages"));
    frmEditRule e;
    EXPECT_TRUE(e.ClosedOnLoad);
    EXPECT_TRUE(EditedRule[1].isEmpty());
}

TEST_F(Rules, TheListShowsTheStoredRulesInTheirOrder)
{
    {
        FrmRules w;
        EXPECT_EQ(w.ListView1->topLevelItemCount(), 0);
        EXPECT_TRUE(w.Text1->toPlainText().isEmpty());
    }
    storeRule(2, QStringLiteral("Second"), QStringLiteral("Si°Sujet du message°x#¤Cardio"));
    storeRule(1, QStringLiteral("Premier"), LaboText);
    storeRule(3, QStringLiteral("Troisième"), QStringLiteral("Si°Destinataire°y#¤Archives"));
    FrmRules w;
    EXPECT_EQ(names(w), (QStringList{"Premier", "Second", "Troisième"}));
    QTreeWidgetItem *first = w.ListView1->topLevelItem(0);
    EXPECT_EQ(first->checkState(0), Qt::Checked);
    EXPECT_EQ(first->text(FrmRules::RuleSql), QStringLiteral("stored Premier"));
    EXPECT_EQ(w.Text1->toPlainText(), QStringLiteral("Si le champ Expéditeur contient 'labo' ALORS déplacer le message "
                                                     "vers le dossier 'Labo'."));
    EXPECT_FALSE(w.Command5->isEnabled());
    EXPECT_TRUE(w.Command6->isEnabled());

    // "Monter" on the second rule: the first row holds it, selected; the ticks stay in place.
    w.ListView1->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    w.ListView1->setCurrentItem(w.ListView1->topLevelItem(1));
    w.ListView1_ItemClick(w.ListView1->topLevelItem(1));
    w.Command5->click();
    EXPECT_EQ(names(w), (QStringList{"Second", "Premier", "Troisième"}));
    EXPECT_EQ(w.ListView1->currentItem(), w.ListView1->topLevelItem(0));
    EXPECT_FALSE(w.Command5->isEnabled());
    EXPECT_EQ(w.ListView1->topLevelItem(1)->checkState(0), Qt::Unchecked);
    w.Command6->click();
    w.Command6->click();
    EXPECT_EQ(names(w), (QStringList{"Premier", "Troisième", "Second"}));
    EXPECT_FALSE(w.Command6->isEnabled());

    // Deleting asks first.
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("supprimer la règle : Second"));
    w.Command3->click();
    EXPECT_EQ(names(w), (QStringList{"Premier", "Troisième"}));

    EXPECT_TRUE(w.Command7_Click());
    EXPECT_EQ(stored(), (QStringList{"1 Premier " + LaboText, "2 Troisième Si°Destinataire°y#¤Archives"}));
}

TEST_F(Rules, NewAndEditedRulesComeFromTheEditor)
{
    storeRule(1, QStringLiteral("Premier"), LaboText);
    FrmRules w;
    scriptedDialogs().answerDialog(QStringLiteral("frmEditRule"), [](QDialog *d) {
        EXPECT_TRUE(RuleIsNew);
        auto *e = static_cast<frmEditRule *>(d);
        e->Text1->setText(QStringLiteral("Cardiologie"));
        condition(*e, QStringLiteral("Si"), QStringLiteral("Sujet du message"), QStringLiteral("ECG"));
        e->Combo1->setEditText(QStringLiteral("Cardio"));
        e->Command5->click();
        return d->result();
    });
    w.Command1->click();
    ASSERT_EQ(names(w), (QStringList{"Premier", "Cardiologie"}));
    EXPECT_EQ(w.ListView1->currentItem(), w.ListView1->topLevelItem(0)) << "the selection stays";

    // Editing the selected rule, then an edit cancelled: the row keeps its values.
    scriptedDialogs().answerDialog(QStringLiteral("frmEditRule"), [](QDialog *d) {
        auto *e = static_cast<frmEditRule *>(d);
        EXPECT_FALSE(RuleIsNew);
        EXPECT_EQ(e->Text1->text(), QStringLiteral("Premier"));
        e->Text1->setText(QStringLiteral("Biologie"));
        e->Command5->click();
        return d->result();
    });
    w.Command2->click();
    scriptedDialogs().answerDialog(QStringLiteral("frmEditRule"), [](QDialog *d) {
        static_cast<frmEditRule *>(d)->Command1->click();
        return d->result();
    });
    w.Command2->click();
    EXPECT_EQ(names(w), (QStringList{"Biologie", "Cardiologie"}));
    EXPECT_EQ(w.ListView1->topLevelItem(0)->text(FrmRules::RuleSql), LaboSql) << "rebuilt by the editor";

    ASSERT_TRUE(w.Command7_Click());
    EXPECT_EQ(stored(), (QStringList{"1 Biologie " + LaboText, "2 Cardiologie Si°Sujet du message°ECG#¤Cardio"}));
}

TEST_F(Rules, ApplyingRunsTheTickedRulesOnTheInboxInListOrder)
{
    storeRule(1, QStringLiteral("Cardio d'abord"), QStringLiteral("Si°Sujet du message°ecg#¤Cardio"));
    storeRule(2, QStringLiteral("Labo"), QStringLiteral("Si°Expéditeur°labo#¤Labo"));
    storeRule(3, QStringLiteral("Cassée"), QStringLiteral("Si°Couleur°rouge#¤Labo"));
    storeRule(4, QStringLiteral("Décochée"), QStringLiteral("Si°Sujet du message°bilan#¤Archives"));
    const qint64 both = mail(QStringLiteral("§"), QStringLiteral("ECG et bilan"));
    const qint64 labo = mail(QStringLiteral("§"), QStringLiteral("Bilan sanguin"));
    const qint64 quote = mail(QStringLiteral("§"), QStringLiteral("l'ECG 100% normal"));
    const qint64 elsewhere = mail(QStringLiteral("Archives"), QStringLiteral("ECG ancien"));
    const qint64 unsorted = mail(QStringLiteral("@"), QStringLiteral("ECG reçu"));

    FrmRules w;
    w.ListView1->topLevelItem(3)->setCheckState(0, Qt::Unchecked);
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("n'ont pas pu être appliquées :\r\nCassée"));
    w.Command4->click();
    EXPECT_EQ(boxOf(both), QStringLiteral("Cardio")) << "the upper rule wins";
    EXPECT_EQ(boxOf(labo), QStringLiteral("Labo"));
    EXPECT_EQ(boxOf(quote), QStringLiteral("Cardio"));
    EXPECT_EQ(boxOf(elsewhere), QStringLiteral("Archives")) << "only the inbox";
    EXPECT_EQ(boxOf(unsorted), QStringLiteral("@"));
    EXPECT_EQ(stored().size(), 4) << "applying does not save";
}

TEST_F(Rules, ApplyingMatchesValuesHoldingSeparatorsQuotesAndWildcardsAsTyped)
{
    for (const rule_cases::Case &c : rule_cases::cases())
        Conn.exec(QStringLiteral("INSERT OR IGNORE INTO InBox (Box) VALUES (?)"), {c.folder});
    QList<qint64> ids;
    for (const rule_cases::Mail &m : rule_cases::mails()) {
        ASSERT_EQ(ReceivedMail::StoreRecords(Conn, {rule_cases::received(m)}, QStringLiteral("Cabinet")).stored, 1);
        ids.append(Conn.lastInsertId());
    }
    for (const rule_cases::Case &c : rule_cases::cases()) {
        SCOPED_TRACE(c.value.toStdString());
        Conn.exec(QStringLiteral("UPDATE Mails SET Box = '§'"));
        // Made in the editor, as a user types it, then applied from the list.
        RuleIsNew = true;
        scriptedDialogs().answerDialog(QStringLiteral("frmEditRule"), [&](QDialog *d) {
            auto *e = static_cast<frmEditRule *>(d);
            e->Text1->setText(QStringLiteral("règle"));
            condition(*e, QStringLiteral("Si"), c.label, c.value);
            e->Combo1->setEditText(c.folder);
            e->Command5->click();
            return d->result();
        });
        FrmRules w;
        w.Command1->click();
        ASSERT_EQ(w.ListView1->topLevelItemCount(), 1);
        EXPECT_EQ(w.ListView1->topLevelItem(0)->text(FrmRules::Description),
                  QStringLiteral("Si le champ ") + c.label + QStringLiteral(" contient '") + c.value +
                      QStringLiteral("' ALORS déplacer le message vers le dossier '") + c.folder + QStringLiteral("'."));
        QTest::mouseClick(w.Command4, Qt::LeftButton);
        for (qsizetype i = 0; i < ids.size(); ++i)
            EXPECT_EQ(boxOf(ids[i]), c.moved.contains(int(i)) ? c.folder : QStringLiteral("§"))
                << rule_cases::mails()[i].subject.toStdString() << " / " << rule_cases::mails()[i].body.toStdString();

        // Saved and read back, the rule is the same: edited without a change, it keeps its value.
        ASSERT_TRUE(w.Command7_Click());
        FrmRules again;
        ASSERT_EQ(again.ListView1->topLevelItemCount(), 1);
        again.ListView1->setCurrentItem(again.ListView1->topLevelItem(0));
        scriptedDialogs().answerDialog(QStringLiteral("frmEditRule"), [&](QDialog *d) {
            auto *e = static_cast<frmEditRule *>(d);
            EXPECT_EQ(e->ListView1->topLevelItem(0)->text(2), c.value);
            EXPECT_EQ(e->Combo1->currentText(), c.folder);
            e->Command5->click();
            return d->result();
        });
        again.Command2->click();
        EXPECT_EQ(::Rules::ParseRuleData(again.ListView1->topLevelItem(0)->data(FrmRules::RuleText, Qt::UserRole)
                                           .toString()),
                  rule_cases::ruleOf(c));
        Conn.exec(QStringLiteral("DELETE FROM Regles"));
    }
}

TEST_F(Rules, SavingWithTwoRulesOfOneNameLosesNoRule)
{
    storeRule(1, QStringLiteral("Premier"), LaboText);
    const QStringList before = stored();
    FrmRules w;
    scriptedDialogs().answerDialog(QStringLiteral("frmEditRule"), [](QDialog *d) {
        auto *e = static_cast<frmEditRule *>(d);
        e->Text1->setText(QStringLiteral("PREMIER"));
        condition(*e, QStringLiteral("Si"), QStringLiteral("Expéditeur"), QStringLiteral("x"));
        e->Combo1->setEditText(QStringLiteral("Cardio"));
        e->Command5->click();
        return d->result();
    });
    w.Command1->click();
    // Moved up, the new rule is written before the one whose name it takes.
    w.ListView1->setCurrentItem(w.ListView1->topLevelItem(1));
    w.ListView1_ItemClick(w.ListView1->topLevelItem(1));
    w.Command5->click();
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Deux règles portent le nom « Premier »"));
    EXPECT_FALSE(w.Command7_Click());
    EXPECT_NE(w.result(), QDialog::Accepted);
    EXPECT_EQ(stored(), before);

    // Emptied list: the table is emptied too.
    w.ListView1->clear();
    EXPECT_TRUE(w.Command7_Click());
    EXPECT_TRUE(stored().isEmpty());
}

} // namespace
