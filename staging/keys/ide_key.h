#pragma once
// The IDE's registry key and the two roots it is staged under, as the registry files name them.
#include <string>

#include "staging/keys/root_names.h"

namespace vantrel {

inline constexpr char kIdeKey[] = "SOFTWARE\\Borland\\Delphi\\7.0";

// Such as HKEY_CURRENT_USER\SOFTWARE\Borland\Delphi\7.0.
inline std::string ideKeyUnder(const char* rootName) { return std::string(rootName) + "\\" + kIdeKey; }

}  // namespace vantrel
