#pragma once
// regedit.exe reports nothing, so the template's import counts only when the machine key
// afterwards holds what the relocated template sets on the key's own line.
#include <optional>
#include <string>

#include "host/host.h"

namespace vantrel {

struct TemplateExpectation {
    bool keyNamed = false;                // the template has a line for the key itself
    std::optional<RegistryValue> value;   // the first string or dword value set on that line
};

// Reads the relocated template up to the first value it sets on `fullKey`'s own line.
TemplateExpectation expectationOf(ByteSource& relocated, const std::string& fullKey, const AnsiCodePage& page);

// True when the key holds what the expectation names (nothing when the template does not
// name the key at all).
bool importedAsExpected(Host& host, KeyId root, const std::string& path, const TemplateExpectation& expected);

}  // namespace vantrel
