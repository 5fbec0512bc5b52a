// Contact imports of the address book window: Apicrypt directory and Outlook CSV, LDIF.
#include "BookFixture.h"

#include "addressbook/ContactImport.h"
#include "addressbook/PhoneBookData.h"
#include "common/smallwindows/Forms.h"
#include "common/windows/NewsTicker.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/text/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QSqlRecord>

using namespace zelto;
using namespace zelto::testing;

namespace {

QString fixture(const char *name)
{
    return QStringLiteral(ZELTO_FIXTURES_DIR "/addressbook/") + QLatin1String(name);
}

const QString kFailure =
    QStringLiteral("Une erreur est survenue dans l'exportation. Veuillez vérifier le format du fichier importé.\r\n");

class ImportTest : public BookFixture {
protected:
    // Imports through the window's menu, the file chosen in its dialog.
    void import(const char *menu, const QString &file)
    {
        PhoneBook::instance();
        scriptedDialogs().answerFile(file.isEmpty() ? QStringList{} : QStringList{file});
        trigger(menu);
        const ShownBox &chooser = scriptedDialogs().shown().value(0);
        EXPECT_EQ(chooser.title, QStringLiteral("Choisissez le fichier à importer"));
    }
    QString writeFile(const QString &text)
    {
        const QString path = tempDir() + QStringLiteral("/import.csv");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(toAnsi(text));
        return path;
    }
    QList<QSqlRecord> rows()
    {
        db::Database db(book);
        return db.query(QStringLiteral("SELECT * FROM tblPhoneBook ORDER BY rowid"));
    }
    static QString row(const QSqlRecord &r, const QStringList &columns)
    {
        QStringList cells;
        for (const QString &c : columns)
            cells << (r.isNull(c) ? QStringLiteral("<null>") : r.value(c).toString());
        return cells.join(u'|');
    }
    QStringList table(const QStringList &columns)
    {
        QStringList out;
        for (const QSqlRecord &r : rows())
            out << row(r, columns);
        return out;
    }
};

const QStringList kMain = {"LastName", "FirstName", "Company", "Email", "Apicrypt"};

TEST_F(ImportTest, DirectoryFileAddsContactsWithTheirDataAndNotes)
{
    addContacts(book, {{"ANCIEN", "Contact", "ancien@x.fr", ""}});
    import("mnuImportApicrypt_0", fixture("annuaire-apicrypt.csv"));
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(scriptedDialogs().messageTexts(), QStringList{}) << "no count, no closing message";
    EXPECT_EQ(ApicryptDirectoryFile, fixture("annuaire-apicrypt.csv"));
    EXPECT_EQ(table(kMain), (QStringList{
                                "ANCIEN|Contact||ancien@x.fr|",
                                "DURAND|Pierre|Cardiologie|pierre.durand@medecin.apicrypt.org|"
                                "pierre.durand@medecin.apicrypt.org",
                                "MARTIN|-|Pédiatrie|s.martin@HOPITAL.APICRYPT.ORG| ", // the test is on small letters
                                "O'NEIL|Kate|Radiologie|k.o'neil@clinique.fr| ",     // an apostrophe is no problem
                                "LEROY|Paul|Biologie|-| ",
                            }));
    const QList<QSqlRecord> r = rows();
    EXPECT_EQ(row(r[1], {"Adress", "PostalCode", "City", "Telephone", "Cellular", "Country", "Webpage"}),
              QStringLiteral("12 rue des LilasBât. B|75012|PARIS|01 43 00 00 00|06 00 00 00 00|<null>|<null>"));
    EXPECT_EQ(r[1].value("Infos").toString(),
              QStringLiteral("Nom : DURAND\r\nPrénom : Pierre\r\nSpécialité : Cardiologie\r\n"
                             "Adresse de messagerie : pierre.durand@medecin.apicrypt.org\r\n"
                             "Rue (bureau) : 12 rue des Lilas\r\nRue (bureau) 2 : Bât. B\r\nCode postal (bureau) : 75012\r\n"
                             "Ville (bureau) : PARIS\r\nTéléphone (bureau) : 01 43 00 00 00\r\n"
                             "Tél. mobile : 06 00 00 00 00\r\nType de messagerie : SMTP\r\n"
                             "Nom complet de l adresse de messagerie : Pierre Durand\r\n"));
    EXPECT_EQ(r[2].value("Infos").toString(),
              QStringLiteral("Nom : MARTIN\r\nPrénom : -\r\nSpécialité : Pédiatrie\r\n"
                             "Adresse de messagerie : s.martin@HOPITAL.APICRYPT.ORG\r\n"
                             "Rue (bureau) : 3 place du Marché\r\nRue (bureau) 2 : \r\nCode postal (bureau) : 69001\r\n"
                             "Ville (bureau) : LYON\r\nTéléphone (bureau) : 04 72 00 00 00\r\nTél. mobile : \r\n"
                             "Type de messagerie : SMTP\r\nNom complet de l adresse de messagerie : \r\n"
                             "Remarque : Absente le mercredi\r\n"));
    PhoneBook &w = PhoneBook::instance();
    EXPECT_EQ(w.Data1->RecordCount(), 5) << "the window shows the book as it now stands";
    EXPECT_FALSE(w.importing());
    EXPECT_FALSE(w.NewsTicker1->isVisible());
    EXPECT_EQ(w.NewsTicker1->y(), Forms::toPixels(50000));
}

TEST_F(ImportTest, CommaQuotedDirectoryImportsLikeItsSemicolonForm)
{
    import("mnuImportApicrypt_0", fixture("annuaire-apicrypt.csv"));
    const QStringList semicolons = table({"LastName", "FirstName", "Email", "Apicrypt", "Adress", "Infos"});
    {
        db::Database db(book);
        db.exec(QStringLiteral("DELETE FROM tblPhoneBook"));
    }
    PhoneBook::Unload();
    flushDeletes();
    scriptedDialogs().reset();
    import("mnuImportApicrypt_0", fixture("annuaire-apicrypt-virgules.csv"));
    EXPECT_EQ(table({"LastName", "FirstName", "Email", "Apicrypt", "Adress", "Infos"}), semicolons);
}

TEST_F(ImportTest, DirectoryLineWithAKnownEmailUpdatesThatContact)
{
    import("mnuImportApicrypt_0", fixture("annuaire-apicrypt.csv"));
    const QStringList ids = table({"ID"});
    PhoneBook::Unload();
    flushDeletes();
    scriptedDialogs().reset();
    // The same lines again, and one with the first e-mail in capitals and a new city.
    import("mnuImportApicrypt_0", fixture("annuaire-apicrypt.csv"));
    EXPECT_EQ(table({"ID"}), ids) << "nothing added: the e-mails are known, the last line is a duplicate";
    PhoneBook::Unload();
    flushDeletes();
    scriptedDialogs().reset();
    import("mnuImportApicrypt_0",
           writeFile(QStringLiteral("Nom;Prénom;Adresse de messagerie;Ville (bureau)\r\n"
                                    "DURAND;Pierre;PIERRE.DURAND@MEDECIN.APICRYPT.ORG;VERSAILLES\r\n")));
    const QList<QSqlRecord> r = rows();
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(row(r[0], {"City", "Email", "Apicrypt", "Adress", "Infos"}),
              QStringLiteral("VERSAILLES|PIERRE.DURAND@MEDECIN.APICRYPT.ORG| |12 rue des LilasBât. B|"
                             "Nom : DURAND\r\nPrénom : Pierre\r\nAdresse de messagerie : "
                             "PIERRE.DURAND@MEDECIN.APICRYPT.ORG\r\nVille (bureau) : VERSAILLES\r\n"));
}

TEST_F(ImportTest, DirectoryValuesAreCutToTheColumnWidth)
{
    const QString longEmail = QStringLiteral("correspondant@cabinet-de-cardiologie.apicrypt.org.exemple-long.fr");
    import("mnuImportApicrypt_0", writeFile(QStringLiteral("Nom;Adresse de messagerie\r\nLONG;") + longEmail + u'\n'));
    EXPECT_EQ(table({"Email", "Apicrypt"}), QStringList{longEmail.left(50) + u'|' + longEmail.left(50)});
}

TEST_F(ImportTest, FilesThatCannotBeImportedAreReported)
{
    struct Case {
        const char *what;
        QString content;
        QString message; // empty: nothing shown
        int rows;
    } cases[] = {
        {"no separator in the heading line", "Nom Prénom\r\nA B\r\n", "Ce fichier ne semble pas au bon format !", 0},
        {"empty file", "", kFailure + QStringLiteral("Input past end of file"), 0},
        {"heading line only", "Nom;Prénom;Adresse de messagerie\r\n", {}, 0},
        {"no e-mail column: the first row is refused", "Nom;Prénom\r\nA;B\r\nC;D\r\n", kFailure, 0},
        // A blank line has no e-mail: it updates nobody, and its new row is refused.
        {"blank line", "Nom;Prénom;Adresse de messagerie\r\nA;B;a@x.fr\r\n\r\nC;D;c@x.fr\r\n", kFailure, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scriptedDialogs().reset();
        if (!c.message.isEmpty())
            scriptedDialogs().answerMessage(dialogs::vbOK, c.message);
        import("mnuImportApicrypt_0", writeFile(c.content));
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        const QStringList shown = scriptedDialogs().messageTexts();
        EXPECT_EQ(shown.size(), c.message.isEmpty() ? 0 : 1);
        for (const ShownBox &b : scriptedDialogs().shown())
            if (b.kind == ShownBox::Message) {
                EXPECT_EQ(b.title, QStringLiteral("Importation"));
                EXPECT_EQ(b.icon(), dialogs::vbExclamation);
            }
        EXPECT_EQ(rows().size(), c.rows);
        EXPECT_FALSE(PhoneBook::instance().importing());
        PhoneBook::Unload();
        flushDeletes();
    }
}

TEST_F(ImportTest, ImportStopsAtAFailingLineAndKeepsTheRowsBefore)
{
    // A line that the table refuses.
    {
        db::Database db(book);
        db.exec(QStringLiteral("CREATE TRIGGER Refuse BEFORE INSERT ON tblPhoneBook WHEN NEW.LastName = 'REFUS' "
                               "BEGIN SELECT RAISE(ABORT, 'refusé'); END"));
    }
    scriptedDialogs().answerMessage(dialogs::vbOK, kFailure + QStringLiteral("refusé"));
    import("mnuImportApicrypt_0", writeFile(QStringLiteral("Nom;Prénom;Adresse de messagerie\r\nA;B;a@x.fr\r\n"
                                                           "C;D;c@x.fr\r\nREFUS;E;e@x.fr\r\nF;G;f@x.fr\r\n")));
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(table({"LastName"}), (QStringList{"A", "C"}));
    EXPECT_EQ(PhoneBook::instance().Data1->RecordCount(), 2);
}

TEST_F(ImportTest, CancelledChoiceImportsNothing)
{
    import("mnuImportApicrypt_0", QString());
    EXPECT_EQ(ApicryptDirectoryFile, QString());
    import("mnuImportOutlook", QString());
    EXPECT_EQ(rows().size(), 0);
    EXPECT_TRUE(scriptedDialogs().messageTexts().isEmpty());
}

TEST_F(ImportTest, OutlookFileAddsEveryLineWithTheOutlookLastName)
{
    import("mnuImportOutlook", fixture("contacts-outlook.csv"));
    EXPECT_TRUE(scriptedDialogs().messageTexts().isEmpty());
    EXPECT_EQ(table(kMain + QStringList{"Adress", "City", "PostalCode", "Country", "Telephone", "Cellular"}),
              (QStringList{
                  "DUPONT Jean|Jean|Cabinet Dupont|jean.dupont@exemple.fr| |1 rue de la Gare|Nantes|44000|France|"
                  "02 40 00 00 00|06 11 11 11 11",
                  "Bernard|Anne||anne.bernard@exemple.fr| ||||||",
                  // The comma inside "Petit, Luc" splits it: every later field moves one heading right.
                  "luc.petit@exemple.fr|-||06 22 22 22 22| ||||||",
              }));
    const QList<QSqlRecord> r = rows();
    EXPECT_EQ(r[0].value("Infos").toString(),
              QStringLiteral("Titre : Dr\r\nPrénom : Jean\r\nNom : Dupont\r\nSociété : Cabinet Dupont\r\n"
                             "Rue (bureau) : 1 rue de la Gare\r\nRue (bureau) 2 : \r\nRue (bureau) 3 : \r\n"
                             "Ville (bureau) : Nantes\r\nCode postal (bureau) : 44000\r\nPays/région (bureau) : France\r\n"
                             "Téléphone (bureau) : 02 40 00 00 00\r\nTél. mobile : 06 11 11 11 11\r\n"
                             "Adresse de messagerie : jean.dupont@exemple.fr\r\nNom OutLook : DUPONT Jean\r\n"
                             "Catégories : Médecins\r\n"));
    EXPECT_TRUE(r[2].value("Infos").toString().startsWith(QStringLiteral("Prénom : \r\nNom : Petit\r\nSuffixe :  Luc\r\n")));

    // Outlook lines are always new contacts: the same file again is refused row by row.
    PhoneBook::Unload();
    flushDeletes();
    scriptedDialogs().reset();
    import("mnuImportOutlook", fixture("contacts-outlook.csv"));
    EXPECT_EQ(rows().size(), 3);
    EXPECT_TRUE(scriptedDialogs().messageTexts().isEmpty());
}

TEST_F(ImportTest, NetscapeFileAddsOneContactPerRecord)
{
    import("mnuImportNetscape", fixture("carnet-netscape.ldif"));
    EXPECT_TRUE(scriptedDialogs().messageTexts().isEmpty());
    EXPECT_EQ(table(kMain), (QStringList{
                                "Dupont|Jean|<null>|jean.dupont@exemple.fr|-",
                                "Cabinet Martin|-|<null>|cabinet@martin.fr|-", // cn; "Mail" is not "mail"
                                "-|-|<null>|-|-",                              // the second blank line
                                "-|Zoé|<null>|zoe@exemple.fr|-",               // base64 values are not decoded
                            }))
        << "the last record has no blank line after it";
    const QList<QSqlRecord> r = rows();
    EXPECT_EQ(r[0].value("Infos").toString(),
              QStringLiteral("dn: cn=Jean Dupont,mail=jean.dupont@exemple.fr\r\nobjectclass: top\r\n"
                             "objectclass: person\r\ngivenname: Jean\r\nsn: Dupont\r\ncn: Jean Dupont\r\n"
                             "mail: jean.dupont@exemple.fr\r\ndescription: Voir http://www.exemple.fr/jean\r\n"));
    EXPECT_TRUE(r[1].value("Infos").toString().endsWith(QStringLiteral("Mail: autre@martin.fr\r\n")));
    EXPECT_EQ(r[2].value("Infos").toString(), QString());

    PhoneBook::Unload();
    flushDeletes();
    scriptedDialogs().reset();
    import("mnuImportNetscape", fixture("carnet-netscape.ldif"));
    EXPECT_EQ(rows().size(), 4) << "every record is already there";
    EXPECT_TRUE(scriptedDialogs().messageTexts().isEmpty());
}

TEST_F(ImportTest, NetscapeValueTooLongForItsColumnStopsTheImport)
{
    const QString path = tempDir() + QStringLiteral("/long.ldif");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("sn: Court\r\nmail: court@x.fr\r\n\r\nsn: " + QByteArray(51, 'L') + "\r\nmail: long@x.fr\r\n\r\n"
            "sn: Apres\r\nmail: apres@x.fr\r\n\r\n");
    f.close();
    scriptedDialogs().answerMessage(dialogs::vbOK, kFailure + QStringLiteral("The field is too small"));
    import("mnuImportNetscape", path);
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(table({"LastName"}), QStringList{"Court"});
}

TEST_F(ImportTest, LinesEndWithCrLfCrOrLf)
{
    const QString path = tempDir() + QStringLiteral("/lines.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("un\r\ndeux\rtrois\nquatre\r\n\r\n\xe9t\xe9");
    f.close();
    EXPECT_EQ(ContactImport::ReadLines(path), (QStringList{"un", "deux", "trois", "quatre", "", "été"}));
}

} // namespace
