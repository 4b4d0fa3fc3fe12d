#pragma once
// Access lists of the launcher's own objects, and the owner of another program's.
#include <string>

#include "host/base/win32_api.h"
#include "host/base/win32_handles.h"

#include <accctrl.h>  // after <windows.h>, which it needs

namespace vantrel::win32 {

// The security descriptor its text form (SDDL) describes; null when the system cannot make it,
// and `error` says why: ERROR_CALL_NOT_IMPLEMENTED on a system that keeps no access lists (the
// Windows 98 line), where there is no one to keep out.
LocalBuffer securityDescriptor(const char* text, DWORD& error);

// The owner of the object behind `handle`, such as S-1-5-32-544; empty when it names none or the
// handle may not read it.
std::string ownerOf(HANDLE handle, SE_OBJECT_TYPE type);

}  // namespace vantrel::win32
