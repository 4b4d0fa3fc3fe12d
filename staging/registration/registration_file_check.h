#pragma once
// A backup of the debugger library's registration as an earlier version of the launcher recorded
// it, a REGEDIT4 text, read back: which keys it removes, which of them it brings back, and which
// keys above them it notes as made by the registration. One that does not have the form that
// version wrote is not put back at all.
#include <string_view>
#include <vector>

#include "host/host.h"
#include "staging/keys/machine_key.h"

namespace vantrel {

struct RegistrationLeftover {
    bool readable = false;
    // The keys it puts back, each from its "[-KEY]" line, and whether lines of its own follow
    // (the key was there before the run) or not (it was not).
    std::vector<MachineKey> units;
    std::vector<char> withContents;  // each true or false
    // Keys it notes as made by the registration ("; created KEY"): removed once empty.
    std::vector<MachineKey> created;
};

// Readable for a REGEDIT4 file whose key lines first remove keys, then each lie below one of
// those, under HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or HKEY_USERS. Read once, in fixed memory.
RegistrationLeftover readRegistrationBackup(ByteSource& file, const AnsiCodePage& page);

// The key a registry file names, such as HKEY_USERS\.DEFAULT\Software; false for another root.
bool machineKeyNamed(std::string_view name, MachineKey& key);

}  // namespace vantrel
