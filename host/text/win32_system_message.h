#pragma once
// The system's own wording for an error code, as the user would read it.
#include <string>

#include "host/base/win32_api.h"

namespace vantrel::win32 {

// One line, without the CR LF and the closing period FormatMessageA puts at the end.
std::string systemMessage(DWORD error);
// The same in UTF-8, for output that is not bound to the 8-bit code page.
std::string systemMessageUtf8(DWORD error);

}  // namespace vantrel::win32
