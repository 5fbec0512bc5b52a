#include "dllapi.h"

#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

using zelto::testing::readAll;
using zelto::testing::writeAll;

// Paths reach the C calls as bytes in the local file-name encoding.
QByteArray c(const QString &s) { return QFile::encodeName(s); }

class Standin : public ::testing::Test {
protected:
    void SetUp() override { dir = zelto::testing::tempDir(); }
    QString dir;
};

} // namespace

TEST_F(Standin, TextsRoundTrip)
{
    QByteArray all;
    // Every byte value once, so a dropped or changed byte shows in the round trip.
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // Empty, one byte, CRLF lines with a non-ASCII byte, all byte values, and a 100003-byte text.
    const QByteArray texts[] = {
        QByteArray(), QByteArray("x"), QByteArray("Bonjour,\r\nR\xE9sultats joints.\r\n"), all,
        QByteArray(100000, 'z') + "end",
    };
    for (const QByteArray &text : texts) {
        writeAll(dir + "/plain", text);
        // Removed first, so the content and permissions checked below come from this round's
        // decryption.
        QFile::remove(dir + "/back");
        ASSERT_EQ(APICcrypter3(c(dir + "/plain"), c(dir + "/armoured"), "dupont", "", "martin@x.apicrypt.org", "",
                               "", 0),
                  0);
        const QByteArray armoured = readAll(dir + "/armoured");
        EXPECT_TRUE(armoured.contains("$APICRYPT") && armoured.contains("BINASCII"));
        // Only texts longer than 8 bytes are checked for absence, since a very short text could
        // appear in the armour by chance.
        if (text.size() > 8) {
            EXPECT_FALSE(armoured.contains(text));
        }
        ASSERT_EQ(APICdecrypter3(c(dir + "/armoured"), c(dir + "/back"), "", 0), 0);
        EXPECT_EQ(readAll(dir + "/back"), text);
        // The decrypted file is readable and writable by its owner alone.
        EXPECT_EQ(QFile::permissions(dir + "/back"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
}

TEST_F(Standin, ArmourSurvivesMailHandling)
{
    writeAll(dir + "/plain", "Compte rendu\r\n");
    ASSERT_EQ(APICcrypter3(c(dir + "/plain"), c(dir + "/armoured"), "dupont", "", "martin", "", "", 0), 0);
    QByteArray armoured = readAll(dir + "/armoured");
    // Text before the armour, LF line ends and trailing blanks, as a mail body may bring.
    armoured.replace("\r\n", " \n");
    writeAll(dir + "/received", "Message Apicrypt\n\n" + armoured);
    ASSERT_EQ(APICdecrypter3(c(dir + "/received"), c(dir + "/back"), "", 0), 0);
    EXPECT_EQ(readAll(dir + "/back"), QByteArray("Compte rendu\r\n"));
}

TEST_F(Standin, DamagedInputWritesNothing)
{
    writeAll(dir + "/plain", "Texte assez long pour plusieurs caract\xE8res base64.");
    ASSERT_EQ(APICcrypter3(c(dir + "/plain"), c(dir + "/armoured"), "dupont", "", "martin", "", "", 0), 0);
    const QByteArray good = readAll(dir + "/armoured");
    // Offset of the first byte after the line holding BINASCII, where the encoded data starts.
    const qsizetype data = good.indexOf("\r\n", good.indexOf("BINASCII")) + 2;
    QByteArray flipped = good;
    // Turns the fourth data byte into A or B, whichever it was not, so the data always changes.
    flipped[data + 3] = flipped[data + 3] == 'A' ? 'B' : 'A';
    QByteArray longer = good;
    // Puts a 1 in front of what follows BINASCII, the case named wrong length.
    longer.replace("BINASCII ", "BINASCII 1");

    struct Case { const char *what; QByteArray input; } cases[] = {
        {"plain text", "Bonjour"},
        {"changed data", flipped},
        {"wrong length", longer},
        {"no end line", good.left(good.indexOf("$FIN"))},
        {"empty", QByteArray()},
    };
    for (const Case &k : cases) {
        writeAll(dir + "/in", k.input);
        QFile::remove(dir + "/out");
        EXPECT_NE(APICdecrypter3(c(dir + "/in"), c(dir + "/out"), "", 0), 0) << k.what;
        // A failed decryption leaves no partial output behind.
        EXPECT_FALSE(QFile::exists(dir + "/out")) << k.what;
    }
    EXPECT_NE(APICdecrypter3(c(dir + "/missing"), c(dir + "/out"), "", 0), 0);
    EXPECT_NE(APICcrypter3(c(dir + "/plain"), c(dir + "/out"), "", "", "martin", "", "", 0), 0)
        << "encryption needs the sender's id";
    EXPECT_FALSE(QFile::exists(dir + "/out"));
}

TEST_F(Standin, AttachmentsRoundTripUnderTheirNames)
{
    QDir().mkpath(dir + "/out");
    // The explicit length keeps the NUL and the bytes after it in the content.
    writeAll(dir + "/compte_rendu.pdf", QByteArray("%PDF\0\x01\xFF", 7));
    writeAll(dir + "/image.jpg", QByteArray(5000, '\xD8'));
    ASSERT_EQ(APICrypterPieceJointe2(c(dir + "/compte_rendu.pdf"), c(dir + "/a.apz"), "dupont", "", "martin", 0, 0), 0);
    ASSERT_EQ(APICrypterPieceJointe2(c(dir + "/image.jpg"), c(dir + "/b.apz"), "dupont", "", "martin", 0, 0), 0);
    EXPECT_TRUE(readAll(dir + "/a.apz").contains("$APICRYPT"));
    // Two entries in one file give two files.
    writeAll(dir + "/both.apz", readAll(dir + "/a.apz") + readAll(dir + "/b.apz"));
    ASSERT_EQ(APIDecrypterPJ(c(dir + "/both.apz"), c(dir + "/out"), "", 0), 0);
    // Each entry comes out under its original file name, and binary content is kept byte for byte.
    EXPECT_EQ(QDir(dir + "/out").entryList(QDir::Files, QDir::Name), (QStringList{"compte_rendu.pdf", "image.jpg"}));
    EXPECT_EQ(readAll(dir + "/out/compte_rendu.pdf"), QByteArray("%PDF\0\x01\xFF", 7));
    EXPECT_EQ(readAll(dir + "/out/image.jpg"), QByteArray(5000, '\xD8'));

    EXPECT_NE(APIDecrypterPJ(c(dir + "/compte_rendu.pdf"), c(dir + "/out"), "", 0), 0) << "not an attachment file";
}

TEST_F(Standin, AttachmentNamesStayInTheFolder)
{
    QDir().mkpath(dir + "/out");
    writeAll(dir + "/evil", "payload");
    ASSERT_EQ(APICrypterPieceJointe2(c(dir + "/evil"), c(dir + "/evil.apz"), "dupont", "", "martin", 0, 0), 0);
    const QByteArray good = readAll(dir + "/evil.apz");

    struct Case { QByteArray name; QString expected; } cases[] = {
        {"../../escaped", "escaped"},
        {"sub/dir\\name.txt", "name.txt"},
        {"..", "piece_jointe_1"},
        {"a\nb", "a_b"},
    };
    for (const Case &k : cases) {
        QDir(dir + "/out").removeRecursively();
        QDir().mkpath(dir + "/out");
        QByteArray crafted = good;
        // The stored name sits in the armour as "NOM " plus its base64, so swapping that text
        // renames the entry and decryption still succeeds.
        crafted.replace("NOM " + QByteArray("evil").toBase64(), "NOM " + k.name.toBase64());
        writeAll(dir + "/crafted.apz", crafted);
        ASSERT_EQ(APIDecrypterPJ(c(dir + "/crafted.apz"), c(dir + "/out/"), "", 0), 0) << k.name.constData();
        EXPECT_EQ(QDir(dir + "/out").entryList(QDir::Files), QStringList{k.expected}) << k.name.constData();
    }
    EXPECT_FALSE(QFile::exists(dir + "/escaped"));
}

TEST_F(Standin, ToolsWorkOnFiles)
{
    const QString programs = QStringLiteral(ZELTO_PROGRAM_DIR_BUILD);
    writeAll(dir + "/plain", "Texte\r\n");
    // apib -c takes input, output, sender and recipient; -d takes input and output.
    EXPECT_EQ(QProcess::execute(programs + "/apib", {"-c", dir + "/plain", dir + "/t.api", "dupont", "martin"}), 0);
    EXPECT_EQ(QProcess::execute(programs + "/apib", {"-d", dir + "/t.api", dir + "/t.txt"}), 0);
    EXPECT_EQ(readAll(dir + "/t.txt"), QByteArray("Texte\r\n"));

    QDir().mkpath(dir + "/pj");
    ASSERT_EQ(APICrypterPieceJointe2(c(dir + "/plain"), c(dir + "/pj/plain.apz"), "dupont", "", "martin", 0, 0), 0);
    QFile::remove(dir + "/plain");
    // Given only the .apz, dapibPJ writes the attachment beside it under its stored name; the
    // original was removed first, so the file comes from the tool.
    EXPECT_EQ(QProcess::execute(programs + "/dapibPJ", {dir + "/pj/plain.apz"}), 0);
    EXPECT_EQ(readAll(dir + "/pj/plain"), QByteArray("Texte\r\n"));
    EXPECT_NE(QProcess::execute(programs + "/apib", QStringList{}), 0);
}
