#pragma once
// A registry key as the machine names it: one of the roots and the path below it.
#include <string>

#include "host/host.h"
#include "staging/keys/root_names.h"

namespace vantrel {

struct MachineKey {
    KeyId root = kLocalMachine;
    std::string path;

    bool operator==(const MachineKey&) const = default;
};

inline const char* rootName(KeyId root) {
    switch (root) {
    case kLocalMachine: return kLocalMachineName;
    case kCurrentUser: return kCurrentUserName;
    case kLocalMachineOtherView: return "HKEY_LOCAL_MACHINE (the 64-bit view)";
    default: return kUsersName;
    }
}

// Such as HKEY_LOCAL_MACHINE\SOFTWARE\Classes\CLSID\{...}.
inline std::string fullName(const MachineKey& key) { return std::string(rootName(key.root)) + "\\" + key.path; }

}  // namespace vantrel
