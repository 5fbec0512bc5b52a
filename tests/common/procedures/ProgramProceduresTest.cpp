/*
 * Tests the program's shared procedures: the account address list joined by §, HTML entity
 * decoding, and the preparation of the Pravena folders read from Zeltoreg.reg, with the outbox
 * count written into them. It also covers INI lookups, rule sentences, the linking of cid: picture
 * references to stored file names, and the extraction of other people's addresses from a header.
 * Finally it checks a sender's bare address and the two attachment risk thresholds read from
 * settings. Fixtures that touch files point ZELTO_DRIVE_ROOT at a fresh folder so drive-letter
 * paths land there, and they clear the globals these procedures fill.
 */
#include "common/misc/Globals.h"
#include "common/procedures/ProgramProcedures.h"
#include "mailstore/db/MailDatabase.h"
#include "mailstore/db/ProgramFolder.h"
#include "platform/error/VbError.h"
#include "platform/settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace zelto;
using namespace zelto::testing;

namespace {

// Reads the whole file, or returns the marker <missing>, so a missing file fails a comparison
// instead of matching an empty one.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// An ASSERT in a void helper ends only the helper, not the test, so the caller carries on if the
// write failed.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

TEST(AccountEmailList, JoinsTheAccountsAddresses)
{
    makeProgramFolder();
    // DataFolder and Conn are globals that AccountEmailList uses, so the mail database is opened
    // and upgraded there before the calls.
    DataFolder = tempDir() + QStringLiteral("/accounts/");
    QDir().mkpath(DataFolder);
    MailDatabase::open(Conn, DataFolder);
    MailDatabase::upgrade(Conn, QStringLiteral("2024-01-01"));

    EXPECT_EQ(AccountEmailList(), QStringLiteral("§"));
    Conn.exec("INSERT INTO Accounts (Compte, Email) VALUES ('A', 'a@x.fr')");
    EXPECT_EQ(AccountEmailList(), QStringLiteral("§a@x.fr§"));
    Conn.exec("INSERT INTO Accounts (Compte, Email) VALUES ('B', 'b@y.fr')");
    EXPECT_EQ(AccountEmailList(), QStringLiteral("§a@x.fr§b@y.fr§"));
    Conn.close();
    EXPECT_EQ(AccountEmailList(), QString()) << "a database error gives the empty text, not \"§\"";
}

TEST(DecodeHtmlEntities, TagsBecomeBlanksThenEntitiesAreReplaced)
{
    // Tags are blanked before entities are decoded, which is why &lt;b&gt; ends as <b>. A stray >
    // becomes one blank, and an unclosed < drops the rest of the text. Only some named entities,
    // in exact case, are replaced, so &amp;, &quot; and numeric ones stay.
    struct Case { QString html, text; } cases[] = {
        {"a<b>c</b>d", "a c d"},
        {"x &gt; y", "x > y"},
        {"1 > 0", "1   0"},
        {"&ucirc;", "û"},
        {"&lt;b&gt;", "<b>"},               // decoded brackets are not tags any more
        {"&amp; &quot; &#233;", "&amp; &quot; &#233;"},
        {"&NBSP;", "&NBSP;"},                 // exact case only
        {"a<unclosed b c", "a"},
        {"caf&eacute;&nbsp;cr&egrave;me &laquo;x&raquo;", "café crème «x»"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeHtmlEntities(c.html), c.text) << c.html.toStdString();
}

class PravenaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = makeProgramFolder();
        static int serial = 0;
        drive = tempDir() + QStringLiteral("/drive%1").arg(++serial);
        QDir().mkpath(drive);
        qputenv("ZELTO_DRIVE_ROOT", QFile::encodeName(drive));
        // Zeltoreg.reg sits in the folder that ZELTO_WINDOWS_DIR names; it is removed before and
        // after each test, so each test writes its own or none.
        reg = QString::fromLocal8Bit(qgetenv("ZELTO_WINDOWS_DIR")) + QStringLiteral("/Zeltoreg.reg");
        QFile::remove(reg);
        // This is the launcher file that InstallMailsLauncher copies; the copies are compared with
        // its bytes.
        writeFile(program + QStringLiteral("/Mails"), "launcher");
        // These globals would keep the previous test's folders unless cleared.
        PravenaFolder.clear();
        PravenaFolder32.clear();
    }
    void TearDown() override
    {
        QFile::remove(reg);
        qunsetenv("ZELTO_DRIVE_ROOT");
    }
    QString program, drive, reg;
};

TEST_F(PravenaTest, NoZeltoregMeansNothingConfigured)
{
    // With no Zeltoreg.reg, the path is the empty one with its slash added, and nothing is
    // prepared under the drive.
    EXPECT_EQ(PravenaPath(false), QStringLiteral("/"));
    EXPECT_EQ(PravenaPath(true), QStringLiteral("/"));
    EXPECT_FALSE(InstallMailsLauncher(true));
    EXPECT_EQ(QDir(drive).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    EXPECT_NO_THROW(WriteOutBoxCount(QStringLiteral("3")));
}

TEST_F(PravenaTest, ConfiguredFoldersArePrepared)
{
    // The .32 path ends with a backslash and the other does not; both come out with one trailing
    // slash.
    writeFile(reg, "[Pravena]\r\nPath=C:\\Pravena\r\n[Pravena.32]\r\nPath=C:\\Pravena32\\\r\n");
    QDir().mkpath(drive + QStringLiteral("/Pravena32/System/Mails"));
    // The 32-bit folder already holds a count, to show that preparation keeps it while the new
    // folder gets an empty OutBox.nb.
    writeFile(drive + QStringLiteral("/Pravena32/System/Mails/OutBox.nb"), "7\r\n");

    EXPECT_EQ(PravenaPath(false), drive + QStringLiteral("/Pravena/"));
    EXPECT_TRUE(InstallMailsLauncher(true));
    EXPECT_EQ(PravenaFolder, drive + QStringLiteral("/Pravena/"));
    EXPECT_EQ(PravenaFolder32, drive + QStringLiteral("/Pravena32/"));
    EXPECT_EQ(bytesOf(PravenaFolder + QStringLiteral("System/Mails/OutBox.nb")), QByteArray());
    EXPECT_EQ(bytesOf(PravenaFolder32 + QStringLiteral("System/Mails/OutBox.nb")), QByteArray("7\r\n"))
        << "an existing count is kept";
    for (const QString &folder : {PravenaFolder, PravenaFolder32}) {
        const QString launcher = folder + QStringLiteral("System/Mails/Mails");
        EXPECT_EQ(bytesOf(launcher), QByteArray("launcher"));
    }

    // Each write goes to both editions' OutBox.nb, ending in CRLF and replacing the previous count
    // rather than appending to it.
    WriteOutBoxCount(QStringLiteral("3"));
    for (const QString &folder : {PravenaFolder, PravenaFolder32})
        EXPECT_EQ(bytesOf(folder + QStringLiteral("System/Mails/OutBox.nb")), QByteArray("3\r\n"));
    WriteOutBoxCount(QStringLiteral("12"));
    WriteOutBoxCount(QStringLiteral("0"));
    EXPECT_EQ(bytesOf(PravenaFolder + QStringLiteral("System/Mails/OutBox.nb")), QByteArray("0\r\n"));
}

TEST_F(PravenaTest, LauncherCopyIsOptionalAndOneEditionIsEnough)
{
    // Only the 32-bit edition is configured: the other stays /, yet the call succeeds. With false,
    // OutBox.nb is made but the launcher is not copied.
    writeFile(reg, "[Pravena.32]\r\nPath=D:\\Medical\\Pravena\r\n");
    EXPECT_TRUE(InstallMailsLauncher(false));
    EXPECT_EQ(PravenaFolder, QStringLiteral("/"));
    EXPECT_TRUE(QFileInfo::exists(PravenaFolder32 + QStringLiteral("System/Mails/OutBox.nb")));
    EXPECT_FALSE(QFileInfo::exists(PravenaFolder32 + QStringLiteral("System/Mails/Mails")));
}

TEST_F(PravenaTest, AFolderThatCannotBePreparedStopsEverything)
{
    writeFile(reg, "[Pravena]\r\nPath=C:\\Blocked\r\n[Pravena.32]\r\nPath=C:\\Pravena32\r\n");
    // A file in place of the first folder makes its preparation fail, which ends the call before
    // the second edition is touched.
    writeFile(drive + QStringLiteral("/Blocked"), "a file where the folder should be");
    EXPECT_FALSE(InstallMailsLauncher(true));
    EXPECT_FALSE(QFileInfo::exists(drive + QStringLiteral("/Pravena32"))) << "the 32-bit edition is left alone";
}

TEST_F(PravenaTest, OutBoxCountErrorsReachTheCaller)
{
    writeFile(reg, "[Pravena]\r\nPath=C:\\Gone\r\n");
    // PravenaFolder is set without InstallMailsLauncher, so System/Mails does not exist when the
    // count is written.
    PravenaFolder = PravenaPath(false);
    try {
        WriteOutBoxCount(QStringLiteral("1"));
        ADD_FAILURE() << "a missing folder was written";
    } catch (const VbError &e) {
        // The failure reaches the caller as a VbError carrying the PathNotFound number.
        EXPECT_EQ(e.number(), vberr::PathNotFound);
    }
    // Writing the count creates no folders on the way.
    EXPECT_FALSE(QFileInfo::exists(drive + QStringLiteral("/Gone")));
}

TEST_F(PravenaTest, ReadIniStringGivesTheValueOrEmpty)
{
    writeFile(reg, "[Pravena]\r\nPath=C:\\P\r\nEmpty=\r\n");
    // Section and key match without regard to case. An empty value, a missing key, a missing
    // section and a missing file all give the empty string.
    struct Case { const char *section, *key; QString value; } cases[] = {
        {"Pravena", "Path", "C:\\P"}, {"PRAVENA", "path", "C:\\P"}, {"Pravena", "Empty", ""},
        {"Pravena", "Missing", ""},   {"Nowhere", "Path", ""},
    };
    // The lower-case bare name still finds Zeltoreg.reg in the Windows folder the fixture uses.
    for (const Case &c : cases)
        EXPECT_EQ(ReadIniString("zeltoreg.reg", c.section, c.key), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(ReadIniString(tempDir() + "/absent.ini", "a", "b"), QString());
}

TEST(EnsureBackslash, AppendsOnlyWhenMissing)
{
    // What gets appended is /. The empty string becomes /, and a trailing blank is kept before the
    // slash.
    struct Case { QString in, out; } cases[] = {{"/a/b", "/a/b/"}, {"/a/b/", "/a/b/"}, {"", "/"}, {"x ", "x /"}};
    // Each case is taken by copy because EnsureBackslash changes its argument in place.
    for (Case c : cases) {
        EnsureBackslash(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST(RuleDescription, RendersConditionsAndTarget)
{
    // A rule is a list of conditions, each ended by #, each being a joiner, a field and a text
    // split by °; then come ¤ and the target folder. A condition missing its text is left out of
    // the sentence. Without ¤ there is no ALORS clause, and the sentence ends with a blank.
    struct Case { QString rule, sentence; } cases[] = {
        {"Ou°Sujet du message°HPRIM#¤Labo",
         "Ou le champ Sujet du message contient 'HPRIM' ALORS déplacer le message vers le dossier 'Labo'."},
        {"Si°Expéditeur°labo#Et°Sujet du message°bilan#¤Labo",
         "Si le champ Expéditeur contient 'labo' Et le champ Sujet du message contient 'bilan' "
         "ALORS déplacer le message vers le dossier 'Labo'."},
        {"Si°Expéditeur°labo#", "Si le champ Expéditeur contient 'labo' "},
        {"Si°Expéditeur#Et°Sujet du message°x#¤F",
         "Et le champ Sujet du message contient 'x' ALORS déplacer le message vers le dossier 'F'."},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RuleDescription(c.rule), c.sentence) << c.rule.toStdString();
}

TEST(StripControlChars, DropsCodesBelow32)
{
    // Only codes below 32 are dropped; DEL (0x7f) and accented letters stay.
    EXPECT_EQ(StripControlChars(QStringLiteral("a\r\nb\tc\x01 é\x7f")), QStringLiteral("abc é\x7f"));
}

// Each picture reference reaches the part it names, by Content-ID first, whatever the names.
TEST(LinkInlineAttachments, EachReferenceReachesItsOwnPart)
{
    // A name of 2^20 x's plus .png, so lookups by both name and Content-ID face a megabyte-long
    // key.
    QString longName(1 << 20, u'x');
    longName += QStringLiteral(".png");
    // Each part is its name, its Content-ID and its stored file name. A part's index in this list
    // is what `used` reports.
    const QList<InlinePart> parts = {
        {"image001.png", "image001.png@01DA76B2.5D3A1F40", "image001.png"},
        {"image001.png", "image001.png@01DB0C11.7E2F3A10", "image001%20(2).png"},
        {"image.png", "171050.42@labo-central.fr", "image.png"},
        {"radiodujour.png", "radio du jour.png@01", "radiodujour.png"}, // stored without its blanks
        {"plan.png", "", "plan.png"},                                   // stored without a Content-ID
        {longName, longName + "@01DA6F", "long.png"},
        // Two of one name stored without their Content-IDs (rows of older versions).
        {"scan.png", "", "scan.png"},
        {"scan.png", "", "scan%20(2).png"},
    };
    struct Case {
        QString html, linked;
        QList<qsizetype> used;
    } cases[] = {
        // Same names, each its own bytes; each part once in `used`, in order of first use.
        {"<img src=\"cid:image001.png@01DB0C11.7E2F3A10\"><img src=\"cid:image001.png@01DA76B2.5D3A1F40\">"
         "<img src=\"cid:image001.png@01DB0C11.7E2F3A10\">",
         "<img src=\"image001%20(2).png\"><img src=\"image001.png\"><img src=\"image001%20(2).png\">", {1, 0}},
        // A Content-ID that names no file; angle brackets, percent escapes, any case of "cid:".
        {"<img src=\"cid:171050.42@labo-central.fr\">", "<img src=\"image.png\">", {2}},
        {"<IMG SRC='CID:<171050.42@labo-central.fr>'>", "<IMG SRC=\"image.png\">", {2}},
        {"<img src=cid:171050%2E42@labo-central.fr alt=x>", "<img src=\"image.png\" alt=x>", {2}},
        {"<td background=\"cid:171050.42@labo-central.fr\">", "<td background=\"image.png\">", {2}},
        // Blanks: in the Content-ID, escaped or not, and in a bare name.
        {"<img src=\"cid:radio du jour.png@01\"><img src=\"cid:radio%20du%20jour.png@01\">",
         "<img src=\"radiodujour.png\"><img src=\"radiodujour.png\">", {3}},
        {"<img src=\"radio du jour.png\"><img src=\"radio%20du%20jour.png\">",
         "<img src=\"radiodujour.png\"><img src=\"radiodujour.png\">", {3}},
        // Names in any case (the archive keeps them in capitals).
        {"<img src=\"PLAN.png\"><img src=\"cid:Plan.PNG@2\">", "<img src=\"plan.png\"><img src=\"plan.png\">", {4}},
        // A row without its Content-ID: the name before the "@", as before.
        {"<img src=\"cid:plan.png@1\"><img src=\"plan.png\">", "<img src=\"plan.png\"><img src=\"plan.png\">", {4}},
        // A Content-ID unknown among parts that have theirs: none of that name is drawn in
        // its place.
        {"<img src=\"cid:image001.png@AUTRE\">", "<img src=\"cid:image001.png@AUTRE\">", {}},
        // Same names without Content-IDs: each reference its own part, in the page's order;
        // one beyond them is left as it is.
        {"<img src=\"cid:scan.png@B\"><img src=\"cid:scan.png@A\"><img src=\"cid:scan.png@B\"><img src=\"cid:scan.png@C\">",
         "<img src=\"scan.png\"><img src=\"scan%20(2).png\"><img src=\"scan.png\"><img src=\"cid:scan.png@C\">", {6, 7}},
        // A name of a megabyte, by Content-ID and by name.
        {"<img src=\"cid:" + longName + "@01DA6F\"><img src=\"" + longName + "\">",
         "<img src=\"long.png\"><img src=\"long.png\">", {5}},
        // Left as they are: other schemes, unknown parts, links, text, comments.
        {"<img src=\"cid:inconnu@x\"><img src=\"data:image/png;base64,AAAA\"><img src=\"http://x/plan.png\">",
         "<img src=\"cid:inconnu@x\"><img src=\"data:image/png;base64,AAAA\"><img src=\"http://x/plan.png\">", {}},
        {"<a href=\"cid:plan.png@1\">plan</a> src=\"cid:plan.png@1\" <!-- <img src=\"cid:plan.png@1\"> --> a < b",
         "<a href=\"cid:plan.png@1\">plan</a> src=\"cid:plan.png@1\" <!-- <img src=\"cid:plan.png@1\"> --> a < b", {}},
        // Unclosed to the end.
        {"<img alt=\"x\" src=\"cid:plan.png@1", "<img alt=\"x\" src=\"plan.png\"", {4}},
        {"<img src", "<img src", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.html.left(200).toStdString());
        QList<qsizetype> used;
        // `used` collects the indices of the parts that references were linked to, in order of
        // first use, each once.
        EXPECT_EQ(LinkInlineAttachments(c.html, parts, &used), c.linked);
        EXPECT_EQ(used, c.used);
    }
    // With no parts and no `used` list, the HTML comes back unchanged.
    EXPECT_EQ(LinkInlineAttachments(u"<img src=\"cid:plan.png@1\">", {}), QStringLiteral("<img src=\"cid:plan.png@1\">"));
}

TEST(ExtractAddresses, KeepsOtherPeoplesAddresses)
{
    // Own addresses are whole addresses compared without regard to case.
    const QString own = QStringLiteral("§me@x.fr§jean.a@b.fr§");
    // Addresses are joined by ; in the order first met, each once without regard to case and
    // written as first seen. Any address that appears whole between § marks in own is left out.
    struct Case { QString field, result; } cases[] = {
        {"Jean <jean@y.fr>, Marie <marie@z.fr>", "jean@y.fr;marie@z.fr"},
        {"Moi <me@x.fr>, Jean <jean@y.fr>", "jean@y.fr"},
        {"Moi <ME@X.fr>, Jean <jean@y.fr>", "jean@y.fr"},
        {"jean@y.fr", "jean@y.fr"},
        {"me@x.fr", ""},
        {"Me@X.Fr", ""},
        {"jean@y.fr, marie@z.fr", "jean@y.fr;marie@z.fr"},
        {"jean@y.fr,me@x.fr;marie@z.fr", "jean@y.fr;marie@z.fr"},
        // A bare address beside bracketed ones.
        {"Jean <jean@y.fr>, marie@z.fr, Paul <paul@w.fr>", "jean@y.fr;marie@z.fr;paul@w.fr"},
        // Separators inside quotes or comments separate nothing.
        {"\"Dupont, Jean\" <jean@y.fr>, marie@z.fr (labo; nuit)", "jean@y.fr;marie@z.fr"},
        // Each once.
        {"jean@y.fr, Jean <JEAN@y.fr>", "jean@y.fr"},
        // Parts of an own address are other people's addresses.
        {"A <a@b.fr>, Jean <jean.a@b.fr>", "a@b.fr"},
        {"a@b.fr", "a@b.fr"},
        {"e@x.fr, x.fr@z.fr", "e@x.fr;x.fr@z.fr"},
        {"Jean Dupont", ""},
        {"Jean Dupont jean@y.fr", "jean@y.fr"},
        {"Équipe: jean@y.fr, marie@z.fr;", "jean@y.fr;marie@z.fr"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExtractAddresses(c.field, own), c.result) << c.field.toStdString();
    // A lone § as the own list excludes nothing.
    EXPECT_EQ(ExtractAddresses(QStringLiteral("a@b.fr"), QStringLiteral("§")), QStringLiteral("a@b.fr"));
}

// A message sent to a whole mailing list: every address once, in the order met, the user's
// own left out, however long the list or one of its words (reading it costs its length).
TEST(ExtractAddresses, VeryLongListsKeepTheirOrderAndEachAddressOnce)
{
    QString field;
    QStringList expected;
    // 100000 quoted names containing commas and non-Latin letters. After every tenth, an
    // upper-case repeat of the address from five entries earlier is added. Every thousand entries,
    // the user's own address appears.
    for (int i = 0; i < 100000; ++i) {
        const QString address = QStringLiteral("patient.%1@labo.fr").arg(i);
        field += QStringLiteral("\"Łukasz Œdème, n° %1\" <%2>, ").arg(i).arg(address);
        expected << address;
        if (i % 10 == 9) // again, written otherwise
            field += QStringLiteral(" PATIENT.%1@LABO.FR ; ").arg(i - 5);
        if (i % 1000 == 500)
            field += QStringLiteral("Moi <MOI@cabinet.fr>, ");
    }
    EXPECT_EQ(ExtractAddresses(field, QStringLiteral("§moi@cabinet.fr§")), expected.join(u';'));

    // One word of a megabyte whose "@" comes late, followed by colons.
    const QString word = QString(500000, u'x') + QStringLiteral("@y.fr") + QString(500000, u':');
    // The megabyte word, colons and all, comes back as one address, so a single long word is
    // handled as well as a long list.
    EXPECT_EQ(ExtractAddresses(word + QStringLiteral(", a@b.fr"), QStringLiteral("§")), word + QStringLiteral(";a@b.fr"));
}

TEST(BareAddress, TheWholeAddressOfASender)
{
    // An address in <> wins over quoted text, even text holding its own <...>, and over anything
    // after it. Without brackets, a trailing comment in parentheses is dropped and a quoted local
    // part is kept. A value with no @ comes back as it is.
    struct Case { const char *from, *address; } cases[] = {
        {"Jean Dupont <jean@x.org>", "jean@x.org"},
        {"jean@x.org", "jean@x.org"},
        {"jean@x.org (le labo)", "jean@x.org"},
        {"<jean@x.org> suite", "jean@x.org"},
        {"Labo <labo@example.org> x", "labo@example.org"},
        {"\"$(touch x\" <a@b.fr>", "a@b.fr"},
        {"\"$(touch x <a@b.fr>", "a@b.fr"}, // a quote left open
        {"\"jean dupont\"@x.org", "\"jean dupont\"@x.org"},
        {"\"Dupont <faux@y.fr>\" <vrai@x.org>", "vrai@x.org"},
        {"Łukasz Œdème 🎉 <lukasz@x.org>", "lukasz@x.org"},
        {"MAILER-DAEMON", "MAILER-DAEMON"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BareAddress(QString::fromUtf8(c.from)), QString::fromUtf8(c.address)) << c.from;
}

class RiskTest : public ::testing::Test {
protected:
    // Clears the Zelto_Mail settings, so a class with no level stored reads as absent.
    void SetUp() override { settings::deleteSetting(QStringLiteral("Zelto_Mail")); }
    // Stores a class's level under the Account key of Zelto_Mail, with the class name as the
    // setting name.
    static void level(const char *cls, const char *value)
    {
        settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QLatin1String(cls),
                              QLatin1String(value));
    }
};

TEST_F(RiskTest, ClassesFollowTheExtensionLists)
{
    // Each class at level 1: only its own names are refused by the first threshold.
    struct Case { const char *name, *cls; } cases[] = {
        {"r.pdf", "Fichiers"},     {"p.jpg", "NoRisk"},         {"p.JPEG", "NoRisk"},  {"a.htm", "Sensible"},
        {"a.html", "Sensible"},    {"x.exe", "UltraSensible"},  {"i.tif", "NoRisk"},   {"x.ex", "UltraSensible"},
        {"name.", "NoRisk"},       {"a.tar.gz", "Fichiers"},    {"README", "Fichiers"}, {"x.exe.", "UltraSensible"},
        {"x.exe . ", "UltraSensible"}, {"doc.Doc", "Sensible"},
        // What the desktop runs or installs, and pages its browser runs scripts in.
        {"run.sh", "UltraSensible"}, {"a.desktop", "UltraSensible"}, {"l.jnlp", "UltraSensible"},
        {"s.url", "UltraSensible"},  {"p.deb", "UltraSensible"},     {"p.RPM", "UltraSensible"},
        {"f.flatpakref", "UltraSensible"}, {"a.AppImage", "UltraSensible"},
        {"p.xhtml", "Sensible"},     {"p.xht", "Sensible"},          {"p.shtml", "Sensible"},
        {"d.svg", "Sensible"},       {"a.mht", "Sensible"},          {"a.mhtml", "Sensible"},
        {"t.ods", "Fichiers"},
    };
    for (const char *cls : {"UltraSensible", "Sensible", "NoRisk", "Fichiers"}) {
        // SetUp is called again to clear the previous class's level, so only one class is at 1 in
        // each round.
        SetUp();
        level(cls, "1");
        // The result is false only for names in the class set to 1, which shows each name's class.
        // Letter case and trailing dots or blanks do not change the class.
        for (const Case &c : cases)
            EXPECT_EQ(AttachmentRiskLevel(c.name), qstrcmp(cls, c.cls) != 0) << c.name << " with " << cls << " at 1";
    }
}

TEST_F(RiskTest, LevelsAgainstTheTwoThresholds)
{
    // Absent, 0, empty or non-numeric levels give true from both functions. A level of 1 gives
    // false from the first only. A level of 2, even followed by text, gives false from both.
    struct Case { const char *value; bool first, second; } cases[] = {
        {nullptr, true, true}, {"0", true, true}, {"1", false, true}, {"2", false, false},
        {"2 (max)", false, false}, {"abc", true, true}, {"", true, true},
    };
    for (const Case &c : cases) {
        SetUp();
        if (c.value)
            level("UltraSensible", c.value);
        EXPECT_EQ(AttachmentRiskLevel("setup.exe"), c.first) << (c.value ? c.value : "absent");
        EXPECT_EQ(AttachmentRiskLevel2("setup.exe"), c.second) << (c.value ? c.value : "absent");
    }
}

} // namespace
