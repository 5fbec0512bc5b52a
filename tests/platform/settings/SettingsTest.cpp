/*
 * Tests the settings functions that save, read, list and delete values kept in one ini file per
 * application under the zelto folder of XDG_CONFIG_HOME. Application, section and key names are
 * matched without regard to case and keep their first spelling, and any characters in names or
 * values must come back exactly. Writes are checked for private file modes, for no disk write when
 * nothing changes, for seeing other processes' changes, and for losing nothing under concurrent
 * writers, using the separate SETTINGS_WRITER program. A Batch holds saves and deletes that this
 * thread sees at once, and writes them together on commit or drops them if it is destroyed
 * uncommitted or the commit fails.
 */
#include "platform/error/VbError.h"
#include "platform/settings/Settings.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zelto::settings;

namespace {

// Reads XDG_CONFIG_HOME at each call, so it follows any change to the variable.
QString configFolder()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/zelto");
}

// Gives the expected file only for plain application names; other names are mapped differently, as
// the escape check in FileAndFolderArePrivate shows.
QString fileOf(const QString &app)
{
    return configFolder() + u'/' + app + QStringLiteral(".ini");
}

// Returns all 07777 mode bits, including setuid, setgid and sticky, or -1 when stat fails, so a
// missing file never matches an expected mode.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Runs the writer program (another process) and waits for it.
void runWriter(const QStringList &args)
{
    // SETTINGS_WRITER is a macro that holds the writer's path. Its arguments are the application,
    // section, key, value and an optional count.
    QProcess p;
    p.start(QStringLiteral(SETTINGS_WRITER), args);
    // This waits up to 30 seconds. These ASSERTs end only this helper, so the calling test goes on
    // after a failure.
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

} // namespace

// Each case is saved, then read back both as given and with the application and section
// upper-cased and the key lower-cased. Slashes, backslashes, blanks, ini punctuation, percent
// escapes, line breaks, quotes, "@Variant(" text, control characters and non-ASCII text must all
// survive and match regardless of case.
TEST(Settings, NamesAndValuesRoundTrip)
{
    const QString app = QStringLiteral("RoundTrip");
    struct Case { QString section; QString key; QString value; } cases[] = {
        {QStringLiteral("Account"), QStringLiteral("TxtAccountName"), QStringLiteral("Cabinet Dupont")},
        {QStringLiteral("a/b"), QStringLiteral("c/d"), QStringLiteral("slash")},
        {QStringLiteral("a\\b"), QStringLiteral("C:\\Pravena\\"), QStringLiteral("D:\\Base\\")},
        {QStringLiteral("with space"), QStringLiteral(" key with blanks "), QStringLiteral("  kept blanks  ")},
        {QStringLiteral("§ accentué"), QStringLiteral("clé é§€"), QStringLiteral("valeur àéèç€œ")},
        {QStringLiteral("[br]=;"), QStringLiteral("=k[e]y;"), QStringLiteral("a=b;[c]")},
        {QStringLiteral("%41"), QStringLiteral("%2F"), QStringLiteral("%41%")},
        {QStringLiteral("multi\nline"), QStringLiteral("k\r\n"), QStringLiteral("line1\r\nline2\n")},
        {QStringLiteral("values"), QStringLiteral("empty"), QString()},
        {QStringLiteral("values"), QStringLiteral("quoted"), QStringLiteral("\"a, b\"")},
        {QStringLiteral("values"), QStringLiteral("variant"), QStringLiteral("@Variant(x)")},
        {QStringLiteral("values"), QStringLiteral("controls"), QStringLiteral("\t\x01\x7f")},
        {QStringLiteral("General"), QStringLiteral("x"), QStringLiteral("y")},
    };
    for (const Case &c : cases)
        saveSetting(app, c.section, c.key, c.value);
    for (const Case &c : cases) {
        EXPECT_EQ(getSetting(app, c.section, c.key, QStringLiteral("<def>")), c.value) << c.key.toStdString();
        EXPECT_EQ(getSetting(app.toUpper(), c.section.toUpper(), c.key.toLower(), QStringLiteral("<def>")), c.value)
            << c.key.toStdString();
    }
    // Four cases use section "values". Asking for "Values" must count all four, which checks that
    // the section lookup ignores case and that an empty value still counts as an entry.
    EXPECT_EQ(getAllSettings(app, QStringLiteral("Values")).size(), 4);
}

// Two saves that differ only in case reach the same file, section and key. The result must be one
// entry holding the second value under the first spelling, and only one ini file whose name
// matches ignoring case.
TEST(Settings, CaseInsensitiveKeepsFirstSpelling)
{
    const QString app = QStringLiteral("Zelto_Case");
    saveSetting(app, QStringLiteral("Account"), QStringLiteral("TxtAccountName"), QStringLiteral("first"));
    saveSetting(QStringLiteral("ZELTO_CASE"), QStringLiteral("ACCOUNT"), QStringLiteral("txtaccountname"),
                QStringLiteral("second"));
    const auto all = getAllSettings(QStringLiteral("zelto_case"), QStringLiteral("account"));
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].first, QStringLiteral("TxtAccountName"));
    EXPECT_EQ(all[0].second, QStringLiteral("second"));
    EXPECT_TRUE(QFile::exists(fileOf(app)));
    EXPECT_EQ(QDir(configFolder()).entryList({QStringLiteral("*.ini")}, QDir::Files)
                  .filter(QStringLiteral("zelto_case"), Qt::CaseInsensitive).size(), 1);
    QFile f(fileOf(app));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("[Account]")) << text.toStdString();
    EXPECT_FALSE(text.contains("ACCOUNT")) << text.toStdString();
}

// A missing application, section or key, and an empty application name, each give the default
// passed in, or an empty string when no default is given.
TEST(Settings, DefaultsWhenMissing)
{
    saveSetting(QStringLiteral("Defaults"), QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
    struct Case { const char *app, *section, *key; } cases[] = {
        {"NoSuchApp", "S", "K"}, {"Defaults", "Other", "K"}, {"Defaults", "S", "Other"}, {"", "S", "K"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(getSetting(QString::fromLatin1(c.app), QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                             QStringLiteral("dflt")), QStringLiteral("dflt")) << c.app << '/' << c.section << '/' << c.key;
        EXPECT_TRUE(getSetting(QString::fromLatin1(c.app), QString::fromLatin1(c.section),
                               QString::fromLatin1(c.key)).isEmpty());
    }
    EXPECT_TRUE(getAllSettings(QStringLiteral("Defaults"), QStringLiteral("Other")).isEmpty());
    EXPECT_TRUE(getAllSettings(QStringLiteral("NoSuchApp"), QStringLiteral("S")).isEmpty());
}

// Keys are listed in the order they were first saved, not sorted. Updating one through other-case
// names changes its value where it stands.
TEST(Settings, StoredOrderAndUpdateInPlace)
{
    const QString app = QStringLiteral("Order");
    for (const char *k : {"zeta", "alpha", "Mid", "beta"})
        saveSetting(app, QStringLiteral("Window"), QString::fromLatin1(k), QString::fromLatin1(k).toUpper());
    saveSetting(app, QStringLiteral("window"), QStringLiteral("ALPHA"), QStringLiteral("changed"));
    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("zeta"), QStringLiteral("ZETA")},
        {QStringLiteral("alpha"), QStringLiteral("changed")},
        {QStringLiteral("Mid"), QStringLiteral("MID")},
        {QStringLiteral("beta"), QStringLiteral("BETA")},
    };
    EXPECT_EQ(getAllSettings(app, QStringLiteral("WINDOW")), expected);
}

// The main window saves its place at every relayout, and each write waits for the disk: a
// save or a batch that changes no value writes nothing (with no room for files, a write
// fails), and one that changes a value writes it.
TEST(Settings, ASaveThatChangesNothingWritesNothing)
{
    const QString app = QStringLiteral("Place");
    saveSetting(app, QStringLiteral("Window"), QStringLiteral("Top"), QStringLiteral("120"));
    saveSetting(app, QStringLiteral("Window"), QStringLiteral("Left"), QStringLiteral("40"));
    {
        // While NoRoomForFiles is in scope, writes fail. The unchanged single save, written with
        // other-case names, and the unchanged batch succeed only because nothing is written, while
        // changing Left to 41 throws.
        const zelto::testing::NoRoomForFiles full;
        EXPECT_NO_THROW(saveSetting(app, QStringLiteral("WINDOW"), QStringLiteral("top"), QStringLiteral("120")));
        EXPECT_NO_THROW({
            Batch place;
            saveSetting(app, QStringLiteral("Window"), QStringLiteral("Top"), QStringLiteral("120"));
            saveSetting(app, QStringLiteral("Window"), QStringLiteral("Left"), QStringLiteral("40"));
            place.commit();
        });
        EXPECT_THROW(saveSetting(app, QStringLiteral("Window"), QStringLiteral("Left"), QStringLiteral("41")),
                     zelto::VbError);
    }
    // The failed save leaves 40 in place.
    EXPECT_EQ(getSetting(app, QStringLiteral("Window"), QStringLiteral("Left")), QStringLiteral("40"));
}

// fill rebuilds the same three entries before each case. A section alone removes that section, no
// section removes the whole application, and names match ignoring case.
TEST(Settings, Deletion)
{
    const QString app = QStringLiteral("Deletion");
    auto fill = [&] {
        deleteSetting(app);
        saveSetting(app, QStringLiteral("A"), QStringLiteral("k1"), QStringLiteral("1"));
        saveSetting(app, QStringLiteral("A"), QStringLiteral("k2"), QStringLiteral("2"));
        saveSetting(app, QStringLiteral("B"), QStringLiteral("k1"), QStringLiteral("3"));
    };
    struct Case {
        const char *section, *key;
        const char *a1, *a2, *b1; // what remains ("-" for gone)
    } cases[] = {
        {"a", "K1", "-", "2", "3"},
        {"A", nullptr, "-", "-", "3"},
        {nullptr, nullptr, "-", "-", "-"},
        {"A", "missing", "1", "2", "3"},
        {"Missing", nullptr, "1", "2", "3"},
        {"Missing", "k1", "1", "2", "3"},
        {nullptr, "k1", "1", "2", "3"}, // a key without its section names nothing
    };
    for (const Case &c : cases) {
        fill();
        deleteSetting(app, c.section ? QString::fromLatin1(c.section) : QString(),
                      c.key ? QString::fromLatin1(c.key) : QString());
        const char *context = c.section ? c.section : "<none>";
        EXPECT_EQ(getSetting(app, QStringLiteral("A"), QStringLiteral("k1"), QStringLiteral("-")), QString::fromLatin1(c.a1)) << context;
        EXPECT_EQ(getSetting(app, QStringLiteral("A"), QStringLiteral("k2"), QStringLiteral("-")), QString::fromLatin1(c.a2)) << context;
        EXPECT_EQ(getSetting(app, QStringLiteral("B"), QStringLiteral("k1"), QStringLiteral("-")), QString::fromLatin1(c.b1)) << context;
    }
    // Deleting the whole application removes its file. Deleting it again, or deleting one key from
    // it once it is gone, must not throw.
    deleteSetting(app);
    EXPECT_FALSE(QFile::exists(fileOf(app)));
    EXPECT_NO_THROW(deleteSetting(app));
    EXPECT_NO_THROW(deleteSetting(app, QStringLiteral("A"), QStringLiteral("k1")));
    EXPECT_FALSE(QFile::exists(fileOf(app))); // deleting from a missing application creates nothing
}

// An empty application, section or key name makes saveSetting throw VbError number 5, and an empty
// application makes deleteSetting throw too.
TEST(Settings, EmptyNamesRefused)
{
    struct Case { const char *app, *section, *key; } cases[] = {{"", "S", "K"}, {"A", "", "K"}, {"A", "S", ""}};
    for (const Case &c : cases) {
        try {
            saveSetting(QString::fromLatin1(c.app), QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                        QStringLiteral("v"));
            // This line is reached only when saveSetting returned without throwing.
            ADD_FAILURE() << "no error for " << c.app << '/' << c.section << '/' << c.key;
        } catch (const zelto::VbError &e) {
            EXPECT_EQ(e.number(), 5);
        }
    }
    EXPECT_THROW(deleteSetting(QString()), zelto::VbError);
}

// The first save must create the file as 0600 and its folder as 0700.
TEST(Settings, FileAndFolderArePrivate)
{
    saveSetting(QStringLiteral("Private"), QStringLiteral("Account"), QStringLiteral("txtPassword"), QStringLiteral("x"));
    EXPECT_EQ(modeOf(fileOf(QStringLiteral("Private"))), 0600);
    EXPECT_EQ(modeOf(configFolder()), 0700);

    // A file made readable by others is put back to 0600 at the next write.
    ASSERT_EQ(::chmod(QFile::encodeName(fileOf(QStringLiteral("Private"))).constData(), 0644), 0);
    saveSetting(QStringLiteral("Private"), QStringLiteral("Account"), QStringLiteral("txtPassword"), QStringLiteral("y"));
    EXPECT_EQ(modeOf(fileOf(QStringLiteral("Private"))), 0600);

    // Application names that are not plain file names stay inside the folder.
    saveSetting(QStringLiteral("../Escape/x"), QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
    EXPECT_EQ(getSetting(QStringLiteral("../Escape/x"), QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("v"));
    EXPECT_FALSE(QFileInfo::exists(configFolder() + QStringLiteral("/../Escape")));
    EXPECT_EQ(QDir(configFolder()).entryList({QStringLiteral("*Escape*")}, QDir::Files | QDir::Hidden).size(), 1);
}

TEST(Settings, ChangesByOthersAreSeenAtOnce)
{
    const QString app = QStringLiteral("Shared");
    saveSetting(app, QStringLiteral("Account"), QStringLiteral("Flag"), QStringLiteral("0"));
    ASSERT_EQ(getSetting(app, QStringLiteral("Account"), QStringLiteral("Flag")), QStringLiteral("0"));

    // Another program saves: this one sees the new value, and so does a fresh read of the file.
    runWriter({app, QStringLiteral("account"), QStringLiteral("flag"), QStringLiteral("1")});
    EXPECT_EQ(getSetting(app, QStringLiteral("Account"), QStringLiteral("Flag")), QStringLiteral("1"));
    QFile f(fileOf(app));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("Flag=1"));
    f.close();

    // A change that keeps the file's size and time (two writes within one clock tick) is seen too.
    const QDateTime stamp = QFileInfo(fileOf(app)).lastModified();
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray text = f.readAll();
    text.replace("Flag=1", "Flag=2");
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(text), text.size());
    ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    f.close();
    EXPECT_EQ(getSetting(app, QStringLiteral("Account"), QStringLiteral("Flag")), QStringLiteral("2"));
}

TEST(Settings, ConcurrentWritersLoseNothing)
{
    const QString app = QStringLiteral("Concurrent");
    // Four processes write into the same section at once, so all 60 keys must be present when they
    // finish.
    const int writers = 4, perWriter = 15;
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int w = 0; w < writers; ++w) {
        procs.push_back(std::make_unique<QProcess>());
        // With a fifth argument, the writer saves that many keys named by the key argument
        // followed by 0 to N-1. The checks below expect each value to equal its key.
        procs.back()->start(QStringLiteral(SETTINGS_WRITER),
                            {app, QStringLiteral("S"), QStringLiteral("w%1_").arg(w), QStringLiteral("x"),
                             QString::number(perWriter)});
    }
    for (auto &p : procs) {
        ASSERT_TRUE(p->waitForFinished(60000));
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    const auto all = getAllSettings(app, QStringLiteral("S"));
    EXPECT_EQ(all.size(), writers * perWriter);
    for (int w = 0; w < writers; ++w)
        for (int i = 0; i < perWriter; ++i) {
            const QString key = QStringLiteral("w%1_%2").arg(w).arg(i);
            EXPECT_EQ(getSetting(app, QStringLiteral("S"), key), key);
        }
}

TEST(Settings, ABatchWritesAllOfItsChangesOrNone)
{
    deleteSetting("BatchApp");
    saveSetting("BatchApp", "S", "kept", "before");
    saveSetting("BatchApp", "S", "gone", "x");
    saveSetting("BatchApp", "Old", "k", "x");
    const QByteArray before = zelto::testing::readAll(fileOf("BatchApp"));
    {
        // Until commit, this thread's reads must see the batch's saves and deletes, including a
        // whole section and another application, ignoring case, while the file keeps its bytes.
        Batch batch;
        saveSetting("BatchApp", "S", "kept", "after");
        saveSetting("BatchApp", "S", "new", "1");
        deleteSetting("BatchApp", "S", "gone");
        deleteSetting("BatchApp", "Old");
        saveSetting("Other", "S", "k", "v");
        // Seen at once by this thread's reads, written by nothing yet.
        EXPECT_EQ(getSetting("BatchApp", "s", "KEPT"), "after");
        EXPECT_EQ(getSetting("BatchApp", "S", "gone", "def"), "def");
        EXPECT_EQ(getAllSettings("BatchApp", "S"),
                  (QList<QPair<QString, QString>>{{"kept", "after"}, {"new", "1"}}));
        EXPECT_EQ(zelto::testing::readAll(fileOf("BatchApp")), before);
        {
            const zelto::testing::NoRoomForFiles full;
            // The commit fails for lack of room, and the batch is then destroyed uncommitted.
            EXPECT_THROW(batch.commit(), zelto::VbError);
        }
    }
    // A failed commit must leave the file unchanged and drop the pending changes from reads,
    // including the one for Other.
    EXPECT_EQ(zelto::testing::readAll(fileOf("BatchApp")), before) << "a failed commit writes nothing";
    EXPECT_EQ(getSetting("BatchApp", "S", "kept"), "before") << "nor is it seen any more";
    EXPECT_EQ(getSetting("Other", "S", "k", "none"), "none");

    {
        // A batch destroyed without commit must discard its save.
        Batch dropped;
        saveSetting("BatchApp", "S", "kept", "dropped");
    }
    EXPECT_EQ(getSetting("BatchApp", "S", "kept"), "before");

    Batch batch;
    saveSetting("BatchApp", "S", "kept", "after");
    deleteSetting("BatchApp", "Old");
    batch.commit();
    EXPECT_EQ(getSetting("BatchApp", "S", "kept"), "after");
    EXPECT_EQ(getAllSettings("BatchApp", "Old").size(), 0);
    // The batch object is still in scope here, so this checks that commit ends its holding of
    // changes.
    saveSetting("BatchApp", "S", "later", "direct");
    EXPECT_EQ(getSetting("BatchApp", "S", "later"), "direct") << "after commit saves go straight to the file";
}
