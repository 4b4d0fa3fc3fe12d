// Who the launcher runs as.
#include "host/rights/win32_user_identity.h"

#include "host/base/win32_handles.h"

#include <sddl.h>  // after <windows.h>, which it needs

namespace vantrel::win32 {

std::string sidText(PSID sid) {
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return {};
    // The string comes from LocalAlloc; the return value is copied from it before `owned` lets it
    // go.
    const LocalBuffer owned(text);
    return text;
}

std::string userIdentity() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    const UniqueHandle token(raw);
    DWORD size = 0;
    // Expected to fail and leave the needed size; if `size` stays 0, no buffer is made and the
    // result is empty.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    const LocalBuffer buffer(size ? LocalAlloc(LMEM_FIXED, size) : nullptr);
    if (!buffer || !GetTokenInformation(token.get(), TokenUser, buffer.get(), size, &size)) return {};
    // The SID lies inside `buffer`, which must still be alive here.
    return sidText(static_cast<TOKEN_USER*>(buffer.get())->User.Sid);
}

}  // namespace vantrel::win32
