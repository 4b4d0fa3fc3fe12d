#pragma once
// The buffer a subkey's name is read into with the 8-bit registry functions.
#include <cstdint>

namespace vantrel {

// The system gives the longest subkey name in characters; in 8-bit text on a double-byte
// code page a character can take two bytes, and a name that does not fit is not read at all.
inline std::uint32_t subkeyNameBuffer(std::uint32_t longestInCharacters) {
    return 2 * longestInCharacters + 1;
}

}  // namespace vantrel
