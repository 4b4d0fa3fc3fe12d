#pragma once
// Where things are. Every path is a location with a fixed suffix appended, unchecked
// and unnormalised, so the launcher touches exactly the paths it names.
#include <string>

#include "host/host.h"

namespace vantrel {

// The folder part of a full path: up to its last "\" or ":", that "\" dropped unless
// it follows ":" or another "\" (so E:\Vantrel.exe gives E:\). A trail byte that
// happens to equal "\" is no separator.
std::string folderPart(const std::string& path, const AnsiCodePage& codePage);

// C: for C:\WINDOWS, \\server\share for a UNC path, empty for anything else.
std::string drivePart(const std::string& path);

// The Windows folder as Windows reports it (GetWindowsDirectoryA), never as a variable says,
// which the user sets; without a closing "\" (a Windows folder at a drive's root has one).
std::string windowsFolder(Host& host);

struct Locations {
    std::string launcherFolder;
    std::string windowsFolder;    // windowsFolder() above
    std::string windowsDrive;     // of GetWindowsDirectoryA

    static Locations of(Host& host);
};

}  // namespace vantrel
