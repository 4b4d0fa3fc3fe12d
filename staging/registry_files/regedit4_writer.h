#pragma once
// Registry text as regedit.exe /a writes it: 8-bit REGEDIT4, CR LF line ends, a blank line
// after each key, long hexadecimal data carried on continuation lines as regedit wraps them.
// The kit maker exports the IDE's keys with it, and a template in the registry editor's
// Unicode format is turned into such text before it is relocated.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/ansi_code_page.h"
#include "host/host.h"

namespace vantrel {

// Whether a key or value name can stand in a registry file as it is: a line break or a zero in
// it would end the line, and what follows would be read as other keys and values.
inline bool carriedByARegistryFile(std::string_view name) {
    return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

class Regedit4Writer {
public:
    // Names and text in `page`, the code page they are in: on a double-byte page the second
    // byte of a character is never escaped, as regedit escapes whole characters before it
    // turns them into 8-bit text.
    Regedit4Writer(ByteSink& out, const AnsiCodePage& page) : out_(out), page_(page) {}

    // Each returns false once a write to the sink failed (the sink tells why); nothing is
    // written after that.

    // "REGEDIT4" and a blank line.
    bool header();
    // "[HKEY_LOCAL_MACHINE\SOFTWARE\...]" for a key's full name, then its values, then a
    // blank line (written by the next key() or by end()).
    bool key(std::string_view fullName);
    // One value of the current key: its name quoted with \ and " escaped, or @ for the
    // default value ""; a string (REG_SZ) as "name"="text" with the same escapes, its data
    // up to its first zero; a dword of four bytes as dword:0000abcd; every other value as
    // hex: (REG_BINARY) or hex(N): with N the type in lower-case hexadecimal, its bytes as
    // they are (strings of the other string types in the ANSI code page, with their closing
    // zeros), wrapped as regedit wraps them (see staging/regedit_hex.h). A REG_SZ whose text
    // holds CR, LF or a zero before its end, which a quoted string cannot carry, and a dword
    // of another size go as hex(1) and hex(4).
    bool value(const RegistryValue& value);
    // The blank line after the last key.
    bool end();

private:
    bool write(const std::string& text);
    void appendQuoted(std::string_view text, std::string& line) const;

    ByteSink& out_;
    const AnsiCodePage& page_;
    bool inKey_ = false;
    bool failed_ = false;
};

}  // namespace vantrel
