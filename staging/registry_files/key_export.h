#pragma once
// A key with all its values and subkeys, read through the registry functions and written as
// REGEDIT4 text: the kit maker's registry.REG, and the launcher's backup of what registering
// the debugger library changes.
#include <string>

#include "host/host.h"
#include "staging/registry_files/regedit4_writer.h"

namespace vantrel {

class KeyExport {
public:
    // Told what was written and what could not be read; a part that cannot be read is left out.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void keyWritten() {}
        // `keyName` in full, as written on the key's line.
        virtual void valueWritten(const std::string& keyName, const RegistryValue& value) {
            (void)keyName, (void)value;
        }
        // `what`: "its values", "value N", "its subkeys", "subkey N" or "the key".
        virtual void unreadable(const std::string& keyName, const std::string& what) = 0;
        // `what`, "value N" or "subkey N", has a name with a line break or a zero, which no line
        // of a registry file can carry: it is left out.
        virtual void nameNotCarried(const std::string& keyName, const std::string& what) { unreadable(keyName, what); }
    };

    KeyExport(Host& host, Regedit4Writer& writer, Observer& observer)
        : host_(host), writer_(writer), observer_(observer) {}

    // Writes `key`, opened for reading, as `fullName` and everything below it. False only when
    // the writer failed.
    bool key(KeyId key, const std::string& fullName);

private:
    Host& host_;
    Regedit4Writer& writer_;
    Observer& observer_;
};

}  // namespace vantrel
