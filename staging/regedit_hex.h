#pragma once
// Hexadecimal data as regedit.exe writes it in a registry file: each byte as two lower-case
// digits, the bytes separated by commas, and the line carried on after a byte and its comma
// once it has reached 77 characters: "\" CR LF and two blanks, so that no line passes 80
// columns. The REGEDIT4 writer and the reading of the registry editor's Unicode format both
// write their data this way, so that the two give the same bytes for the same values.
#include <cstddef>
#include <string>

namespace vantrel {

class RegeditHexData {
public:
    static constexpr std::size_t kWrapColumn = 77;

    // `column`: the characters (bytes of 8-bit text) on the line before the first byte,
    // such as those of "name"=hex(2):.
    explicit RegeditHexData(std::size_t column) : column_(column) {}

    // Appends one byte's text, after the comma and line break that the byte before it needs.
    void add(unsigned char byte, std::string& out) {
        static constexpr char kDigits[] = "0123456789abcdef";
        if (any_) {
            out += ',';
            if (++column_ >= kWrapColumn) {
                out += "\\\r\n  ";
                column_ = 2;
            }
        }
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
        column_ += 2;
        any_ = true;
    }

private:
    std::size_t column_;
    bool any_ = false;
};

}  // namespace vantrel
