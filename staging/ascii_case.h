#pragma once
// ASCII text as the launcher's files write it: registry key and value names compare
// without regard to letter case, numbers come in hexadecimal digits.
#include <string_view>

namespace vantrel {

inline unsigned char asciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

inline bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiUpper(static_cast<unsigned char>(a[i])) != asciiUpper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Whether `name` is `parent` or lies below it, letter case aside: a registry key under a key,
// a path under a folder (one that ends in "\" itself, as a drive's root does, too).
inline bool withinNoCase(std::string_view name, std::string_view parent) {
    if (name.size() < parent.size() || !equalNoCase(name.substr(0, parent.size()), parent)) return false;
    return name.size() == parent.size() || (!parent.empty() && parent.back() == '\\') || name[parent.size()] == '\\';
}

// The value of a hexadecimal digit in either case, -1 for any other character.
inline int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace vantrel
