#pragma once
// The characters that the symbol fonts of word processors draw for their bytes.
#include <QStringView>

namespace Rtf2HTML {

// The characters that the font of that name draws for the bytes 0x20 to 0xFF (0 where it draws
// none), or nullptr for a font whose drawing is not known: its text is read in its code page.
// A font of the symbol charset (\fcharset2) whose name is not known is Symbol, unless it is
// one of the picture fonts that draw their own characters.
const char32_t *symbolFontCharacters(QStringView fontName, bool symbolCharset = false);

} // namespace Rtf2HTML
