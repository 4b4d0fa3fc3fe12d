#pragma once
// The installed IDE's two keys, read through the registry functions (no elevation, no
// regedit.exe) and written as 8-bit REGEDIT4 text.
#include <cstdint>
#include <string>

#include "host/host.h"
#include "kit/kit_report.h"

namespace vantrel {

struct RegistryExport {
    std::uint32_t keys = 0;  // written, each root key and subkey
    std::uint32_t values = 0;
    bool userKey = false;  // whether the user's key was there to export
};

// Writes the machine key and the user key with all their subkeys to `out`. A value or name
// the code page cannot write, or a subkey that cannot be read, is a warning; false only when
// `out` could not be written (`failure` says why).
bool exportIdeKeys(Host& host, ByteSink& out, KitReport& report, RegistryExport& done, std::string& failure);

}  // namespace vantrel
