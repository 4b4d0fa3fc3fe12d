/*
 * Cuts folders and drives out of paths purely as text, and fills Locations from the paths the host
 * reports.
 */
#include "staging/locations.h"

namespace vantrel {

std::string folderPart(const std::string& path, const AnsiCodePage& codePage) {
    // Walk by characters so the second byte of a double-byte character is never
    // taken for a separator.
    std::string::size_type last = std::string::npos;  // index of the last "\" or ":"
    bool lastFollowsSeparator = false;
    bool previousIsSeparator = false;
    for (std::string::size_type i = 0; i < path.size(); ++i) {
        const auto byte = static_cast<unsigned char>(path[i]);
        // A lead byte at the very end has no second byte and is handled as a character of its own.
        if (codePage.leadByte[byte] && i + 1 < path.size()) {
            ++i;
            previousIsSeparator = false;
            continue;
        }
        const bool separator = byte == '\\' || byte == ':';
        if (separator) {
            last = i;
            lastFollowsSeparator = previousIsSeparator;
        }
        previousIsSeparator = separator;
    }
    if (last == std::string::npos) return {};
    std::string::size_type length = last + 1;
    if (last > 0 && path[last] == '\\' && !lastFollowsSeparator) --length;
    return path.substr(0, length);
}

std::string drivePart(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        int backslashes = 0;
        for (std::string::size_type i = 0; i < path.size(); ++i) {
            // In \\server\share\dir the fourth backslash is at index 14, which leaves
            // \\server\share; with fewer than four the whole path is returned.
            if (path[i] == '\\' && ++backslashes == 4) return path.substr(0, i);
        }
        return path;
    }
    return {};
}

std::string windowsFolder(Host& host) {
    std::string folder = host.windowsDirectory();
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

Locations Locations::of(Host& host) {
    Locations l;
    l.launcherFolder = folderPart(host.moduleFileName(), host.codePage());
    // Without the qualifier the name would mean this struct's member, not the function.
    l.windowsFolder = vantrel::windowsFolder(host);
    l.windowsDrive = drivePart(host.windowsDirectory());
    return l;
}

}  // namespace vantrel
