#pragma once
// What the launcher asks of the system's registry editor, and what it does with a registry
// file it must never hand to it.
#include <string>

#include "host/host.h"

namespace vantrel {

// regedit.exe /a: writes the key, such as HKEY_CURRENT_USER\..., to the file as 8-bit
// text. False when the editor did not start; that it started proves nothing more.
bool exportRegistryKey(Host& host, const std::string& file, const std::string& fullKey);

// regedit.exe /s: imports the file silently. False when the editor did not start. The
// caller holds the file, so what the editor reads is what was held or checked.
bool importRegistryFile(Host& host, const std::string& file);

// A registry file that names more than `fullKey`, or is no REGEDIT4 file, is renamed to
// *.rejected, so that no later start or close imports it, and the user is told.
void setAside(Host& host, const std::string& file, const std::string& fullKey);

}  // namespace vantrel
