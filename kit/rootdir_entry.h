#pragma once
// The rootdir that info.ini gets from the installed IDE's RootDir: the launcher replaces it,
// with xx standing for the drive Windows is on, by the IDE tree inside the kit.
#include <string>

#include "host/ansi_code_page.h"

namespace vantrel {

struct RootdirEntry {
    std::string value;            // 8-bit, as info.ini holds it
    bool onWindowsDrive = false;  // written with xx for its drive
};

// RootDir without its closing backslash; on the drive of `windowsDirectory` (the letter in
// either case) that drive is written xx, any other path stays as it is. A run of lower-case
// x's in the path is written in upper case, so the launcher does not take it for the drive.
RootdirEntry rootdirEntry(const std::string& rootDir, const std::string& windowsDirectory,
                          const AnsiCodePage& codePage);

}  // namespace vantrel
