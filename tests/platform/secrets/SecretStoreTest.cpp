/*
 * Tests how SecretStore seals secrets with a key file: protect turns clear text into a prefixed
 * stored value, and reveal turns it back or gives std::nullopt when the value cannot be opened.
 * The fixture points ZELTO_WINDOWS_DIR and XDG_CONFIG_HOME at fresh temporary folders, so each
 * test controls where the install-wide key and the user's key may live, and it restores both
 * variables afterwards. Tests change these variables partway through, and the store picks up the
 * change. The cases cover round trips, clear values passing through, making the key file, falling
 * back to the user's key, refusing install keys others could have planted, damaged or foreign
 * values, and the error raised when no key can be stored.
 */
#include "platform/secrets/SecretStore.h"

#include "platform/error/VbError.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using zelto::SecretStore;

namespace {

// Each test gets its own Windows folder and personal settings folder.
class SecretStoreTest : public ::testing::Test {
protected:
    // The caller's values are saved before they are overwritten, so that TearDown can put them
    // back for later tests.
    void SetUp() override
    {
        root = zelto::testing::tempDir();
        windows = root + "/windows";
        config = root + "/config";
        QDir().mkpath(windows);
        QDir().mkpath(config);
        savedWindows = qgetenv("ZELTO_WINDOWS_DIR");
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("ZELTO_WINDOWS_DIR", QFile::encodeName(windows));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    }
    void TearDown() override
    {
        qputenv("ZELTO_WINDOWS_DIR", savedWindows);
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }

    QString root, windows, config;
    QByteArray savedWindows, savedConfig;
};

} // namespace

TEST_F(SecretStoreTest, SealedValuesReadBack)
{
    // The cases are one character, accented and CJK text with quotes, a long run, and a secret
    // that begins like a sealed value, which must still be sealed rather than passed through.
    const QString secrets[] = {
        QStringLiteral("x"), QStringLiteral("motdepasse"), QStringLiteral("é€ñ \u4E2D\u6587 'quote' \"dq\""),
        QString(1000, QLatin1Char('a')), QStringLiteral("zsb1:looks sealed but is the secret"),
    };
    for (const QString &secret : secrets) {
        const QString stored = SecretStore::protect(secret);
        EXPECT_TRUE(stored.startsWith(SecretStore::Prefix)) << stored.toStdString();
        // Only secrets of 8 or more characters are checked for clear text, because a short secret
        // such as "x" could appear among the stored characters by chance.
        if (secret.size() >= 8) {
            EXPECT_FALSE(stored.contains(secret)) << "clear text visible in the stored value";
        }
        EXPECT_EQ(SecretStore::reveal(stored), secret);
    }
    // A fresh nonce each time: equal secrets do not give equal stored values.
    EXPECT_NE(SecretStore::protect(QStringLiteral("same")), SecretStore::protect(QStringLiteral("same")));
}

// The values here are empty, plain, the bare marker, and the marker after a leading space. None of
// them is recognised as protected, and reveal returns each one unchanged.
TEST_F(SecretStoreTest, ClearValuesReadAsTheyAre)
{
    for (const QString &clear : {QString(), QStringLiteral("ancien code"), QStringLiteral("zsb1"),
                                 QStringLiteral(" zsb1:x")}) {
        EXPECT_FALSE(SecretStore::isProtected(clear));
        EXPECT_EQ(SecretStore::reveal(clear), clear);
    }
    // An empty secret gives an empty stored value and must not create the install key file, whose
    // path installKeyFile() returns.
    EXPECT_EQ(SecretStore::protect(QString()), QString()) << "an empty secret means none";
    EXPECT_FALSE(QFile::exists(SecretStore::installKeyFile())) << "no key needed for nothing";
}

// This test runs only as root. One protect call must leave a 32-byte, owner-only key in the
// Windows folder, no user key and no leftover temporary file. A second call must leave the key's
// bytes unchanged.
TEST_F(SecretStoreTest, KeyFileIsMadeOnceInTheWindowsFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes the install-wide key";
    SecretStore::protect(QStringLiteral("a"));
    const QString keyFile = windows + "/secrets.key";
    ASSERT_TRUE(QFile::exists(keyFile));
    EXPECT_EQ(QFileInfo(keyFile).size(), 32);
    EXPECT_EQ(QFile::permissions(keyFile),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_FALSE(QFile::exists(config + "/zelto/secrets.key"));
    EXPECT_EQ(QDir(windows).entryList(QDir::Files | QDir::Hidden), QStringList{"secrets.key"})
        << "no temporary file left behind";

    QFile f(keyFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray key = f.readAll();
    f.close();
    SecretStore::protect(QStringLiteral("b"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), key) << "the key file is never replaced";
}

// When the Windows folder points at a missing path, protect falls back to a key under the user's
// config folder, and values sealed there still open after an install key appears.
TEST_F(SecretStoreTest, UnwritableWindowsFolderFallsBackToTheUser)
{
    qputenv("ZELTO_WINDOWS_DIR", QFile::encodeName(root + "/absent"));
    const QString early = SecretStore::protect(QStringLiteral("personnel"));
    EXPECT_TRUE(QFile::exists(config + "/zelto/secrets.key"));
    EXPECT_EQ(SecretStore::reveal(early), QStringLiteral("personnel"));

    // The installation gets its own key later: new secrets use it, old ones still read.
    qputenv("ZELTO_WINDOWS_DIR", QFile::encodeName(windows));
    QFile key(windows + "/secrets.key");
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write(QByteArray(32, '\x5A'));
    key.close();
    EXPECT_EQ(SecretStore::reveal(early), QStringLiteral("personnel"));
    const QString later = SecretStore::protect(QStringLiteral("partagé"));
    // Removing the user key shows which key sealed each value: the later value must open with the
    // install key alone, and the early one, sealed under the user key, no longer opens.
    QFile::remove(config + "/zelto/secrets.key");
    EXPECT_EQ(SecretStore::reveal(later), QStringLiteral("partagé"));
    EXPECT_EQ(SecretStore::reveal(early), std::nullopt);
}

// A key that someone other than root owns or may write, or a folder another may write
// into, could have been planted: it is never used, and secrets go under the user's key.
TEST_F(SecretStoreTest, InstallKeyOpenToOthersIsNeverUsed)
{
    // Each case starts from a fresh 0755 Windows folder, seals a value with the install key, then
    // spoils the key or its folder. After that the earlier value must not open, and a new secret
    // must go under a user key that only its owner may access.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files away";
    const QString keyFile = windows + "/secrets.key";
    const QString planted = root + "/planted.key";
    // The cases run in order in one loop. An ASSERT inside a make lambda returns only from that
    // lambda when it fails.
    const struct {
        const char *name;
        std::function<void()> make;
    } cases[] = {
        {"owned by another user", [&] { ASSERT_EQ(::chown(QFile::encodeName(keyFile).constData(), 65534, 65534), 0); }},
        {"writable by its group", [&] { ::chmod(QFile::encodeName(keyFile).constData(), 0660); }},
        {"folder writable by all", [&] { ::chmod(QFile::encodeName(windows).constData(), 01777); }},
        {"folder owned by another user", [&] { ASSERT_EQ(::chown(QFile::encodeName(windows).constData(), 65534, 65534), 0); }},
        {"a link", [&] {
             // The real key is moved aside and a symbolic link to it is left in its place, so the
             // bytes are still the same key and only the link makes it refused.
             QFile::rename(keyFile, planted);
             ASSERT_TRUE(QFile::link(planted, keyFile));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // State is reset between cases: the user key, the whole Windows folder, and the file left
        // by the link case.
        QDir(config + "/zelto").removeRecursively();
        QDir(windows).removeRecursively();
        QFile::remove(planted);
        QDir().mkpath(windows);
        ::chmod(QFile::encodeName(windows).constData(), 0755);
        const QString shared = SecretStore::protect(QStringLiteral("partagé"));
        ASSERT_TRUE(QFile::exists(keyFile));
        c.make();
        EXPECT_EQ(SecretStore::reveal(shared), std::nullopt) << "the install key is not read";
        const QString mine = SecretStore::protect(QStringLiteral("≥ 5 µg/l Łukasz"));
        EXPECT_TRUE(QFile::exists(config + "/zelto/secrets.key"));
        // 0x0077 masks Qt's group and other permission bits, so the check fails if any of them is
        // set.
        EXPECT_EQ(QFile::permissions(config + "/zelto/secrets.key").toInt() & 0x0077, 0) << "owner only";
        EXPECT_EQ(SecretStore::reveal(mine), QStringLiteral("≥ 5 µg/l Łukasz"));
        ::chown(QFile::encodeName(windows).constData(), 0, 0);
    }
}

// A value with one character changed, a value cut short, the bare prefix, a non-base64 body, or a
// short body must each give nullopt.
TEST_F(SecretStoreTest, DamagedOrForeignValuesDoNotOpen)
{
    const QString stored = SecretStore::protect(QStringLiteral("motdepasse"));
    QString flipped = stored;
    // The position is 30 characters past the prefix, inside the body. Swapping between 'A' and 'B'
    // guarantees the character really changes, whatever it was.
    const qsizetype mid = SecretStore::Prefix.size() + 30;
    flipped[mid] = flipped[mid] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

    const QString damaged[] = {
        flipped,
        stored.left(stored.size() - 4),
        SecretStore::Prefix,
        SecretStore::Prefix + "!!not base64!!",
        SecretStore::Prefix + "AAAA",
    };
    for (const QString &value : damaged)
        EXPECT_EQ(SecretStore::reveal(value), std::nullopt) << value.toStdString();

    // Sealed by another installation, whose key this one does not have.
    const QString otherWindows = root + "/other";
    QDir().mkpath(otherWindows);
    qputenv("ZELTO_WINDOWS_DIR", QFile::encodeName(otherWindows));
    const QString foreign = SecretStore::protect(QStringLiteral("ailleurs"));
    qputenv("ZELTO_WINDOWS_DIR", QFile::encodeName(windows));
    EXPECT_EQ(SecretStore::reveal(foreign), std::nullopt);
}

// The Windows folder is missing and XDG_CONFIG_HOME names a regular file, so neither place can
// hold a key, and protect throws VbError instead of sealing.
TEST_F(SecretStoreTest, NoPlaceForAKeyIsAnError)
{
    qputenv("ZELTO_WINDOWS_DIR", QFile::encodeName(root + "/absent"));
    // A file where the personal folder should be: neither place can hold a key.
    QFile blocker(root + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/blocked"));
    EXPECT_THROW(SecretStore::protect(QStringLiteral("x")), zelto::VbError);
}
