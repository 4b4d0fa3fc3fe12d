/*
 * Deletes a key with everything under it, subkeys first, because Windows' plain key deletion
 * refuses a key that still has some.
 */
#include "staging/registry/key_removal.h"

#include <cstdint>

#include "staging/registry/subkey_names.h"

namespace vantrel {

bool removeKey(Host& host, KeyId base, const std::string& path) {
    if (const KeyId key = host.openKey(base, path); key != kNoKey) {
        std::uint32_t subKeys = 0;
        std::uint32_t maxNameLength = 0;
        if (host.queryKeyInfo(key, subKeys, maxNameLength)) {
            // Counts down because each removal moves the later subkeys up one place: going up,
            // removing 0 would make the old 1 the new 0, and it would be skipped.
            for (std::uint32_t i = subKeys; i-- > 0;) {
                std::string name;
                if (host.enumKey(key, i, subkeyNameBuffer(maxNameLength), name)) removeKey(host, key, name);
            }
        }
        host.closeKey(key);
    }
    return host.deleteKey(base, path);
}

}  // namespace vantrel
