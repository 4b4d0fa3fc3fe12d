#pragma once
// Registry text as regedit.exe /a writes it: 8-bit REGEDIT4, CR LF line ends, a blank line
// after each key, long hexadecimal data carried on continuation lines as regedit wraps them.
// The kit maker exports the IDE's keys with it, and a template in the registry editor's
// Unicode format is turned into such text before it is relocated.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

namespace vantrel {

class Regedit4Writer {
public:
    explicit Regedit4Writer(ByteSink& out) : out_(out) {}

    // "REGEDIT4" and a blank line.
    bool header();
    // "[HKEY_LOCAL_MACHINE\SOFTWARE\...]" for a key's full name, then its values, then a
    // blank line (written by the next key() or by end()).
    bool key(std::string_view fullName);
    // One value of the current key: a string as "name"="text" with \ and " escaped, a
    // dword as dword:0000abcd, every other type as hex or hex(N) of its bytes (strings of
    // the other string types in the ANSI code page, with their closing zeros).
    bool value(const RegistryValue& value);
    // The blank line after the last key.
    bool end();

private:
    ByteSink& out_;
    bool inKey_ = false;
};

}  // namespace vantrel
