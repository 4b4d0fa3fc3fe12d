/*
 * Removes a key depth first, from a list of subkey names taken before anything is deleted, so its
 * readable subkeys are tried before the key itself.
 */
#include "staging/keys/key_removal.h"

#include <cstdint>

#include "staging/keys/subkey_names.h"

namespace vantrel {

bool removeKey(Host& host, KeyId base, const std::string& path) {
    if (const KeyId key = host.openKey(base, path); key != kNoKey) {
        const SubkeyNames subkeys = readSubkeyNames(host, key);
        for (auto name = subkeys.names.rbegin(); name != subkeys.names.rend(); ++name) removeKey(host, key, *name);
        host.closeKey(key);
    }
    return host.deleteKey(base, path);
}

}  // namespace vantrel
