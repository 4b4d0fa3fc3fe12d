#pragma once
// The keys a registration writes, as they stood before: each read whole through the registry
// functions and put back through them, every subkey, value name, type and data, and seen back
// exactly. No registry file carries them, so a name a user wrote, line breaks and all, stays a
// name; and the keys of the other view of 64-bit Windows, which no registry editor of this
// 32-bit program reaches, are put back the same way.
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "staging/registration/machine_key.h"
#include "staging/registry/key_tree.h"

namespace vantrel {

struct RecordedKey {
    MachineKey key;
    bool present = false;
    KeyTree tree;  // what it held, sorted by name
};

// What a run recorded of the registration before anything of it reached the machine.
struct RegistrationRecord {
    std::vector<RecordedKey> keys;
    // Keys above them that did not exist: each goes again once nothing is left in it.
    std::vector<MachineKey> created;

    bool empty() const { return keys.empty() && created.empty(); }
};

// The key as it stands; false, with the reason, when it cannot be read whole in 8-bit text.
bool recordKey(Host& host, const MachineKey& key, RecordedKey& recorded, std::string& failure);

// Each key removed, written back where it was there, and read again; the created keys that are
// empty then removed, deepest first. False, with the first key that does not read as recorded in
// `notBack`.
bool putKeysBack(Host& host, const RegistrationRecord& record, std::string& notBack);

// As the run's record keeps it, and back; false for text of another form.
std::string serialized(const RegistrationRecord& record);
bool deserialized(std::string_view text, RegistrationRecord& record);

}  // namespace vantrel
