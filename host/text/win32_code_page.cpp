#include "host/text/win32_code_page.h"

#include "host/base/win32_api.h"

namespace vantrel::win32 {

AnsiCodePage systemCodePage() {
    AnsiCodePage page;
    bool anyLead = false;
    for (int b = 0; b < 256; ++b) {
        char c = static_cast<char>(b);
        CharUpperBuffA(&c, 1);
        page.upper[b] = static_cast<std::uint8_t>(c);
        page.leadByte[b] = IsDBCSLeadByte(static_cast<BYTE>(b)) != FALSE;
        anyLead = anyLead || page.leadByte[b];
    }
    if (!anyLead) return page;

    page.upperPair.resize(0x10000);
    for (std::size_t i = 0; i < page.upperPair.size(); ++i)
        page.upperPair[i] = static_cast<std::uint16_t>(i);
    for (int lead = 0; lead < 256; ++lead) {
        if (!page.leadByte[lead]) continue;
        for (int trail = 1; trail < 256; ++trail) {
            char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            // A pair that does not come back as one double-byte character is no letter
            // of this code page; it keeps its bytes.
            if (CharUpperBuffA(pair, 2) != 2 || !IsDBCSLeadByte(static_cast<BYTE>(pair[0]))) continue;
            page.upperPair[(lead << 8) | trail] = static_cast<std::uint16_t>(
                (static_cast<std::uint8_t>(pair[0]) << 8) | static_cast<std::uint8_t>(pair[1]));
        }
    }
    return page;
}

}  // namespace vantrel::win32
