#pragma once
// The launcher's settings from info.ini in the launcher folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace vantrel {

struct Configuration {
    std::string rootdir;
    bool ispebuild = false;
    bool keepSettings = false;  // keepsettings: the IDE's own settings travel with the folder
};

// An integer as the class library's StrToInt reads it: leading blanks, an optional sign,
// then decimal digits or "$", "x", "X", "0x", "0X" and hex digits, and nothing after.
// Empty when the text is no valid 32-bit integer.
std::optional<std::int32_t> parseDelphiInteger(std::string_view text);

// True exactly when the text is a valid integer other than 0.
bool parseIspebuild(std::string_view text);

// Reads section General of launcherFolder\info.ini. A missing file, section or key gives
// the defaults; reading never fails.
Configuration readConfiguration(Host& host, const std::string& launcherFolder);

}  // namespace vantrel
