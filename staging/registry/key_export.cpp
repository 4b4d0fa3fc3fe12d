/*
 * Writes a key and everything under it, depth first, each key before its subkeys. What cannot be
 * read is reported to the observer and skipped, while a failed write ends the whole export with
 * false. So true says that the writing succeeded, not that the key was read whole.
 */
#include "staging/registry/key_export.h"

#include <vector>

#include "staging/registry/subkey_names.h"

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
        if (!writer_.value(value)) return false;
        observer_.valueWritten(fullName, value);
    }
    std::uint32_t subKeys = 0, longest = 0;
    if (!host_.queryKeyInfo(key, subKeys, longest)) observer_.unreadable(fullName, "its subkeys");
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < subKeys; ++i) {
        std::string name;
        if (host_.enumKey(key, i, subkeyNameBuffer(longest), name))
            names.push_back(std::move(name));
        else
            observer_.unreadable(fullName, "subkey " + std::to_string(i + 1));
    }
    // Only now, with this key's values written: the writer puts a value under the key it named
    // last, so going down earlier would file the remaining values under a subkey.
    for (const std::string& name : names) {
        const std::string subName = fullName + "\\" + name;
        const KeyId subKey = host_.openKeyForReading(key, name);
        if (subKey == kNoKey) {
            // A name the code page cannot write comes back with "?" and opens nothing.
            observer_.unreadable(subName, "the key");
            continue;
        }
        const bool written = this->key(subKey, subName);
        // Closed before the result is looked at, so a failed write leaves no subkey open on the
        // way up.
        host_.closeKey(subKey);
        if (!written) return false;
    }
    return true;
}

}  // namespace vantrel
