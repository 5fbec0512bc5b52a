#pragma once
// Hexadecimal digits in text: the escapes of mail headers ("=E9", "%E9"), of the settings
// files and of RTF ("\'e9").
#include <QByteArray>
#include <QByteArrayView>

namespace zelto {

// The value of one hexadecimal digit (either case), -1 for any other character.
constexpr int hexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

constexpr int hexDigitValue(char c) { return hexDigitValue(char16_t(static_cast<unsigned char>(c))); }

// The bytes with each `escape` followed by two hexadecimal digits turned into the byte they
// give; an escape without two digits after it stays as it is.
QByteArray decodeHexEscapes(QByteArrayView text, char escape);

} // namespace zelto
