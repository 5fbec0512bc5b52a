#include "settings/SettingsFixture.h"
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

TEST_F(Folders, RenamingCarriesTheMailAlong)
{
    const qint64 labo = mail(QStringLiteral("Labo"), QStringLiteral("bilan"));
    const qint64 radio = mail(QStringLiteral("Radiologie"), QStringLiteral("cliché"));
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
