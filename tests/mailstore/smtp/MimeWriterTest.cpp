#include "mailstore/smtp/MimeWriter.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(EncodeHeaderWord(QStringLiteral("R\u00e9sultat d'analyse")), "=?ISO-8859-1?Q?R=E9sultat_d=27analyse?=");
    // A line break in a header value must not start a header of its own.
    EXPECT_EQ(EncodeHeaderWord(QStringLiteral("a\r\nBcc: x@y")), "a  Bcc: x@y");
    const QByteArray longWord = EncodeHeaderWord(QString(40, QChar(0xe9)));
    for (const QByteArray &line : longWord.split('\n')) EXPECT_LE(line.trimmed().size(), 75);
    EXPECT_EQ(FormatAddress({QStringLiteral("a@b.fr"), QString()}), "<a@b.fr>");
    EXPECT_EQ(FormatAddress({QStringLiteral("a@b.fr"), QStringLiteral("a@b.fr")}), "<a@b.fr>");
    EXPECT_EQ(FormatAddress({QStringLiteral("a@b.fr"), QStringLiteral("Dr \"Jo\" Martin")}), "\"Dr \\\"Jo\\\" Martin\" <a@b.fr>");
    EXPECT_EQ(FormatAddress({QStringLiteral("a@b.fr"), QStringLiteral("Dr L\u00e9a")}), "=?ISO-8859-1?Q?Dr_L=E9a?= <a@b.fr>");
}

TEST(MimeWriter, DateIsEnglishWithOffset)
{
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
    const qsizetype split = text.indexOf("\r\n\r\n");
    ASSERT_GT(split, 0);
    const QByteArray head = text.left(split + 2), body = text.mid(split + 4);
    EXPECT_TRUE(head.contains("From: \"Dr Martin\" <dr@cab.test>\r\n"));
    EXPECT_TRUE(head.contains("To: <p@lab.test>\r\n"));
    EXPECT_TRUE(head.contains("X-Priority: 3\r\n"));
    EXPECT_TRUE(head.contains("Content-Type: text/html; charset=\"windows-1252\"\r\n"));
    EXPECT_FALSE(head.contains("multipart"));
    EXPECT_EQ(body, "ligne 1\r\nligne 2\r\n");
}

} // namespace
