/*
 * Checks the Windows-1252 conversions both ways: all 256 bytes round-trip; chosen bytes map to
 * their characters, with 0x81, 0x8D, 0x8F, 0x90 and 0x9D kept as the C1 controls of the same
 * value; and characters without a byte take a near form or "?".
 */
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

using namespace zelto;

TEST(Cp1252, AllByteValuesRoundTrip)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QString text = fromAnsi(all);
    // One character per byte, so the round trip compares position by position.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(toAnsi(text), all);
}

TEST(Cp1252, KnownCharacters)
{
    struct Case { unsigned char byte; char16_t ch; } cases[] = {
        {0x41, u'A'}, {0x80, u'\u20AC'}, {0x92, u'\u2019'}, {0x9C, u'\u0153'}, {0xE9, u'\u00E9'},
        {0x81, u'\u0081'}, {0x8D, u'\u008D'}, {0x8F, u'\u008F'}, {0x90, u'\u0090'}, {0x9D, u'\u009D'},
        {0xA0, u'\u00A0'}, {0xFF, u'\u00FF'}, {0x00, u'\0'},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ansiToUnicode(c.byte), c.ch) << int(c.byte);
        EXPECT_EQ(unicodeToAnsi(c.ch), int(c.byte)) << int(c.byte);
    }
}

TEST(Cp1252, UnencodableBecomesItsNearestForm)
{
    // Nothing near: one "?" per character, also for one outside the 16-bit range.
    EXPECT_EQ(toAnsi(QStringLiteral("a\u4E2Db\u0100 \U0001F389!")), QByteArray("a?bA ?!"));
    EXPECT_EQ(toAnsi(QStringLiteral("Taux \u2264 5 \u00B5g/l\r\n\u0141ukasz \u2014 25 \u20AC")),
              QByteArray("Taux <= 5 \xB5g/l\r\nLukasz \x97 25 \x80"));
    // The single-character call answers -1 where no byte exists.
    EXPECT_EQ(unicodeToAnsi(u'\u4E2D'), -1);
}
