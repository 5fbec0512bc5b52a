#pragma once
// The initial Blowfish P-array and S-boxes every EnCryptX object starts from.
#include <cstdint>

namespace zelto::blowfish {

extern const std::uint32_t InitialP[18];
extern const std::uint32_t InitialS[4][256];

} // namespace zelto::blowfish
