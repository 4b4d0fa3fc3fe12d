/*
 * Lists a key's subkey names by position and notes the positions that cannot be read instead of
 * stopping there, so that each caller can decide whether a partial list will do.
 */
#include "staging/keys/subkey_names.h"

namespace vantrel {

SubkeyNames readSubkeyNames(Host& host, KeyId key) {
    SubkeyNames subkeys;
    std::uint32_t count = 0, longest = 0;
    subkeys.counted = host.queryKeyInfo(key, count, longest);
    if (!subkeys.counted) return subkeys;
    subkeys.names.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (host.enumKey(key, i, subkeyNameBuffer(longest), name))
            subkeys.names.push_back(std::move(name));
        else
            subkeys.unreadable.push_back(i);
    }
    return subkeys;
}

}  // namespace vantrel
