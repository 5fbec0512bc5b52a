#include "platform/text/Hex.h"

#include <gtest/gtest.h>

using namespace zelto;

TEST(Hex, EscapesGiveTheirByteAndOthersStand)
{
    struct Case {
        QByteArray text;
        char escape;
        QByteArray bytes;
    } cases[] = {
        {"caf=E9 =e9t=C3=A9", '=', "caf\xE9 \xe9t\xC3\xA9"},
        {"50%25%20", '%', "50% "},
        {"=G1 =1", '=', "=G1 =1"},      // not two digits: kept as typed
        {"a=4", '=', "a=4"},             // cut at the end
        {"==41", '=', "=A"},             // the first "=" has no digits after it
        {"%E9=E9", '%', "\xE9=E9"},      // only the escape asked for
        {"\xE9=\xC3\xA9", '=', "\xE9=\xC3\xA9"}, // bytes past ASCII are no digits
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeHexEscapes(c.text, c.escape), c.bytes) << c.text.constData();
}
