// The Apicrypt directory search against a real slapd on loopback.
#include "apps/sendmail/modLDAP.h"
#include "platform/settings/Settings.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Directory root shared by slapd.conf, the base setting the search reads, and the LDIF text, which
// spells the same components out, so all three must agree.
const QString Suffix = QStringLiteral("dc=annuaire,dc=test");

// Writes the text as UTF-8 over any old content; if the file cannot be opened nothing is written,
// and the later slapadd or slapd step then fails, leaving `running` false.
void writeText(const QString &path, const QString &text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.toUtf8());
}

class Directory : public ::testing::Test {
protected:
    // Runs once for the whole suite; each early return leaves `running` false, and every test's
    // SetUp then reports the server as missing instead of failing.
    static void SetUpTestSuite()
    {
        // Without the slapd binary the suite is skipped rather than failed.
        if (!QFile::exists(QStringLiteral("/usr/sbin/slapd")))
            return;
        dir = zelto::testing::tempDir() + QStringLiteral("/slapd");
        QDir().mkpath(dir + QStringLiteral("/db"));
        // The @DIR@ and @SUFFIX@ placeholders are filled in just below, so the pid file and
        // database land in this suite's temp folder.
        QString conf = QStringLiteral("include /etc/ldap/schema/core.schema\n"
                                      "include /etc/ldap/schema/cosine.schema\n"
                                      "include /etc/ldap/schema/inetorgperson.schema\n"
                                      "modulepath /usr/lib/ldap\n"
                                      "moduleload back_mdb\n"
                                      "pidfile @DIR@/slapd.pid\n"
                                      "database mdb\n"
                                      "suffix \"@SUFFIX@\"\n"
                                      "rootdn \"cn=admin,@SUFFIX@\"\n"
                                      "rootpw secret\n"
                                      "directory @DIR@/db\n");
        conf.replace(QStringLiteral("@DIR@"), dir).replace(QStringLiteral("@SUFFIX@"), Suffix);
        writeText(dir + QStringLiteral("/slapd.conf"), conf);
        // Builds one inetOrgPerson LDIF entry; cn is given name then surname, e.g. Jean and Dupont
        // give "cn: Jean Dupont", and a null city or title leaves that attribute out.
        auto person = [](const char *uid, const char *sn, const char *given, const char *mail, const char *city,
                         const char *title) {
            QString e = QStringLiteral("dn: uid=%1,dc=annuaire,dc=test\nobjectClass: inetOrgPerson\nuid: %1\nsn: %2\n"
                                       "cn: %3 %2\nmail: %4\n")
                            .arg(QLatin1String(uid), QString::fromUtf8(sn), QString::fromUtf8(given),
                                 QLatin1String(mail));
            if (given)
                e += QStringLiteral("givenName: %1\n").arg(QString::fromUtf8(given));
            if (city)
                e += QStringLiteral("l: %1\n").arg(QString::fromUtf8(city));
            if (title)
                e += QStringLiteral("title: %1\n").arg(QString::fromUtf8(title));
            // The blank line ends the entry; LDIF separates records by empty lines.
            return e + QLatin1Char('\n');
        };
        // The root entry comes first because every person entry is placed beneath it.
        QString ldif = QStringLiteral("dn: dc=annuaire,dc=test\nobjectClass: dcObject\nobjectClass: organization\n"
                                      "o: Annuaire\ndc: annuaire\n\n");
        ldif += person("jdupont", "Dupont", "Jean", "jean.dupont@medecin.apicrypt.org", "Lyon", "Cardiologue");
        ldif += person("adurand", "Durand", "Alice", "a.durand@labo.apicrypt.org", "Paris", "Biologiste");
        // No title, and "dup" sits inside the mail address: the prefix/substring test relies on
        // both.
        ldif += person("pmartin", "Martin", "Paul", "pdup@cabinet.apicrypt.org", "Nice", nullptr);
        // Apostrophe and accented title exercise the escaping and UTF-8 checks.
        ldif += person("soneil", "O'Neil", "Sean", "oneil@cabinet.apicrypt.org", "Brest", "Pédiatre");
        writeText(dir + QStringLiteral("/data.ldif"), ldif);
        // slapadd loads the data offline before any server starts; a non-zero exit abandons setup.
        if (QProcess::execute(QStringLiteral("/usr/sbin/slapadd"),
                              {QStringLiteral("-q"), QStringLiteral("-f"), dir + QStringLiteral("/slapd.conf"),
                               QStringLiteral("-l"), dir + QStringLiteral("/data.ldif")})
            != 0)
            return;
        // slapd binds its address itself (on an address of this test's own, so nothing else
        // is there) and ends at once when another holds it: then the next address is tried.
        for (int attempt = 0; attempt < 20 && !running; ++attempt) {
            host = zelto::testing::randomLoopbackAddress();
            // A random port on a random loopback address keeps parallel runs apart.
            port = QRandomGenerator::global()->bounded(20000, 60000);
            if (QProcess::execute(QStringLiteral("/usr/sbin/slapd"),
                                  {QStringLiteral("-f"), dir + QStringLiteral("/slapd.conf"), QStringLiteral("-h"),
                                   QStringLiteral("ldap://%1:%2/").arg(host).arg(port)})
                != 0)
                continue;
            // Polls with 200 ms connection attempts for up to 120 s until slapd accepts
            // connections.
            QDeadlineTimer deadline(120000);
            while (!deadline.hasExpired() && !running) {
                QTcpSocket s;
                s.connectToHost(QHostAddress(host), quint16(port));
                running = s.waitForConnected(200);
            }
        }
    }

    // slapd writes its pid to the pid file named in slapd.conf; when that file is absent or
    // unreadable nothing is stopped.
    static void TearDownTestSuite()
    {
        QFile pidFile(dir + QStringLiteral("/slapd.pid"));
        if (pidFile.open(QIODevice::ReadOnly)) {
            const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
            if (pid > 0)
                ::kill(pid, SIGTERM);
        }
    }

    // Points the program's directory settings at this suite's server, then empties the shared
    // result table so no test sees another's rows.
    void SetUp() override
    {
        if (!running)
            ZELTO_SERVER_MISSING("slapd could not be started");
        zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Services"),
                                     QStringLiteral("ApicryptDirectoryServer"), QStringLiteral("%1:%2").arg(host).arg(port));
        zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Services"),
                                     QStringLiteral("ApicryptDirectoryBase"), Suffix);
        modLDAP::LdapResults().Clear();
    }

    // Reads column `c` of the shared result table, rows LowerBound to UpperBound inclusive;
    // columns are name, city, title, mail.
    static QStringList column(int c)
    {
        QStringList out;
        const modLDAP::ResultTable &t = modLDAP::LdapResults();
        for (int r = t.LowerBound(); r <= t.UpperBound(); ++r)
            out << t.Value(r, c);
        return out;
    }

    // Static so SetUpTestSuite's results reach every test; inline lets them be defined in the
    // class.
    static inline QString dir;
    static inline QString host;
    static inline int port = 0;
    static inline bool running = false;
};

TEST_F(Directory, SurnameOrCommonNamePrefixOrMailAnywhere)
{
    // "dup" begins Dupont's surname and lies inside Martin's address.
    ASSERT_TRUE(modLDAP::SearchApicryptDirectory(QStringLiteral("dup")));
    // Column 0 is "surname given name", so Dupont Jean precedes Martin Paul.
    EXPECT_EQ(column(0), QStringList({QStringLiteral("Dupont Jean"), QStringLiteral("Martin Paul")}));
    EXPECT_EQ(column(1), QStringList({QStringLiteral("Lyon"), QStringLiteral("Nice")}));
    // An entry without a title still shows, its cell empty.
    EXPECT_EQ(column(2), QStringList({QStringLiteral("Cardiologue"), QString()}));
    EXPECT_EQ(column(3), QStringList({QStringLiteral("jean.dupont@medecin.apicrypt.org"),
                                      QStringLiteral("pdup@cabinet.apicrypt.org")}));

    // Matching ignores case: "DURA" finds Durand.
    ASSERT_TRUE(modLDAP::SearchApicryptDirectory(QStringLiteral("DURA")));
    EXPECT_EQ(column(0), QStringList({QStringLiteral("Durand Alice")}));
    // The common name "Sean O'Neil" begins with "Sean".
    ASSERT_TRUE(modLDAP::SearchApicryptDirectory(QStringLiteral("Sean")));
    EXPECT_EQ(column(0), QStringList({QStringLiteral("O'Neil Sean")}));
}

TEST_F(Directory, SpecialCharactersAreLiteral)
{
    // Column 2 is the title, so the one row is O'Neil's.
    ASSERT_TRUE(modLDAP::SearchApicryptDirectory(QStringLiteral("O'Ne")));
    EXPECT_EQ(column(2), QStringList({QStringLiteral("Pédiatre")}));
    // A star or a parenthesis is a character to find, not a wildcard or a filter piece.
    EXPECT_FALSE(modLDAP::SearchApicryptDirectory(QStringLiteral("*")));
    EXPECT_FALSE(modLDAP::SearchApicryptDirectory(QStringLiteral("a)(sn=*")));
}

// A search that finds nothing, or cannot reach a server, returns false and leaves the previous
// rows in place.
TEST_F(Directory, NothingFoundOrNoServerKeepsTheLastResults)
{
    ASSERT_TRUE(modLDAP::SearchApicryptDirectory(QStringLiteral("Martin")));
    EXPECT_FALSE(modLDAP::SearchApicryptDirectory(QStringLiteral("zzzz")));
    EXPECT_EQ(column(0), QStringList({QStringLiteral("Martin Paul")}));

    // ClosedPort supplies a port nothing listens on, so the connection is refused.
    const zelto::testing::ClosedPort closed;
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Services"),
                                 QStringLiteral("ApicryptDirectoryServer"), QStringLiteral("127.0.0.1:%1").arg(closed.port()));
    EXPECT_FALSE(modLDAP::SearchApicryptDirectory(QStringLiteral("Dupont")));
    EXPECT_EQ(column(0), QStringList({QStringLiteral("Martin Paul")}));
}

// "apicrypt" lies in all four mail addresses; before sorting, the first row is Dupont.
TEST_F(Directory, ResultsSortOnAnyColumn)
{
    ASSERT_TRUE(modLDAP::SearchApicryptDirectory(QStringLiteral("apicrypt")));
    EXPECT_EQ(column(0).size(), 4);
    EXPECT_EQ(column(0).first(), QStringLiteral("Dupont Jean"));
    // Sorting on column 1 orders by city ascending: Brest, Lyon, Nice, Paris.
    modLDAP::LdapResults().Sort(1);
    EXPECT_EQ(column(1), QStringList({QStringLiteral("Brest"), QStringLiteral("Lyon"), QStringLiteral("Nice"),
                                      QStringLiteral("Paris")}));
}

} // namespace
