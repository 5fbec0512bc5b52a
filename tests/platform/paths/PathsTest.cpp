/*
 * Checks the path helpers that map the program's Windows-style folder settings onto this system.
 * It covers folders read from environment variables, translation of Windows paths,
 * case-insensitive lookup of existing files, and the checks for unset folders and valid file
 * names. Most tests run a table of cases in a loop, and each failure prints its input. EnvGuard
 * changes a variable for one case only, so cases and later tests never see each other's settings.
 */
#include "platform/paths/Paths.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <optional>

using namespace zelto::paths;

namespace {

// Sets (or unsets) one environment variable for the life of the object.
class EnvGuard {
public:
    // Saves the old value before changing anything. A nullopt value unsets the variable, while an
    // empty QString sets it to an empty string.
    EnvGuard(const char *name, std::optional<QString> value) : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            old_ = qEnvironmentVariable(name);
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }
    // A variable that was set on entry gets its old value back, and one that was unset is removed,
    // whatever the case did in between.
    ~EnvGuard()
    {
        if (old_)
            qputenv(name_, old_->toUtf8());
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    std::optional<QString> old_;
};

void touch(const QString &path)
{
    // Creates every missing parent folder first, so a nested name such as Tmp/x needs one call;
    // opening for writing then creates the empty file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // An ASSERT in a helper only leaves touch; the calling test keeps running with the failure
    // recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

} // namespace

TEST(Paths, FoldersFromEnvironment)
{
    // Trailing separators are dropped, even doubled ones ("/srv/win//" gives "/srv/win"), but a
    // lone "/" stays. An unset or empty ZELTO_WINDOWS_DIR falls back to /etc/zelto, and an unset
    // drive root gives "/".
    struct Case { const char *var; std::optional<QString> value; QString (*get)(); QString expected; } cases[] = {
        {"ZELTO_PROGRAM_DIR", QStringLiteral("/opt/zelto/"), programDir, QStringLiteral("/opt/zelto")},
        {"ZELTO_PROGRAM_DIR", QStringLiteral("/opt/zelto"), programDir, QStringLiteral("/opt/zelto")},
        {"ZELTO_WINDOWS_DIR", QStringLiteral("/srv/win//"), windowsDir, QStringLiteral("/srv/win")},
        {"ZELTO_WINDOWS_DIR", std::nullopt, windowsDir, QStringLiteral("/etc/zelto")},
        {"ZELTO_WINDOWS_DIR", QString(), windowsDir, QStringLiteral("/etc/zelto")},
        {"ZELTO_DRIVE_ROOT", std::nullopt, driveRoot, QStringLiteral("/")},
        {"ZELTO_DRIVE_ROOT", QStringLiteral("/"), driveRoot, QStringLiteral("/")},
        {"ZELTO_DRIVE_ROOT", QStringLiteral("/mnt/c/"), driveRoot, QStringLiteral("/mnt/c")},
    };
    for (const Case &c : cases) {
        EnvGuard env(c.var, c.value);
        EXPECT_EQ(c.get(), c.expected) << c.var << " = " << c.value.value_or("<unset>").toStdString();
    }
}

TEST(Paths, ProgramDirDefaultsToExecutableFolder)
{
    EnvGuard env("ZELTO_PROGRAM_DIR", std::nullopt);
    const QString dir = programDir();
    EXPECT_FALSE(dir.endsWith(u'/'));
    // With the variable unset, the result must be the folder holding the test_platform_paths
    // executable, without a trailing slash.
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/test_platform_paths"))) << dir.toStdString();
}

TEST(Paths, FromWindowsPath)
{
    // Without a drive root, a drive letter is dropped and backslashes become slashes, so
    // "C:\Pravena\Base\" gives "/Pravena/Base/", and "\\server\share\x" gives "/server/share/x".
    // With root "/mnt/c", rooted Windows paths go under the root, with or without a letter. Paths
    // already in slash form, and a lone separator, are left alone.
    struct Case { const char *root; const char *in; const char *out; } cases[] = {
        {nullptr, "C:\\Pravena\\Base\\", "/Pravena/Base/"},
        {nullptr, "c:\\Pravena\\Base", "/Pravena/Base"},
        {nullptr, "D:\\", "/"},
        {nullptr, "\\Pravena\\", "/Pravena/"},
        {nullptr, "\\\\server\\share\\x", "/server/share/x"},
        {nullptr, "Tmp\\Temp.html", "Tmp/Temp.html"},
        {nullptr, "/home/user/Zelto/", "/home/user/Zelto/"},
        {nullptr, "/home/user/Zelto\\Tmp", "/home/user/Zelto/Tmp"},
        {nullptr, "plain.ini", "plain.ini"},
        {nullptr, "", ""},
        {nullptr, "\\", "/"},
        {"/mnt/c/", "C:\\Pravena\\Base\\", "/mnt/c/Pravena/Base/"},
        {"/mnt/c", "C:Pravena", "/mnt/c/Pravena"},
        {"/mnt/c", "\\Pravena", "/mnt/c/Pravena"},
        {"/mnt/c", "\\\\srv\\share", "/mnt/c/srv/share"},
        {"/mnt/c", "\\", "/"}, // a lone separator still means "not configured"
        {"/mnt/c", "/etc/zelto", "/etc/zelto"},
    };
    for (const Case &c : cases) {
        EnvGuard env("ZELTO_DRIVE_ROOT", c.root ? std::optional<QString>(QString::fromLatin1(c.root)) : std::nullopt);
        EXPECT_EQ(fromWindowsPath(QString::fromLatin1(c.in)), QString::fromLatin1(c.out))
            << c.in << " with root " << (c.root ? c.root : "<unset>");
    }
}

TEST(Paths, FindCaseInsensitive)
{
    const QString dir = zelto::testing::tempDir() + QStringLiteral("/find");
    touch(dir + QStringLiteral("/ZeltoReg.reg"));
    touch(dir + QStringLiteral("/Tmp/x"));
    touch(dir + QStringLiteral("/both"));
    // Both spellings exist, which needs a case-sensitive file system; a lookup must then return
    // the exact match.
    touch(dir + QStringLiteral("/BOTH"));
    touch(dir + QStringLiteral("/Accentué.ini"));

    // Case folding goes beyond ASCII (É matches é) and works per component for "tmp/X". A trailing
    // slash on the folder is not doubled. A name with no match, or a folder that does not exist,
    // is joined to the folder as given.
    struct Case { QString dir; QString name; QString expected; } cases[] = {
        {dir, QStringLiteral("ZeltoReg.reg"), dir + QStringLiteral("/ZeltoReg.reg")},
        {dir, QStringLiteral("Zeltoreg.reg"), dir + QStringLiteral("/ZeltoReg.reg")},
        {dir, QStringLiteral("tmp"), dir + QStringLiteral("/Tmp")},
        {dir + u'/', QStringLiteral("TMP"), dir + QStringLiteral("/Tmp")},
        {dir, QStringLiteral("BOTH"), dir + QStringLiteral("/BOTH")},
        {dir, QStringLiteral("both"), dir + QStringLiteral("/both")},
        {dir, QStringLiteral("ACCENTUÉ.INI"), dir + QStringLiteral("/Accentué.ini")},
        {dir, QStringLiteral("tmp/X"), dir + QStringLiteral("/Tmp/x")},
        {dir, QStringLiteral("Missing.txt"), dir + QStringLiteral("/Missing.txt")},
        {dir + QStringLiteral("/nowhere"), QStringLiteral("a"), dir + QStringLiteral("/nowhere/a")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(findCaseInsensitive(c.dir, c.name), c.expected) << c.name.toStdString();
}

TEST(Paths, ResolveExisting)
{
    const QString root = zelto::testing::tempDir() + QStringLiteral("/resolve");
    touch(root + QStringLiteral("/Data/Tmp/Hprim.txt"));

    // Each existing component takes its on-disk spelling, and repeated slashes collapse while a
    // trailing slash stays. From the first missing component on, the rest is kept as written, so
    // in "data/New/tmp/f" only "data" is corrected.
    struct Case { QString in; QString expected; } cases[] = {
        {root + QStringLiteral("/data/TMP/hprim.TXT"), root + QStringLiteral("/Data/Tmp/Hprim.txt")},
        {root + QStringLiteral("/Data/Tmp/Hprim.txt"), root + QStringLiteral("/Data/Tmp/Hprim.txt")},
        {root + QStringLiteral("/DATA/tmp/"), root + QStringLiteral("/Data/Tmp/")},
        {root + QStringLiteral("//data///tmp"), root + QStringLiteral("/Data/Tmp")},
        {root + QStringLiteral("/data/New/tmp/f"), root + QStringLiteral("/Data/New/tmp/f")},
        {root + QStringLiteral("/data/tmp/new.txt"), root + QStringLiteral("/Data/Tmp/new.txt")},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveExisting(c.in), c.expected) << c.in.toStdString();

    // Relative paths are resolved from the current folder and stay relative.
    const QString old = QDir::currentPath();
    // A relative path is looked up from the current folder; the old folder is restored afterwards
    // so later tests are unaffected.
    ASSERT_TRUE(QDir::setCurrent(root));
    EXPECT_EQ(resolveExisting(QStringLiteral("data/tmp/HPRIM.txt")), QStringLiteral("Data/Tmp/Hprim.txt"));
    QDir::setCurrent(old);
}

TEST(Paths, NotConfiguredFolders)
{
    // Empty text, blanks and lone separators, even doubled or among blanks, count as unset. "C:\",
    // a relative name and "." are real settings.
    struct Case { const char *folder; bool notConfigured; } cases[] = {
        {"", true}, {"   ", true}, {"/", true}, {"\\", true}, {" \\ ", true}, {"//", true},
        {"/home", false}, {"C:\\", false}, {"Tmp", false}, {".", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isNotConfigured(QString::fromLatin1(c.folder)), c.notConfigured) << '"' << c.folder << '"';
}

TEST(Paths, ValidFileNames)
{
    // Non-ASCII letters and a leading dot are accepted. Empty names, "." and "..", separators, the
    // colon, wildcards, quotes, angle brackets, the pipe and control characters including NUL and
    // tab are refused.
    struct Case { QString name; bool valid; } cases[] = {
        {QStringLiteral("Rapport 2024.pdf"), true},
        {QStringLiteral("Résultat é§.txt"), true},
        {QStringLiteral(".hidden"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("c:x"), false},
        {QStringLiteral("a*"), false},
        {QStringLiteral("a?"), false},
        {QStringLiteral("\"a\""), false},
        {QStringLiteral("<a>"), false},
        {QStringLiteral("a|b"), false},
        {QStringLiteral("a\tb"), false},
        {QString(QChar(0)) + u'a', false},
        {QStringLiteral("a\x1f"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isValidFileName(c.name), c.valid) << c.name.toStdString();
}
