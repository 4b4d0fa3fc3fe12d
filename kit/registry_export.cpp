#include "kit/registry_export.h"

#include <vector>

#include "staging/registry/ide_key.h"
#include "staging/registry/regedit4_writer.h"
#include "staging/registry/subkey_names.h"

namespace vantrel {

namespace {

class KeyExport {
public:
    KeyExport(Host& host, Regedit4Writer& writer, KitReport& report, RegistryExport& done)
        : host_(host), writer_(writer), report_(report), done_(done) {}

    // False only when the file could not be written.
    bool key(KeyId key, const std::string& fullName) {
        if (!writer_.key(fullName)) return false;
        ++done_.keys;
        std::uint32_t count = 0;
        if (!host_.queryValueCount(key, count)) unreadable(fullName, "its values");
        for (std::uint32_t i = 0; i < count; ++i) {
            RegistryValue value;
            if (!host_.enumValue(key, i, value)) {
                unreadable(fullName, "value " + std::to_string(i + 1));
                continue;
            }
            if (!value.ansiExact)
                report_.warning(fullName + ": the value \"" + shown(value.name) +
                                "\" holds characters this Windows' 8-bit code page cannot write; "
                                "registry.REG has \"?\" in their place. Change the value in the IDE, "
                                "or make the kit where the code page writes it.");
            if (!writer_.value(value)) return false;
            ++done_.values;
        }
        std::uint32_t subKeys = 0, longest = 0;
        if (!host_.queryKeyInfo(key, subKeys, longest)) unreadable(fullName, "its subkeys");
        std::vector<std::string> names;
        for (std::uint32_t i = 0; i < subKeys; ++i) {
            std::string name;
            if (host_.enumKey(key, i, subkeyNameBuffer(longest), name))
                names.push_back(std::move(name));
            else
                unreadable(fullName, "subkey " + std::to_string(i + 1));
        }
        for (const std::string& name : names) {
            const std::string subName = fullName + "\\" + name;
            const KeyId subKey = host_.openKeyForReading(key, name);
            if (subKey == kNoKey) {
                // A name the code page cannot write comes back with "?" and opens nothing.
                unreadable(shown(subName), "the key");
                continue;
            }
            const bool written = this->key(subKey, subName);
            host_.closeKey(subKey);
            if (!written) return false;
        }
        return true;
    }

private:
    void unreadable(const std::string& keyName, const std::string& what) {
        report_.warning(keyName + ": " + what + " could not be read and " +
                        "is not in registry.REG. Check the key's permissions, or whether its name holds "
                        "characters this Windows' 8-bit code page cannot write.");
    }

    Host& host_;
    Regedit4Writer& writer_;
    KitReport& report_;
    RegistryExport& done_;
};

}  // namespace

bool exportIdeKeys(Host& host, ByteSink& out, KitReport& report, RegistryExport& done, std::string& failure) {
    // Escapes by whole characters: a second byte that reads as "\" is no backslash.
    Regedit4Writer writer(out, host.codePage());
    KeyExport keys(host, writer, report, done);
    bool written = writer.header();
    for (const auto& [root, rootName] :
         {std::pair{kLocalMachine, kLocalMachineName}, {kCurrentUser, kCurrentUserName}}) {
        if (!written) break;
        const KeyId key = host.openKeyForReading(root, kIdeKey);
        if (key == kNoKey) {
            if (root == kCurrentUser)
                report.warning(ideKeyUnder(rootName) +
                               " is not on this machine, so the kit carries the "
                               "machine's key alone and the IDE starts with its own defaults. To carry your "
                               "settings, start the IDE here once and make the kit again.");
            continue;
        }
        if (root == kCurrentUser) done.userKey = true;
        written = keys.key(key, ideKeyUnder(rootName));
        host.closeKey(key);
    }
    if (written) written = writer.end();
    if (!written) failure = out.failureReason();
    return written;
}

}  // namespace vantrel
