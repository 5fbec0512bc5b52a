#pragma once
// The suite's one Windows-1252 codec: bytes become text one character per byte,
// losslessly for all 256 values (the five undefined bytes map to U+0081, U+008D,
// U+008F, U+0090, U+009D); on the way out a character the code page lacks becomes its
// nearest form there (nearestAnsi: "≥" as ">=", "Ł" as "L"), "?" only when it has none.
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace zelto {

QString fromAnsi(QByteArrayView bytes);
QByteArray toAnsi(QStringView text);

// The character of one byte, and the byte of one character (-1 when not encodable).
char16_t ansiToUnicode(unsigned char byte);
int unicodeToAnsi(char16_t ch);

} // namespace zelto
