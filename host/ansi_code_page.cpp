#include "host/ansi_code_page.h"

namespace vantrel {

AnsiCodePage windows1252() {
    AnsiCodePage page;
    for (int b = 0; b < 256; ++b) page.upper[b] = static_cast<std::uint8_t>(b);
    for (int b = 'a'; b <= 'z'; ++b) page.upper[b] = static_cast<std::uint8_t>(b - 0x20);
    // à..þ fold onto À..Þ; ÷ (0xF7) is a sign and stays, as do ß and µ, which have no upper
    // case inside this code page.
    for (int b = 0xE0; b <= 0xFE; ++b)
        if (b != 0xF7) page.upper[b] = static_cast<std::uint8_t>(b - 0x20);
    page.upper[0x9A] = 0x8A;  // š -> Š
    page.upper[0x9C] = 0x8C;  // œ -> Œ
    page.upper[0x9E] = 0x8E;  // ž -> Ž
    page.upper[0xFF] = 0x9F;  // ÿ -> Ÿ
    return page;
}

}  // namespace vantrel
