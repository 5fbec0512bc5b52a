/*
 * Checks the mail decoders one case table at a time: base64, quoted-printable, uuencode, encoded
 * header words and dates, then the one-byte-per-character helpers and file saving. The helpers in
 * the anonymous namespace build inputs: base64 wrapped at a chosen width, a uuencoded block, and
 * random bytes from a fixed seed, so each run decodes the same data. File tests work in
 * zelto::testing::tempDir(). The SaveStr2File tests queue a dialog answer with scriptedDialogs
 * before the call that shows the dialog, then inspect what was shown.
 */
#include "mailstore/mime/Base64.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/mime/QtPrinters.h"
#include "platform/error/VbError.h"
#include "platform/text/Cp1252.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as "<missing>" rather than as empty, so an output that was
// never written cannot match empty expected data.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Base64 with lines of `width` characters, as encoders write it.
QByteArray wrapped(const QByteArray &data, int width)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    // Every line but the last holds `width` characters and ends in CR LF. For example, 100003
    // bytes give 133340 base64 characters, which at width 76 is 1754 full lines and one line of
    // 36.
    for (qsizetype i = 0; i < b64.size(); i += width)
        out += b64.mid(i, width) + "\r\n";
    return out;
}

// A uuencoded block, written the classic way (blank for 0).
QByteArray uuencode(const QByteArray &data)
{
    // Maps a 6-bit value v to the character v+32, except that 0 becomes a backquote; the length 45
    // thus becomes 'M'.
    auto ch = [](int v) { return char(v ? v + 32 : '`'); };
    QByteArray out = "begin 644 data.bin\r\n";
    // Each line carries up to 45 bytes: one length character, then four characters for each group
    // of three bytes. Bytes missing from the last group count as zero.
    for (qsizetype i = 0; i < data.size(); i += 45) {
        const QByteArray line = data.mid(i, 45);
        out += ch(int(line.size()));
        for (qsizetype g = 0; g < line.size(); g += 3) {
            // The bytes are read through quint8 so that values of 0x80 and above do not
            // sign-extend into the shifts.
            const int a = quint8(line[g]), b = g + 1 < line.size() ? quint8(line[g + 1]) : 0,
                      c = g + 2 < line.size() ? quint8(line[g + 2]) : 0;
            // The group's 24 bits are split into four 6-bit values. For "Cat" (0x43 0x61 0x74)
            // these are 16, 54, 5 and 52, written "0V%T" after the length character '#' (3+32).
            out += ch(a >> 2);
            out += ch((a & 3) << 4 | b >> 4);
            out += ch((b & 15) << 2 | c >> 6);
            out += ch(c & 63);
        }
        out += "\r\n";
    }
    // The backquote line is a data line of length zero, which closes the data before "end".
    return out + "`\r\nend\r\n";
}

QByteArray randomBytes(int size, quint32 seed)
{
    // A seeded generator gives the same bytes on every run; bounded(256) yields 0 to 255.
    QRandomGenerator rng(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char &c : data)
        c = char(rng.bounded(256));
    return data;
}

} // namespace

TEST(Base64Decode, Cases)
{
    struct Case {
        const char *what;
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"whole group", "QUJD", "ABC"},
        {"one pad", "QUI=", "AB"},
        {"two pads", "QQ==", "A"},
        {"break between groups", "QUJD\r\nREVG", "ABCDEF"},
        {"break inside a group", "QUJ\r\nDREVG", "ABCDEF"},
        {"blanks and stray characters", " QU JD\t!\r\n", "ABC"},
        {"cut after two characters", "QUJDRE", "ABCD"},
        {"cut after three characters", "QUJDREV", "ABCDE"},
        {"a lone last character", "QUJDR", "ABC"},
        {"pad ends the data", "QQ==QUJD", "A"},
        {"nothing", "", ""},
        {"line breaks only", "\r\n\r\n", ""},
    };
    // Characters outside the alphabet are skipped, even inside a group of four. A cut-off last
    // group still yields bytes: "RE" gives 'D' (17<<2 | 4>>4 = 68), and one lone character gives
    // nothing. Decoding stops at the first pad, so anything after it is dropped.
    for (const Case &c : cases)
        EXPECT_EQ(base64::Decode(c.in), c.out) << c.what;
}

TEST(Base64Decode, RoundTripsWhateverTheLineWidth)
{
    // 100003 leaves one byte over, so the encoding ends in two pads. The widths 75 and 1 are not
    // multiples of four, so the line breaks fall inside groups.
    const QByteArray data = randomBytes(100003, 7);
    for (int width : {76, 75, 64, 1})
        EXPECT_EQ(vbMime::Decode(wrapped(data, width)), data) << width;
}

TEST(Base64Decode, FileToFile)
{
    const QString dir = zelto::testing::tempDir();
    const QByteArray data = randomBytes(5000, 3);
    QFile in(dir + "/in.b64");
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(wrapped(data, 76));
    in.close();
    // An existing longer output is replaced, not overwritten in part.
    QFile out(dir + "/out.bin");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(9000, 'x'));
    out.close();

    vbMime::DecodeFile(dir + "/in.b64", dir + "/out.bin");
    EXPECT_EQ(readAll(dir + "/out.bin"), data);

    QFile empty(dir + "/empty.b64");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // Both an empty input and a missing one end in VbError.
    EXPECT_THROW(vbMime::DecodeFile(dir + "/empty.b64", dir + "/out2.bin"), zelto::VbError);
    EXPECT_THROW(vbMime::DecodeFile(dir + "/missing.b64", dir + "/out3.bin"), zelto::VbError);
}

TEST(QuotedPrintable, Cases)
{
    struct Case {
        const char *what;
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"upper-case escape", "caf=E9", "caf\xE9"},
        {"lower-case escape", "caf=e9", "caf\xE9"},
        {"decoded equals starts no escape", "a=3D41", "a=41"},
        {"decoded equals before hex text", "=3D3D", "=3D"},
        {"soft line break", "soft=\r\nbreak", "softbreak"},
        {"soft break with blanks a transport added", "soft= \t\r\nbreak", "softbreak"},
        {"soft break at the very end", "ends=", "ends"},
        {"hard line break", "a\r\nb", "a\r\nb"},
        {"escaped NUL is kept", "a=00b", QByteArray("a\0b", 3)},
        {"raw NUL is dropped", QByteArray("a\0b", 3), "ab"},
        {"stray equals stays", "100% =ZZ", "100% =ZZ"},
    };
    // A "=" that comes from =3D is not read again as the start of an escape, so "a=3D41" stays
    // "a=41" rather than becoming "aA". A soft break drops the "=", any blanks after it and the CR
    // LF. An "=" before characters that are not hex is kept as it stands.
    for (const Case &c : cases)
        EXPECT_EQ(vbMime::DecodeQP(c.in), c.out) << c.what;
}

TEST(UUDecode, Cases)
{
    struct Case {
        const char *what;
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"with begin and end lines", "begin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n", "Cat"},
        {"data lines only", "#0V%T\r\n", "Cat"},
        {"bare line feeds", "begin 644 cat.txt\n#0V%T\n`\nend\n", "Cat"},
        {"trailing blanks stripped in transit", "#\r\n", QByteArray(3, '\0')},
        {"text before the begin line", "see below\r\nbegin 600 x\r\n#0V%T\r\nend\r\n", "Cat"},
    };
    // The "#\r\n" line has lost its data characters, yet the decoder still yields the three bytes
    // its length character promises, all of them zero.
    for (const Case &c : cases)
        EXPECT_EQ(vbMime::DecodeUUE(c.in), c.out) << c.what;

    const QByteArray data = randomBytes(4500, 11);
    const QByteArray encoded = uuencode(data);
    EXPECT_EQ(encoded.split('\n')[1].at(0), 'M'); // a full line carries 45 bytes
    EXPECT_EQ(vbMime::DecodeUUE(encoded), data);
}

TEST(EncodedWords, Cases)
{
    struct Case {
        const char *what;
        QString in;
        QString out;
    } cases[] = {
        {"ISO-8859-1 Q", "=?ISO-8859-1?Q?caf=E9?=", u"café"_qs},
        {"lower-case Q and hex", "=?iso-8859-1?q?caf=e9?=", u"café"_qs},
        {"B", "=?ISO-8859-1?B?QUJD?=", "ABC"},
        {"underscore is a blank", "=?iso-8859-1?Q?rendez_vous?=", "rendez vous"},
        {"blanks between words vanish", "=?iso-8859-1?Q?a?= =?iso-8859-1?Q?b?=", "ab"},
        {"no stray equals after plain text", "Re: =?iso-8859-1?Q?caf=E9?=", u"Re: café"_qs},
        {"text after a word stays", "=?iso-8859-1?Q?a?= suite", "a suite"},
        {"UTF-8 Q", "=?UTF-8?Q?caf=C3=A9?=", u"café"_qs},
        {"UTF-8 B", "=?utf-8?B?4oKsIDEw?=", u"€ 10"_qs},
        {"Windows-1252", "=?windows-1252?Q?=80?=", u"€"_qs},
        {"language suffix", "=?ISO-8859-1*fr?Q?=E9t=E9?=", u"été"_qs},
        {"not a word", "a =? b ?= c", "a =? b ?= c"},
        {"unknown encoding", "=?iso-8859-1?X?abc?=", "=?iso-8859-1?X?abc?="},
        {"unclosed word", "=?iso-8859-1?Q?abc", "=?iso-8859-1?Q?abc"},
        {"plain text", "Bonjour", "Bonjour"},
    };
    // Blanks between two encoded words are dropped, while blanks between a word and plain text
    // stay. A "*fr" language suffix after the charset is ignored. A word with an unknown encoding
    // letter, or one left unclosed, comes back unchanged.
    for (const Case &c : cases)
        EXPECT_EQ(vbMime::DecodeIso(c.in), c.out) << c.what;
}

TEST(DecodeDate, Cases)
{
    struct Case {
        const char *what;
        QString in;
        QString out;
    } cases[] = {
        {"RFC 822", "Mon, 15 Mar 2004 14:05:09 +0100", "2004/03/15 14:05:09"},
        {"day of one digit, zone comment", "Tue,  9 Mar 2004 14:05:09 +0100 (CET)", "2004/03/09 14:05:09"},
        {"no weekday, no seconds, short year", "9 Mar 04 14:05 +0100", "2004/03/09 14:05:00"},
        {"lower-case names", "mon, 15 mar 2004 14:05:09 GMT", "2004/03/15 14:05:09"},
        {"already a date, day first", "15/03/2004 14:05:09", "2004/03/15 14:05:09"},
        {"date without a time", "15/03/2004", "2004/03/15 00:00:00"},
        {"a word", "word", "word 00:00:00-"},
        {"no such day", "31 Feb 2004 10:00:00", "31/02/2004  10:00:00 00:00:00-"},
        {"nothing", "", " 00:00:00-"},
    };
    // A date that parses comes back as yyyy/MM/dd HH:mm:ss, with a two-digit year such as 04 read
    // as 2004. Input that does not parse comes back with " 00:00:00-" appended; "31 Feb" is first
    // rewritten day-first, 31/02/2004.
    for (const Case &c : cases) {
        QString in = c.in;
        EXPECT_EQ(vbMime::DecodeDate(in), c.out) << c.what;
    }
    // DecodeDate takes its argument by reference and trims the blanks from it in place.
    QString padded = "  15/03/2004  ";
    vbMime::DecodeDate(padded);
    EXPECT_EQ(padded, "15/03/2004");
}

TEST(ByteHelpers, OneBytePerCharacter)
{
    EXPECT_EQ(vbMime::StringArrayToString({"ab", "cd"}), "abcd");
    QByteArray bytes;
    // Each character becomes the single byte it has in Windows-1252: é gives 0xE9 and € gives
    // 0x80. ByteArrayToString maps the bytes back.
    vbMime::StringToByteArray(u"café€"_qs, bytes);
    EXPECT_EQ(bytes, QByteArray("caf\xE9\x80"));
    EXPECT_EQ(vbMime::ByteArrayToString(bytes), u"café€"_qs);
}

TEST(SaveStr2File, WritesOneBytePerCharacterOverALongerFile)
{
    const QString dir = zelto::testing::tempDir();
    QString name = dir + "/note.txt";
    // The 100-byte file is written first, so the check below proves that the shorter write
    // replaced it entirely. The file must be neither executable by its owner nor readable by group
    // or others.
    vbMime::SaveStr2File(QByteArray(100, 'x'), name);
    vbMime::SaveStr2File(u"café"_qs, name);
    EXPECT_EQ(readAll(name), QByteArray("caf\xE9"));
    EXPECT_EQ(QFile(name).permissions() & (QFile::ExeUser | QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_TRUE(zelto::testing::scriptedDialogs().shown().isEmpty());
}

TEST(SaveStr2File, RefusedNameAsksForAnother)
{
    auto &dialogs = zelto::testing::scriptedDialogs();
    const QString dir = zelto::testing::tempDir();

    QString name = dir + "/what?.txt";
    // The answer is queued before the call because the dialog appears during SaveStr2File. The
    // name is taken by reference and replaced with the answer given.
    dialogs.answerInput(QString(dir + "/what.txt"));
    vbMime::SaveStr2File(QByteArray("data"), name);
    EXPECT_EQ(name, dir + "/what.txt");
    EXPECT_EQ(readAll(name), "data");
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].title, "Nom Invalide...");
    EXPECT_EQ(dialogs.shown()[0].text, "Le nom '" + dir + "/what?.txt' \r\nparait invalide : Merci de le corriger :");

    name = dir + "/a|b.txt";
    // An empty answer gives up: the name is cleared and no file is written.
    dialogs.answerInput(QString());
    vbMime::SaveStr2File(QByteArray("data"), name);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_FALSE(QFile::exists(dir + "/a|b.txt"));
}

TEST(SaveStr2File, OtherFailureShowsTheError)
{
    auto &dialogs = zelto::testing::scriptedDialogs();
    QString name = zelto::testing::tempDir() + "/no/such/folder/x.txt";
    // The message box gets its answer in advance. The missing folder is reported as error 53,
    // "Fichier introuvable".
    dialogs.answerMessage(zelto::dialogs::vbOK);
    vbMime::SaveStr2File(QByteArray("data"), name);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].text, "Erreur :  53\r\nFichier introuvable");
    EXPECT_EQ(dialogs.shown()[0].title, "Erreur");
    EXPECT_EQ(dialogs.shown()[0].icon(), zelto::dialogs::vbExclamation);
}
