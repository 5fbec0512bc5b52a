#include "mailstore/accounts/frmOptions.h"
#include "settings/SettingsFixture.h"
#include "settings/database/DatabaseMaintenance.h"
#include "settings/database/MaintenanceTab.h"
#include "settings/database/frmBaseMove.h"
#include "settings/general/frmOptionsGeneral.h"

#include "platform/db/Compact.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

using zelto::testing::scriptedDialogs;
using namespace zelto::dialogs;

namespace {

class Maintenance : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        Conn.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES ('Avant')"));
    }
    static bool hasFolder(const QString &base, const QString &box)
    {
        zelto::db::Database db(base);
        if (!db.hasTable(QStringLiteral("InBox")))
            return false; // a fresh copy of the template, not upgraded yet
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM InBox WHERE Box = ?"), {box}).toInt() == 1;
    }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray bytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The options window answered for the restore questions.
    static void answerRestore(int first, int second = vbYes)
    {
        scriptedDialogs().answerMessage(first, QStringLiteral("Êtes-vous sur de vouloir restaurer"));
        if (first == vbYes)
            scriptedDialogs().answerMessage(second, QStringLiteral("ATTENTION"));
    }
    QString base() const { return DataFolder + QStringLiteral("data.mdb"); }
};

TEST_F(Maintenance, ChoosingTheDataFolder)
{
    MaintenanceTab tab;
    tab.DataBasePathTxt->setText(DataFolder);

    // The same folder in another case, or a cancelled dialog: nothing at all.
    scriptedDialogs().answerFile({DataFolder.toUpper()});
    tab.Command4->click();
    scriptedDialogs().answerFile({});
    tab.Command4->click();
    EXPECT_EQ(tab.DataBasePathTxt->text(), DataFolder);

    // A folder that holds a base already: that base will be used, no base is put there.
    const QString withBase = zelto::testing::tempDir();
    writeFile(withBase + QStringLiteral("/Data.mdb"), "existing");
    scriptedDialogs().answerFile({withBase});
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Il existe une base de données de messagerie"));
    tab.Command4->click();
    EXPECT_EQ(tab.DataBasePathTxt->text(), withBase + u'/');
    EXPECT_EQ(NewDataFolder, withBase + u'/');
    EXPECT_EQ(bytes(withBase + QStringLiteral("/Data.mdb")), QByteArray("existing"));

    // An empty folder: a new base from the template, or a copy of the current one.
    struct Case {
        int option;
        bool hasAvant;
    } const cases[] = {{0, false}, {1, true}};
    for (const Case &c : cases) {
        const QString folder = zelto::testing::tempDir();
        scriptedDialogs().answerFile({folder});
        scriptedDialogs().answerDialog(QStringLiteral("frmBaseMove"), [&](QDialog *d) {
            auto *move = static_cast<frmBaseMove *>(d);
            EXPECT_EQ(move->Label2->text(), folder + u'/');
            EXPECT_TRUE(move->ReyOptionButton1[1]->isChecked());
            move->ReyOptionButton1[c.option]->setChecked(true);
            move->ReyCommand1->click();
            return d->result();
        });
        tab.Command4->click();
        EXPECT_EQ(tab.DataBasePathTxt->text(), folder + u'/') << c.option;
        ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/data.mdb"))) << c.option;
        EXPECT_EQ(hasFolder(folder + QStringLiteral("/data.mdb"), QStringLiteral("Avant")), c.hasAvant) << c.option;
        EXPECT_TRUE(Conn.isOpen()) << c.option;
    }
    EXPECT_TRUE(hasFolder(base(), QStringLiteral("Avant"))) << "the current base is only copied";
}

TEST_F(Maintenance, ACopyThatCannotBeTakenKeepsTheFolder)
{
    MaintenanceTab tab;
    tab.DataBasePathTxt->setText(DataFolder);
    zelto::db::Database other(base()); // another user of the base
    const QString folder = zelto::testing::tempDir();
    scriptedDialogs().answerFile({folder});
    scriptedDialogs().answerDialog(QStringLiteral("frmBaseMove"), [](QDialog *d) {
        static_cast<frmBaseMove *>(d)->ReyCommand1->click();
        return d->result();
    });
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Fermer les autres programmes"));
    tab.Command4->click();
    EXPECT_EQ(tab.DataBasePathTxt->text(), DataFolder);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/data.mdb")));
    EXPECT_TRUE(Conn.isOpen());
}

// The folder a copy goes into is written down while it lasts: the next start removes what a
// copy killed there left, and a copy that ended, done or not, leaves no record.
TEST_F(Maintenance, WhatAKilledCopyLeftIsRemovedAtTheNextStart)
{
    const QString folder = zelto::testing::tempDir() + QStringLiteral("/Données ≥ 5 µg/l");
    QDir().mkpath(folder);
    for (const char *name : {".zelto-copy-Ab12Cd", ".zelto-copy-Ab12Cd-journal"})
        writeFile(folder + u'/' + QLatin1String(name), QByteArray(48 * 1024, 'x'));
    setting("Database", "CopieEnCours", folder + u'/');
    DatabaseMaintenance::RemoveKilledCopies();
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(stored("Database", "CopieEnCours"), QStringLiteral("<missing>"));

    DatabaseMaintenance::InstallIn(folder, true);
    DatabaseMaintenance::Backup(folder);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"data.mdb", "Data.mdb.arc"}));
    zelto::db::Database other(base());
    EXPECT_THROW(DatabaseMaintenance::InstallIn(zelto::testing::tempDir(), true), zelto::VbError);
    EXPECT_EQ(stored("Database", "CopieEnCours"), QStringLiteral("<missing>"));
}

TEST_F(Maintenance, BackupsAreReplacedOnlyWhenAsked)
{
    MaintenanceTab tab;
    const QString folder = zelto::testing::tempDir();
    scriptedDialogs().answerFile({folder});
    tab.Command5->click();
    const QString archive = folder + QStringLiteral("/Data.mdb.arc");
    ASSERT_TRUE(hasFolder(archive, QStringLiteral("Avant")));
    EXPECT_EQ(stored("Database", "ArchivePath"), folder + u'/');
    const QString date = stored("Database", "ArchiveDate");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$")).match(date).hasMatch())
        << date.toStdString();

    Conn.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES ('Après')"));
    setting("Database", "ArchiveDate", QStringLiteral("01/01/2024 10:00:00"));
    scriptedDialogs().answerFile({folder});
    scriptedDialogs().answerMessage(vbNo, QStringLiteral("Voulez-vous la remplacer"));
    tab.Command5->click();
    EXPECT_FALSE(hasFolder(archive, QStringLiteral("Après")));
    EXPECT_EQ(stored("Database", "ArchiveDate"), QStringLiteral("01/01/2024 10:00:00"));

    scriptedDialogs().answerFile({folder});
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("Voulez-vous la remplacer"));
    tab.Command5->click();
    EXPECT_TRUE(hasFolder(archive, QStringLiteral("Après")));
    EXPECT_NE(stored("Database", "ArchiveDate"), QStringLiteral("01/01/2024 10:00:00"));

    // A backup that cannot be written is reported and the settings keep the last real one.
    const QString notAFolder = zelto::testing::tempDir() + QStringLiteral("/fichier");
    writeFile(notAFolder, "x");
    scriptedDialogs().answerFile({notAFolder});
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("La sauvegarde de la base de données a échoué"));
    tab.Command5->click();
    EXPECT_EQ(stored("Database", "ArchivePath"), folder + u'/');
}

TEST_F(Maintenance, RestoringTheLastBackupReplacesTheBaseAndQuits)
{
    {
        frmOptionsGeneral w;
        scriptedDialogs().answerMessage(vbOK, QStringLiteral("Vous n'avez pas encore effectué de sauvegarde"));
        w.Maintenance->Command6->click();
        EXPECT_TRUE(Conn.isOpen());
    }
    const QString folder = zelto::testing::tempDir();
    MaintenanceTab tab;
    scriptedDialogs().answerFile({folder});
    tab.Command5->click();
    Conn.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES ('Après')"));
    frmOptions::instance();

    frmOptionsGeneral w;
    for (int second : {vbNo, vbYes}) {
        answerRestore(vbYes, second);
        if (second == vbYes)
            scriptedDialogs().answerMessage(vbOK, QStringLiteral("La prise en compte de la restauration"));
        w.Maintenance->Command6->click();
    }
    EXPECT_TRUE(DatabaseChanged);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_FALSE(Conn.isOpen());
    EXPECT_FALSE(frmOptions::isLoaded());
    EXPECT_TRUE(hasFolder(base(), QStringLiteral("Avant")));
    EXPECT_FALSE(hasFolder(base(), QStringLiteral("Après")));
    EXPECT_FALSE(QFileInfo::exists(DataFolder + QStringLiteral("tempbase.mdb")));
}

TEST_F(Maintenance, ARestoreThatCannotBeDoneKeepsTheBaseAndTheProgramGoingOn)
{
    const QString folder = zelto::testing::tempDir();
    const QString garbage = folder + QStringLiteral("/data.MDB.arc");
    writeFile(garbage, QByteArray(8192, 'z'));
    const QString good = folder + QStringLiteral("/copie/Data.mdb.arc");
    QDir().mkpath(folder + QStringLiteral("/copie"));
    zelto::db::copyDatabase(base(), good, false);
    Conn.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES ('Après')"));

    struct Case {
        const char *what;
        QString file;
        const char *failure; // nullptr: nothing is asked at all
        bool holdOpen;
    } const cases[] = {
        {"a name without the backup's name", folder + QStringLiteral("/data.mdb"), nullptr, false},
        {"not a database", garbage, "n'a pas été restaurée", false},
        {"open in another program", good, "Fermer les autres programmes", true},
    };
    for (const Case &c : cases) {
        std::optional<zelto::db::Database> other;
        if (c.holdOpen)
            other.emplace(base());
        frmOptionsGeneral w;
        scriptedDialogs().answerFile({c.file});
        if (c.failure) {
            answerRestore(vbYes);
            scriptedDialogs().answerMessage(vbOK, QString::fromUtf8(c.failure));
        }
        w.Maintenance->Command7->click();
        EXPECT_FALSE(DatabaseChanged) << c.what;
        EXPECT_NE(w.result(), QDialog::Accepted) << c.what;
        EXPECT_TRUE(Conn.isOpen()) << c.what;
        EXPECT_TRUE(hasFolder(base(), QStringLiteral("Après"))) << c.what;
    }

    // The same file once nobody else holds the base.
    frmOptionsGeneral w;
    scriptedDialogs().answerFile({good});
    answerRestore(vbYes);
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("sera effective au prochain lancement"));
    w.Maintenance->Command7->click();
    EXPECT_TRUE(DatabaseChanged);
    EXPECT_FALSE(hasFolder(base(), QStringLiteral("Après")));
}

} // namespace
