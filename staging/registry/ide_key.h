#pragma once
// The IDE's registry key and the two roots it is staged under, as the registry files name them.
#include <string>

namespace vantrel {

inline constexpr char kIdeKey[] = "SOFTWARE\\Borland\\Delphi\\7.0";
inline constexpr char kLocalMachineName[] = "HKEY_LOCAL_MACHINE";
inline constexpr char kCurrentUserName[] = "HKEY_CURRENT_USER";

// Such as HKEY_CURRENT_USER\SOFTWARE\Borland\Delphi\7.0.
inline std::string ideKeyUnder(const char* rootName) { return std::string(rootName) + "\\" + kIdeKey; }

}  // namespace vantrel
