/*
 * Walks a key depth first and writes while it reads: the key's line, its values, then each subkey
 * by a call of the same method on itself. Whatever cannot be read goes to the observer and the
 * walk carries on, but a failed write ends it at every depth.
 */
#include "staging/registry_files/key_export.h"

#include <vector>

#include "staging/keys/subkey_names.h"

namespace vantrel {

bool KeyExport::key(KeyId key, const std::string& fullName) {
    if (!writer_.key(fullName)) return false;
    observer_.keyWritten();
    std::uint32_t count = 0;
    if (!host_.queryValueCount(key, count)) observer_.unreadable(fullName, "its values");
    for (std::uint32_t i = 0; i < count; ++i) {
        RegistryValue value;
        if (!host_.enumValue(key, i, value)) {
            observer_.unreadable(fullName, "value " + std::to_string(i + 1));
            continue;
        }
        if (!carriedByARegistryFile(value.name)) {
            observer_.nameNotCarried(fullName, "value " + std::to_string(i + 1));
            continue;
        }
        if (!writer_.value(value)) return false;
        observer_.valueWritten(fullName, value);
    }
    // Subkeys come only after all the values, because a value line in a registry file belongs to
    // the last key line above it.
    const SubkeyNames subkeys = readSubkeyNames(host_, key);
    if (!subkeys.counted) observer_.unreadable(fullName, "its subkeys");
    for (const std::uint32_t i : subkeys.unreadable) observer_.unreadable(fullName, "subkey " + std::to_string(i + 1));
    for (std::size_t i = 0; i < subkeys.names.size(); ++i) {
        const std::string& name = subkeys.names[i];
        // Written as it is, such a name would be other lines: keys of anybody's choosing.
        if (!carriedByARegistryFile(name)) {
            observer_.nameNotCarried(fullName, "subkey " + std::to_string(i + 1));
            continue;
        }
        const std::string subName = fullName + "\\" + name;
        const KeyId subKey = host_.openKeyForReading(key, name);
        if (subKey == kNoKey) {
            // A name the code page cannot write comes back with "?" and opens nothing.
            observer_.unreadable(subName, "the key");
            continue;
        }
        // Closed before the result is looked at, so a failed write leaves no subkey open. The key
        // passed in stays open; closing it is the caller's part.
        const bool written = this->key(subKey, subName);
        host_.closeKey(subKey);
        if (!written) return false;
    }
    return true;
}

}  // namespace vantrel
