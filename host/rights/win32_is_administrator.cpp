/*
 * Looks for the built-in Administrators group in the caller's token. IsAdministrator first rules
 * out systems outside the NT family, then leaves the answer to tokenHoldsAdministrators, which
 * compares the token's group SIDs with one it builds. A step that fails gives false, so false can
 * also mean the token could not be read.
 */
#include "host/rights/win32_is_administrator.h"

#include "host/base/win32_handles.h"

namespace vantrel {

bool IsAdministrator() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT) return false;
    return tokenHoldsAdministrators();
}

bool tokenHoldsAdministrators() {
    // A thread that impersonates nobody has no token of its own: then the process's counts.
    HANDLE rawToken = nullptr;
    // TRUE checks access as the process, since the impersonated user may lack the right to open
    // the token.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &rawToken)) {
        if (GetLastError() != ERROR_NO_TOKEN) return false;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return false;
    }
    win32::UniqueHandle token(rawToken);

    DWORD size = 0;
    // Meant to fail: with no buffer it only reports the size needed.
    if (GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &size) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    win32::LocalBuffer buffer(LocalAlloc(LMEM_FIXED, size));
    if (!buffer || !GetTokenInformation(token.get(), TokenGroups, buffer.get(), size, &size))
        return false;

    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID rawSid = nullptr;
    // Subauthorities 32 and 544 make S-1-5-32-544.
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &rawSid))
        return false;
    win32::UniqueSid administrators(rawSid);

    // Attributes are not looked at: a deny-only membership counts as well.
    const auto* groups = static_cast<const TOKEN_GROUPS*>(buffer.get());
    for (DWORD i = 0; i < groups->GroupCount; ++i)
        if (EqualSid(groups->Groups[i].Sid, administrators.get())) return true;
    return false;
}

}  // namespace vantrel
