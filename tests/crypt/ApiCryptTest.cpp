/*
 * Tests the ApiCrypt helpers against an installation folder built by makeFakeApicrypt. They cover
 * the installation check, decrypting text and attachments, and taking decrypted attachments back
 * out. Each input is encrypted with the installation's own library, loaded through LoadDllApi, so
 * every decryption reads what that library produced. The fixture replaces Wait's clock with one
 * that jumps ahead on every read and restores the previous clock in TearDown. Dialogs are
 * scripted, so the tests can check that silent paths show none.
 */
#include "crypt/ApiCrypt.h"

#include "common/misc/Wait.h"
#include "crypt/frmEncryption.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/text/Cp1252.h"
#include "support/FakeApicrypt.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

namespace {

using zelto::testing::readAll;
using zelto::testing::writeAll;

// Converts a path to the local 8-bit file-name encoding expected by the library's byte-string
// parameters.
QByteArray c(const QString &s) { return QFile::encodeName(s); }

// Every wait is over at once: the missing-result wait must not slow the tests.
class InstantClock : public Wait::Clock {
public:
    // Each read advances the clock by 1000 ms, so any wait's deadline passes after a few reads.
    qint64 nowMs() override { return now += 1000; }
    qint64 now = 0;
};

QFileDevice::Permissions ownerOnlyFolder()
{
    // Qt sets both the Owner and the User flags when the running user owns the folder, so an
    // owner-only folder reports all six.
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
           | QFileDevice::WriteUser | QFileDevice::ExeUser;
}

// A fake Apicrypt installation made of the stand-in's library and tools.
class ApiCryptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The previous clock is kept so TearDown can put it back.
        previousClock = Wait::setClock(&clock);
        root = zelto::testing::tempDir();
        install = root + "/Apicrypt";
        makeInstall(install, QStringLiteral("dupont.125"));
    }
    void TearDown() override { Wait::setClock(previousClock); }

    static void makeInstall(const QString &dir, const QString &keyFile, bool withLibrary = true)
    {
        zelto::testing::makeFakeApicrypt(dir, keyFile, withLibrary);
    }

    // What the composer sends: a text armoured by the library of the installation.
    QString armouredText(const QString &text)
    {
        // The text is written in the Windows-1252 encoding before encryption and decoded the same
        // way when read back.
        writeAll(root + "/plain.txt", zelto::toAnsi(text));
        const ApiCrypt::Library &lib = ApiCrypt::LoadDllApi(install + "/");
        EXPECT_EQ(lib.APICcrypter3(c(root + "/plain.txt"), c(root + "/plain.txt.api"), "dupont", c(install + "/"),
                                   "martin@medecin.apicrypt.org", "", "", 0),
                  0);
        return zelto::fromAnsi(readAll(root + "/plain.txt.api"));
    }

    QString armouredAttachment(const QString &name, const QByteArray &content)
    {
        writeAll(root + "/" + name, content);
        const ApiCrypt::Library &lib = ApiCrypt::LoadDllApi(install + "/");
        EXPECT_EQ(lib.APICrypterPieceJointe2(c(root + "/" + name), c(root + "/" + name + ".apz"), "dupont",
                                             c(install + "/"), "martin", 0, 0),
                  0);
        return zelto::fromAnsi(readAll(root + "/" + name + ".apz"));
    }

    InstantClock clock;
    Wait::Clock *previousClock = nullptr;
    QString root, install;
};

} // namespace

TEST_F(ApiCryptTest, InstallationCheck)
{
    const QString other = root + "/other";
    makeInstall(other, QStringLiteral("martin.124"));
    const QString noTool = root + "/notool";
    makeInstall(noTool, QStringLiteral("dupont.125"));
    QFile::remove(noTool + "/dapibPJ");
    const QString noApib = root + "/noapib";
    makeInstall(noApib, QStringLiteral("dupont.125"));
    QFile::remove(noApib + "/apib");
    const QString anyExtension = root + "/anyext";
    makeInstall(anyExtension, QStringLiteral("DUPONT.cle"));

    // Each case gives the folder, the id, the expected result and the folder afterwards. A
    // trailing slash is added to any non-empty folder. The id matches the key file name regardless
    // of case or extension. A missing dapibPJ or apib tool, a wildcard id, an empty id, or an
    // empty or root folder all fail.
    struct Case { QString folder; QString id; bool expected; QString folderAfter; } cases[] = {
        {install, "dupont", true, install + "/"},
        {install + "/", "dupont", true, install + "/"},
        {install, "Dupont", true, install + "/"},
        {anyExtension, "dupont", true, anyExtension + "/"},
        {other, "dupont", false, other + "/"},
        {noTool, "dupont", false, noTool + "/"},
        {noApib, "dupont", false, noApib + "/"},
        {install, "dup*", false, install + "/"},
        {install, "", false, install + "/"},
        {root + "/absent", "dupont", false, root + "/absent/"},
        {"", "dupont", false, ""},
        {"/", "dupont", false, "/"},
    };
    for (const Case &k : cases) {
        QString folder = k.folder;
        EXPECT_EQ(ApiCrypt::CheckApicryptInstall(folder, k.id, true), k.expected) << k.folder.toStdString() << " " << k.id.toStdString();
        EXPECT_EQ(folder, k.folderAfter);
    }
    EXPECT_TRUE(zelto::testing::scriptedDialogs().shown().isEmpty()) << "silent checks show nothing";

    QString folder = other;
    zelto::testing::scriptedDialogs().answerMessage(zelto::dialogs::vbOK);
    // Passing false as the third argument makes a failure show one critical message naming the
    // folder with its slash added.
    EXPECT_FALSE(ApiCrypt::CheckApicryptInstall(folder, "dupont", false));
    ASSERT_EQ(zelto::testing::scriptedDialogs().shown().size(), 1);
    const auto box = zelto::testing::scriptedDialogs().shown().first();
    EXPECT_EQ(box.text, "La fonction Apicrypt ne semble pas correctement installée\r\ndans le répertoire : " + other
                            + "/\r\nVeuillez vérifier.");
    EXPECT_EQ(box.title, "Erreur ApiCrypt");
    EXPECT_EQ(box.icon(), zelto::dialogs::vbCritical);
}

TEST_F(ApiCryptTest, TextRoundTripLeavesNothingDecryptedBehind)
{
    const QString text = QStringLiteral("H.P.R.I.M.\r\nRésultats de M. Durand : glycémie 1,02 g/l\r\n");
    const QString armoured = armouredText(text);
    EXPECT_TRUE(armoured.contains("$APICRYPT") && armoured.contains("BINASCII"));

    // Decryption is run with and without progress. Each run must normalize the folder, leave no
    // error, close frmEncryption, keep Tmp owner-only and delete its work files.
    for (bool progress : {false, true}) {
        QString folder = install;
        EXPECT_EQ(ApiCrypt::DecryptApicryptText(armoured, folder, progress), text);
        EXPECT_EQ(folder, install + "/");
        EXPECT_EQ(ApiCrypt::LastError(), QString());
        EXPECT_FALSE(frmEncryption::isLoaded());
        EXPECT_EQ(QFile::permissions(install + "/Tmp"), ownerOnlyFolder());
        EXPECT_FALSE(QFile::exists(install + "/Tmp/Apicrypt.txt")) << "decrypted text deleted once read";
        EXPECT_FALSE(QFile::exists(install + "/Tmp/Apicrypt"));
    }

    // A second operation never reads the first one's result.
    QString folder = install;
    // Text that was never encrypted gives an empty result and a LastError message, but shows no
    // dialog.
    EXPECT_EQ(ApiCrypt::DecryptApicryptText(QStringLiteral("pas du tout Apicrypt"), folder), QString());
    EXPECT_FALSE(ApiCrypt::LastError().isEmpty());
    EXPECT_TRUE(zelto::testing::scriptedDialogs().shown().isEmpty());
}

TEST_F(ApiCryptTest, TwoAttachmentsRoundTrip)
{
    // The explicit length keeps the NUL byte inside the data.
    const QByteArray pdf("%PDF-1.4\0\x01\x02\xFF", 12);
    const QByteArray image(20000, '\x89');
    const QString data = armouredAttachment("compte_rendu.pdf", pdf) + armouredAttachment("radio.png", image);

    // Left-overs of an earlier operation are cleared first.
    QDir().mkpath(install + "/Tmp/PJ");
    writeAll(install + "/Tmp/PJ/ancien.txt", "vieux");

    QString folder = install;
    // Names come back joined by '|' in no fixed order, so they are compared as a set.
    const QString names = ApiCrypt::DecryptApicryptAttachments(data, folder);
    EXPECT_EQ(folder, install + "/");
    const QStringList list = names.split('|');
    EXPECT_EQ(QSet<QString>(list.begin(), list.end()), (QSet<QString>{"compte_rendu.pdf", "radio.png"})) << names.toStdString();
    EXPECT_EQ(QFile::permissions(install + "/Tmp/PJ"), ownerOnlyFolder());
    EXPECT_FALSE(QFile::exists(install + "/Tmp/Apicrypt.txt.apz"));

    // Taking an attachment returns its bytes and deletes the file, so a second take gives nullopt.
    // The folder works with or without a trailing slash.
    EXPECT_EQ(ApiCrypt::TakeDecryptedAttachment(install, "compte_rendu.pdf"), pdf);
    EXPECT_EQ(ApiCrypt::TakeDecryptedAttachment(install + "/", "radio.png"), image);
    EXPECT_TRUE(QDir(install + "/Tmp/PJ").entryList(QDir::Files).isEmpty()) << "read files are deleted";
    EXPECT_EQ(ApiCrypt::TakeDecryptedAttachment(install, "radio.png"), std::nullopt);

    // One attachment gives one name; data that holds none gives none.
    EXPECT_EQ(ApiCrypt::DecryptApicryptAttachments(armouredAttachment("seul.txt", "x"), folder), "seul.txt");
    EXPECT_EQ(ApiCrypt::DecryptApicryptAttachments(QStringLiteral("texte ordinaire"), folder), QString());
    EXPECT_TRUE(QDir(install + "/Tmp/PJ").entryList(QDir::Files).isEmpty());
}

TEST_F(ApiCryptTest, AttachmentNamesAreReadOnlyInsideTheWorkFolder)
{
    writeAll(install + "/secret.txt", "hors du dossier");
    QDir().mkpath(install + "/Tmp/PJ");
    // Names that climb out of Tmp/PJ, point into a subfolder or are empty all give nullopt and
    // touch no file outside. An empty install folder is refused too.
    for (const QString &name : {QStringLiteral("../../secret.txt"), QStringLiteral("../secret.txt"),
                                QStringLiteral("sub/x"), QStringLiteral(".."), QString()}) {
        EXPECT_EQ(ApiCrypt::TakeDecryptedAttachment(install, name), std::nullopt) << name.toStdString();
    }
    EXPECT_TRUE(QFile::exists(install + "/secret.txt"));
    EXPECT_EQ(ApiCrypt::TakeDecryptedAttachment(QString(), "x"), std::nullopt);
}

TEST_F(ApiCryptTest, MissingLibraryOrFolderIsAClearFailure)
{
    const QString noLibrary = root + "/nolib";
    makeInstall(noLibrary, QStringLiteral("dupont.125"), false);
    const QString armoured = armouredText(QStringLiteral("texte"));

    QString folder = noLibrary;
    EXPECT_EQ(ApiCrypt::DecryptApicryptText(armoured, folder), QString());
    EXPECT_TRUE(ApiCrypt::LastError().contains(QStringLiteral("introuvable"))) << ApiCrypt::LastError().toStdString();
    // The message names the full path of libdllapi.so that was looked for.
    EXPECT_TRUE(ApiCrypt::LastError().contains(noLibrary + "/libdllapi.so"));
    EXPECT_EQ(ApiCrypt::DecryptApicryptAttachments(armouredAttachment("a.txt", "a"), folder), QString());
    EXPECT_TRUE(ApiCrypt::LastError().contains(QStringLiteral("introuvable")));
    // Work files are removed even when the library is missing.
    EXPECT_FALSE(QFile::exists(noLibrary + "/Tmp/Apicrypt")) << "work files go even on failure";
    EXPECT_THROW(ApiCrypt::LoadDllApi(noLibrary + "/"), zelto::VbError);

    // An empty folder is "not configured", never the root.
    for (const QString &empty : {QString(), QStringLiteral("/")}) {
        // An empty folder or "/" returns nothing and stays as it is. No Tmp folder is made at the
        // root, and no dialog is shown.
        folder = empty;
        EXPECT_EQ(ApiCrypt::DecryptApicryptText(armoured, folder), QString());
        EXPECT_EQ(ApiCrypt::DecryptApicryptAttachments(armoured, folder), QString());
        EXPECT_EQ(folder, empty);
    }
    EXPECT_FALSE(QFile::exists("/Tmp/Apicrypt"));
    EXPECT_TRUE(zelto::testing::scriptedDialogs().shown().isEmpty());
}
