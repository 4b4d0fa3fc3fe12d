#pragma once
// The keys a registration writes, as they stood before, kept in the run's record in the one form
// of a recorded key (staging/keys/recorded_key.h), with the keys above them it made.
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "staging/keys/recorded_key.h"

namespace vantrel {

// What a run recorded of the registration before anything of it reached the machine.
struct RegistrationRecord {
    std::vector<RecordedKey> keys;
    // Keys above them that did not exist: each goes again once nothing is left in it.
    std::vector<MachineKey> created;

    bool empty() const { return keys.empty() && created.empty(); }
};

// The key as it stands; false, with why, when it cannot be recorded whole.
bool recordRegistrationKey(Host& host, const MachineKey& key, RecordedKey& recorded, std::string& failure);

// Each key put back (putKeyBack); the created keys that are empty then removed, deepest first.
// False, with the first key that does not read as recorded in `notBack`.
bool putKeysBack(Host& host, const RegistrationRecord& record, std::string& notBack);

// As the run's record keeps it, and back; false for text of another form.
std::string serialized(const RegistrationRecord& record);
bool deserialized(std::string_view text, RegistrationRecord& record);

}  // namespace vantrel
