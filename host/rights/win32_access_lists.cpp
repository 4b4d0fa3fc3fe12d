/*
 * Turns SDDL text into a security descriptor and reads an object's owner as SID text. In both,
 * memory the system allocates passes to a LocalBuffer.
 */
#include "host/rights/win32_access_lists.h"

#include "host/rights/win32_user_identity.h"

// After <windows.h>, which they need.
#include <aclapi.h>
#include <sddl.h>

namespace vantrel::win32 {

LocalBuffer securityDescriptor(const char* text, DWORD& error) {
    PSECURITY_DESCRIPTOR made = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &made, nullptr)) return LocalBuffer(made);
    // Set on this path alone: on success `error` keeps what the caller had in it.
    error = GetLastError();
    return nullptr;
}

std::string ownerOf(HANDLE handle, SE_OBJECT_TYPE type) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, type, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor) !=
        ERROR_SUCCESS)
        return {};
    // `owner` points into this descriptor, so the buffer has to outlive the sidText call.
    const LocalBuffer owned(descriptor);
    return owner ? sidText(owner) : std::string();
}

}  // namespace vantrel::win32
