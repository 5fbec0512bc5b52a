#include "platform/text/Charsets.h"

#include <gtest/gtest.h>

using namespace zelto;

TEST(Charsets, LabelsReadAsBrowsersReadThem)
{
    struct Case {
        const char *label;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"iso-8859-1", "\x80 \xE9", QStringLiteral("€ é")},
        {"US-ASCII", "\x80 \x9C", QStringLiteral("€ œ")},
        {"latin1", "\x80", QStringLiteral("€")},
        {" \"Windows-1252\" ", "\x80", QStringLiteral("€")},
        {"utf-8", "\xC5\x81", QStringLiteral("Ł")},
        {"UTF8", "\xC5\x81", QStringLiteral("Ł")},
        {"iso-8859-15", "\xA4", QStringLiteral("€")},
        {"iso-8859-2", "\xA3", QStringLiteral("Ł")},
        {"iso-8859-9", "\x80", QStringLiteral("€")}, // read through windows-1254
        {"gb2312", "\xD6\xD0", QStringLiteral("中")},
        {"ks_c_5601-1987", "\xC7\xD1", QStringLiteral("한")},
        {"utf-8*fr", "\xC3\xA9", QStringLiteral("é")},
        // No label or an unknown one: UTF-8 when valid, else Windows-1252.
        {"", "\xC3\xA9", QStringLiteral("é")},
        {"", "\xE9t\xE9", QStringLiteral("été")},
        {"x-nobody", "\xC3\xA9", QStringLiteral("é")},
        {"x-nobody", "\x80", QStringLiteral("€")},
        {"bad\"label", "\xE9", QStringLiteral("é")},
        // Under a UTF-8 label a leading U+FEFF is text; without a label, the mark of UTF-8.
        {"utf-8", "\xEF\xBB\xBF" "a", QStringLiteral("\uFEFFa")},
        {"", "\xEF\xBB\xBF" "a", QStringLiteral("a")},
        // A sequence cut at the end shows as a replacement character, not nothing.
        {"utf-8", "ab\xE2", QStringLiteral("ab\uFFFD")},
        // A lone surrogate half is no character either; a whole pair is one.
        {"utf-16le", QByteArray("A\x00=\xDE\x3C\xD8\x89\xDF\x00\xD8", 10), QStringLiteral("A\uFFFD🎉\uFFFD")},
        {"utf-16be", QByteArray("\xD8\x3C\x00" "A", 4), QStringLiteral("\uFFFDA")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeMailText(c.bytes, c.label).toStdString(), c.text.toStdString()) << c.label;
    EXPECT_TRUE(isKnownCharset("ISO-2022-JP"));
    EXPECT_FALSE(isKnownCharset("x-nobody"));
}

TEST(Charsets, HtmlNamesItsCharsetWhenTheLabelDoesNot)
{
    const QByteArray meta = "<html><head><meta charset=\"iso-8859-2\"></head>\xA3</html>";
    const QByteArray equiv = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\xC0";
    EXPECT_TRUE(decodeMailHtml(meta, "").endsWith(QStringLiteral("Ł</html>")));
    EXPECT_TRUE(decodeMailHtml(equiv, "").endsWith(QStringLiteral("А")));
    // The part's own label wins over the page.
    EXPECT_TRUE(decodeMailHtml(meta, "windows-1252").endsWith(QStringLiteral("£</html>")));
    EXPECT_TRUE(decodeMailHtml("<p>\xC3\xA9</p>", "").contains(QStringLiteral("é")));
}

TEST(Charsets, TextIsLabelledWithTheCharsetItsBytesAreIn)
{
    struct Case {
        QString text;
        const char *charset;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("plain"), "us-ascii", "plain"},
        {QStringLiteral("café µg"), "ISO-8859-1", "caf\xE9 \xB5g"},
        {QStringLiteral("25 € œdème"), "windows-1252", "25 \x80 \x9C" "d\xE8me"},
        {QStringLiteral("≤ 5 €"), "UTF-8", "\xE2\x89\xA4 5 \xE2\x82\xAC"},
        {QStringLiteral("🎉"), "UTF-8", "\xF0\x9F\x8E\x89"},
        // Latin-1 bytes that form UTF-8 would read as that UTF-8 under a Latin-1 label.
        {QStringLiteral("Ã©"), "UTF-8", "\xC3\x83\xC2\xA9"},
        {QStringLiteral("ï»¿"), "UTF-8", "\xC3\xAF\xC2\xBB\xC2\xBF"},
        // A C1 control is no Windows-1252 text.
        {QStringLiteral("a\u0081"), "UTF-8", "a\xC2\x81"},
    };
    for (const Case &c : cases) {
        const LabelledBytes out = encodeMailText(c.text);
        EXPECT_EQ(out.charset, QByteArray(c.charset)) << c.text.toStdString();
        EXPECT_EQ(out.bytes, c.bytes) << c.text.toStdString();
    }
}

TEST(Charsets, PagesKeepEveryCharacter)
{
    EXPECT_EQ(toAnsiHtml(QStringLiteral("<p>\u2265 5, \u0141, \u00E9, \u20AC, \U0001F389</p>")),
              QByteArray("<p>&#8805; 5, &#321;, \xE9, \x80, &#127881;</p>"));
}

TEST(Charsets, NearestForms)
{
    struct Case {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("\u2265 \u2264 \u2212 \u2192"), QStringLiteral(">= <= - ->")},
        {QStringLiteral("\u0141ukasz \u0142\u00F3d\u017A"), QStringLiteral("Lukasz lódz")},
        {QStringLiteral("\u0107 \u0219 \uFB01"), QStringLiteral("c s fi")},
        {QStringLiteral("\u03BCg \u2126"), QStringLiteral("µg Ohm")},
        {QStringLiteral("a\U0001F389b\u4E2D"), QStringLiteral("a?b?")},
        // Line breaks stay as they are and none is added.
        {QStringLiteral("a\r\nb\u2028c"), QStringLiteral("a\r\nb c")},
        {QStringLiteral("25 \u20AC \u0153 \u2014"), QStringLiteral("25 \u20AC \u0153 \u2014")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nearestAnsi(c.in).toStdString(), c.out.toStdString());
}
