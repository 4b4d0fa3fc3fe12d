#pragma once
// A KeyId carries the HKEY itself, with the fixed roots mapped.
#include "host/host.h"
#include "host/base/win32_api.h"

namespace vantrel::win32 {

inline HKEY hkeyOf(KeyId key) {
    switch (key) {
    case kLocalMachine: return HKEY_LOCAL_MACHINE;
    case kCurrentUser: return HKEY_CURRENT_USER;
    case kUsers: return HKEY_USERS;
    case kLocalMachineOtherView: return HKEY_LOCAL_MACHINE;
    default: return reinterpret_cast<HKEY>(key);
    }
}

}  // namespace vantrel::win32
