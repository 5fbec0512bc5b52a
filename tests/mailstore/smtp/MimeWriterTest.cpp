/*
 * Checks MimeWriter's encoders and message builder against exact expected bytes, with no server
 * involved. The cases cover quoted-printable bodies, encoded header words and formatted addresses,
 * folding of long unstructured fields, the date header, and a whole single-part message. The
 * quoted-printable cases run as a parameterised suite, and each generated test is named after its
 * case.
 */
#include "mailstore/smtp/MimeWriter.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// One quoted-printable case. The name becomes the generated test's suffix through the lambda at
// the instantiation, so each name must be a distinct identifier.
struct QpCase {
    const char *name;
    QByteArray in;
    QByteArray out;
};

class QuotedPrintableCases : public ::testing::TestWithParam<QpCase> {};

TEST_P(QuotedPrintableCases, Encodes)
{
    EXPECT_EQ(MimeWriter::QuotedPrintable(GetParam().in), GetParam().out);
}

// LongLineSoftBroken expects 75 characters plus "=" per encoded line. EscapeNotSplit puts "=E9"
// after 74 characters; that would make 77, so the break comes before the escape and the three
// characters stay together.
const QpCase kQp[] = {
    {"Plain", "Bonjour", "Bonjour"},
    {"EightBitAndEquals", "caf\xe9 = 1", "caf=E9 =3D 1"},
    {"HardBreakKept", "a\r\nb", "a\r\nb"},
    {"TrailingBlankEncoded", "a \r\nb\t", "a=20\r\nb=09"},
    {"DotLineUntouched", "a\r\n.\r\nb", "a\r\n.\r\nb"},
    {"LongLineSoftBroken", QByteArray(80, 'x'), QByteArray(75, 'x') + "=\r\n" + QByteArray(5, 'x')},
    {"EscapeNotSplit", QByteArray(74, 'x') + "\xe9", QByteArray(74, 'x') + "=\r\n=E9"},
};
INSTANTIATE_TEST_SUITE_P(Mime, QuotedPrintableCases, ::testing::ValuesIn(kQp),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MimeWriter, HeaderWordsAndAddresses)
{
    using MimeWriter::EncodeHeaderWord;
    using MimeWriter::FormatAddress;
    EXPECT_EQ(EncodeHeaderWord(QStringLiteral("Compte rendu")), "Compte rendu");
    // é is in ISO-8859-1 and becomes =E9, the space becomes "_", and the apostrophe becomes =27.
    EXPECT_EQ(EncodeHeaderWord(QStringLiteral("R\u00e9sultat d'analyse")), "=?ISO-8859-1?Q?R=E9sultat_d=27analyse?=");
    // A line break in a header value must not start a header of its own.
    EXPECT_EQ(EncodeHeaderWord(QStringLiteral("a\r\nBcc: x@y")), "a  Bcc: x@y");
    // Forty é need 120 encoded characters, more than one 75-character word holds, so the result
    // must be several words on folded lines.
    const QByteArray longWord = EncodeHeaderWord(QString(40, QChar(0xe9)));
    for (const QByteArray &line : longWord.split('\n')) EXPECT_LE(line.trimmed().size(), 75);
    // An empty display name, or one equal to the address, gives only the bracketed address.
    EXPECT_EQ(FormatAddress({QStringLiteral("a@b.fr"), QString()}), "<a@b.fr>");
    EXPECT_EQ(FormatAddress({QStringLiteral("a@b.fr"), QStringLiteral("a@b.fr")}), "<a@b.fr>");
    EXPECT_EQ(FormatAddress({QStringLiteral("a@b.fr"), QStringLiteral("Dr \"Jo\" Martin")}), "\"Dr \\\"Jo\\\" Martin\" <a@b.fr>");
    EXPECT_EQ(FormatAddress({QStringLiteral("a@b.fr"), QStringLiteral("Dr L\u00e9a")}), "=?ISO-8859-1?Q?Dr_L=E9a?= <a@b.fr>");
    // Each word labelled with the charset its bytes are in.
    EXPECT_EQ(EncodeHeaderWord(QStringLiteral("25 \u20ac")), "=?windows-1252?Q?25_=80?=");
    EXPECT_EQ(EncodeHeaderWord(QStringLiteral("\u2264 5")), "=?UTF-8?Q?=E2=89=A4_5?=");
    // Folded words never end inside a character.
    const QByteArray folded = EncodeHeaderWord(QString(30, QChar(0x0141)) + QStringLiteral("\U0001F389"));
    for (const QByteArray &line : folded.split('\n')) {
        const QByteArray word = line.trimmed();
        EXPECT_LE(word.size(), 75);
        EXPECT_TRUE(word.startsWith("=?UTF-8?Q?") && word.endsWith("?="));
        // mid(10, size - 12) strips the 10-character "=?UTF-8?Q?" prefix and the 2-character "?="
        // suffix. The rest is decoded with "=" as the escape; a split character would show up as a
        // replacement character.
        EXPECT_FALSE(QString::fromUtf8(QByteArray::fromPercentEncoding(word.mid(10, word.size() - 12), '=')).contains(QChar::ReplacementCharacter));
    }
}

// A field's value within the lines a message may hold (998 characters), however long: plain
// ASCII folded before blanks, which readers drop with the line breaks; what cannot fold so goes
// out as encoded words.
TEST(MimeWriter, LongFieldsFoldWithinTheirLines)
{
    QString words;
    // Each "mot<i> " is repeated one to three times until the text reaches 5000 characters, giving
    // many short words to fold at.
    for (int i = 0; words.size() < 5000; ++i) words += QStringLiteral("mot%1 ").arg(i).repeated(1 + i % 3);
    words = QStringLiteral("RE: ") + words.trimmed();
    const struct Case {
        const char *what;
        QString text;
        bool encoded;
    } cases[] = {
        {"short", QStringLiteral("Compte rendu"), false},
        {"long, short words", words, false},
        {"blank runs kept, trailing blanks on the last line", QStringLiteral("a   b") + QString(90, u'c') + QStringLiteral("   "), false},
        {"a word longer than a line", QStringLiteral("lien ") + QString(2000, u'x') + QStringLiteral(" fin"), true},
        {"blanks longer than a line", QStringLiteral("a") + QString(1200, u' ') + QStringLiteral("b"), true},
        {"an encoded word's look", QStringLiteral("voir =?utf-8?Q?abc?= ici"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray out = MimeWriter::UnstructuredText(c.text);
        const QList<QByteArray> lines = out.split('\n');
        for (const QByteArray &line : lines) {
            // 988 leaves ten characters for the field name and its colon within the 998-character
            // line limit.
            EXPECT_LE(line.size(), 988) << "with its field name, within 998";
            EXPECT_FALSE(line.trimmed().isEmpty()) << "a line of blanks alone";
        }
        EXPECT_EQ(out.startsWith("=?"), c.encoded);
        if (!c.encoded) {
            // When the text is not encoded, folding only inserts CRLF before existing blanks, so
            // removing the CRLFs restores the exact input.
            EXPECT_EQ(QByteArray(out).replace("\r\n", ""), c.text.toLatin1());
            // At least one line per 100 characters shows that the text really was folded, not
            // passed through on one line.
            if (c.text.size() > 100)
                EXPECT_GT(lines.size(), c.text.size() / 100);
        }
    }
    // Names too, within room for their address: quoted and folded, else encoded words.
    const QByteArray longName = MimeWriter::FormatAddress({QStringLiteral("a@b.fr"), words});
    // A long display name made of words is quoted and folded; unfolded, it reads back as the
    // quoted name followed by the address.
    EXPECT_EQ(QByteArray(longName).replace("\r\n", ""), "\"" + words.toLatin1() + "\" <a@b.fr>");
    // 100000 characters with no blank cannot fold, so they must become encoded words, labelled
    // us-ascii since every character is ASCII.
    const QByteArray longWord = MimeWriter::FormatAddress({QStringLiteral("a@b.fr"), QString(100000, u'n')});
    EXPECT_TRUE(longWord.startsWith("=?us-ascii?Q?nnn"));
    // 998 - 256 leaves 256 characters on each name line for the address and the field name.
    for (const QByteArray &name : {longName, longWord})
        for (const QByteArray &line : name.split('\n')) EXPECT_LE(line.size(), 998 - 256);
}

TEST(MimeWriter, DateIsEnglishWithOffset)
{
    // QTimeZone(3600) is an offset of one hour, giving +0100. -12600 seconds is minus three and a
    // half hours, giving -0330.
    const QDateTime when(QDate(2025, 3, 4), QTime(9, 5, 0), QTimeZone(3600));
    EXPECT_EQ(MimeWriter::Rfc2822Date(when), "Tue, 04 Mar 2025 09:05:00 +0100");
    EXPECT_EQ(MimeWriter::Rfc2822Date(QDateTime(QDate(2024, 12, 29), QTime(23, 0, 7), QTimeZone(-12600))),
              "Sun, 29 Dec 2024 23:00:07 -0330");
}

TEST(MimeWriter, SinglePartMessage)
{
    MimeWriter::Message m;
    m.from = {QStringLiteral("dr@cab.test"), QStringLiteral("Dr Martin")};
    m.to = {{QStringLiteral("p@lab.test"), QString()}};
    m.subject = QStringLiteral("Test");
    m.body = QStringLiteral("ligne 1\nligne 2");
    m.isHtml = true;
    m.priority = 2;
    const QByteArray text = MimeWriter::Build(m);
    // The header ends at the first blank line. head keeps its last CRLF (split + 2) so that each
    // header can be matched with its own line ending.
    const qsizetype split = text.indexOf("\r\n\r\n");
    ASSERT_GT(split, 0);
    const QByteArray head = text.left(split + 2), body = text.mid(split + 4);
    EXPECT_TRUE(head.contains("From: \"Dr Martin\" <dr@cab.test>\r\n"));
    EXPECT_TRUE(head.contains("To: <p@lab.test>\r\n"));
    // The message priority of 2 is expected to appear as X-Priority: 3.
    EXPECT_TRUE(head.contains("X-Priority: 3\r\n"));
    EXPECT_TRUE(head.contains("Content-Type: text/html; charset=\"us-ascii\"\r\n"));
    EXPECT_FALSE(head.contains("multipart"));
    // The body's LF becomes CRLF, a final CRLF is added, and the all-ASCII body is labelled
    // us-ascii.
    EXPECT_EQ(body, "ligne 1\r\nligne 2\r\n");

    // A body beyond Windows-1252 goes out in UTF-8, labelled so.
    m.isHtml = false;
    // ≤ is beyond Windows-1252, so the whole body, µ included, is quoted-printable UTF-8.
    m.body = QStringLiteral("Taux \u2264 5 \u00b5g/l");
    const QByteArray utf8 = MimeWriter::Build(m);
    EXPECT_TRUE(utf8.contains("Content-Type: text/plain; charset=\"UTF-8\"\r\n"));
    EXPECT_TRUE(utf8.contains("\r\n\r\nTaux =E2=89=A4 5 =C2=B5g/l\r\n"));
}

} // namespace
