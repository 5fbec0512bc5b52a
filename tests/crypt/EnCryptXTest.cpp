/*
 * Checks EnCryptX, a Blowfish cipher with its own key schedule, at each layer: single blocks
 * against published vectors, the schedule and CBC chaining against OpenSSL's Blowfish, then the
 * framed byte, text and file forms, failures, progress reports and the built-in key lookup.
 * Decrypted, a frame holds two random header words, a little-endian 32-bit plaintext length at
 * offset 8, the plaintext from offset 12 and zero padding. Its size is therefore the plaintext
 * length plus 12, rounded up to a multiple of 8. Each test builds its own EnCryptX, and the byte,
 * text and file methods take the key text as an argument.
 */
#include "crypt/EnCryptX.h"

#include "crypt/frmEncryption.h"
#include "platform/text/Cp1252.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QtEndian>
#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <vector>

namespace {

// Turns raw key bytes into the QString that Key takes, through the same code-page conversion the
// text tests use. The tests expect bytes such as 0x80 to reach the schedule unchanged this way.
QString keyOfBytes(const QByteArray &bytes) { return zelto::fromAnsi(bytes); }

// Splits the first 8 bytes of a block into the two 32-bit halves that EncryptBlock works on, each
// read big-endian as the published vectors are written. The block must hold at least 8 bytes.
std::pair<std::uint32_t, std::uint32_t> words(const QByteArray &block)
{
    const auto *p = reinterpret_cast<const uchar *>(block.constData());
    return {qFromBigEndian<quint32>(p), qFromBigEndian<quint32>(p + 4)};
}

// The suite's key words written out as a 72-byte key for the published schedule.
QByteArray publishedEquivalent(const QByteArray &key)
{
    QByteArray out;
    qsizetype pos = 0;
    for (int i = 0; i < 18; ++i) {
        // acc restarts at zero for each of the 18 four-byte words, so each byte is the OR of the
        // key bytes from the word's first byte up to it; 18 × 4 gives the 72-byte key.
        uchar acc = 0;
        for (int j = 0; j < 4; ++j) {
            acc |= uchar(key[pos]);
            out.append(char(acc));
            // The key position runs on across words and wraps. For key 80 01 every word becomes 80
            // 81 81 81, where the published schedule would cycle 80 01 80 01; a key whose bytes
            // are all equal comes out unchanged.
            pos = (pos + 1) % key.size();
        }
    }
    return out;
}

// Decrypts whole 8-byte blocks with OpenSSL's Blowfish in CBC mode from an all-zero IV, giving a
// reading of EnCryptX's output that does not use EnCryptX. data must be a multiple of 8 bytes.
QByteArray opensslCbcDecrypt(const QByteArray &publishedKey, QByteArray data)
{
    BF_KEY bk;
    BF_set_key(&bk, int(publishedKey.size()), reinterpret_cast<const uchar *>(publishedKey.constData()));
    // BF_cbc_encrypt advances the IV in place, so a fresh local is used on every call.
    uchar iv[8] = {};
    QByteArray out(data.size(), '\0');
    BF_cbc_encrypt(reinterpret_cast<const uchar *>(data.constData()), reinterpret_cast<uchar *>(out.data()),
                   long(data.size()), &bk, iv, BF_DECRYPT);
    return out;
}

using zelto::testing::readAll;
using zelto::testing::writeAll;

} // namespace

// Keys whose bytes are all equal schedule as the published cipher: its vectors check
// the tables and the rounds.
TEST(EnCryptX, PublishedVectorsForEqualByteKeys)
{
    // Key, plaintext and ciphertext are in hex. Each key repeats one byte value, so the OR rule
    // leaves it equal to the published key.
    struct Case { const char *key, *plain, *cipher; } cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
        {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
        {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    };
    for (const Case &c : cases) {
        EnCryptX x;
        // Key takes text, so the hex bytes pass through keyOfBytes first.
        x.Key(keyOfBytes(QByteArray::fromHex(c.key)));
        auto [L, R] = words(QByteArray::fromHex(c.plain));
        x.EncryptBlock(L, R);
        const auto [eL, eR] = words(QByteArray::fromHex(c.cipher));
        EXPECT_EQ(L, eL) << c.key << " " << c.plain;
        EXPECT_EQ(R, eR) << c.key << " " << c.plain;
        // Decrypting in place must give back the plaintext words, which checks the inverse rounds
        // as well.
        x.DecryptBlock(L, R);
        EXPECT_EQ(std::make_pair(L, R), words(QByteArray::fromHex(c.plain)));
    }
}

// The OR rule: the key words are (k0, k0|k1, k0|k1|k2, k0|k1|k2|k3), taken cyclically,
// and CBC runs over big-endian words with a zero IV.  Checked against an independent
// implementation of the published cipher.
TEST(EnCryptX, KeyScheduleAndChainingMatchThePublishedCipherOnEquivalentKeys)
{
    // The keys cover a single byte, bytes with the top bit set, lengths that do not divide 72, and
    // 84 bytes of which only the first 72 count.
    const QByteArray keys[] = {
        "A", "motdepasse", QByteArray("\x80\x01\x02\x04", 4), "Zk7#Lm2!Qx9@Tr4&W", "Cl\xE9\x80\xF1 de 20 caract\xE8res",
        QByteArray(80, 'k') + "tail",
    };
    // 36 bytes, so the frame is 12 + 36 = 48 bytes, already a multiple of 8, with no padding.
    const QByteArray plain = "Compte rendu op\xE9ratoire\r\nPatient : X";
    for (const QByteArray &key : keys) {
        EnCryptX x;
        QByteArray data = plain;
        x.EncryptByte(data, keyOfBytes(key));
        ASSERT_EQ(data.size(), 48);

        // OpenSSL under the OR-expanded key must expose the frame layout: header words, then the
        // length at offset 8 and the plaintext at 12.
        const QByteArray frame = opensslCbcDecrypt(publishedEquivalent(key), data);
        // The header words lie little-endian in the frame, so bytes 3 and 7 are their top bytes
        // and must have the high bit clear.
        EXPECT_EQ(uchar(frame[3]) & 0x80, 0) << "random words stay below 2^31";
        EXPECT_EQ(uchar(frame[7]) & 0x80, 0);
        EXPECT_EQ(qFromLittleEndian<qint32>(frame.constData() + 8), plain.size());
        EXPECT_EQ(frame.mid(12, plain.size()), plain) << key.constData();
        EXPECT_EQ(frame.mid(12 + plain.size()), QByteArray(48 - 12 - plain.size(), '\0'));
    }

    // A second key byte that lacks a bit of the first: the published schedule differs.
    const QByteArray key("\x80\x01", 2);
    // Key 80 01 expands to 80 81 81 81 under the OR rule but cycles 80 01 80 01 in the published
    // schedule, so the two encryptions of one block must differ.
    EnCryptX x;
    x.Key(keyOfBytes(key));
    BF_KEY published;
    BF_set_key(&published, 2, reinterpret_cast<const uchar *>(key.constData()));
    BF_LONG block[2] = {0x01234567, 0x89ABCDEF};
    // OpenSSL encrypts block in place, so L and R take their own copy of the plaintext first.
    std::uint32_t L = block[0], R = block[1];
    BF_encrypt(block, &published);
    x.EncryptBlock(L, R);
    EXPECT_NE(std::make_pair(L, R), std::make_pair(std::uint32_t(block[0]), std::uint32_t(block[1])));
}

TEST(EnCryptX, ScheduleDependsOnTheKeyTextAlone)
{
    // reused is keyed with another text in between. Matching fresh afterwards shows that Key
    // rebuilds the schedule from scratch instead of mixing in earlier keys.
    EnCryptX fresh, reused;
    fresh.Key(QStringLiteral("clef K"));
    reused.Key(QStringLiteral("clef K"));
    reused.Key(QStringLiteral("autre clef"));
    reused.Key(QStringLiteral("clef K"));
    std::uint32_t a = 1, b = 2, c = 1, d = 2;
    fresh.EncryptBlock(a, b);
    reused.EncryptBlock(c, d);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(c, d));

    // Bytes past the 72nd are never used.
    EnCryptX longA, longB;
    // Both keys share their first 72 characters and differ only in the 73rd, which the 18-word
    // schedule never reaches.
    longA.Key(QString(72, QLatin1Char('x')) + "A");
    longB.Key(QString(72, QLatin1Char('x')) + "B");
    a = c = 5;
    b = d = 6;
    longA.EncryptBlock(a, b);
    longB.EncryptBlock(c, d);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(c, d));
}

TEST(EnCryptX, FramesRoundTripWithTheirSizes)
{
    // Frame sizes follow plaintext + 12 rounded up to 8. For example, 4 gives 16 → 16, 5 gives 17
    // → 24, and 13 gives 25 → 32; the empty plaintext still takes 16.
    struct Case { qsizetype plain, frame; } cases[] = {{0, 16}, {1, 16}, {4, 16}, {5, 24}, {12, 24}, {13, 32}, {4096, 4112}};
    for (const Case &c : cases) {
        QByteArray plain(c.plain, Qt::Uninitialized);
        for (qsizetype i = 0; i < plain.size(); ++i)
            plain[i] = char(i * 7 + 3);
        EnCryptX x;
        QByteArray data = plain;
        x.EncryptByte(data, QStringLiteral("motdepasse"));
        EXPECT_EQ(data.size(), c.frame) << c.plain;
        // A separate instance decrypts, so nothing but the key text carries over from the
        // encryption.
        EnCryptX y;
        ASSERT_TRUE(y.DecryptByte(data, QStringLiteral("motdepasse"))) << c.plain;
        EXPECT_EQ(data, plain);
    }
}

TEST(EnCryptX, TextFormsRoundTrip)
{
    // One instance serves every call below, so the text forms must not depend on earlier calls.
    EnCryptX x;
    const QString key = QStringLiteral("Clé d'échange");
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // The third text holds all 256 byte values read through the code page, so the 8-bit form must
    // carry each of them.
    const QString texts[] = {QStringLiteral("a"), QStringLiteral("Résultat : 12,5 g/l\r\n€"), zelto::fromAnsi(all)};
    for (const QString &text : texts) {
        // Without the third argument the result is the 8-bit form, one character per frame byte,
        // hence a multiple of 8.
        const QString eight = x.EncryptString(text, key);
        EXPECT_EQ(eight.size() % 8, 0);
        EXPECT_EQ(x.DecryptString(eight, key), text);

        const QString hex = x.EncryptString(text, key, true);
        EXPECT_EQ(hex, hex.toUpper());
        // Hex doubles the frame size. For "a", (1 + 12 + 7) / 8 * 8 = 16 bytes, which is 32
        // digits.
        EXPECT_EQ(hex.size(), 2 * ((text.size() + 12 + 7) / 8 * 8));
        EXPECT_EQ(x.DecryptString(hex, key, true), text);
        // Lower-case digits must decode as well as the upper-case ones that are produced.
        EXPECT_EQ(x.DecryptString(hex.toLower(), key, true), text);
    }

    // Random header: two encryptions differ and both decrypt.
    const QString a = x.EncryptString(QStringLiteral("même texte"), key, true);
    const QString b = x.EncryptString(QStringLiteral("même texte"), key, true);
    // The random header words make each frame differ even under the same key.
    EXPECT_NE(a, b);
    EXPECT_EQ(x.DecryptString(b, key, true), QStringLiteral("même texte"));

    // Characters outside the code page do not survive, as they never did.
    EXPECT_EQ(x.DecryptString(x.EncryptString(QStringLiteral("a\u4E2Db"), key), key), QStringLiteral("a?b"));
}

TEST(EnCryptX, EmptyTextsLeaveTheKeyAlone)
{
    // x is keyed with the first text and a block encrypted. The empty calls must return empty
    // without rekeying to the second text, which the equal second block result confirms.
    EnCryptX x;
    x.Key(QStringLiteral("première"));
    std::uint32_t L = 7, R = 8;
    x.EncryptBlock(L, R);
    EXPECT_EQ(x.EncryptString(QString(), QStringLiteral("seconde"), true), QString());
    EXPECT_EQ(x.DecryptString(QString(), QStringLiteral("seconde"), true), QString());
    std::uint32_t L2 = 7, R2 = 8;
    x.EncryptBlock(L2, R2);
    EXPECT_EQ(std::make_pair(L, R), std::make_pair(L2, R2));
}

TEST(EnCryptX, WhatDoesNotDecryptIsAFailureNotGarbage)
{
    EnCryptX x;
    const QString hex = x.EncryptString(QStringLiteral("Confidentiel"), QStringLiteral("bonne clef"), true);
    const QString eight = x.EncryptString(QStringLiteral("Confidentiel"), QStringLiteral("bonne clef"));
    // The shorter-than-a-frame case is 8 bytes, under the 16-byte minimum. The hex read as 8-bit
    // is 48 characters, a multiple of 8, so its size alone does not reject it.
    struct Case { const char *what; QString text; QString key; bool inHex; } cases[] = {
        {"wrong key, hex", hex, QStringLiteral("mauvaise clef"), true},
        {"wrong key, 8-bit", eight, QStringLiteral("mauvaise clef"), false},
        {"not a multiple of 8", eight.left(eight.size() - 3), QStringLiteral("bonne clef"), false},
        {"shorter than a frame", eight.left(8), QStringLiteral("bonne clef"), false},
        {"hex read as 8-bit", hex, QStringLiteral("bonne clef"), false},
        {"not hex at all", QStringLiteral("zz!?zz!?zz!?zz!?zz!?zz!?zz!?zz!?"), QStringLiteral("bonne clef"), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(x.DecryptString(c.text, c.key, c.inHex), std::nullopt) << c.what;
    // ScriptedDialogs records every dialog and message shown; failed decryptions must show none.
    EXPECT_TRUE(zelto::testing::scriptedDialogs().shown().isEmpty()) << "no message of its own";

    // The 8-bit form goes back to the frame bytes through the code page, giving DecryptByte real
    // ciphertext.
    QByteArray bytes = zelto::toAnsi(eight);
    EXPECT_FALSE(x.DecryptByte(bytes, QStringLiteral("mauvaise clef")));
    // A failed DecryptByte leaves the buffer empty, not holding partly decrypted bytes.
    EXPECT_TRUE(bytes.isEmpty());
    QByteArray none;
    EXPECT_FALSE(x.DecryptByte(none, QStringLiteral("bonne clef")));
}

// Frames written once by this cipher; they must decrypt the same forever.
TEST(EnCryptX, PinnedFramesStillDecrypt)
{
    // The hex lengths fit the frame rule. Dupont's 6 bytes give 18, padded to 24 bytes or 48
    // digits; the empty plaintext takes 16 bytes; the last key runs past 72 characters.
    struct Case { QString key; const char *hex; QString plain; } cases[] = {
        {EnCryptX::DefaultBuiltInKey, "C70EC179898C696B4A37A2486A5BDC297CA79471E6E561F6", QStringLiteral("Dupont")},
        {QStringLiteral("motdepasse"),
         "97B22800A68845C582845CE3760CB12C1FCAC31C6D5B447361624941B80074D0230D3666CEA98F85323E2DE4DB251F36",
         QStringLiteral("Résultats : hémoglobine 13,2 g/dl\r\n")},
        {QStringLiteral("Clé€ñ"), "F078F07E9241CFECC7089ED21FCF7F14", QString()},
        {QString(80, QLatin1Char('k')) + "fin", "E8E81033840B773F54E7206E71A33857", QStringLiteral("1234")},
    };
    for (const Case &c : cases) {
        EnCryptX x;
        EXPECT_EQ(x.DecryptString(QString::fromLatin1(c.hex), c.key, true), c.plain) << c.hex;
    }
}

TEST(EnCryptX, ProgressRunsFromZeroToHundred)
{
    EnCryptX x;
    std::vector<int> seen;
    // Each emission carries a percentage. The lambda captures seen by reference, and x does not
    // outlive it.
    QObject::connect(&x, &EnCryptX::Progress, [&](int p) { seen.push_back(p); });

    QByteArray small("abc");
    x.EncryptByte(small, QStringLiteral("k"));
    // For a 3-byte buffer the reports are exactly these three steps.
    EXPECT_EQ(seen, (std::vector<int>{0, 50, 100}));

    seen.clear();
    ASSERT_TRUE(x.DecryptByte(small, QStringLiteral("k")));
    EXPECT_EQ(seen, (std::vector<int>{0, 50, 100}));

    // After the successful decryption small holds "abc" again, so this makes a fresh frame for the
    // wrong-key attempt.
    x.EncryptByte(small, QStringLiteral("k"));
    seen.clear();
    EXPECT_FALSE(x.DecryptByte(small, QStringLiteral("autre")));
    // A failed decryption stops after its 50 report and never reaches 100.
    EXPECT_EQ(seen, (std::vector<int>{0, 50})) << "no 100 for a failed decryption";

    seen.clear();
    QByteArray big(100000, 'x');
    x.EncryptByte(big);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    // At most one report per percent, each strictly above the last, so repeated values are never
    // emitted.
    EXPECT_LE(seen.size(), 101u);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LT(seen[i - 1], seen[i]);
}

TEST(EnCryptX, ProgressWindowShownOnlyWhileWorking)
{
    EnCryptX x;
    QStringList labels;
    int barMaximum = -1;
    // The window can only be seen while the work runs, so the progress slot samples its label and
    // bar there.
    QObject::connect(&x, &EnCryptX::Progress, [&](int) {
        if (frmEncryption::isLoaded() && frmEncryption::instance().isVisible()) {
            labels << frmEncryption::instance().Label1->text();
            barMaximum = frmEncryption::instance().Progress->maximum();
        }
    });
    QByteArray data(20, 'a');
    x.EncryptByte(data, QStringLiteral("k"), true);
    // The window is unloaded again by the time EncryptByte returns.
    EXPECT_FALSE(frmEncryption::isLoaded());
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.first(), QStringLiteral("Cryptage en cours..."));
    EXPECT_EQ(barMaximum, 31);

    labels.clear();
    ASSERT_TRUE(x.DecryptByte(data, QStringLiteral("k"), true));
    EXPECT_FALSE(frmEncryption::isLoaded());
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.first(), QStringLiteral("Décryptage en cours..."));

    labels.clear();
    // With false as the third argument no window is shown, so the slot never finds one visible.
    x.EncryptByte(data, QStringLiteral("k"), false);
    EXPECT_TRUE(labels.isEmpty());
}

TEST(EnCryptX, Files)
{
    const QString dir = zelto::testing::tempDir();
    const QString key = QStringLiteral("clef fichier");
    QByteArray content(3000, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i % 251);
    writeAll(dir + "/in.bin", content);

    EnCryptX x;
    ASSERT_TRUE(x.EncryptFile(dir + "/in.bin", dir + "/enc.bin", false, key));
    // 3000 + 12 = 3012, rounded up to 3016.
    EXPECT_EQ(QFileInfo(dir + "/enc.bin").size(), 3016);
    ASSERT_TRUE(x.DecryptFile(dir + "/enc.bin", dir + "/out.bin", false, key));
    EXPECT_EQ(readAll(dir + "/out.bin"), content);
    // 0x0077 covers Qt's group and other permission bits, so only the owner may have access.
    EXPECT_EQ(QFile::permissions(dir + "/out.bin") & 0x0077, 0) << "owner-only output";

    // Refusals write nothing.
    writeAll(dir + "/keep.bin", "existing");
    writeAll(dir + "/empty.bin", "");
    // A missing source is refused before the destination is created.
    EXPECT_FALSE(x.EncryptFile(dir + "/missing", dir + "/new1.bin", true, key));
    // With false as the third argument an existing destination is refused and left intact. With
    // true, as further down, it is replaced.
    EXPECT_FALSE(x.EncryptFile(dir + "/in.bin", dir + "/keep.bin", false, key));
    EXPECT_FALSE(x.EncryptFile(dir + "/empty.bin", dir + "/new2.bin", true, key));
    EXPECT_FALSE(x.DecryptFile(dir + "/enc.bin", dir + "/new3.bin", true, QStringLiteral("mauvaise")));
    // in.bin holds plaintext, not a frame, so decryption fails and writes nothing.
    EXPECT_FALSE(x.DecryptFile(dir + "/in.bin", dir + "/new4.bin", true, key)) << "not a frame";
    EXPECT_EQ(readAll(dir + "/keep.bin"), QByteArray("existing"));
    for (const char *name : {"/new1.bin", "/new2.bin", "/new3.bin", "/new4.bin"})
        EXPECT_FALSE(QFile::exists(dir + name)) << name;

    // Overwrite replaces a longer file completely.
    writeAll(dir + "/long.bin", QByteArray(10000, 'L'));
    // 10000 bytes must shrink to the 3000 decrypted ones, with no old tail left behind.
    ASSERT_TRUE(x.DecryptFile(dir + "/enc.bin", dir + "/long.bin", true, key));
    EXPECT_EQ(readAll(dir + "/long.bin"), content);
}

TEST(EnCryptX, BuiltInKeyComesFromTheInstallWideFile)
{
    // The fallback key is 17 characters long.
    EXPECT_EQ(EnCryptX::DefaultBuiltInKey.size(), 17);
    const QString reg = qEnvironmentVariable("ZELTO_WINDOWS_DIR") + "/Zeltoreg.reg";
    // With no file the lookup falls back to DefaultBuiltInKey.
    QFile::remove(reg);
    EXPECT_EQ(EnCryptX::BuiltInKey(), EnCryptX::DefaultBuiltInKey);

    // Other sections and entries are passed over; only BuiltInKey under [ZeltoCrypt] is read.
    writeAll(reg, "[Zelto_Mail]\r\nVersion=5.2\r\n[ZeltoCrypt]\r\nBuiltInKey=Clef du site 0042\r\n");
    EXPECT_EQ(EnCryptX::BuiltInKey(), QStringLiteral("Clef du site 0042"));
    writeAll(reg, "[ZeltoCrypt]\r\nBuiltInKey=\r\n");
    EXPECT_EQ(EnCryptX::BuiltInKey(), EnCryptX::DefaultBuiltInKey) << "an empty setting is no key";
    // Removed so later tests see the default key.
    QFile::remove(reg);
}
