#include "ArchiveFixture.h"

#include "apps/archive/ArchiveResults.h"
#include "apps/archive/ArchiveStartup.h"
#include "platform/profile/Profile.h"
#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

using namespace ArchiveClient;
using zelto::testing::scriptedDialogs;

namespace {

class Startup : public ArchiveFixture {};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

TEST_F(Startup, PrepareMailsFolderRepairsOrRefreshesTheLauncher)
{
    writeFile(program + QStringLiteral("/Mails"), "launcher v2");
    const QString pravena = zelto::testing::tempDir() + QStringLiteral("/pravena-prep/");
    const QString mails = pravena + QStringLiteral("System/Mails/");
    const QString reg = zelto::paths::windowsDir() + QStringLiteral("/Zeltoreg.reg");

    QFile::remove(reg);
    EXPECT_FALSE(PrepareMailsFolder(true)) << "no practice software configured";
    EXPECT_EQ(PravenaFolder, QStringLiteral("/"));

    ASSERT_TRUE(zelto::profile::writePrivateProfileString(QStringLiteral("Pravena"), QStringLiteral("Path"),
                                                          pravena.chopped(1) + QStringLiteral("   "), reg));
    // Missing folder: made, with a count of 0 and the launcher.
    EXPECT_TRUE(PrepareMailsFolder(true));
    EXPECT_EQ(PravenaFolder, pravena);
    EXPECT_EQ(readAll(mails + QStringLiteral("OutBox.nb")), QByteArray("0\r\n"));
    EXPECT_EQ(readAll(mails + QStringLiteral("Mails")), QByteArray("launcher v2"));

    // Present count file: kept; the launcher is replaced only when asked.
    writeFile(mails + QStringLiteral("OutBox.nb"), "3\r\n");
    writeFile(program + QStringLiteral("/Mails"), "launcher v3");
    EXPECT_TRUE(PrepareMailsFolder(false));
    EXPECT_EQ(readAll(mails + QStringLiteral("Mails")), QByteArray("launcher v2"));
    EXPECT_TRUE(PrepareMailsFolder(true));
    EXPECT_EQ(readAll(mails + QStringLiteral("Mails")), QByteArray("launcher v3"));
    EXPECT_EQ(readAll(mails + QStringLiteral("OutBox.nb")), QByteArray("3\r\n"));

    // No copy to give: the working launcher stays.
    const struct {
        const char *name;
        std::function<void()> spoil;
    } noCopy[] = {
        {"no launcher in the program folder", [&] { QFile::remove(program + QStringLiteral("/Mails")); }},
        {"a folder in its place", [&] { QDir().mkpath(program + QStringLiteral("/Mails")); }},
    };
    for (const auto &c : noCopy) {
        c.spoil();
        EXPECT_TRUE(PrepareMailsFolder(true)) << c.name;
        EXPECT_EQ(readAll(mails + QStringLiteral("Mails")), QByteArray("launcher v3")) << c.name;
        EXPECT_FALSE(QFileInfo::exists(mails + QStringLiteral("Mails.new"))) << c.name;
    }
    QDir(program + QStringLiteral("/Mails")).removeRecursively();
    QFile::remove(reg);
}

TEST_F(Startup, LocateArchiveDatabasesNeedsAllThreeFiles)
{
    const QString app = QStringLiteral("Zelto_Messages");
    // Stored without its final separator: used with one, the setting kept as it was.
    zelto::settings::saveSetting(app, QStringLiteral("Account"), QStringLiteral("HPRIMPath"), hprim.chopped(1));
    EXPECT_TRUE(LocateArchiveDatabases());
    EXPECT_EQ(HprimFolder, hprim);
    EXPECT_EQ(zelto::settings::getSetting(app, QStringLiteral("Account"), QStringLiteral("HPRIMPath")), hprim.chopped(1));

    for (const char *name : {"Resultat.mdb", "PJ.mdb", "User.mdb"}) {
        const QString path = hprim + QLatin1String(name);
        ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".away")));
        EXPECT_FALSE(LocateArchiveDatabases()) << name;
        ASSERT_TRUE(QFile::rename(path + QStringLiteral(".away"), path));
    }
    zelto::settings::saveSetting(app, QStringLiteral("Account"), QStringLiteral("HPRIMPath"), QString());
    EXPECT_FALSE(LocateArchiveDatabases());
}

TEST_F(Startup, SettingTextsBecomeNumbers)
{
    const struct {
        const char *delay;
        int ms;
    } delays[] = {{"15", 15000}, {"60", 5000}, {"2.5", 2500}, {"", 0}, {"7 s", 7000}};
    for (const auto &c : delays)
        EXPECT_EQ(ReadMarkInterval(QString::fromUtf8(c.delay)), c.ms) << c.delay;
    const struct {
        const char *stored;
        int width;
    } widths[] = {{"800", 800}, {"-800", 800}, {"800.7", 800}, {"abc", 0}, {"1440twips", 1440}};
    for (const auto &c : widths)
        EXPECT_EQ(ColumnWidth(QString::fromUtf8(c.stored)), c.width) << c.stored;

    zelto::settings::saveSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Account"), QStringLiteral("CheckReadSec"),
                                 QStringLiteral("60"));
    zelto::settings::saveSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Account"), QStringLiteral("CheckRead"),
                                 QStringLiteral("1"));
    ReadStartupSettings();
    EXPECT_TRUE(CheckReadOn);
    EXPECT_EQ(CheckReadDelay, QStringLiteral("60")) << "the stored text is kept; only the delay is shortened";
    EXPECT_FALSE(VerifMessageOn);
    EXPECT_EQ(VerifMessagePeriod, QStringLiteral("60"));
}

TEST_F(Startup, AtMostThirtyOneUsersAndExactMatches)
{
    for (int i = 1; i <= 40; ++i)
        addUser(QStringLiteral("NOM%1").arg(i), QStringLiteral("Prénom"), QStringLiteral("pw%1").arg(i));
    addUser(QStringLiteral("NOM3"), QStringLiteral("Prénom"), QStringLiteral("other")); // row 41: never loaded
    ASSERT_TRUE(LocateArchiveDatabases());
    LoadUsers();
    EXPECT_TRUE(ArchiveClient::UserTable[0][1].isEmpty());
    EXPECT_EQ(ArchiveClient::UserTable[1][1], QStringLiteral("NOM1 Prénom"));
    EXPECT_EQ(ArchiveClient::UserTable[31][1], QStringLiteral("NOM31 Prénom"));
    EXPECT_TRUE(ArchiveClient::UserTable[32][1].isEmpty());
    EXPECT_NE(ArchiveClient::UserTable[1][2], QStringLiteral("pw1")) << "the password stays as stored";

    const struct {
        const char *nom, *prenom, *password;
        bool match;
    } cases[] = {
        {"NOM1", "Prénom", "pw1", true},   {"NOM31", "Prénom", "pw31", true}, {"NOM32", "Prénom", "pw32", false},
        {"NOM1", "prénom", "pw1", false},  {"NOM1 ", " Prénom ", "pw1", true}, {"NOM1", "Prénom", "PW1", false},
        {"NOM3", "Prénom", "other", false}, {"", "", "", false},
    };
    for (const auto &c : cases) {
        const QString got = MatchUser(QString::fromUtf8(c.nom), QString::fromUtf8(c.prenom), QString::fromUtf8(c.password));
        EXPECT_EQ(!got.isEmpty(), c.match) << c.nom << "/" << c.prenom << "/" << c.password;
    }
}

// A name stored with more blanks by an earlier version logs in however its blanks are typed,
// as the name stored, which owns its results; of two such names, the one typed exactly.
TEST_F(Startup, NamesLogInWhateverTheirBlanks)
{
    addUser(QStringLiteral("DURAND "), QStringLiteral("Paul"), QStringLiteral("pw"));
    addUser(QStringLiteral("MARTIN"), QStringLiteral("Léa"), QStringLiteral("pw"));
    addUser(QStringLiteral("MARTIN"), QStringLiteral("  Léa"), QStringLiteral("pw"));
    ASSERT_TRUE(LocateArchiveDatabases());
    LoadUsers();
    const struct {
        const char *nom, *prenom, *user;
    } cases[] = {
        {"DURAND", "Paul", "DURAND  Paul"}, {"DURAND ", "Paul", "DURAND  Paul"}, {" DURAND\t", "Paul ", "DURAND  Paul"},
        {"MARTIN", "Léa", "MARTIN Léa"},    {"MARTIN ", " Léa", "MARTIN   Léa"}, {"MARTIN", " Léa", "MARTIN Léa"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchUser(QString::fromUtf8(c.nom), QString::fromUtf8(c.prenom), QStringLiteral("pw")),
                  QString::fromUtf8(c.user))
            << c.nom << "/" << c.prenom;
}

// Users of an older base whose names read alike once tidy (blanks, a no-break space, a tab)
// are as many owners of results: each, logging in with their own password, reads only the
// results filed under their own name. Names stored alike but for case are one owner: each
// reads the other's. What the users' box says of them.
TEST_F(Startup, NamesThatReadAlikeReadWhatTheirStoredNamesOwn)
{
    const struct {
        const char *nom, *prenom, *password, *owner;
    } users[] = {
        {"DURAND", "Paul", "un", "DURAND Paul"},
        {"DURAND ", "Paul", "deux", "DURAND  Paul"},
        {"DURAND\u00a0", "Paul", "trois", "DURAND\u00a0 Paul"},
        {"DURAND", "\tPaul", "quatre", "DURAND \tPaul"},
        {"LE GALL", "Anne", "cinq", "LE GALL Anne"},
        {"Le Gall", "Anne", "six", "Le Gall Anne"},
    };
    for (const auto &u : users) {
        addUser(QString::fromUtf8(u.nom), QString::fromUtf8(u.prenom), QString::fromUtf8(u.password));
        addResult(QStringLiteral("PATIENT"), QStringLiteral("Zoë"), QStringLiteral("01/02/1950"), QString::fromUtf8(u.owner),
                  false, QStringLiteral("Pour ") + QString::fromUtf8(u.password));
    }
    ASSERT_TRUE(LocateArchiveDatabases());
    LoadUsers();
    zelto::db::Database resultat(hprim + QStringLiteral("Resultat.mdb"));
    for (const auto &u : users) {
        SCOPED_TRACE(u.password);
        // Typed as anyone types them: the name's visible words.
        const QString user = MatchUser(PracticeUsers::TidyName(QString::fromUtf8(u.nom)),
                                       PracticeUsers::TidyName(QString::fromUtf8(u.prenom)), QString::fromUtf8(u.password));
        EXPECT_EQ(user, QString::fromUtf8(u.owner));
        QStringList read;
        for (const Patient &p : Patients(resultat, ReadFilters[2], user, {}))
            for (const ResultEntry &r : Results(resultat, ReadFilters[2], user, p))
                read << r.sujet;
        const bool leGall = QByteArray(u.owner).toUpper() == "LE GALL ANNE";
        const QStringList own = leGall ? QStringList{QStringLiteral("Pour cinq"), QStringLiteral("Pour six")}
                                       : QStringList{QStringLiteral("Pour ") + QString::fromUtf8(u.password)};
        EXPECT_EQ(read, own);
    }
    // What the users' list says of them, once, when it opens.
    zelto::db::Database userBase(hprim + QStringLiteral("User.mdb"));
    EXPECT_EQ(PracticeUsers::SharedNamesText(userBase).toStdString(),
              QStringLiteral("Plusieurs utilisateurs ont des noms qui se lisent de la même façon :\r\n"
                             "  DURAND Paul : 4 utilisateurs\r\n"
                             "  LE GALL Anne : 2 utilisateurs\r\n"
                             "Les listes (le menu des utilisateurs, le choix de l'utilisateur à l'exportation) les montrent "
                             "pareils. Chacun lit les résultats classés sous son nom tel qu'il est enregistré (espaces "
                             "compris), en se connectant avec son propre mot de passe ; deux d'entre eux qui ont le même mot "
                             "de passe sont connectés sous un seul de ces noms.\r\n"
                             "Ceux-ci sont enregistrés sous un même nom (majuscules mises à part) : chacun d'eux lit aussi "
                             "les résultats des autres.\r\n"
                             "  LE GALL Anne : 2 utilisateurs\r\n"
                             "Donnez-leur des noms distincts (options de ZeltoMail, onglet « HPRIM et ApiCrypt », bouton "
                             "« Modifier ») ou supprimez ceux qui sont en trop.")
                  .toStdString());
}

TEST_F(Startup, TwoUsersOfOneNameAcceptEitherPassword)
{
    addUser(QStringLiteral("DUPONT"), QStringLiteral("Anne"), QStringLiteral("first"));
    addUser(QStringLiteral("DUPONT"), QStringLiteral("Anne"), QStringLiteral("second"));
    ASSERT_TRUE(LocateArchiveDatabases());
    LoadUsers();
    EXPECT_EQ(MatchUser(QStringLiteral("DUPONT"), QStringLiteral("Anne"), QStringLiteral("first")), QStringLiteral("DUPONT Anne"));
    EXPECT_EQ(MatchUser(QStringLiteral("DUPONT"), QStringLiteral("Anne"), QStringLiteral("second")), QStringLiteral("DUPONT Anne"));
}

TEST_F(Startup, OpenConnCreatesAndUpgradesTheProgramFoldersMailDatabase)
{
    ASSERT_TRUE(LocateArchiveDatabases());
    const QString data = program + QStringLiteral("/data.mdb");
    ASSERT_FALSE(QFileInfo::exists(data));
    {
        // A base of the template's age with one account and one mail.
        zelto::db::createFromTemplate(program + QStringLiteral("/data.sys"), data);
        zelto::db::Database db(data);
        db.exec(QStringLiteral("INSERT INTO Accounts (lastname) VALUES ('x')"));
        db.exec(QStringLiteral("INSERT INTO Mails ([Subject]) VALUES ('old')"));
    }
    ASSERT_TRUE(ArchiveClient::OpenConn());
    EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT Synchro FROM Accounts")).toInt(), -1);
    EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT Box FROM Mails")).toString(), QStringLiteral("§"));
    EXPECT_TRUE(Conn.hasTable(QStringLiteral("InBox")));
    EXPECT_FALSE(Conn.hasTable(QStringLiteral("HPRIM2"))) << "the archive client keeps no laboratory table here";
    EXPECT_FALSE(Conn.columns(QStringLiteral("Mails")).contains(QStringLiteral("Patient")));
    EXPECT_TRUE(ConnResultat.columns(QStringLiteral("RESULTAT")).contains(QStringLiteral("NotRead")));
    EXPECT_TRUE(ConnPJ.isOpen());

    // A second start changes nothing the user set since.
    Conn.exec(QStringLiteral("UPDATE Accounts SET Synchro = 0"));
    Conn.exec(QStringLiteral("UPDATE Mails SET Box = 'Archives'"));
    Conn.close();
    ConnResultat.close();
    ConnPJ.close();
    ASSERT_TRUE(ArchiveClient::OpenConn());
    EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT Synchro FROM Accounts")).toInt(), 0);
    EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT Box FROM Mails")).toString(), QStringLiteral("Archives"));
}

TEST_F(Startup, OpenConnNeverReplacesAnUnreadableMailDatabase)
{
    ASSERT_TRUE(LocateArchiveDatabases());
    const QString data = program + QStringLiteral("/data.mdb");
    writeFile(data, QByteArray("not a database, but someone's mail"));
    scriptedDialogs().answerMessage(zelto::dialogs::vbOK, QStringLiteral("Erreur d'ouverture des bases de données."));
    EXPECT_FALSE(ArchiveClient::OpenConn());
    EXPECT_EQ(readAll(data), QByteArray("not a database, but someone's mail"));
}

TEST_F(Startup, OpenConnReportsAnUnusableArchive)
{
    ASSERT_TRUE(LocateArchiveDatabases());
    writeFile(hprim + QStringLiteral("PJ.mdb"), QByteArray("damaged"));
    scriptedDialogs().answerMessage(zelto::dialogs::vbOK, QStringLiteral("Erreur d'ouverture des bases de données."));
    EXPECT_FALSE(ArchiveClient::OpenConn());
    EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("Erreur..."));
}

} // namespace
