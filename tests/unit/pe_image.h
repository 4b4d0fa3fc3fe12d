#pragma once
// The bytes of a 32-bit Windows library as a linker writes one, for tests of what reads them.
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::testing {

inline void put(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
    if (bytes.size() < at + size) bytes.resize(at + size, '\0');
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

struct Image {
    std::uint16_t machine = 0x14c;
    bool dll = true;
    std::uint16_t magic = 0x10b;
    std::vector<std::string> exports = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                        "DllUnregisterServer"};
    bool exportTable = true;
};

// A PE file as a linker writes one: headers, then one section that holds the export table and,
// after it, the table of name pointers and the names.
inline std::string image(const Image& i) {
    std::string bytes = "MZ";
    put(bytes, 0x3c, 0x80, 4);
    bytes.resize(0x80, '\0');
    bytes += std::string("PE\0\0", 4);
    put(bytes, 0x84, i.machine, 2);
    put(bytes, 0x86, 1, 2);                                  // one section
    put(bytes, 0x94, 224, 2);                                // the optional header's size
    put(bytes, 0x96, 0x0102 | (i.dll ? 0x2000 : 0), 2);
    const std::size_t optional = 0x98;
    put(bytes, optional, i.magic, 2);
    put(bytes, optional + 92, 16, 4);                        // data directories
    if (i.exportTable) put(bytes, optional + 96, 0x1000, 4);
    put(bytes, optional + 100, 0x200, 4);
    const std::size_t section = optional + 224;
    bytes.resize(section + 40, '\0');
    bytes.replace(section, 6, ".edata");
    put(bytes, section + 8, 0x200, 4);
    put(bytes, section + 12, 0x1000, 4);                     // its address
    put(bytes, section + 16, 0x200, 4);                      // its size in the file
    put(bytes, section + 20, 0x400, 4);                      // and where it stands
    std::string table(40, '\0');
    put(table, 24, static_cast<std::uint32_t>(i.exports.size()), 4);
    put(table, 32, 0x1000 + 40, 4);
    std::string names;
    for (std::size_t n = 0; n < i.exports.size(); ++n) {
        put(table, 40 + 4 * n, static_cast<std::uint32_t>(0x1000 + 40 + 4 * i.exports.size() + names.size()), 4);
        names += i.exports[n] + '\0';
    }
    bytes.resize(0x400, '\0');
    bytes += table + names;
    bytes.resize(0x600, '\0');
    return bytes;
}


// A library that exports these functions.
inline std::string libraryExporting(std::vector<std::string> exports) {
    Image i;
    i.exports = std::move(exports);
    return image(i);
}

}  // namespace vantrel::testing
