#pragma once
// A kit folder as both the wide file functions and the 8-bit launcher see it.
#include <string>

#include "host/file_system.h"

namespace vantrel {

struct KitFolder {
    std::string utf8;  // the path as Windows shows it, UTF-8
    std::string ansi;  // the same path in the ANSI code page
    bool ansiExact;    // false when the ANSI code page cannot write the path
};

// A folder named on the command line, as a full path without a closing backslash.
KitFolder kitFolderOf(FileSystem& files, const std::string& path);

}  // namespace vantrel
