#pragma once
// What the launcher needs to know of the ANSI code page: how each byte upper-cases
// (as CharUpperBuffA gives it) and which bytes lead a double-byte character.
#include <array>
#include <cstdint>
#include <vector>

namespace vantrel {

struct AnsiCodePage {
    std::array<std::uint8_t, 256> upper{};
    std::array<bool, 256> leadByte{};
    // Upper-casing of double-byte characters, indexed by (lead << 8) | trail.
    // Empty on a single-byte code page.
    std::vector<std::uint16_t> upperPair;

    bool isDoubleByte() const { return !upperPair.empty(); }
};

// Windows-1252, as CharUpperBuffA upper-cases it: ASCII, the Latin-1 letters and
// š œ ž ÿ; ß, µ and the other symbols stay.
AnsiCodePage windows1252();

}  // namespace vantrel
