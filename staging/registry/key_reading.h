#pragma once
// What a registry key holds, read through the registry functions: every subkey, value
// name, type and data. Taken before the machine is changed and again after a restore,
// so that a backup goes only once its key is seen to be back as it was.
#include <string>

#include "host/host.h"

namespace vantrel {

struct KeyReading {
    bool present = false;
    // The whole key in one canonical text: values and subkeys in name order, each field
    // prefixed with its length, so two readings are equal exactly when the keys are.
    std::string contents;
    // False when some value has a name or text that the ANSI code page cannot write: an
    // 8-bit backup would bring it back with "?" in its place.
    bool ansiExact = true;
    // False when a key or value name holds a line break or a zero: a registry file writes a
    // name as it is, and such a name would come back as other lines, other keys.
    bool namesCarried = true;

    bool operator==(const KeyReading&) const = default;
};

KeyReading readKey(Host& host, KeyId root, const std::string& path);

// As a run's record keeps a reading, and back; false for text of another form.
std::string recordedReading(const KeyReading& reading);
bool readingFromRecord(const std::string& text, KeyReading& reading);

}  // namespace vantrel
