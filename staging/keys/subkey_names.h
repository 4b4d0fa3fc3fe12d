#pragma once
// A key's subkey names, read with the 8-bit registry functions.
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace vantrel {

// The system gives the longest subkey name in characters; in 8-bit text on a double-byte
// code page a character can take two bytes, and a name that does not fit is not read at all.
inline std::uint32_t subkeyNameBuffer(std::uint32_t longestInCharacters) {
    return 2 * longestInCharacters + 1;
}

struct SubkeyNames {
    bool counted = false;                   // false: not even how many there are could be read
    std::vector<std::string> names;         // in the registry's order
    std::vector<std::uint32_t> unreadable;  // positions whose names could not be read

    bool whole() const { return counted && unreadable.empty(); }
};

// Every name is read before any is acted on: a walk that opens or deletes subkeys as it lists
// them would see the list change under it.
SubkeyNames readSubkeyNames(Host& host, KeyId key);

}  // namespace vantrel
