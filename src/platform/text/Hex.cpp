/*
 * Decodes escape-plus-two-hex-digit sequences into single bytes, one pass left to right.
 */
#include "platform/text/Hex.h"

namespace zelto {

QByteArray decodeHexEscapes(QByteArrayView text, char escape)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must exist and be hex: "=E9" becomes 0xE9 and skips two, while "=G1" or a
        // trailing "=E" is copied unchanged.
        if (c == escape && i + 2 < text.size()) {
            const int hi = hexDigitValue(text[i + 1]);
            const int lo = hexDigitValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

} // namespace zelto
