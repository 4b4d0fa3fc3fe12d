#pragma once
// A kit folder as both the wide file functions and the 8-bit launcher see it.
#include <string>

namespace vantrel {

struct KitFolder {
    std::string utf8;    // the path as Windows shows it, UTF-8
    std::string ansi;    // the same path in the ANSI code page
    bool ansiExact;      // false when the ANSI code page cannot write the path
};

}  // namespace vantrel
