// The directory synchronisation tool, both editions, over a practice installation built in
// a temporary folder: Zeltoreg.reg, doctors' configuration files, the practice directory
// (SQLite, with the columns the tool uses) and the address book made from its template.
#include "apps/companions/rosterlink/API_Var_Config.h"
#include "apps/companions/rosterlink/frmAnnuaire.h"
#include "apps/companions/rosterlink/frm_OuvrirBase.h"
#include "platform/db/Database.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/profile/Profile.h"
#include "platform/settings/Settings.h"
#include "platform/text/Cp1252.h"
#include "support/ScriptedDialogs.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlRecord>
#include <QTest>
#include <gtest/gtest.h>

using namespace API_Var_Config;
using zelto::testing::scriptedDialogs;
using rosterlink::frm_OuvrirBase;
namespace dlg = zelto::dialogs;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    f.write(bytes);
}

QString zeltoreg()
{
    return QFile::decodeName(qgetenv("ZELTO_WINDOWS_DIR")) + QStringLiteral("/Zeltoreg.reg");
}

const char *kPremiumSchema =
    "CREATE TABLE Annuaire (Compteur INTEGER PRIMARY KEY AUTOINCREMENT, Nom TEXT, Prenom TEXT, Profession TEXT,"
    " Pro_adresse TEXT, Pro_Code_postal TEXT, Pro_Ville TEXT, Apicrypt TEXT)";
const char *kStandardSchema =
    "CREATE TABLE Annuaire (Nom TEXT, Prenom TEXT, Profession TEXT, [Adresse 1] TEXT, [Adresse 2] TEXT,"
    " [Code Postal] TEXT, Ville TEXT, Notes TEXT)";

struct Contact {
    const char *lastName, *firstName, *company, *adress, *postalCode, *city, *email, *apicrypt;
};

class Rosterlink : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh();
        beeps = 0;
        SetBeeper([this] { ++beeps; });
    }
    void TearDown() override
    {
        SetBeeper({});
        QFile::remove(zeltoreg());
        qunsetenv("ZELTO_DRIVE_ROOT");
    }

    // A new installation: practice folders named by Zeltoreg.reg, no setting, no choice.
    void fresh()
    {
        root = zelto::testing::tempDir() + QStringLiteral("/rosterlink%1").arg(++serial);
        QDir().mkpath(root);
        qputenv("ZELTO_DRIVE_ROOT", QFile::encodeName(root));
        writeFile(zeltoreg(), "[Pravena.32]\r\nPath=C:\\Pravena32\r\n[Pravena]\r\nPath=C:\\Pravena\\\r\n");
        zelto::settings::deleteSetting(QStringLiteral("Zelto_Mail"));
        PravenaFolder.clear();
        PravenaFolder32.clear();
        PravenaConfigName.clear();
        PravenaConfigFile.clear();
        PravenaDirectoryDb.clear();
    }

    QString folder(bool premium) const { return root + (premium ? QStringLiteral("/Pravena32/") : QStringLiteral("/Pravena/")); }

    // A doctor's configuration file; an empty directory leaves Annuaire out.
    QString doctor(bool premium, const QString &name, const QString &lastName, const QString &directory,
                   const QString &key = {})
    {
        QString ini = QStringLiteral("[Medecin]\r\nTitre=Dr\r\nNom=%1\r\nPrenom=Jean\r\n[Base]\r\n").arg(lastName);
        if (!directory.isEmpty())
            ini += QStringLiteral("Annuaire=") + directory + QStringLiteral("\r\n");
        if (!key.isEmpty())
            ini += QStringLiteral("[Apicrypt]\r\nKey=") + key + QStringLiteral("\r\n");
        const QString path = folder(premium) + name;
        writeFile(path, zelto::toAnsi(ini));
        return path;
    }

    // The practice directory, its rows given as Nom, Prenom.
    QString directory(bool premium, const QList<QPair<QString, QString>> &names, const char *schema = nullptr)
    {
        const QString path = folder(premium) + QStringLiteral("Annuaire.db");
        writeFile(path, {});
        zelto::db::Database db(path);
        db.exec(QString::fromLatin1(schema ? schema : premium ? kPremiumSchema : kStandardSchema));
        for (const auto &[nom, prenom] : names)
            db.exec(QStringLiteral("INSERT INTO Annuaire (Nom, Prenom) VALUES (?, ?)"), {nom, prenom});
        return path;
    }

    // The address book from the template's schema plus the Apicrypt column of the upgrade,
    // named by the mail client's setting.
    QString book(const QList<Contact> &contacts)
    {
        const QString path = root + QStringLiteral("/adressbook.adr");
        writeFile(path, {});
        QFile schema(QStringLiteral(ZELTO_SOURCE_DIR "/resources/schemas/AdressBook.sql"));
        EXPECT_TRUE(schema.open(QIODevice::ReadOnly));
        zelto::db::Database db(path);
        for (const QString &statement : QString::fromUtf8(schema.readAll()).split(u';'))
            if (statement.contains(QLatin1String("CREATE")))
                db.exec(statement);
        db.exec(QStringLiteral("ALTER TABLE tblPhoneBook ADD COLUMN Apicrypt TEXT COLLATE JETTEXT NOT NULL DEFAULT ''"));
        for (const Contact &c : contacts) {
            const auto v = [](const char *s) { return s ? QVariant(QString::fromUtf8(s)) : QVariant(); };
            db.exec(QStringLiteral("INSERT INTO tblPhoneBook (LastName, FirstName, Company, Adress, PostalCode, City,"
                                   " Email, Apicrypt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                    {v(c.lastName), v(c.firstName), v(c.company), v(c.adress), v(c.postalCode), v(c.city),
                     c.email ? v(c.email) : QVariant(QString()), c.apicrypt ? v(c.apicrypt) : QVariant(QString())});
        }
        zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("AdressBook"), QStringLiteral("Path"),
                                     path);
        return path;
    }

    // What the chooser hands over for one doctor whose directory is `db`.
    void choose(bool premium, const QString &db, const QString &key = {})
    {
        PravenaConfigName = premium ? QStringLiteral("DUPONT.pra") : QStringLiteral("DUPONT.cfg");
        PravenaConfigFile = doctor(premium, PravenaConfigName, QStringLiteral("DUPONT"), db, key);
        PravenaDirectoryDb = db;
    }

    static QStringList column(const DataGrid *grid, const char *field)
    {
        QStringList values;
        for (const QSqlRecord &r : grid->records())
            values << (r.isNull(QLatin1String(field)) ? QStringLiteral("<null>") : r.value(QLatin1String(field)).toString());
        return values;
    }

    static const Edition &edition(bool premium) { return premium ? PremiumEdition() : StandardEdition(); }

    static inline int serial = 0;
    QString root;
    int beeps = 0;
};

TEST(RosterlinkText, ListTextAlignsTheColons)
{
    struct Case {
        const char *file;
        const char *text;
    } cases[] = {
        {"DUPONT.pra", "DUPONT   : Dr DUPONT Jean"},
        {"AB.pra", "AB       : Dr DUPONT Jean"},
        {"MARTINLONG.pra", "MARTINLO : Dr DUPONT Jean"},
        {"a.b.cfg", "a        : Dr DUPONT Jean"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(frm_OuvrirBase::ListText(QString::fromUtf8(c.file), QStringLiteral("Dr"), QStringLiteral("DUPONT"),
                                           QStringLiteral("Jean")),
                  QString::fromUtf8(c.text));
    EXPECT_EQ(frm_OuvrirBase::ListText(QStringLiteral("X.pra"), {}, {}, {}), QStringLiteral("X        :   "));
}

TEST(RosterlinkText, FoldAccents)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"ÀÁÂÃÄÅ àáâãäå", "AAAAAA aaaaaa"},
        {"Æ æ Ç ç", "AE ae C c"},
        {"ÈÉÊË èéêë ÌÍÎÏ ìíîï", "EEEE eeee IIII iiii"},
        {"Ñ ñ ÒÓÔÕÖØ òóôõö", "N n OOOOOO ooooo"},
        {"ÙÚÛÜ ùúûü Ý ý ÿ", "UUUU uuuu Y y y"},
        {"ø Ÿ œ ß Bérard-Lœuf", "ø Ÿ œ ß Berard-Lœuf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FoldAccents(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(Rosterlink, ChooserListsTheDoctorsOfItsEdition)
{
    for (const bool premium : {true, false}) {
        SCOPED_TRACE(premium ? "premium" : "standard");
        const QString ext = premium ? QStringLiteral("pra") : QStringLiteral("cfg");
        const QString other = premium ? QStringLiteral("cfg") : QStringLiteral("pra");
        doctor(premium, QStringLiteral("martin.") + ext.toUpper(), QStringLiteral("MARTIN"), {});
        doctor(premium, QStringLiteral("Dupont.") + ext, QStringLiteral("DUPONT"), {});
        doctor(premium, QStringLiteral("zorro.") + other, QStringLiteral("ZORRO"), {});
        doctor(premium, QStringLiteral(".cache.") + ext, QStringLiteral("HIDDEN"), {});
        QDir().mkpath(folder(premium) + QStringLiteral("dossier.") + ext);
        writeFile(folder(premium) + QStringLiteral("aa.") + ext, "[Base]\r\n"); // no Medecin keys

        frm_OuvrirBase w(edition(premium));
        ASSERT_TRUE(w.Form_Load());
        QStringList texts;
        for (int i = 0; i < w.List1->count(); ++i)
            texts << w.List1->item(i)->text();
        EXPECT_EQ(texts, (QStringList{QStringLiteral("aa       :   "), QStringLiteral("Dupont   : Dr DUPONT Jean"),
                                      QStringLiteral("martin   : Dr MARTIN Jean")}));
        EXPECT_EQ(w.List1->currentRow(), 0);
        EXPECT_EQ(w.Label1->text(), folder(premium) + QStringLiteral("aa.") + ext);
        EXPECT_EQ(premium ? PravenaFolder32 : PravenaFolder, folder(premium));

        w.List1->setCurrentRow(2);
        EXPECT_EQ(w.Label1->text(), folder(premium) + QStringLiteral("martin.") + ext.toUpper());
        EXPECT_EQ(PravenaConfigName, QStringLiteral("martin.") + ext.toUpper());
    }
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

TEST_F(Rosterlink, ChooserWithoutDoctorEndsTheProgram)
{
    struct Case {
        const char *name;
        bool premium;
        bool zeltoreg;
    } cases[] = {
        {"premium folder holds only standard files", true, true},
        {"standard folder holds only premium files", false, true},
        {"no Zeltoreg.reg", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        scriptedDialogs().reset();
        doctor(!c.premium, c.premium ? QStringLiteral("x.cfg") : QStringLiteral("x.pra"), QStringLiteral("X"), {});
        // The other edition's file also stands in the root of the drive.
        doctor(!c.premium, QStringLiteral("../") + (c.premium ? QStringLiteral("x.cfg") : QStringLiteral("x.pra")),
               QStringLiteral("X"), {});
        if (!c.zeltoreg)
            QFile::remove(zeltoreg());
        scriptedDialogs().answerMessage(dlg::vbOK);
        frm_OuvrirBase w(edition(c.premium));
        EXPECT_FALSE(w.Form_Load());
        ASSERT_EQ(scriptedDialogs().shown().size(), 1);
        EXPECT_EQ(scriptedDialogs().shown()[0].text,
                  QStringLiteral("Aucune base n'a été trouvée.\r\n") +
                      (c.zeltoreg ? QStringLiteral("Aucun fichier « %1 » dans le dossier :\r\n%2")
                                        .arg(c.premium ? QStringLiteral("*.pra") : QStringLiteral("*.cfg"), folder(c.premium))
                                  : QStringLiteral("Le dossier de Pravena n'est pas indiqué (section [Pravena.32] de "
                                                   "Zeltoreg.reg).")));
        EXPECT_EQ(scriptedDialogs().shown()[0].title, QStringLiteral("Pravena"));
        EXPECT_EQ(scriptedDialogs().shown()[0].icon(), dlg::vbInformation);
    }
}

TEST_F(Rosterlink, ChooserOpensTheSynchronisationWindowForTheChosenDoctor)
{
    const QString db = directory(true, {{QStringLiteral("ALBERT"), QStringLiteral("Paul")}});
    book({});
    doctor(true, QStringLiteral("A.pra"), QStringLiteral("A"), QStringLiteral("C:\\Pravena32\\Annuaire.db"));
    const QString chosen =
        doctor(true, QStringLiteral("B.pra"), QStringLiteral("B"), QStringLiteral("C:\\PRAVENA32\\annuaire.DB"));

    frm_OuvrirBase w(PremiumEdition());
    ASSERT_TRUE(w.Form_Load());
    w.show();
    w.Form_Activate();
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);

    int visits = 0;
    scriptedDialogs().answerDialog(QStringLiteral("frmAnnuaire"), [&](QDialog *d) {
        ++visits;
        auto *a = static_cast<frmAnnuaire *>(d);
        EXPECT_EQ(a->Label1[4]->text(), QStringLiteral("B"));
        EXPECT_EQ(a->TDBGrid1->records().size(), 1);
        EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint) << "the chooser gives up its place meanwhile";
        a->Command2_Click();
        return int(QDialog::Rejected);
    });
    w.List1->setCurrentRow(1);
    QTest::keyClick(w.List1, Qt::Key_Return);
    EXPECT_EQ(visits, 1) << "Enter opens the window once";
    EXPECT_EQ(PravenaConfigFile, chosen);
    EXPECT_EQ(PravenaDirectoryDb, QStringLiteral("C:\\PRAVENA32\\annuaire.DB"));
    EXPECT_EQ(beeps, 0);
    Q_UNUSED(db);
}

TEST_F(Rosterlink, ChooserBeepsForADoctorWithoutDirectory)
{
    doctor(false, QStringLiteral("A.cfg"), QStringLiteral("A"), {});
    frm_OuvrirBase w(StandardEdition());
    ASSERT_TRUE(w.Form_Load());
    w.Btn_Ok_Click();
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty()) << "no window and no message";
}

TEST_F(Rosterlink, WindowShowsBothDirectoriesAndTheDoctor)
{
    for (const bool premium : {true, false}) {
        SCOPED_TRACE(premium ? "premium" : "standard");
        const QString db = directory(premium, {{QStringLiteral("martin"), QStringLiteral("Luc")},
                                               {QStringLiteral("ALBERT"), QStringLiteral("Zoé")},
                                               {QStringLiteral("Albert"), QStringLiteral("anne")}});
        book({{"ZOLA", "Emile", nullptr, nullptr, nullptr, nullptr, "ez@x.fr", "zola@apicrypt.org"},
              {"ABEL", "Anne", nullptr, nullptr, nullptr, nullptr, "aa@x.fr", nullptr}});
        choose(premium, db);
        PravenaConfigName = premium ? QStringLiteral("dupont.Pra") : QStringLiteral("dupont.CFG.cfg");

        frmAnnuaire w(edition(premium));
        ASSERT_TRUE(w.Form_Load());
        EXPECT_EQ(w.Label1[4]->text(), QStringLiteral("dupont"));
        // Names in any case sort together, as Jet sorts them.
        EXPECT_EQ(column(w.TDBGrid1, "Nom"), (QStringList{"Albert", "ALBERT", "martin"}));
        EXPECT_EQ(column(w.TDBGrid1, "Prenom"), (QStringList{"anne", "Zoé", "Luc"}));
        EXPECT_EQ(w.TDBGrid1->model()->headerData(2, Qt::Horizontal).toString(),
                  premium ? QStringLiteral("Adresse Apicrypt") : QStringLiteral("Notes"));
        // The address book whole, in its own order; the search waits for a move.
        EXPECT_EQ(column(w.TDBGrid2, "LastName"), (QStringList{"ZOLA", "ABEL"}));
        EXPECT_EQ(w.Text1->text(), QString());
        EXPECT_EQ(w.Text2->text(), QStringLiteral("zola@apicrypt.org"));
        w.TDBGrid2->setCurrentIndex(w.TDBGrid2->model()->index(1, 0));
        EXPECT_EQ(w.Text2->text(), QString()) << "a contact without Apicrypt address";
    }
}

TEST_F(Rosterlink, WindowThatCannotOpenItsDatabasesStaysClosed)
{
    struct Case {
        const char *name;
        bool withBook;
        bool withDirectory;
        const char *message;
    } cases[] = {
        {"no address book configured", false, true, "L'annuaire de ZeltoMail n'est pas correctement configuré"},
        {"practice directory missing", true, false, "Erreur : 3024"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scriptedDialogs().reset();
        zelto::settings::deleteSetting(QStringLiteral("Zelto_Mail"));
        if (c.withBook)
            book({});
        const QString db = c.withDirectory ? directory(true, {}) : root + QStringLiteral("/missing.db");
        choose(true, db);
        scriptedDialogs().answerMessage(dlg::vbOK);
        frmAnnuaire w(PremiumEdition());
        EXPECT_FALSE(w.Form_Load());
        ASSERT_EQ(scriptedDialogs().shown().size(), 1);
        EXPECT_TRUE(scriptedDialogs().shown()[0].text.startsWith(QString::fromUtf8(c.message)))
            << qPrintable(scriptedDialogs().shown()[0].text);
        EXPECT_EQ(scriptedDialogs().shown()[0].title, QStringLiteral("Erreur"));
        EXPECT_EQ(scriptedDialogs().shown()[0].icon(), dlg::vbCritical);
    }
}

TEST_F(Rosterlink, IdentifiersOfThisYearsKeysAndTheStoredKey)
{
    const QString suffix = frmAnnuaire::KeySuffix(QDate::currentDate().year());
    EXPECT_EQ(frmAnnuaire::KeySuffix(2024), QStringLiteral(".124"));
    const QString keys = root + QStringLiteral("/Apicrypt/Clefs/");
    for (const QString &name : {QStringLiteral("drmarie"), QStringLiteral("MASTER"), QStringLiteral("Master"),
                                QStringLiteral("drjean"), QStringLiteral("drjean") + suffix})
        writeFile(keys + name + suffix, "k");
    writeFile(keys + QStringLiteral("drold.100"), "k");
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("ApiCryptPath"),
                                 QStringLiteral("C:\\APICRYPT"));

    struct Case {
        const char *stored;
        const char *shown;
        const char *typed; // null: closed as shown
        const char *after;
    } cases[] = {
        {"", "drjean", nullptr, "drjean"},              // the first identifier, stored at closing
        {"drmarie", "drmarie", "", "drmarie"},          // an empty text leaves the stored key alone
        {"ancien", "ancien", "drnouveau", "drnouveau"}, // a stored key not in the list, then a typed one
    };
    const QString db = directory(true, {});
    book({});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        choose(true, db, QString::fromUtf8(c.stored));
        frmAnnuaire w(PremiumEdition());
        ASSERT_TRUE(w.Form_Load());
        QStringList offered;
        for (int i = 0; i < w.Combo1->count(); ++i)
            offered << w.Combo1->itemText(i);
        EXPECT_EQ(offered, (QStringList{"drjean", "drjean", "drmarie"}));
        EXPECT_EQ(w.Combo1->currentText(), QString::fromUtf8(c.shown));
        if (c.typed)
            w.Combo1->setEditText(QString::fromUtf8(c.typed));
        w.reject(); // Escape
        EXPECT_EQ(zelto::profile::getPrivateProfileString(QStringLiteral("Apicrypt"), QStringLiteral("Key"), {},
                                                          PravenaConfigFile),
                  QString::fromUtf8(c.after));
    }
}

TEST_F(Rosterlink, NoKeyFolderAndNoStoredKeyOfferNothing)
{
    choose(false, directory(false, {}));
    book({});
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("ApiCryptPath"),
                                 root + QStringLiteral("/nowhere"));
    frmAnnuaire w(StandardEdition());
    ASSERT_TRUE(w.Form_Load());
    EXPECT_EQ(w.Combo1->count(), 0);
    EXPECT_EQ(w.Combo1->currentText(), QString());
    w.Command2_Click();
    EXPECT_EQ(zelto::profile::getPrivateProfileString(QStringLiteral("Apicrypt"), QStringLiteral("Key"),
                                                      QStringLiteral("<none>"), PravenaConfigFile),
              QStringLiteral("<none>"));
}

TEST_F(Rosterlink, MovingInTheDirectorySearchesTheAddressBook)
{
    const QString db = directory(true, {{QStringLiteral("Bérard"), QStringLiteral("X")},
                                        {QStringLiteral("O'Brien"), QStringLiteral("Y")}});
    book({{"Berger", "Ana", nullptr, nullptr, nullptr, nullptr, "b@x.fr", nullptr},
          {"bérardi", "Luc", nullptr, nullptr, nullptr, nullptr, "bl@x.fr", nullptr},
          {"BERARD", "Anne", nullptr, nullptr, nullptr, nullptr, "ba@x.fr", "berard@apicrypt.org"},
          {"Bérard", "Zoé", nullptr, nullptr, nullptr, nullptr, "bz@x.fr", nullptr},
          {"O'BRIEN", "Sean", nullptr, nullptr, nullptr, nullptr, "ob@x.fr", nullptr},
          {"BÉRARD", "Paul", nullptr, nullptr, nullptr, nullptr, "bp@x.fr", nullptr},
          {nullptr, "Sans nom", nullptr, nullptr, nullptr, nullptr, "sn@x.fr", nullptr}});
    choose(true, db);
    frmAnnuaire w(PremiumEdition());
    ASSERT_TRUE(w.Form_Load());
    EXPECT_EQ(w.TDBGrid2->records().size(), 7);

    // The first record is current from the start: moving to it means coming back to it.
    w.TDBGrid1->setCurrentIndex(w.TDBGrid1->model()->index(1, 0));
    w.TDBGrid1->setCurrentIndex(w.TDBGrid1->model()->index(0, 0));
    EXPECT_EQ(w.Text1->text(), QStringLiteral("Bérard"));
    EXPECT_EQ(column(w.TDBGrid2, "LastName") + column(w.TDBGrid2, "FirstName"),
              (QStringList{"BERARD", "BÉRARD", "Bérard", "bérardi", "Anne", "Paul", "Zoé", "Luc"}));
    EXPECT_EQ(w.Text2->text(), QStringLiteral("berard@apicrypt.org")) << "the first contact found is current";

    // A quote is a letter like any other.
    w.TDBGrid1->setCurrentIndex(w.TDBGrid1->model()->index(1, 0));
    EXPECT_EQ(column(w.TDBGrid2, "LastName"), (QStringList{"O'BRIEN"}));

    w.Text1->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(w.TDBGrid2->records().isEmpty());
    EXPECT_EQ(w.Text2->text(), QString());
    w.Text1->clear();
    EXPECT_EQ(w.TDBGrid2->records().size(), 6) << "every contact with a last name";
}

TEST_F(Rosterlink, CopyingTheAddressIntoThePracticeRecord)
{
    for (const bool premium : {true, false}) {
        SCOPED_TRACE(premium ? "premium" : "standard");
        const QString db = directory(premium, {{QStringLiteral("DUBOIS"), QStringLiteral("Marc")},
                                               {QStringLiteral("Dubois"), QStringLiteral("Anne")},
                                               {QStringLiteral("ZOLA"), QStringLiteral("Emile")}});
        {
            zelto::db::Database d(db);
            d.exec(QStringLiteral("UPDATE Annuaire SET ") + (premium ? QStringLiteral("Apicrypt") : QStringLiteral("Notes")) +
                   QStringLiteral(" = 'ancienne note' WHERE Nom = 'ZOLA'"));
        }
        book({{"DUBOIS", "Marc", nullptr, nullptr, nullptr, nullptr, "md@x.fr", "dubois.marc@apicrypt.org"},
              {"DUBOIS", "Anne", nullptr, nullptr, nullptr, nullptr, "ad@x.fr", nullptr}});
        choose(premium, db);
        frmAnnuaire w(edition(premium));
        ASSERT_TRUE(w.Form_Load());
        const QString field = premium ? QStringLiteral("Apicrypt") : QStringLiteral("Notes");

        // Dubois Marc is the second in the directory's order, his contact the second found.
        w.TDBGrid1->setCurrentIndex(w.TDBGrid1->model()->index(1, 0));
        ASSERT_EQ(w.TDBGrid1->currentRecord()->value(QStringLiteral("Prenom")).toString(), QStringLiteral("Marc"));
        EXPECT_EQ(column(w.TDBGrid2, "FirstName"), (QStringList{"Anne", "Marc"}));
        EXPECT_EQ(w.Text2->text(), QString());
        w.TDBGrid2->setCurrentIndex(w.TDBGrid2->model()->index(1, 0));
        ASSERT_EQ(w.Text2->text(), QStringLiteral("dubois.marc@apicrypt.org"));
        w.Command1_Click();
        EXPECT_EQ(w.TDBGrid1->currentRecordIndex(), 1) << "the record is found again";
        EXPECT_EQ(w.TDBGrid1->currentRecord()->value(field).toString(), QStringLiteral("dubois.marc@apicrypt.org"));

        // A contact without an Apicrypt address (empty, or the imports' " " and "-") leaves
        // what the practice directory holds.
        w.TDBGrid1->setCurrentIndex(w.TDBGrid1->model()->index(2, 0));
        w.TDBGrid2->setCurrentIndex(QModelIndex());
        for (const char *none : {"", " ", "-"}) {
            w.Text2->setText(QString::fromLatin1(none));
            w.Command1->click();
            EXPECT_EQ(w.TDBGrid1->currentRecordIndex(), 2);
            EXPECT_EQ(column(w.TDBGrid1, qPrintable(field)),
                      (QStringList{"<null>", "dubois.marc@apicrypt.org", "ancienne note"}));
        }
    }
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

TEST_F(Rosterlink, CopyingWithoutPracticeRecordDoesNothing)
{
    const QString db = directory(false, {});
    book({{"DUBOIS", "Marc", nullptr, nullptr, nullptr, nullptr, "md@x.fr", "dubois.marc@apicrypt.org"}});
    choose(false, db);
    frmAnnuaire w(StandardEdition());
    ASSERT_TRUE(w.Form_Load());
    w.Command1_Click();
    EXPECT_TRUE(w.TDBGrid1->records().isEmpty());
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}

TEST_F(Rosterlink, CreatingAPracticeRecordFromAContact)
{
    const char *address45 = "12 avenue du Général de Gaulle, Bâtiment C, 3";
    ASSERT_EQ(QString::fromUtf8(address45).size(), 45);
    const QString first30 = QString::fromUtf8(address45).left(30);
    const QString last15 = QString::fromUtf8(address45).mid(30);
    const QString longMail = QStringLiteral("un.correspondant.tres.long@medecin.apicrypt.org"); // 47 characters

    struct Case {
        const char *name;
        bool premium;
        Contact contact;
        QStringList columns;   // of the new record
        QStringList expected;  // "<null>" for a field left unset
    };
    const QStringList premiumColumns{"Nom", "Prenom", "Profession", "Pro_adresse", "Pro_Code_postal", "Pro_Ville",
                                     "Apicrypt"};
    const QStringList standardColumns{"Nom", "Prenom", "Profession", "Adresse 1", "Adresse 2", "Code Postal", "Ville",
                                      "Notes"};
    const QByteArray mail = longMail.toUtf8();
    const Case cases[] = {
        {"premium, long address",
         true,
         {"MARTIN", "Paul", "Cardiologue", address45, "75001", "Paris", mail.constData(), nullptr},
         premiumColumns,
         {"MARTIN", "Paul", "Cardiologue", first30 + u' ' + last15, "75001", "Paris", longMail}},
        {"premium, bare contact",
         true,
         {"MARTIN", "Paul", nullptr, "1 rue Haute", nullptr, "", "", nullptr},
         premiumColumns,
         {"MARTIN", "Paul", "-", "1 rue Haute ", "-", "<null>", "<null>"}},
        {"standard, long address",
         false,
         {"MARTIN", "Paul", "Cardiologue", address45, "75001", "Paris", mail.constData(), nullptr},
         standardColumns,
         {"MARTIN", "Paul", "Cardiologue", first30, last15, "75001", "Paris", longMail}},
        {"standard, bare contact",
         false,
         {"MARTIN", "Paul", nullptr, "1 rue Haute", nullptr, nullptr, nullptr, nullptr},
         standardColumns,
         {"MARTIN", "Paul", "", "1 rue Haute", "", "", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scriptedDialogs().reset();
        const QString db = directory(c.premium, {{QStringLiteral("AAA"), QStringLiteral("a")},
                                                 {QStringLiteral("ZZZ"), QStringLiteral("z")}});
        book({c.contact});
        choose(c.premium, db);
        frmAnnuaire w(edition(c.premium));
        ASSERT_TRUE(w.Form_Load());

        // No: nothing is created.
        scriptedDialogs().answerMessage(dlg::vbNo);
        w.Command3_Click();
        EXPECT_EQ(w.TDBGrid1->records().size(), 2);
        ASSERT_EQ(scriptedDialogs().shown().size(), 1);
        const auto &question = scriptedDialogs().shown()[0];
        EXPECT_EQ(question.text, QStringLiteral("Voulez-vous créer la fiche de : Paul MARTIN dans l'annuaire de Pravena ?"));
        EXPECT_EQ(question.title, QStringLiteral("Crééer une fiche d'annuaire"));
        EXPECT_EQ(question.style, dlg::vbYesNo + dlg::vbQuestion);

        scriptedDialogs().answerMessage(dlg::vbYes);
        w.Command3_Click();
        ASSERT_EQ(w.TDBGrid1->records().size(), 3);
        const QSqlRecord created = w.TDBGrid1->records()[1]; // between AAA and ZZZ
        QStringList values;
        for (const QString &col : c.columns)
            values << (created.isNull(col) ? QStringLiteral("<null>") : created.value(col).toString());
        EXPECT_EQ(values, c.expected);
        // Premium goes to the new record, standard back to the first one.
        EXPECT_EQ(w.TDBGrid1->currentRecordIndex(), c.premium ? 1 : 0);
    }
}

TEST_F(Rosterlink, CopyingOverOtherNotesIsAskedFirst)
{
    const QString db = directory(false, {{QStringLiteral("ZOLA"), QStringLiteral("Émile")}});
    {
        zelto::db::Database d(db);
        d.exec(QStringLiteral("UPDATE Annuaire SET Notes = 'allergie pénicilline, ≥ 5 µg/l' WHERE Nom = 'ZOLA'"));
    }
    book({{"ZOLA", "Émile", nullptr, nullptr, nullptr, nullptr, nullptr, "emile.zola@apicrypt.org"}});
    choose(false, db);
    frmAnnuaire w(StandardEdition());
    ASSERT_TRUE(w.Form_Load());
    w.TDBGrid1->setCurrentIndex(w.TDBGrid1->model()->index(0, 0));
    w.TDBGrid2->setCurrentIndex(w.TDBGrid2->model()->index(0, 0));
    ASSERT_EQ(w.Text2->text(), QStringLiteral("emile.zola@apicrypt.org"));

    scriptedDialogs().answerMessage(dlg::vbNo, QStringLiteral("allergie pénicilline, ≥ 5 µg/l"));
    w.Command1_Click();
    EXPECT_EQ(column(w.TDBGrid1, "Notes"), QStringList{QStringLiteral("allergie pénicilline, ≥ 5 µg/l")});
    EXPECT_EQ(zelto::db::Database(db).scalar(QStringLiteral("SELECT Notes FROM Annuaire")).toString(),
              QStringLiteral("allergie pénicilline, ≥ 5 µg/l"));

    scriptedDialogs().answerMessage(dlg::vbYes, QStringLiteral("Voulez-vous les remplacer"));
    w.Command1_Click();
    EXPECT_EQ(column(w.TDBGrid1, "Notes"), QStringList{QStringLiteral("emile.zola@apicrypt.org")});

    // The same address again is no replacement: nothing is asked.
    w.Command1_Click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(scriptedDialogs().shown().size(), 2);
}

// The record named in the question, deleted meanwhile by the practice software: the address
// goes into no record, and the user is told.
TEST_F(Rosterlink, CopyingIntoARecordDeletedUnderTheQuestionIsTold)
{
    const QString db = directory(false, {{QStringLiteral("ZOLA"), QStringLiteral("Émile")}, {QStringLiteral("ABEL"), QStringLiteral("Zoë")}});
    zelto::db::Database(db).exec(QStringLiteral("UPDATE Annuaire SET Notes = 'allergie pénicilline' WHERE Nom = 'ZOLA'"));
    book({{"ZOLA", "Émile", nullptr, nullptr, nullptr, nullptr, nullptr, "emile.zola@apicrypt.org"}});
    choose(false, db);
    frmAnnuaire w(StandardEdition());
    ASSERT_TRUE(w.Form_Load());
    const int zola = column(w.TDBGrid1, "Nom").indexOf(QStringLiteral("ZOLA"));
    ASSERT_GE(zola, 0);
    w.TDBGrid1->setCurrentIndex(w.TDBGrid1->model()->index(zola, 0));
    w.TDBGrid2->setCurrentIndex(w.TDBGrid2->model()->index(0, 0));
    scriptedDialogs().answerMessage(dlg::vbYes, QStringLiteral("Voulez-vous les remplacer"), [&db] {
        zelto::db::Database(db).exec(QStringLiteral("DELETE FROM Annuaire WHERE Nom = 'ZOLA'"));
    });
    scriptedDialogs().answerMessage(dlg::vbOK, QStringLiteral("La fiche de Émile ZOLA n'est plus dans l'annuaire de Pravena"));
    w.Command1_Click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(zelto::db::Database(db).scalar(QStringLiteral("SELECT COUNT(*) FROM Annuaire WHERE Notes LIKE '%apicrypt%'")).toInt(),
              0);
}

TEST_F(Rosterlink, AnAddressTheDirectoryCannotHoldIsNotCut)
{
    const QString mail = QStringLiteral("jean.dupont.radiologie.centre@apicrypt.org");
    const QString db = directory(false, {{QStringLiteral("DUPONT"), QStringLiteral("Jean")}},
                                 "CREATE TABLE Annuaire (Nom TEXT, Prenom TEXT, Profession TEXT, [Adresse 1] TEXT,"
                                 " [Adresse 2] TEXT, [Code Postal] TEXT, Ville TEXT, Notes TEXT(30))");
    book({{"DUPONT", "Jean", nullptr, nullptr, nullptr, nullptr, mail.toUtf8().constData(), mail.toUtf8().constData()}});
    choose(false, db);
    frmAnnuaire w(StandardEdition());
    ASSERT_TRUE(w.Form_Load());
    w.TDBGrid2->setCurrentIndex(w.TDBGrid2->model()->index(0, 0));

    // Creating the record: the contact is left out and the user told.
    scriptedDialogs().answerMessage(dlg::vbYes, QStringLiteral("Voulez-vous créer la fiche"));
    scriptedDialogs().answerMessage(dlg::vbOK, QStringLiteral("n'en garde que 30"));
    w.Command3_Click();
    EXPECT_EQ(w.TDBGrid1->records().size(), 1);

    // Copying it into the existing record: refused the same way.
    w.TDBGrid1->setCurrentIndex(w.TDBGrid1->model()->index(0, 0));
    scriptedDialogs().answerMessage(dlg::vbOK, QStringLiteral("« ") + mail + QStringLiteral(" » de Jean DUPONT"));
    w.Command1_Click();
    EXPECT_EQ(column(w.TDBGrid1, "Notes"), QStringList{QStringLiteral("<null>")});
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

TEST_F(Rosterlink, CreatingARecordTheDirectoryRefuses)
{
    const QString db = directory(false, {}, "CREATE TABLE Annuaire (Nom TEXT, Prenom TEXT, Profession TEXT CHECK"
                                            " (Profession <> ''), [Adresse 1] TEXT, [Adresse 2] TEXT,"
                                            " [Code Postal] TEXT, Ville TEXT, Notes TEXT)");
    book({{"MARTIN", "Paul", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}});
    choose(false, db);
    frmAnnuaire w(StandardEdition());
    ASSERT_TRUE(w.Form_Load());
    scriptedDialogs().answerMessage(dlg::vbYes);
    scriptedDialogs().answerMessage(dlg::vbOK);
    w.Command3_Click();
    ASSERT_EQ(scriptedDialogs().shown().size(), 2);
    EXPECT_TRUE(scriptedDialogs().shown()[1].text.startsWith(QStringLiteral("Erreur : ")));
    EXPECT_EQ(scriptedDialogs().shown()[1].title, QStringLiteral("Erreur"));
    EXPECT_TRUE(w.TDBGrid1->records().isEmpty());

    // Without a current contact there is nothing to create from.
    w.Text1->setText(QStringLiteral("personne"));
    w.Command3_Click();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(scriptedDialogs().shown().size(), 2);
}

} // namespace
