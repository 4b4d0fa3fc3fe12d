#pragma once
// A backup of the debugger library's registration left by an interrupted run: no hold of ours
// covered it since, so any program may have written it. It is put back only when it names
// nothing but what registering the library writes.
#include <vector>

#include "host/host.h"
#include "staging/registration/registration_keys.h"

namespace vantrel {

struct RegistrationLeftover {
    bool vouched = false;
    // The keys it puts back, each from its "[-KEY]" line, and whether lines of its own follow
    // (the key was there before the run) or not (it was not).
    std::vector<MachineKey> units;
    std::vector<bool> withContents;
    // Keys it notes as made by the registration ("; created KEY"): removed once empty.
    std::vector<MachineKey> created;
};

// Vouched only for a REGEDIT4 file whose every key line removes one of `learned`'s units or
// lies below a unit removed before it, and whose notes name only `learned`'s containers.
// Read once, in fixed memory.
RegistrationLeftover checkRegistrationBackup(ByteSource& file, const RegistrationKeys& learned,
                                             const AnsiCodePage& page);

// The key a registry file names, such as HKEY_USERS\.DEFAULT\Software; false for another root.
bool machineKeyNamed(std::string_view name, MachineKey& key);

}  // namespace vantrel
