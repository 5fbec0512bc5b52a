// Encrypting outgoing text and attachments through the stand-in Apicrypt library, and the
// ZeltoCrypt working copies, each read back the way the mail client reads them.
#include "ComposerFixture.h"
#include "apps/sendmail/ApiCryptSend.h"
#include "crypt/EnCryptX.h"
#include "mainwindow/display/DisplaySteps.h"

#include <QListWidget>
#include <QRegularExpression>

using namespace composer_test;

namespace {

// Fixture that adds an Apicrypt install to the composer fixture and writes two attachment sources
// into a Documents folder under the temp directory.
class ApiCryptSend : public Composer {
protected:
    void SetUp() override
    {
        Composer::SetUp();
        // The path returned here is the install folder passed to every ApiCrypt call below.
        install = addApicrypt();
        user = zelto::testing::tempDir() + QStringLiteral("/Documents");
        writeAll(user + QStringLiteral("/compte rendu.rtf"), "{\\rtf1 compte rendu}");
        // The explicit length of 7 is needed because the literal holds an embedded zero byte,
        // where the one-argument constructor would stop.
        writeAll(user + QStringLiteral("/bilan.pdf"), QByteArray("%PDF\0\x01\xff", 7));
    }
    QString install;
    QString user;
};

// The encrypted text must carry the $APICRYPT marker and hide the plain words. Neither the Tmp
// work file nor its .api result may remain afterwards.
TEST_F(ApiCryptSend, TextGoesThroughTheLibraryAndLeavesNoWorkFiles)
{
    // CRLF line endings plus accented, micro and euro characters make the round trip also check
    // that no character is lost in encoding.
    const QString text = QStringLiteral("HPRIM\r\nRésultat : 5 µmol/l \u20ac");
    const QString encrypted = ApiCrypt::EncryptApicryptText(text, install, QStringLiteral("dupont"),
                                                            QStringLiteral("martin@medecin.apicrypt.org"));
    ASSERT_TRUE(encrypted.contains(QLatin1String("$APICRYPT")));
    EXPECT_FALSE(encrypted.contains(QLatin1String("Résultat")));
    EXPECT_FALSE(QFile::exists(install + QStringLiteral("/Tmp/Apicrypt.txt")));
    EXPECT_FALSE(QFile::exists(install + QStringLiteral("/Tmp/Apicrypt.txt.api")));

    // Passed as a modifiable QString, like the attachment calls, which append a trailing separator
    // to the folder they receive.
    QString folder = install;
    EXPECT_EQ(ApiCrypt::DecryptApicryptText(encrypted, folder), text);
}

// Both failures return an empty string and leave the reason in LastError: first a missing library
// file, then an empty folder.
TEST_F(ApiCryptSend, TextFailsEmptyWithoutALibrary)
{
    // After the library file is removed, the next call gets the folder with a trailing separator,
    // so the lookup is checked with that form of path too.
    QFile::remove(install + QLatin1Char('/') + QLatin1String(ApiCrypt::LibraryFileName));
    EXPECT_EQ(ApiCrypt::EncryptApicryptText(QStringLiteral("texte"), install + QLatin1Char('/'), QStringLiteral("dupont"),
                                            QStringLiteral("martin@medecin.apicrypt.org")),
              QString());
    EXPECT_TRUE(ApiCrypt::LastError().startsWith(QStringLiteral("Bibliothèque Apicrypt introuvable"))) << ApiCrypt::LastError().toStdString();
    EXPECT_EQ(ApiCrypt::EncryptApicryptText(QStringLiteral("texte"), QString(), QStringLiteral("dupont"),
                                            QStringLiteral("martin@medecin.apicrypt.org")),
              QString());
    EXPECT_EQ(ApiCrypt::LastError(), QStringLiteral("Dossier Apicrypt non configuré"));
}

TEST_F(ApiCryptSend, AttachmentsBecomeApzFilesThatDecryptBack)
{
    QString folder = install; // no trailing separator: the call adds it
    const QString list = user + QStringLiteral("/compte rendu.rtf;") + user + QStringLiteral("/bilan.pdf");
    const QString result = ApiCrypt::EncryptApicryptAttachments(list, folder, QStringLiteral("dupont"),
                                                                QStringLiteral("martin@medecin.apicrypt.org"));
    // The folder argument is updated in place to end with a separator.
    EXPECT_EQ(folder, install + QLatin1Char('/'));
    const QStringList apz = result.split(QLatin1Char(';'));
    ASSERT_EQ(apz.size(), 2);
    // The space in the name becomes an underscore, and .apz is appended after the full original
    // name.
    EXPECT_TRUE(apz[0].endsWith(QLatin1String("/compte_rendu.rtf.apz")));
    EXPECT_TRUE(apz[1].endsWith(QLatin1String("/bilan.pdf.apz")));
    // Encrypted files land in a new stamp folder under PJ in the install, never beside the user's
    // files.
    EXPECT_TRUE(apz[0].startsWith(install + QStringLiteral("/PJ/")));
    // Only the encrypted files stay in the stamp folder; the user's files are untouched.
    EXPECT_EQ(QDir(QFileInfo(apz[0]).absolutePath()).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(readAll(user + QStringLiteral("/bilan.pdf")), QByteArray("%PDF\0\x01\xff", 7));

    const QByteArray originals[] = {"{\\rtf1 compte rendu}", QByteArray("%PDF\0\x01\xff", 7)};
    for (int i = 0; i < 2; ++i) {
        // Decryption reads the .apz contents as ANSI text and returns names separated by '|'. The
        // first name is then taken back from the folder as bytes and compared with the source.
        const QString names = ApiCrypt::DecryptApicryptAttachments(zelto::fromAnsi(readAll(apz[i])), folder);
        ASSERT_FALSE(names.isEmpty()) << ApiCrypt::LastError().toStdString();
        EXPECT_EQ(ApiCrypt::TakeDecryptedAttachment(folder, names.split(QLatin1Char('|')).first()).value_or(QByteArray()),
                  originals[i]);
    }

    // An empty list gives an empty result.
    EXPECT_EQ(ApiCrypt::EncryptApicryptAttachments(QString(), folder, QStringLiteral("dupont"), QStringLiteral("x@y")),
              QString());
}

TEST_F(ApiCryptSend, ZeltoCryptCopiesAreHexTextUnderThePassCode)
{
    QListWidget status;
    QString key = QStringLiteral("s3cret");
    const QString list = user + QStringLiteral("/compte rendu.rtf;") + user + QStringLiteral("/bilan.pdf");
    // true asks for encryption. The key is passed by reference, and the list widget receives one
    // progress line per file.
    const QStringList copies = ApiCrypt::PrepareAttachmentCopies(list, true, key, &status).split(QLatin1Char(';'));
    ASSERT_EQ(copies.size(), 2);
    // Encrypted copies go under the program's PJ folder and keep the original name, space
    // included.
    EXPECT_TRUE(copies[0].startsWith(program + QStringLiteral("/PJ/")));
    EXPECT_TRUE(copies[0].endsWith(QLatin1String("/compte rendu.rtf")));
    EXPECT_EQ(status.count(), 2);
    EXPECT_EQ(status.item(1)->text(), QStringLiteral("Codage de la pièce jointe en cours..."));

    // Read back by the mail client's own reader, as the display and the save do.
    EnCryptX cipher;
    const QByteArray originals[] = {"{\\rtf1 compte rendu}", QByteArray("%PDF\0\x01\xff", 7)};
    for (int i = 0; i < 2; ++i) {
        const QByteArray stored = readAll(copies[i]);
        // Each stored copy must be uppercase hexadecimal text and nothing else.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(QString::fromLatin1(stored)).hasMatch());
        EXPECT_EQ(DisplaySteps::DecryptZeltoCrypt(cipher, stored, key, false), originals[i]);
    }
    // Encoding works on copies, so the source file stays as written.
    EXPECT_EQ(readAll(user + QStringLiteral("/compte rendu.rtf")), QByteArray("{\\rtf1 compte rendu}"));
}

// An empty key is filled with EnCryptX's built-in key. An empty source yields an empty copy, not
// encoded text.
TEST_F(ApiCryptSend, CopiesWithoutKeyUseTheBuiltInKeyAndKeepEmptyFilesEmpty)
{
    writeAll(user + QStringLiteral("/vide.txt"), QByteArray());
    QString key;
    const QStringList copies =
        ApiCrypt::PrepareAttachmentCopies(user + QStringLiteral("/vide.txt;") + user + QStringLiteral("/bilan.pdf"), true,
                                          key, nullptr)
            .split(QLatin1Char(';'));
    EXPECT_EQ(key, EnCryptX::BuiltInKey());
    ASSERT_EQ(copies.size(), 2);
    EXPECT_TRUE(readAll(copies[0]).isEmpty());
    EnCryptX cipher;
    // The second copy decrypts with DecryptString under the built-in key to the ANSI reading of
    // the source bytes.
    EXPECT_EQ(cipher.DecryptString(QString::fromLatin1(readAll(copies[1])), EnCryptX::BuiltInKey(), true)
                  .value_or(QString()),
              zelto::fromAnsi(QByteArray("%PDF\0\x01\xff", 7)));
}

TEST_F(ApiCryptSend, SameNamesAndPlainCopies)
{
    // Two files of one name both travel; without encryption the copies are the files.
    writeAll(user + QStringLiteral("/autre/bilan.pdf"), "second");
    QString key;
    const QStringList copies = ApiCrypt::PrepareAttachmentCopies(user + QStringLiteral("/bilan.pdf;") + user
                                                                     + QStringLiteral("/autre/bilan.pdf"),
                                                                 false, key, nullptr)
                                   .split(QLatin1Char(';'));
    ASSERT_EQ(copies.size(), 2);
    // Two sources sharing a file name still get distinct copy paths, so neither overwrites the
    // other.
    EXPECT_NE(copies[0], copies[1]);
    EXPECT_EQ(readAll(copies[0]), QByteArray("%PDF\0\x01\xff", 7));
    EXPECT_EQ(readAll(copies[1]), QByteArray("second"));
    // A list holding an empty entry and a name that is not a file in the test folders returns an
    // empty string.
    EXPECT_EQ(ApiCrypt::PrepareAttachmentCopies(QStringLiteral(";x"), false, key, nullptr), QString());
}

// Two calls in a row on the same parent must give different folders.
TEST_F(ApiCryptSend, StampFoldersAreNeverReused)
{
    const QString parent = program + QStringLiteral("/PJ");
    QDir().mkpath(parent);
    const QString first = ApiCrypt::MakeStampFolder(parent);
    const QString second = ApiCrypt::MakeStampFolder(parent);
    EXPECT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    // The folder name ends in two digit groups joined by an underscore.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/\\d+_\\d+$")).match(second).hasMatch());
}

} // namespace
