#pragma once
// Tells whether a registry file that the launcher did not hold since it was written
// may be handed to regedit.exe /s: a REGEDIT4 file that names nothing but one key and
// the keys below it.
#include <cstddef>
#include <string>
#include <string_view>

#include "host/host.h"

namespace vantrel {

// Fed in pieces of any size, so a file of any size is checked in fixed memory.
class RegistryFileCheck {
public:
    // `key` in full, such as HKEY_LOCAL_MACHINE\SOFTWARE\Borland\Delphi\7.0.
    explicit RegistryFileCheck(std::string_view key);

    void feed(const char* data, std::size_t size);
    // True when everything fed is acceptable.
    bool passed() const;

private:
    enum class State { Header, LineStart, KeyName, RestOfLine };
    void byte(unsigned char c);

    std::string key_;
    State state_ = State::Header;
    std::string header_;
    std::size_t matched_ = 0;   // bytes of the key matched so far on a key line
    bool deletion_ = false;     // "[-" seen on this key line
    bool failed_ = false;
};

// Reads the whole source through the check; false also when reading fails.
bool namesOnlyKey(ByteSource& file, std::string_view key);

}  // namespace vantrel
