#pragma once
// The characters that the symbol fonts of word processors draw for their bytes.
#include <QStringView>

namespace Rtf2HTML {

// The characters that the font of that name draws for the bytes 0x20 to 0xFF (0 where it draws
// none), or nullptr for a font whose drawing is not known: its text is read in its code page.
const char32_t *symbolFontCharacters(QStringView fontName);

} // namespace Rtf2HTML
