#include "settings/SettingsFixture.h"
#include "mailstore/rules/RuleText.h"
#include "settings/folders/frmDossiers.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using zelto::testing::scriptedDialogs;
using namespace zelto::dialogs;

namespace {

class Folders : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // The upgrade made "Archives"; two folders of the user's own.
        Conn.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES ('Labo')"));
        Conn.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES ('Radiologie')"));
    }
    static QStringList inbox()
    {
        QStringList out;
        for (const QSqlRecord &r : Conn.query(QStringLiteral("SELECT Box FROM InBox ORDER BY rowid")))
            out << r.value(0).toString();
        return out;
    }
    static void create(frmDossiers &w, const QString &name)
    {
        w.Command1->click();
        w.Text1->setText(name);
        w.Command5->click();
    }
    static void selectFolder(frmDossiers &w, const QString &name)
    {
        w.DBGrid1->setCurrentCell(int(w.Folders().indexOf(name)), 0);
    }
    static void addRule(int order, const QString &name, const QString &folder)
    {
        const Rules::Rule rule{{{QStringLiteral("Si"), QStringLiteral("Expéditeur"), QStringLiteral("labo")}}, folder};
        Conn.exec(QStringLiteral("INSERT INTO Regles (Ordre, Nom, Rule, RuleSql, RuleData) VALUES (?, ?, ?, ?, ?)"),
                  {order, name, Rules::BuildRuleText(rule), Rules::BuildRuleSql(rule), Rules::BuildRuleData(rule)});
    }
    // Each rule as name and folder, in order, with its three stored forms agreeing.
    static QStringList rules()
    {
        QStringList out;
        for (const QSqlRecord &r : Conn.query(QStringLiteral("SELECT Nom, Rule, RuleSql, RuleData FROM Regles ORDER BY Ordre"))) {
            const Rules::Rule text = Rules::ParseRuleText(r.value(1).toString());
            EXPECT_EQ(std::optional<Rules::Rule>(text), Rules::ParseRuleData(r.value(3).toString()));
            EXPECT_EQ(r.value(2).toString(), Rules::BuildRuleSql(text));
            out << r.value(0).toString() + QStringLiteral(" → ") + text.folder;
        }
        return out;
    }
};

TEST_F(Folders, CreatingFolders)
{
    frmDossiers w;
    EXPECT_EQ(w.Folders(), (QStringList{"Archives", "Labo", "Radiologie"}));
    EXPECT_EQ(w.Text1->text(), QStringLiteral("Archives"));

    w.Command1->click();
    EXPECT_FALSE(w.Command5->isHidden());
    EXPECT_FALSE(w.Command1->isEnabled());
    EXPECT_FALSE(w.Command2->isEnabled());
    EXPECT_TRUE(w.Text1->text().isEmpty());
    w.Text1->setText(QStringLiteral("Cardio d'urgence"));
    w.Command5->click();
    EXPECT_TRUE(w.Command5->isHidden());
    EXPECT_TRUE(w.Command1->isEnabled());
    EXPECT_EQ(inbox().last(), QStringLiteral("Cardio d'urgence"));

    struct Case {
        QString name;
        const char *message; // nullptr: a beep only
        const char *title;
    } const cases[] = {
        {QStringLiteral("labo"), "Ce dossier existe déjà !", "Erreur de saisie"},
        {QString(65, u'x'), "Erreur de création du dossier : ", "Erreur !"},
        {QString(), nullptr, nullptr},
    };
    for (const Case &c : cases) {
        if (c.message)
            scriptedDialogs().answerMessage(vbOK, QString::fromUtf8(c.message));
        create(w, c.name);
        if (c.message)
            EXPECT_EQ(scriptedDialogs().shown().last().title, QString::fromUtf8(c.title));
        EXPECT_EQ(inbox().size(), 4) << c.name.toStdString();
        EXPECT_TRUE(w.Command5->isHidden()) << "out of creating mode";
    }
    create(w, QString(64, u'y'));
    EXPECT_EQ(inbox().size(), 5);

    // "&Annuler" leaves creating mode and adds nothing.
    w.Command1->click();
    w.Text1->setText(QStringLiteral("Jamais"));
    w.Command6->click();
    EXPECT_TRUE(w.Command6->isHidden());
    EXPECT_EQ(w.Text1->text(), QStringLiteral("Jamais"));
    EXPECT_EQ(inbox().size(), 5);
}

TEST_F(Folders, DeletingSendsTheMailBackToTheInbox)
{
    const qint64 labo = mail(QStringLiteral("Labo"), QStringLiteral("bilan"));
    const qint64 radio = mail(QStringLiteral("Radiologie"), QStringLiteral("cliché"));
    Conn.exec(QStringLiteral("INSERT INTO Trash SELECT * FROM Mails WHERE id = ?"), {labo});
    frmDossiers w;
    selectFolder(w, QStringLiteral("Labo"));
    EXPECT_EQ(w.SelectedBox, QStringLiteral("Labo"));

    scriptedDialogs().answerMessage(vbNo, QStringLiteral("supprimer le dossier Labo ?"));
    w.Command2->click();
    EXPECT_EQ(boxOf(labo), QStringLiteral("Labo"));

    scriptedDialogs().answerMessage(vbYes, QStringLiteral("seront transférés vers la boite de réception"));
    w.Command2->click();
    EXPECT_EQ(inbox(), (QStringList{"Archives", "Radiologie"}));
    EXPECT_EQ(boxOf(labo), QStringLiteral("§"));
    EXPECT_EQ(boxOf(radio), QStringLiteral("Radiologie"));
    EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT Box FROM Trash WHERE id = ?"), {labo}).toString(),
              QStringLiteral("Labo"));
    EXPECT_EQ(w.Text1->text(), QStringLiteral("Archives")) << "the first folder is current again";
}

// The folder named in the question, as it was named: one renamed meanwhile by another program
// is told and stays, with its mail; no other folder is touched.
TEST_F(Folders, DeletingTakesTheFolderItNamedAsItWasNamed)
{
    Conn.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES (?)"), {QStringLiteral("Labo ≥ 5 µg/l")});
    const qint64 labo = mail(QStringLiteral("Labo ≥ 5 µg/l"), QStringLiteral("bilan"));
    frmDossiers w;
    selectFolder(w, QStringLiteral("Labo ≥ 5 µg/l"));
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("supprimer le dossier Labo ≥ 5 µg/l ?"), [] {
        zelto::db::Database other(Conn.path());
        other.exec(QStringLiteral("UPDATE InBox SET Box = 'Labo Łukasz' WHERE Box = 'Labo ≥ 5 µg/l'"));
        other.exec(QStringLiteral("UPDATE Mails SET Box = 'Labo Łukasz' WHERE Box = 'Labo ≥ 5 µg/l'"));
    });
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Le dossier « Labo ≥ 5 µg/l » n'a pas été supprimé"));
    w.Command2->click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_TRUE(inbox().contains(QStringLiteral("Labo Łukasz")));
    EXPECT_EQ(boxOf(labo), QStringLiteral("Labo Łukasz"));
}

// A folder that rules file into is not deleted in silence: the box names the rules and
// removes them with it ("Oui"), keeps them and opens the rules window to change them ("Non"),
// or keeps the folder (Annuler, Escape). Folder names compare as the base compares them.
TEST_F(Folders, DeletingAFolderThatRulesFileIntoOffersToRemoveOrChangeThem)
{
    const struct {
        int answer;
        bool deleted;
        QStringList rulesAfter;
        bool rulesWindow;
    } cases[] = {
        {vbCancel, false, {"Résultats ≥ 5 µg/l → Labo", "Radio → Radiologie", "Bilans → LABO"}, false},
        {vbYes, true, {"Radio → Radiologie"}, false},
        {vbNo, true, {"Résultats ≥ 5 µg/l → Labo", "Radio → Radiologie", "Bilans → LABO"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        Conn.exec(QStringLiteral("DELETE FROM Regles"));
        Conn.exec(QStringLiteral("INSERT OR IGNORE INTO InBox (Box) VALUES ('Labo')"));
        addRule(1, QStringLiteral("Résultats ≥ 5 µg/l"), QStringLiteral("Labo"));
        addRule(2, QStringLiteral("Radio"), QStringLiteral("Radiologie"));
        addRule(3, QStringLiteral("Bilans"), QStringLiteral("LABO"));
        const qint64 labo = mail(QStringLiteral("Labo"), QStringLiteral("bilan %1").arg(c.answer));
        frmDossiers w;
        selectFolder(w, QStringLiteral("Labo"));
        scriptedDialogs().answerMessage(vbYes, QStringLiteral("supprimer le dossier Labo ?"));
        scriptedDialogs().answerMessage(c.answer, QStringLiteral("Les règles « Résultats ≥ 5 µg/l », « Bilans » classent "
                                                                 "les messages dans le dossier « Labo »."));
        bool opened = false;
        if (c.rulesWindow)
            scriptedDialogs().answerDialog(QStringLiteral("FrmRules"), [&opened](QDialog *) {
                opened = true;
                return int(QDialog::Rejected);
            });
        w.Command2->click();
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        EXPECT_EQ(scriptedDialogs().shown()[1].buttons(), vbYesNoCancel);
        EXPECT_EQ(opened, c.rulesWindow);
        EXPECT_EQ(inbox().contains(QStringLiteral("Labo")), !c.deleted);
        EXPECT_EQ(boxOf(labo), c.deleted ? QStringLiteral("§") : QStringLiteral("Labo"));
        EXPECT_EQ(rules(), c.rulesAfter);
        scriptedDialogs().reset();
    }
    // A folder that no rule names is deleted after the one question.
    frmDossiers w;
    selectFolder(w, QStringLiteral("Archives"));
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("supprimer le dossier Archives ?"));
    w.Command2->click();
    EXPECT_EQ(inbox(), QStringList{QStringLiteral("Radiologie")});
}

TEST_F(Folders, RenamingCarriesTheMailAlong)
{
    const qint64 labo = mail(QStringLiteral("Labo"), QStringLiteral("bilan"));
    const qint64 radio = mail(QStringLiteral("Radiologie"), QStringLiteral("cliché"));
    addRule(1, QStringLiteral("Résultats"), QStringLiteral("labo"));
    addRule(2, QStringLiteral("Radio"), QStringLiteral("Radiologie"));
    frmDossiers w;
    selectFolder(w, QStringLiteral("Labo"));

    // The same name again, or an empty one: nothing changes.
    w.Command4->click();
    w.Text1->clear();
    w.Command4->click();
    EXPECT_EQ(inbox(), (QStringList{"Archives", "Labo", "Radiologie"}));

    w.Text1->setText(QStringLiteral("Biologie'médicale"));
    w.Command4->click();
    EXPECT_EQ(inbox(), (QStringList{"Archives", "Biologie'médicale", "Radiologie"}));
    EXPECT_EQ(boxOf(labo), QStringLiteral("Biologie'médicale"));
    EXPECT_EQ(w.SelectedBox, QStringLiteral("Biologie'médicale"));
    // The rules follow the folder as its mail does.
    EXPECT_EQ(rules(), (QStringList{"Résultats → Biologie'médicale", "Radio → Radiologie"}));

    // A name too long for the column: said, nothing changes.
    w.Text1->setText(QString(65, u'z'));
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Le dossier n'a pas été renommé.\r\nErreur : 3163"));
    w.Command4->click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(boxOf(labo), QStringLiteral("Biologie'médicale"));

    // Renamed to another folder's name: the two merge under the existing one.
    selectFolder(w, QStringLiteral("Radiologie"));
    w.Text1->setText(QStringLiteral("ARCHIVES"));
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("La boite ARCHIVES exite déjà. \r\nLes messages de la boite "
                                                         "Radiologie y seront transférés."));
    w.Command4->click();
    EXPECT_EQ(inbox(), (QStringList{"Archives", "Biologie'médicale"}));
    EXPECT_EQ(boxOf(radio), QStringLiteral("ARCHIVES"));
    EXPECT_EQ(w.SelectedBox, QStringLiteral("Archives"));
    EXPECT_EQ(rules(), (QStringList{"Résultats → Biologie'médicale", "Radio → ARCHIVES"}));

    // An empty list: the buttons do nothing.
    Conn.exec(QStringLiteral("DELETE FROM InBox"));
    frmDossiers empty;
    empty.Text1->setText(QStringLiteral("Rien"));
    empty.Command4->click();
    empty.Command2->click();
    EXPECT_TRUE(inbox().isEmpty());
    empty.Command3->click();
    EXPECT_EQ(empty.result(), QDialog::Accepted);
}

TEST_F(Folders, TheInboxAndUnsortedMarkersAreRefusedAsNames)
{
    const qint64 inboxMail = mail(QStringLiteral("§"), QStringLiteral("courrier"));
    const qint64 unsorted = mail(QStringLiteral("@"), QStringLiteral("à trier"));
    const qint64 labo = mail(QStringLiteral("Labo"), QStringLiteral("bilan"));
    frmDossiers w;
    for (const QString name : {QStringLiteral("§"), QStringLiteral("@"), QStringLiteral(" § ")}) {
        SCOPED_TRACE(name.toStdString());
        scriptedDialogs().answerMessage(vbOK, QStringLiteral("réservé"));
        create(w, name);
        selectFolder(w, QStringLiteral("Labo"));
        w.Text1->setText(name);
        scriptedDialogs().answerMessage(vbOK, QStringLiteral("réservé"));
        w.Command4->click();
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        EXPECT_EQ(inbox(), (QStringList{"Archives", "Labo", "Radiologie"}));
        EXPECT_EQ(boxOf(inboxMail), QStringLiteral("§"));
        EXPECT_EQ(boxOf(unsorted), QStringLiteral("@"));
        EXPECT_EQ(boxOf(labo), QStringLiteral("Labo"));
    }
    // Names that merely hold the characters stay allowed.
    create(w, QStringLiteral("Labo § 🎉 @ œdème"));
    EXPECT_EQ(inbox().last(), QStringLiteral("Labo § 🎉 @ œdème"));
}

} // namespace
