// Contact imports of the address book window: Apicrypt directory and Outlook CSV, LDIF.
#include "BookFixture.h"

#include "addressbook/ContactImport.h"
#include "addressbook/PhoneBookData.h"
#include "common/smallwindows/Forms.h"
#include "common/windows/NewsTicker.h"
#include "mailstore/mime/QtPrinters.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/text/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QSqlRecord>

using namespace zelto;
using namespace zelto::testing;

namespace {

// Builds a sample file's path by appending the name to the addressbook folder under
// ZELTO_FIXTURES_DIR. The literals are joined at compile time, so the macro must expand to a
// string literal. For example, fixture("carnet-netscape.ldif") gives
// "<dir>/addressbook/carnet-netscape.ldif".
QString fixture(const char *name)
{
    return QStringLiteral(ZELTO_FIXTURES_DIR "/addressbook/") + QLatin1String(name);
}

// Start of the box shown when an import stops on a failure. Most cases append the specific reason
// after its closing CR LF; the missing e-mail column case expects this text alone.
const QString kFailure =
    QStringLiteral("Une erreur est survenue dans l'exportation. Veuillez vérifier le format du fichier importé.\r\n");

// Drives the address book window through its menus, with scripted dialogs standing in for the
// user's answers, then reads tblPhoneBook straight from the database to check what the import
// stored.
class ImportTest : public BookFixture {
protected:
    // Imports through the window's menu, the file chosen in its dialog.
    void import(const char *menu, const QString &file)
    {
        // Makes sure a window instance exists before the menu is triggered; after
        // PhoneBook::Unload this brings up a new one.
        PhoneBook::instance();
        // An empty file name queues an empty answer, which is how the tests cancel the file
        // chooser.
        scriptedDialogs().answerFile(file.isEmpty() ? QStringList{} : QStringList{file});
        trigger(menu);
        // The chooser must be the first box shown, which is why the tests reset the dialog log
        // between imports. If nothing was shown, value(0) yields a default ShownBox, so the title
        // check fails rather than crashing.
        const ShownBox &chooser = scriptedDialogs().shown().value(0);
        EXPECT_EQ(chooser.title, QStringLiteral("Choisissez le fichier à importer"));
    }
    // Every call writes to the same temp path, truncated first, so each file replaces the previous
    // one. The text goes through toAnsi, and the QFile closes when the function returns, before
    // the import reads it.
    QString writeFile(const QString &text)
    {
        const QString path = tempDir() + QStringLiteral("/import.csv");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(toAnsi(text));
        return path;
    }
    // Opens its own connection and orders rows by rowid, so r[0], r[1] and so on follow the order
    // in which contacts were inserted.
    QList<QSqlRecord> rows()
    {
        db::Database db(book);
        return db.query(QStringLiteral("SELECT * FROM tblPhoneBook ORDER BY rowid"));
    }
    // Joins the chosen columns with '|' and writes <null> for SQL NULL, so an empty string and a
    // missing value stay apart. For example, "" followed by NULL gives "|<null>".
    static QString row(const QSqlRecord &r, const QStringList &columns)
    {
        QStringList cells;
        for (const QString &c : columns)
            cells << (r.isNull(c) ? QStringLiteral("<null>") : r.value(c).toString());
        return cells.join(u'|');
    }
    // One string per row, in rowid order, built with row() over the same columns.
    QStringList table(const QStringList &columns)
    {
        QStringList out;
        for (const QSqlRecord &r : rows())
            out << row(r, columns);
        return out;
    }
};

// Columns compared by most tests. In directory imports, Apicrypt repeats an all-lowercase
// apicrypt.org address and holds " " otherwise; LDIF imports store "-".
const QStringList kMain = {"LastName", "FirstName", "Company", "Email", "Apicrypt"};

// The contact already in the book stays first and unchanged. Each directory line adds a row whose
// notes list the line's "heading : value" pairs in file order, each ending with CR LF.
TEST_F(ImportTest, DirectoryFileAddsContactsWithTheirDataAndNotes)
{
    // A contact present beforehand shows that the import appends rows rather than replacing the
    // table.
    addContacts(book, {{"ANCIEN", "Contact", "ancien@x.fr", ""}});
    import("mnuImportApicrypt_0", fixture("annuaire-apicrypt.csv"));
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(scriptedDialogs().messageTexts(), QStringList{}) << "no count, no closing message";
    // The chosen path is kept in ApicryptDirectoryFile; CancelledChoiceImportsNothing checks that
    // it stays empty when the choice is cancelled.
    EXPECT_EQ(ApicryptDirectoryFile, fixture("annuaire-apicrypt.csv"));
    EXPECT_EQ(table(kMain), (QStringList{
                                "ANCIEN|Contact||ancien@x.fr|",
                                "DURAND|Pierre|Cardiologie|pierre.durand@medecin.apicrypt.org|"
                                "pierre.durand@medecin.apicrypt.org",
                                // "NAME, First name" gives the name; the test is on small letters.
                                "MARTIN|-|Pédiatrie|s.martin@HOPITAL.APICRYPT.ORG| ",
                                "O'NEIL|Kate|Radiologie|k.o'neil@clinique.fr| ",     // an apostrophe is no problem
                                "LEROY|Paul|Biologie|-| ",
                            }));
    // r[1] is DURAND, because the earlier contact holds rowid order 0.
    const QList<QSqlRecord> r = rows();
    // The two street headings are concatenated into Adress with nothing between them ("12 rue des
    // Lilas" + "Bât. B"). Country and Webpage get no directory value and stay NULL.
    EXPECT_EQ(row(r[1], {"Adress", "PostalCode", "City", "Telephone", "Cellular", "Country", "Webpage"}),
              QStringLiteral("12 rue des LilasBât. B|75012|PARIS|01 43 00 00 00|06 00 00 00 00|<null>|<null>"));
    EXPECT_EQ(r[1].value("Infos").toString(),
              QStringLiteral("Nom : DURAND\r\nPrénom : Pierre\r\nSpécialité : Cardiologie\r\n"
                             "Adresse de messagerie : pierre.durand@medecin.apicrypt.org\r\n"
                             "Rue (bureau) : 12 rue des Lilas\r\nRue (bureau) 2 : Bât. B\r\nCode postal (bureau) : 75012\r\n"
                             "Ville (bureau) : PARIS\r\nTéléphone (bureau) : 01 43 00 00 00\r\n"
                             "Tél. mobile : 06 00 00 00 00\r\nType de messagerie : SMTP\r\n"
                             "Nom complet de l adresse de messagerie : Pierre Durand\r\n"));
    // The "Nom" cell "MARTIN, Sophie" gives LastName MARTIN while the notes keep it whole. An
    // empty first name is stored as "-", and empty cells still get their own line in the notes.
    EXPECT_EQ(r[2].value("Infos").toString(),
              QStringLiteral("Nom : MARTIN, Sophie\r\nPrénom : -\r\nSpécialité : Pédiatrie\r\n"
                             "Adresse de messagerie : s.martin@HOPITAL.APICRYPT.ORG\r\n"
                             "Rue (bureau) : 3 place du Marché\r\nRue (bureau) 2 : \r\nCode postal (bureau) : 69001\r\n"
                             "Ville (bureau) : LYON\r\nTéléphone (bureau) : 04 72 00 00 00\r\nTél. mobile : \r\n"
                             "Type de messagerie : SMTP\r\nNom complet de l adresse de messagerie : \r\n"
                             "Remarque : Absente le mercredi\r\n"));
    // After the import, the window's data shows all 5 rows, the importing flag is cleared, and the
    // news ticker is hidden at the y given by Forms::toPixels(50000).
    PhoneBook &w = PhoneBook::instance();
    EXPECT_EQ(w.Data1->RecordCount(), 5) << "the window shows the book as it now stands";
    EXPECT_FALSE(w.importing());
    EXPECT_FALSE(w.NewsTicker1->isVisible());
    EXPECT_EQ(w.NewsTicker1->y(), Forms::toPixels(50000));
}

// The same directory, written with commas and quoted values, must store exactly what the semicolon
// form stores, notes included.
TEST_F(ImportTest, CommaQuotedDirectoryImportsLikeItsSemicolonForm)
{
    import("mnuImportApicrypt_0", fixture("annuaire-apicrypt.csv"));
    const QStringList semicolons = table({"LastName", "FirstName", "Email", "Apicrypt", "Adress", "Infos"});
    {
        // The delete runs in its own scope, so this connection is gone before the window is
        // unloaded and the book is imported again.
        db::Database db(book);
        db.exec(QStringLiteral("DELETE FROM tblPhoneBook"));
    }
    // The step between two imports in this file: drop the window, run flushDeletes, and clear the
    // dialog log so import() sees the new chooser as box 0.
    PhoneBook::Unload();
    flushDeletes();
    scriptedDialogs().reset();
    import("mnuImportApicrypt_0", fixture("annuaire-apicrypt-virgules.csv"));
    EXPECT_EQ(table({"LastName", "FirstName", "Email", "Apicrypt", "Adress", "Infos"}), semicolons);
}

// A directory line whose e-mail is already in the book updates that contact instead of adding one.
// The comparison ignores case, as the capitalized address further down shows.
TEST_F(ImportTest, DirectoryLineWithAKnownEmailUpdatesThatContact)
{
    import("mnuImportApicrypt_0", fixture("annuaire-apicrypt.csv"));
    const QStringList ids = table({"ID"});
    PhoneBook::Unload();
    flushDeletes();
    scriptedDialogs().reset();
    // The same lines again, and one with the first e-mail in capitals and a new city.
    import("mnuImportApicrypt_0", fixture("annuaire-apicrypt.csv"));
    // Same IDs in the same order: the second pass inserted nothing and deleted nothing.
    EXPECT_EQ(table({"ID"}), ids) << "nothing added: the e-mails are known, the last line is a duplicate";
    PhoneBook::Unload();
    flushDeletes();
    scriptedDialogs().reset();
    import("mnuImportApicrypt_0",
           writeFile(QStringLiteral("Nom;Prénom;Adresse de messagerie;Ville (bureau)\r\n"
                                    "DURAND;Pierre;PIERRE.DURAND@MEDECIN.APICRYPT.ORG;VERSAILLES\r\n")));
    // The file has only four headings. City and Email take the new values, and Apicrypt becomes "
    // " because the address is no longer lowercase. Adress keeps its earlier value, while Infos is
    // replaced by this line's pairs alone.
    const QList<QSqlRecord> r = rows();
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(row(r[0], {"City", "Email", "Apicrypt", "Adress", "Infos"}),
              QStringLiteral("VERSAILLES|PIERRE.DURAND@MEDECIN.APICRYPT.ORG| |12 rue des LilasBât. B|"
                             "Nom : DURAND\r\nPrénom : Pierre\r\nAdresse de messagerie : "
                             "PIERRE.DURAND@MEDECIN.APICRYPT.ORG\r\nVille (bureau) : VERSAILLES\r\n"));
}

// LEFÈVRE's address and street come from quoted cells holding ";" and "," and a doubled quote; the
// stored values show them whole.
TEST_F(ImportTest, UnicodeDirectoryFileKeepsEveryValueWhole)
{
    // UTF-8 with its mark, quoted values holding ";", ",", doubled quotes and a line break.
    import("mnuImportApicrypt_0", fixture("annuaire-apicrypt-utf8.csv"));
    EXPECT_TRUE(scriptedDialogs().messageTexts().isEmpty());
    const QString apicrypt = QStringLiteral("helene.lefevre.medecine-generale.cabinet-des-tilleuls.strasbourg-centre@"
                                            "hopital-civil67.apicrypt.org");
    // Keeps the literal at 100 characters: long, but under the 128-character e-mail limit checked
    // in the next test, so the row is stored.
    ASSERT_EQ(apicrypt.size(), 100);
    const QStringList columns = {"LastName", "FirstName", "Company",  "Email",     "Apicrypt",
                                 "Adress",   "PostalCode", "City",    "Telephone", "Cellular"};
    EXPECT_EQ(table(columns),
              (QStringList{
                  "LEFÈVRE|Hélène|Médecine générale|" + apicrypt + u'|' + apicrypt +
                      "|Cabinet \"Les Tilleuls\" 3, allée des Érables|67000|STRASBOURG|03 88 00 00 00|",
                  "GARNIER|Luc|Cardiologie|luc.garnier@medecin.apicrypt.org|luc.garnier@medecin.apicrypt.org|"
                  "10 rue \"Pasteur\"|21000|DIJON||06 12 34 56 78",
                  "N'GUYEN|Thi|Dermatologie|thi.nguyen@clinique.fr| ||69003|LYON||",
              }));
    const QList<QSqlRecord> r = rows();
    ASSERT_EQ(r.size(), 3);
    // The name cell "LEFÈVRE, Hélène" gives LastName LEFÈVRE, while the notes keep the cell whole.
    EXPECT_TRUE(r[0].value("Infos").toString().startsWith(QStringLiteral("Nom : LEFÈVRE, Hélène\r\nPrénom : Hélène\r\n")));
    EXPECT_TRUE(r[0].value("Infos").toString().endsWith(QStringLiteral("Remarque : Consultations ; sur rendez-vous\r\n")));
    // A line break inside a quoted value reaches the notes as CR LF.
    EXPECT_TRUE(r[1].value("Infos").toString().endsWith(
        QStringLiteral("Remarque : Absent le lundi,\r\nremplaçant : Dr Roux\r\n")));
}

TEST_F(ImportTest, ValuesLongerThanTheirColumnAreReported)
{
    // 116 + 12 gives exactly 128 characters, which is accepted; email129 is one character over the
    // limit.
    const QString email128 = QString(116, u'a') + QStringLiteral("@apicrypt.fr");
    const QString email129 = u'b' + email128;
    const QString name51 = QString(51, u'N');
    ASSERT_EQ(email128.size(), 128);
    // The answer is queued before the import. allAnswered() then shows the box appeared with
    // exactly this text.
    scriptedDialogs().answerMessage(
        dialogs::vbOK,
        QStringLiteral("Importation terminée, avec ces remarques :\r\n"
                       "Ligne 3 : « Nom » dépasse 50 caractères ; la valeur est raccourcie dans sa colonne et reste "
                       "entière dans les notes du contact.\r\n"
                       "Ligne 4 : l'adresse e-mail dépasse 128 caractères ; ce contact n'est pas importé."));
    import("mnuImportApicrypt_0",
           writeFile(QStringLiteral("Nom;Adresse de messagerie\r\nLONG;") + email128 + QStringLiteral("\r\n") + name51 +
                     QStringLiteral(";n@x.fr\r\nTROP;") + email129 + QStringLiteral("\r\nAPRES;apres@x.fr\r\n")));
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(table({"LastName", "Email", "Apicrypt"}), (QStringList{
                                                            "LONG|" + email128 + u'|' + email128,
                                                            name51.left(50) + QStringLiteral("|n@x.fr| "),
                                                            "APRES|apres@x.fr| ",
                                                        }));
    EXPECT_TRUE(rows()[1].value("Infos").toString().startsWith(QStringLiteral("Nom : ") + name51 + QStringLiteral("\r\n")));
}

TEST_F(ImportTest, FilesThatCannotBeImportedAreReported)
{
    // message is the exact text of the one box expected; rows is the table size after the import.
    // Rows are not cleared between cases, but only the last case inserts any, so the counts stay
    // accurate.
    struct Case {
        const char *what;
        QString content;
        QString message; // empty: nothing shown
        int rows;
    } cases[] = {
        {"no separator in the heading line", "Nom Prénom\r\nA B\r\n", "Ce fichier ne semble pas au bon format !", 0},
        {"empty file", "", kFailure + QStringLiteral("Lecture au-delà de la fin du fichier"), 0},
        {"heading line only", "Nom;Prénom;Adresse de messagerie\r\n", {}, 0},
        {"no e-mail column: the first row is refused", "Nom;Prénom\r\nA;B\r\nC;D\r\n", kFailure, 0},
        // Blank lines and lines of empty fields hold no contact: they are passed over.
        {"blank lines", "Nom;Prénom;Adresse de messagerie\r\nA;B;a@x.fr\r\n\r\n;;\r\n  \r\nC;D;c@x.fr\r\n", {}, 2},
    };
    // Each case starts from a reset dialog log and ends by unloading the window, so the next case
    // gets a fresh window and its chooser is box 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scriptedDialogs().reset();
        if (!c.message.isEmpty())
            scriptedDialogs().answerMessage(dialogs::vbOK, c.message);
        import("mnuImportApicrypt_0", writeFile(c.content));
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        const QStringList shown = scriptedDialogs().messageTexts();
        // At most one message box per case: none when message is empty.
        EXPECT_EQ(shown.size(), c.message.isEmpty() ? 0 : 1);
        // Every message box from the import has the title "Importation" and the exclamation icon.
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

// A trigger rejects the third line. The import stops there with kFailure and the table's reason,
// keeps A and C, and never reaches F. The window's count matches the two stored rows.
TEST_F(ImportTest, ImportStopsAtAFailingLineAndKeepsTheRowsBefore)
{
    // A line that the table refuses.
    {
        db::Database db(book);
        // RAISE(ABORT) fails only the INSERT with LastName 'REFUS', so every other line would
        // insert normally.
        db.exec(QStringLiteral("CREATE TRIGGER Refuse BEFORE INSERT ON tblPhoneBook WHEN NEW.LastName = 'REFUS' "
                               "BEGIN SELECT RAISE(ABORT, 'refusé'); END"));
    }
    scriptedDialogs().answerMessage(dialogs::vbOK, kFailure + QStringLiteral("Une valeur ne respecte pas les règles de la table."));
    import("mnuImportApicrypt_0", writeFile(QStringLiteral("Nom;Prénom;Adresse de messagerie\r\nA;B;a@x.fr\r\n"
                                                           "C;D;c@x.fr\r\nREFUS;E;e@x.fr\r\nF;G;f@x.fr\r\n")));
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(table({"LastName"}), (QStringList{"A", "C"}));
    EXPECT_EQ(PhoneBook::instance().Data1->RecordCount(), 2);
}

// Cancelling either chooser stores nothing, keeps no path and shows no message box.
TEST_F(ImportTest, CancelledChoiceImportsNothing)
{
    import("mnuImportApicrypt_0", QString());
    EXPECT_EQ(ApicryptDirectoryFile, QString());
    import("mnuImportOutlook", QString());
    EXPECT_EQ(rows().size(), 0);
    EXPECT_TRUE(scriptedDialogs().messageTexts().isEmpty());
}

// LastName takes the "Nom OutLook" value ("DUPONT Jean"), not "Nom" ("Dupont"). The street columns
// are concatenated into Adress, and notes hold one "heading : value" line per field.
TEST_F(ImportTest, OutlookFileAddsEveryLineWithTheOutlookLastName)
{
    import("mnuImportOutlook", fixture("contacts-outlook.csv"));
    EXPECT_TRUE(scriptedDialogs().messageTexts().isEmpty());
    EXPECT_EQ(table(kMain + QStringList{"Adress", "City", "PostalCode", "Country", "Telephone", "Cellular"}),
              (QStringList{
                  "DUPONT Jean|Jean|Cabinet Dupont|jean.dupont@exemple.fr| |1 rue de la Gare|Nantes|44000|France|"
                  "02 40 00 00 00|06 11 11 11 11",
                  "Bernard|Anne||anne.bernard@exemple.fr| ||||||",
                  // Quoted commas and doubled quotes stay inside their values.
                  "Petit, Luc|-||luc.petit@exemple.fr| ||||||06 22 22 22 22",
                  "Moreau|Claire|Cabinet \"Les Tilleuls\"|claire.moreau@exemple.fr| |12, rue de la PaixBât. A|Rennes|"
                  "35000|France|02 99 00 00 00|",
              }));
    const QList<QSqlRecord> r = rows();
    EXPECT_EQ(r[0].value("Infos").toString(),
              QStringLiteral("Titre : Dr\r\nPrénom : Jean\r\nNom : Dupont\r\nSociété : Cabinet Dupont\r\n"
                             "Rue (bureau) : 1 rue de la Gare\r\nRue (bureau) 2 : \r\nRue (bureau) 3 : \r\n"
                             "Ville (bureau) : Nantes\r\nCode postal (bureau) : 44000\r\nPays/région (bureau) : France\r\n"
                             "Téléphone (bureau) : 02 40 00 00 00\r\nTél. mobile : 06 11 11 11 11\r\n"
                             "Adresse de messagerie : jean.dupont@exemple.fr\r\nNom OutLook : DUPONT Jean\r\n"
                             "Catégories : Médecins\r\n"));
    EXPECT_EQ(r[2].value("Infos").toString(),
              QStringLiteral("Prénom : \r\nNom : Petit, Luc\r\nSociété : \r\nRue (bureau) : \r\n"
                             "Rue (bureau) 2 : \r\nRue (bureau) 3 : \r\nVille (bureau) : \r\nCode postal (bureau) : \r\n"
                             "Pays/région (bureau) : \r\nTéléphone (bureau) : \r\nTél. mobile : 06 22 22 22 22\r\n"
                             "Adresse de messagerie : luc.petit@exemple.fr\r\n"));
    EXPECT_TRUE(r[3].value("Infos").toString().endsWith(QStringLiteral("Catégories : Médecins;Amis\r\n")));

    // Outlook lines are always new contacts: the same file again is refused row by row.
    PhoneBook::Unload();
    flushDeletes();
    scriptedDialogs().reset();
    import("mnuImportOutlook", fixture("contacts-outlook.csv"));
    // Importing the same file again leaves the table at 4 rows and shows no box.
    EXPECT_EQ(rows().size(), 4);
    EXPECT_TRUE(scriptedDialogs().messageTexts().isEmpty());
}

// Each blank-line-separated record becomes one contact; the last is stored even without a blank
// line after it. Company stays NULL and Apicrypt is "-". The notes rebuild every "name: value"
// line, with a folded continuation joined onto the line above.
TEST_F(ImportTest, NetscapeFileAddsOneContactPerRecord)
{
    import("mnuImportNetscape", fixture("carnet-netscape.ldif"));
    EXPECT_TRUE(scriptedDialogs().messageTexts().isEmpty());
    EXPECT_EQ(table(kMain), (QStringList{
                                "Dupont|Jean|<null>|jean.dupont@exemple.fr|-",
                                // cn whole, ":" included; names ignore case, the later "Mail" wins
                                "Cabinet Martin: Nantes|-|<null>|autre@martin.fr|-",
                                "Base64|Zoé|<null>|zoe@exemple.fr|-",
                                "Dernier|-|<null>|dernier@exemple.fr|-", // no blank line after it
                            }));
    const QList<QSqlRecord> r = rows();
    EXPECT_EQ(r[0].value("Infos").toString(),
              QStringLiteral("dn: cn=Jean Dupont,mail=jean.dupont@exemple.fr\r\nobjectclass: top\r\n"
                             "objectclass: person\r\ngivenname: Jean\r\nsn: Dupont\r\ncn: Jean Dupont\r\n"
                             "mail: jean.dupont@exemple.fr\r\n"
                             "description: Voir http://www.exemple.fr/jeansuite de la description\r\n"));
    EXPECT_EQ(r[2].value("Infos").toString(),
              QStringLiteral("dn: cn=Photo\r\ncn: Base64\r\ngivenname: Zoé\r\nmail: zoe@exemple.fr\r\n"));

    PhoneBook::Unload();
    flushDeletes();
    scriptedDialogs().reset();
    import("mnuImportNetscape", fixture("carnet-netscape.ldif"));
    // Records whose contact is already present add nothing on the second pass.
    EXPECT_EQ(rows().size(), 4) << "every record is already there";
    EXPECT_TRUE(scriptedDialogs().messageTexts().isEmpty());
}

// Encoded values appear decoded in the notes, and folded lines appear joined. A value holding ":"
// after its first colon, such as the URL with a port, stays whole.
TEST_F(ImportTest, LdifExportWithEncodedAndFoldedValues)
{
    import("mnuImportNetscape", fixture("carnet-thunderbird.ldif"));
    EXPECT_TRUE(scriptedDialogs().messageTexts().isEmpty());
    EXPECT_EQ(table(kMain), (QStringList{
                                "Lefèvre|Hélène|<null>|helene.lefevre@exemple.fr|-",
                                "Girard|Marc|<null>|marc.girard@medecin.apicrypt.org|-",
                            }));
    const QList<QSqlRecord> r = rows();
    EXPECT_EQ(r[0].value("Infos").toString(),
              QStringLiteral("dn: cn=Hélène Lefèvre,mail=helene.lefevre@exemple.fr\r\nobjectclass: top\r\n"
                             "objectclass: person\r\nobjectclass: organizationalPerson\r\nobjectclass: inetOrgPerson\r\n"
                             "objectclass: mozillaAbPersonAlpha\r\ngivenName: Hélène\r\nsn: Lefèvre\r\n"
                             "cn: Hélène Lefèvre\r\nmail: helene.lefevre@exemple.fr\r\n"
                             "mozillaWorkUrl: https://cabinet-tilleuls.exemple.fr:8443/rendez-vous\r\n"
                             "description: Consultations sur rendez-vous, le mardi et le jeudi après-midi, au cabinet "
                             "des Tilleuls\r\nmodifytimestamp: 0\r\n"));
    EXPECT_TRUE(r[1].value("Infos").toString().contains(
        QStringLiteral("postalAddress: Centre hospitalier, service de cardiologie, 1 avenue de la Republique, "
                       "21000 Dijon\r\n")));
}

// Writes a file with private content, then an LDIF that points to it from an "include:" line and
// from two "<" references, to check that none of that content reaches the book.
TEST_F(ImportTest, LdifValueByReferenceIsNeverFetched)
{
    const QString secret = tempDir() + QStringLiteral("/secret.txt");
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("contenu privé");
    }
    const QString path = tempDir() + QStringLiteral("/ref.ldif");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Two records: one holding only the include line, and one with sn and description given by
    // reference plus a plain mail.
    f.write("include: file://" + secret.toUtf8() + "\n\nsn:< file://" + secret.toUtf8() +
            "\ndescription:< file://" + secret.toUtf8() + "\nmail: ref@x.fr\n");
    f.close();
    import("mnuImportNetscape", path);
    // Both records are stored. Missing name and e-mail become "-", and the referenced sn is left
    // empty rather than read.
    EXPECT_EQ(table({"LastName", "Email"}), (QStringList{"-|-", "-|ref@x.fr"}));
    for (const QSqlRecord &row : rows())
        EXPECT_FALSE(row.value("Infos").toString().contains(QStringLiteral("contenu"))) << "nothing read from the file";
}

TEST_F(ImportTest, NetscapeValuesLongerThanTheirColumnAreReported)
{
    const QString path = tempDir() + QStringLiteral("/long.ldif");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("sn: Court\r\nmail: court@x.fr\r\n\r\nsn: " + QByteArray(51, 'L') + "\r\nmail: long@x.fr\r\n\r\n"
            "sn: Trop\r\nmail: " + QByteArray(129, 'm') + "\r\n\r\nsn: Apres\r\nmail: apres@x.fr\r\n");
    f.close();
    scriptedDialogs().answerMessage(
        dialogs::vbOK,
        QStringLiteral("Importation terminée, avec ces remarques :\r\n"
                       "Ligne 4 : « sn » dépasse 50 caractères ; la valeur est raccourcie dans sa colonne et reste "
                       "entière dans les notes du contact.\r\n"
                       "Ligne 7 : l'adresse e-mail dépasse 128 caractères ; ce contact n'est pas importé."));
    import("mnuImportNetscape", path);
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    // The long sn is stored cut to 50 characters, the record with the long mail is skipped, and
    // Apres is still imported.
    EXPECT_EQ(table({"LastName"}), (QStringList{"Court", QString(50, u'L'), "Apres"}));
}

TEST_F(ImportTest, CsvRecordsFollowTheQuotingRules)
{
    using ContactImport::ReadCsv;
    struct Case {
        const char *what;
        QString text;
        QList<QStringList> records;
        QList<int> lines;
    } cases[] = {
        {"line ends CR LF, CR and LF; empty lines give nothing", "a;b\r\nc\rd\n\r\n\ne;f", {{"a", "b"}, {"c"}, {"d"}, {"e", "f"}},
         {1, 2, 3, 6}},
        {"quoted separators, doubled quotes, line breaks", "\"x;y\";\"dit \"\"oui\"\"\";\"1\n2\"\r\nz", {{"x;y", "dit \"oui\"", "1\r\n2"}, {"z"}},
         {1, 3}},
        {"empty fields kept, a quote inside an unquoted value kept", ";a\"b;;\"\"", {{"", "a\"b", "", ""}}, {1}},
        {"an unclosed quote runs to the end", "\"ouvert;\r\nfin", {{"ouvert;\r\nfin"}}, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QList<ContactImport::CsvRecord> records = ReadCsv(c.text, u';');
        QList<QStringList> fields;
        QList<int> lines;
        for (const ContactImport::CsvRecord &r : records) {
            fields << r.fields;
            lines << r.line;
        }
        EXPECT_EQ(fields, c.records);
        EXPECT_EQ(lines, c.lines);
    }
    EXPECT_EQ(ContactImport::CsvSeparator(QStringLiteral("\"a;b\",c\r\nx;y")), QChar(u','));
    // With both present outside quotes, ';' is chosen.
    EXPECT_EQ(ContactImport::CsvSeparator(QStringLiteral("a,b;c")), QChar(u';'));
    // With no separator outside quotes on the first line the result is null, the same situation as
    // the "no separator in the heading line" case above.
    EXPECT_TRUE(ContactImport::CsvSeparator(QStringLiteral("\"a;b\"\r\nx;y")).isNull());
}

// The import reads UTF-8 with or without its mark, UTF-16 with its mark, and Windows-1252 text.
TEST_F(ImportTest, ExportsAreReadInTheirCharacterSet)
{
    using ContactImport::DecodeText;
    EXPECT_EQ(DecodeText("\xEF\xBB\xBFPr\xC3\xA9nom"), QStringLiteral("Prénom"));
    EXPECT_EQ(DecodeText("Pr\xC3\xA9nom"), QStringLiteral("Prénom"));
    EXPECT_EQ(DecodeText("Pr\xE9nom \x80"), QStringLiteral("Prénom €")); // Windows-1252
    // The length is given explicitly because the bytes contain NULs, which would end a C string
    // early.
    EXPECT_EQ(DecodeText(QByteArray("\xFF\xFEP\0r\0\xE9\0", 8)), QStringLiteral("Pré")); // UTF-16 with its mark
}

} // namespace
