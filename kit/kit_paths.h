#pragma once
// Paths in UTF-8 as the kit maker handles them: a "\" byte is always a separator there,
// unlike in a double-byte code page.
#include <string>
#include <string_view>

namespace vantrel {

// A drive's root keeps its backslash (C:\), any other path loses those at its end.
inline std::string withoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && path.back() == '\\' && !(path.size() == 3 && path[1] == ':')) path.pop_back();
    return path;
}

inline std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += name;
    return path;
}

// The folder a path stands in, and its last name; for C:\Kit: C:\ and Kit.
inline std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    if (slash == std::string::npos) return {};
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, slash);
}

// How many UTF-16 units Windows counts in a UTF-8 path: one per character, two for one beyond
// the basic plane (a four-byte sequence).
inline std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

inline std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace vantrel
