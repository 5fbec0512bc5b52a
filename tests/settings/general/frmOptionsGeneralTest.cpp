#include "common/procedures/ArchiveDatabases.h"
#include "settings/SettingsFixture.h"
#include "settings/general/frmOptionsGeneral.h"
#include "settings/risk/SecurityTab.h"
#include "settings/users/PracticeUsers.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using zelto::testing::scriptedDialogs;
using namespace zelto::dialogs;

namespace {

class Options : public SettingsFixture {
protected:
    void TearDown() override
    {
        PracticeUsers::SetMenuHost(nullptr);
        frmLogin::ShowBaseChooser = nullptr;
        SettingsFixture::TearDown();
    }
    void withHprimFolder()
    {
        hprim = zelto::testing::tempDir() + u'/';
        setting("Account", "HPRIMPath", hprim);
    }
    // Answers the next user window with these names, password and default mark.
    static void answerUser(const QString &nom, const QString &prenom, bool isDefault)
    {
        scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), [=](QDialog *d) {
            auto *w = static_cast<frmLogin *>(d);
            w->txtUserName->setText(nom);
            w->txtUserPrenom->setText(prenom);
            w->txtPassword[0]->setText(QStringLiteral("pw"));
            w->txtPassword[1]->setText(QStringLiteral("pw"));
            w->DefaultCheckBox->setChecked(isDefault);
            w->cmdOK->click();
            return d->result();
        });
    }
    static QStringList names(const QListWidget *l)
    {
        QStringList out;
        for (int i = 0; i < l->count(); ++i)
            out << PracticeUsers::SplitEntry(l->item(i)->text())->name;
        return out;
    }
    static void select(QListWidget *l, const QString &name)
    {
        for (int i = 0; i < l->count(); ++i)
            if (PracticeUsers::SplitEntry(l->item(i)->text())->name == name)
                l->item(i)->setSelected(true);
    }
    QString hprim;
};

TEST_F(Options, ApplyingUntouchedOptionsWritesEachWithItsDefaultMeaning)
{
    frmOptionsGeneral w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(w.SSTab1->currentIndex(), 0);
    // The composer's options show what a composer puts in force: kept in the outbox, plain text.
    EXPECT_FALSE(w.HTMLFormat->isChecked());
    EXPECT_TRUE(w.TextFormat->isChecked());
    EXPECT_FALSE(w.ImmediatePost->isChecked());
    EXPECT_TRUE(w.PostRTF->isChecked());
    EXPECT_FALSE(w.CloseConnectAndQuit->isEnabled());
    EXPECT_EQ(w.DataBasePathTxt->text(), DataFolder);
    ASSERT_TRUE(w.cmdApply_Click());

    const struct {
        const char *section, *key, *value;
    } expected[] = {
        {"Account", "HTML", "Faux"},          {"Account", "SendOut", "1"},         {"Account", "RTFCopie", "1"},
        {"Account", "RecieveAuto", "0"},      {"Account", "PostAndQuit", "0"},     {"Account", "CompactDB", "0"},
        {"Account", "SoundIfMessage", "0"},   {"Account", "VerifMessage", "0"},    {"Account", "VerifMessageMn", "60"},
        {"Account", "CheckRead", "0"},        {"Account", "CheckReadSec", "5"},    {"Account", "AutoConnect", "0"},
        {"Account", "CloseConnectAndQuit", "0"}, {"Account", "Slider", "0"},      {"Account", "ApiCryptPath", ""},
        {"Account", "ApicryptID", ""},        {"Account", "ApiCryptMailAdress", ""}, {"Account", "HPRIMPath", ""},
        {"Account", "AutoExport", "0"},       {"Account", "AutoExportUser", ""},   {"Account", "HPRIM2", "0"},
        {"Account", "HPRIMExt", ".txt"},      {"Account", "DisplayHTML", "1"},     {"Account", "UltraSensible", "0"},
        {"Account", "NoRisk", "0"},
    };
    for (const auto &e : expected)
        EXPECT_EQ(stored(e.section, e.key), QString::fromUtf8(e.value)) << e.key;
    EXPECT_EQ(stored("Database", "Path"), DataFolder);
    EXPECT_FALSE(DatabaseChanged);
    EXPECT_EQ(CheckReadDelay, QStringLiteral("5"));
    EXPECT_FALSE(AutoExportOn);
}

TEST_F(Options, StoredValuesLoadAndSaveWithTheSameMeaning)
{
    struct Case {
        const char *key;
        const char *storedValue;
        const char *savedValue;
    } const cases[] = {
        {"HTML", "Faux", "Faux"},   {"HTML", "-1", "Vrai"},   {"HTML", "0", "Faux"},  {"HTML", "vrai", "Vrai"},
        {"SendOut", "1", "1"},      {"SendOut", "0", "0"},    {"RTFCopie", "0", "0"},   {"CheckReadSec", "60", "5"},
        {"CheckReadSec", "12", "12"}, {"VerifMessageMn", "0", "60"}, {"VerifMessageMn", "75", "60"},
        {"VerifMessageMn", "abc", "60"}, {"HPRIMExt", "hpr", ".hpr"}, {"HPRIMExt", "", ".txt"},
        {"HPRIMExt", ".doc", ".doc"}, {"AutoExport", "1", "1"}, {"HPRIM2", "1", "1"},
    };
    for (const Case &c : cases) {
        setting("Account", c.key, QString::fromUtf8(c.storedValue));
        frmOptionsGeneral w;
        ASSERT_TRUE(w.cmdApply_Click());
        EXPECT_EQ(stored("Account", c.key), QString::fromUtf8(c.savedValue)) << c.key << "=" << c.storedValue;
    }
    setting("Account", "CheckRead", QStringLiteral("1"));
    setting("Account", "CheckReadSec", QStringLiteral("60"));
    setting("Account", "AutoExport", QStringLiteral("1"));
    frmOptionsGeneral w;
    EXPECT_EQ(w.sec->text(), QStringLiteral("5"));
    w.mn->clear();
    ASSERT_TRUE(w.cmdApply_Click());
    EXPECT_EQ(stored("Account", "VerifMessageMn"), QString()) << "an emptied box is saved empty";
    EXPECT_TRUE(CheckReadOn);
    EXPECT_EQ(CheckReadDelay, QStringLiteral("5"));
    EXPECT_TRUE(AutoExportOn);
}

TEST_F(Options, ASettingsFileThatCannotBeWrittenIsReportedAndNothingIsHalfSaved)
{
    setting("Account", "CheckReadSec", "7");
    setting("Account", "HTML", "1");
    CheckReadDelay = QStringLiteral("7");
    const QString file = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/zelto/Zelto_Mail.ini");
    const QByteArray before = zelto::testing::readAll(file);
    ASSERT_FALSE(before.isEmpty());

    frmOptionsGeneral w;
    w.show();
    w.sec->setText(QStringLiteral("9"));
    w.HTMLFormat->setChecked(false);
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Erreur : "));
    {
        // The handler runs from an event, as the button's would; what it throws reaches the
        // application object.
        const zelto::testing::NoRoomForFiles full;
        QTimer::singleShot(0, &w, [&w] { w.cmdApply_Click(); });
        QTest::qWait(20);
    }
    ASSERT_EQ(scriptedDialogs().shown().size(), 1);
    EXPECT_EQ(scriptedDialogs().shown()[0].title, QStringLiteral("Erreur"));
    EXPECT_EQ(scriptedDialogs().shown()[0].icon(), vbCritical);
    EXPECT_EQ(zelto::testing::readAll(file), before);
    EXPECT_EQ(CheckReadDelay, QStringLiteral("7")) << "the program goes on with what is stored";
    EXPECT_TRUE(w.isVisible());

    // Still running: once there is room, the same click stores the choices.
    QTest::mouseClick(w.cmdApply, Qt::LeftButton);
    EXPECT_EQ(stored("Account", "CheckReadSec"), QStringLiteral("9"));
    EXPECT_EQ(CheckReadDelay, QStringLiteral("9"));
    EXPECT_EQ(scriptedDialogs().shown().size(), 1);
}

TEST_F(Options, MinutesAndSecondsTakeDigitsOnly)
{
    frmOptionsGeneral w;
    w.mn->clear();
    for (const char *typed : {"a", "-", "4", "x", "2"}) {
        QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QLatin1String(typed));
        QApplication::sendEvent(w.mn, &e);
    }
    EXPECT_EQ(w.mn->text(), QStringLiteral("42"));
    w.sec->setText(QStringLiteral("0"));
    EXPECT_EQ(w.sec->text(), QStringLiteral("5"));
}

TEST_F(Options, TheDataFolderChangeQuitsUnlessOnlyTheCaseDiffers)
{
    {
        frmOptionsGeneral w;
        w.DataBasePathTxt->setText(DataFolder.toUpper());
        EXPECT_TRUE(w.cmdApply_Click());
        EXPECT_FALSE(DatabaseChanged);
    }
    frmOptionsGeneral w;
    const QString other = zelto::testing::tempDir() + u'/';
    w.DataBasePathTxt->setText(other);
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("sera effective au prochain lancement de ZeltoMail"));
    w.cmdOK->click();
    EXPECT_TRUE(DatabaseChanged);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(stored("Database", "Path"), other);
}

// A fresh installation keeps no data folder in the settings: ZeltoMail uses its program
// folder. "OK" without a folder chosen writes none, so that a ZeltoMail started from another
// program folder keeps its own data.mdb instead of this one's.
TEST_F(Options, ADataFolderNotChosenIsNotWritten)
{
    zelto::settings::deleteSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Database"), QStringLiteral("Path"));
    DataFolder = programDir + u'/';
    frmOptionsGeneral w;
    EXPECT_EQ(w.DataBasePathTxt->text(), DataFolder);
    w.cmdOK->click();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_FALSE(DatabaseChanged);
    EXPECT_EQ(stored("Database", "Path"), QStringLiteral("<missing>"));
}

TEST_F(Options, CancelSavesNothing)
{
    frmOptionsGeneral w;
    w.RecieveAuto->setChecked(true);
    w.Security->ChooseLevel(4);
    w.cmdCancel->click();
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_EQ(stored("Account", "RecieveAuto"), QStringLiteral("<missing>"));
    EXPECT_EQ(stored("Account", "Slider"), QStringLiteral("<missing>"));
}

TEST_F(Options, TheHprimFolderShowsTheUsersOnceApplied)
{
    frmOptionsGeneral w;
    EXPECT_TRUE(w.Frame10->isHidden());
    EXPECT_FALSE(w.Label7->isHidden()) << "the red hint asks for \"Appliquer\"";
    withHprimFolder();
    w.HPRIMPath->setText(hprim);
    ASSERT_TRUE(w.cmdApply_Click());
    EXPECT_TRUE(HprimDbOk);
    EXPECT_FALSE(w.Frame10->isHidden());
    EXPECT_TRUE(w.Label7->isHidden()) << "the hint goes once the users show";
    EXPECT_TRUE(QFileInfo::exists(hprim + QStringLiteral("User.mdb")));
    EXPECT_TRUE(w.AutoExport->isEnabled()) << "no user yet: the automatic export is offered";

    w.HPRIMPath->clear();
    ASSERT_TRUE(w.cmdApply_Click());
    EXPECT_FALSE(HprimDbOk);
    EXPECT_TRUE(w.Frame10->isHidden());
    EXPECT_FALSE(w.Label7->isHidden());
}

TEST_F(Options, UsersAreAddedEditedAndDeletedThroughTheirWindow)
{
    withHprimFolder();
    HprimDbOk = OpenHprimDatabases();
    ASSERT_TRUE(HprimDbOk);
    PravenaInstalled = true;
    QList<QPair<QStringList, bool>> menus;
    PracticeUsers::SetMenuHost([&](const QStringList &captions, bool showImport) { menus.append({captions, showImport}); });

    frmOptionsGeneral w;
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus.last(), qMakePair(QStringList{}, false));

    answerUser(QStringLiteral("martin"), QStringLiteral("Paul"), false);
    w.Command1->click();
    EXPECT_EQ(names(w.List5), QStringList{"martin Paul"});
    EXPECT_EQ(menus.last(), qMakePair(QStringList{"martin Paul"}, true));
    EXPECT_TRUE(w.AutoExport->isEnabled()) << "one user: still offered after adding";

    answerUser(QStringLiteral("Dupont"), QStringLiteral("Élise"), true);
    w.AutoExport->setChecked(true);
    w.Command1->click();
    EXPECT_EQ(names(w.List5), (QStringList{"Dupont Élise", "martin Paul"})) << "sorted without regard to case";
    EXPECT_EQ(AutoExportUser, QStringLiteral("Dupont Élise"));
    EXPECT_EQ(AutoExportUserPath, hprim + QStringLiteral("Dupont Élise/"));
    EXPECT_FALSE(w.AutoExport->isEnabled()) << "more than one user after adding";
    EXPECT_FALSE(w.AutoExport->isChecked());
    ASSERT_EQ(UserTable.size(), 3);
    EXPECT_EQ(UserTable[2][0], QStringLiteral("Dupont Élise"));

    // Editing opens the window filled; its OK stores through Modif_Users.
    select(w.List5, QStringLiteral("Dupont Élise"));
    scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), [this](QDialog *d) {
        auto *u = static_cast<frmLogin *>(d);
        EXPECT_EQ(u->windowTitle(), QStringLiteral("Modifier un utilisateur..."));
        EXPECT_TRUE(u->EditUser);
        EXPECT_EQ(u->txtPassword[1]->text(), QStringLiteral("pw"));
        EXPECT_TRUE(u->DefaultCheckBox->isChecked());
        EXPECT_EQ(u->TxtPath->text(), hprim + QStringLiteral("Dupont Élise/")) << "the stored folder, not a proposal";
        EXPECT_EQ(u->Combo1->currentIndex(), 0);
        u->txtUserName->setText(QStringLiteral("Durand"));
        u->DefaultCheckBox->setChecked(false);
        u->cmdOK->click();
        return d->result();
    });
    w.Command3->click();
    EXPECT_EQ(names(w.List5), (QStringList{"Durand Élise", "martin Paul"}));
    EXPECT_TRUE(AutoExportUser.isEmpty());
    EXPECT_FALSE(w.AutoExport->isEnabled());

    // Deleting asks first; "no" keeps the user.
    select(w.List5, QStringLiteral("martin Paul"));
    scriptedDialogs().answerMessage(vbNo, QStringLiteral("l'utilisateur : martin Paul ?\r\nIl ne pourra plus"));
    w.Command2->click();
    EXPECT_EQ(w.List5->count(), 2);
    select(w.List5, QStringLiteral("martin Paul"));
    scriptedDialogs().answerMessage(vbYes);
    w.Command2->click();
    EXPECT_EQ(names(w.List5), QStringList{"Durand Élise"});
    EXPECT_TRUE(w.AutoExport->isEnabled());
    EXPECT_EQ(menus.last(), qMakePair(QStringList{"Durand Élise"}, true));

    // Removed meanwhile from another workstation: told, and no other user goes.
    {
        zelto::db::Database users(hprim + QStringLiteral("User.mdb"));
        PracticeUsers::Add(users, {QStringLiteral("ŁUKASIEWICZ"), QStringLiteral("Zoë"), QStringLiteral("pw"), {}, {}, {}, false, {}});
    }
    w.Remplir_Users();
    select(w.List5, QStringLiteral("LUKASIEWICZ Zoë"));
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("l'utilisateur : LUKASIEWICZ Zoë ?"), [this] {
        zelto::db::Database users(hprim + QStringLiteral("User.mdb"));
        for (const PracticeUsers::User &u : PracticeUsers::ReadAll(users))
            if (u.nom == QLatin1String("LUKASIEWICZ"))
                PracticeUsers::Remove(users, u.compteur);
    });
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("L'utilisateur « LUKASIEWICZ Zoë » n'a pas été supprimé : il a été "
                                                         "supprimé entre-temps"));
    w.Command2->click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(names(w.List5), QStringList{"Durand Élise"});

    // "Annuler" keeps what the users frame did.
    w.cmdCancel->click();
    frmOptionsGeneral again;
    EXPECT_EQ(names(again.List5), QStringList{"Durand Élise"});
    // Nothing selected: neither edit nor delete does anything.
    again.Command3->click();
    again.Command2->click();
}

// Results belong to the joined name "NOM Prénom", compared without regard to case: a second
// user of that name, however it is typed or split, would read the first one's results. It is
// refused on adding and on renaming; the window stays open as typed.
TEST_F(Options, AUserWhoseNameIsAnothersIsRefused)
{
    withHprimFolder();
    HprimDbOk = OpenHprimDatabases();
    ASSERT_TRUE(HprimDbOk);
    frmOptionsGeneral w;
    for (const auto &[nom, prenom] : {std::pair{"DURAND", "Paul"}, {"LE GALL", "Anne"}, {"Lukasiewicz", "Zoë"}}) {
        answerUser(QString::fromUtf8(nom), QString::fromUtf8(prenom), false);
        w.Command1->click();
    }
    const QStringList three = {"DURAND Paul", "LE GALL Anne", "Lukasiewicz Zoë"};
    ASSERT_EQ(names(w.List5), three);

    const struct {
        const char *nom, *prenom, *holder;
    } taken[] = {
        {"DURAND", "Paul", "DURAND Paul"},
        {"durand", "PAUL", "DURAND Paul"},
        {"LE", "GALL Anne", "LE GALL Anne"},
        {"Le Gall", "anne", "LE GALL Anne"},
        {"Łukasiewicz", "ZOË", "Lukasiewicz Zoë"}, // kept as "Lukasiewicz ZOË"
    };
    const auto refusal = [](const char *holder) {
        return u"Un utilisateur s'appelle déjà « "_qs + QString::fromUtf8(holder) + u" »."_qs;
    };
    for (const auto &c : taken) {
        SCOPED_TRACE(c.nom + std::string(" / ") + c.prenom);
        scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), [&](QDialog *d) {
            auto *u = static_cast<frmLogin *>(d);
            u->txtUserName->setText(QString::fromUtf8(c.nom));
            u->txtUserPrenom->setText(QString::fromUtf8(c.prenom));
            u->txtPassword[0]->setText(QStringLiteral("autre"));
            u->txtPassword[1]->setText(QStringLiteral("autre"));
            scriptedDialogs().answerMessage(vbOK, refusal(c.holder));
            u->cmdOK->click();
            EXPECT_EQ(d->result(), QDialog::Rejected) << "the window stays open";
            EXPECT_TRUE(scriptedDialogs().allAnswered());
            u->cmdCancel->click();
            return d->result();
        });
        w.Command1->click();
        EXPECT_EQ(names(w.List5), three);
        const QString typed = QString::fromUtf8(c.nom) + u' ' + QString::fromUtf8(c.prenom);
        if (typed != QString::fromUtf8(c.holder))
            EXPECT_FALSE(QFileInfo::exists(hprim + typed)) << "no export folder for a user not stored";
    }
    EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("Utilisateurs"));
    EXPECT_EQ(scriptedDialogs().shown().last().icon(), vbExclamation);

    // Another name is accepted, and so is a user kept under its own name; renaming onto
    // another's name is refused and leaves the row as it was.
    answerUser(QStringLiteral("DURAND"), QStringLiteral("Pauline"), false);
    w.Command1->click();
    const auto edit = [&](const QString &shown, const QString &nom, const QString &prenom, const char *refusedBy) {
        select(w.List5, shown);
        scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), [&](QDialog *d) {
            auto *u = static_cast<frmLogin *>(d);
            u->txtUserName->setText(nom);
            u->txtUserPrenom->setText(prenom);
            if (refusedBy)
                scriptedDialogs().answerMessage(vbOK, refusal(refusedBy));
            u->cmdOK->click();
            if (d->result() != QDialog::Accepted)
                u->cmdCancel->click();
            return d->result();
        });
        w.Command3->click();
        for (QListWidgetItem *item : w.List5->selectedItems())
            item->setSelected(false);
    };
    edit(QStringLiteral("DURAND Pauline"), QStringLiteral("Durand"), QStringLiteral("paul"), "DURAND Paul");
    edit(QStringLiteral("DURAND Paul"), QStringLiteral("Durand"), QStringLiteral("Paul"), nullptr);
    EXPECT_EQ(names(w.List5), (QStringList{"Durand Paul", "DURAND Pauline", "LE GALL Anne", "Lukasiewicz Zoë"}));
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

// A base that already holds users of one name (made before, or by another program) names
// them to whoever opens the window, once.
TEST_F(Options, UsersWhoAlreadyShareANameAreNamedWhenTheWindowOpens)
{
    withHprimFolder();
    HprimDbOk = OpenHprimDatabases();
    ASSERT_TRUE(HprimDbOk);
    {
        zelto::db::Database users(hprim + QStringLiteral("User.mdb"));
        for (const auto &[nom, prenom] : {std::pair{"DURAND", "Paul"}, {"MARTIN", "Jean"}, {"LE", "GALL Anne"},
                                          {"durand", "paul"}, {"LE GALL", "Anne"}, {"DURAND", "Paul"}})
            users.exec(QStringLiteral("INSERT INTO [User] (Nom, Prenom, PassWord) VALUES (?, ?, ?)"),
                       {PracticeUsers::Encipher(QString::fromUtf8(nom)),
                        PracticeUsers::Encipher(QString::fromUtf8(prenom)), PracticeUsers::Encipher("pw")});
    }
    // Stored as one name (case aside): they read each other's results, and the box says so.
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Plusieurs utilisateurs ont des noms qui se lisent de la même façon :\r\n"
                                                         "  DURAND Paul : 3 utilisateurs\r\n"
                                                         "  LE GALL Anne : 2 utilisateurs\r\n"
                                                         "Les listes"));
    frmOptionsGeneral w;
    ASSERT_EQ(scriptedDialogs().shown().size(), 1);
    EXPECT_FALSE(scriptedDialogs().shown()[0].text.contains("MARTIN"));
    EXPECT_TRUE(scriptedDialogs().shown()[0].text.contains(
        QStringLiteral("chacun d'eux lit aussi les résultats des autres.\r\n  DURAND Paul : 3 utilisateurs\r\n  LE GALL Anne : 2 "
                       "utilisateurs\r\n")));
    EXPECT_EQ(w.List5->count(), 6);
    // Once a window: filling the list again says nothing (an unscripted box would fail).
    w.Remplir_Users();
    EXPECT_EQ(scriptedDialogs().shown().size(), 1);
}

TEST_F(Options, SearchingFindsTheApicryptKeysOfThisYear)
{
    const QString drive = zelto::testing::tempDir();
    qputenv("ZELTO_DRIVE_ROOT", QFile::encodeName(drive));
    const QString yearMark = QString::number(QDate::currentDate().year() - 1900);
    frmOptionsGeneral w;
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Les clefs Apicrypt ne semblent pas présentes."));
    w.Btn_Auto->click();
    EXPECT_TRUE(w.ApiCryptPath->text().isEmpty());

    QDir().mkpath(drive + QStringLiteral("/Apicrypt/clefs"));
    for (const QString &name : {QStringLiteral("Master."), QStringLiteral("dupont.e."), QStringLiteral("abel.l.")}) {
        QFile f(drive + QStringLiteral("/Apicrypt/clefs/") + name + yearMark);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QFile old(drive + QStringLiteral("/Apicrypt/clefs/ancien.") + QString::number(yearMark.toInt() - 1));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    w.Btn_Auto->click();
    EXPECT_EQ(w.ApiCryptPath->text(), drive + QStringLiteral("/Apicrypt/"));
    ASSERT_EQ(w.ApicryptID->count(), 2);
    EXPECT_EQ(w.ApicryptID->currentText(), QStringLiteral("abel.l"));
    EXPECT_EQ(w.HPRIMPath->text(), drive + QStringLiteral("/HPRIM/"));
    qunsetenv("ZELTO_DRIVE_ROOT");
}

} // namespace
