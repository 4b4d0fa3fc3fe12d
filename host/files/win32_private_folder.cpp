// The launcher's working folder: made where only administrators can write, and held.
#include "host/files/win32_private_folder.h"

#include "host/base/win32_handles.h"
#include "host/text/win32_system_message.h"
#include "host/rights/win32_access_lists.h"
#include "host/rights/win32_is_administrator.h"
#include "host/rights/win32_user_identity.h"

#include <aclapi.h>  // after <windows.h>, which it needs

namespace vantrel::win32 {

namespace {

// Owned by the Administrators; full control for them and SYSTEM alone, inherited by every file
// and folder made inside; nothing inherited from the folder above, whose access list lets users
// in (the Windows folder's Temp does).
constexpr char kPrivateFolder[] = "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

class FolderHold : public HeldFolder {
public:
    explicit FolderHold(UniqueHandle handle) : handle_(std::move(handle)) {}

private:
    UniqueHandle handle_;
};

std::string hex(unsigned long long value, int digits) {
    std::string text(digits, '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 15];
    return text;
}

}  // namespace

bool createPrivateFolder(const std::string& path, std::string& reason) {
    DWORD error = 0;
    const LocalBuffer descriptor = securityDescriptor(kPrivateFolder, error);
    // A system of the Windows 98 line keeps no access lists at all, so there is no one to keep
    // out: the folder is made plainly.
    if (!descriptor && error != ERROR_CALL_NOT_IMPLEMENTED) {
        reason = systemMessage(error);
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    if (CreateDirectoryA(path.c_str(), descriptor ? &attributes : nullptr)) return true;
    reason = systemMessage(GetLastError());
    return false;
}

std::unique_ptr<HeldFolder> holdFolder(const std::string& path, FolderFacts& facts, std::string& reason) {
    // Without the sharing of deletion no program can delete, rename or move the folder while we
    // hold it; opened as a reparse point, a link is held itself, not what it leads to.
    UniqueHandle folder = ownFile(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!folder || !GetFileInformationByHandle(folder.get(), &information)) {
        reason = systemMessage(GetLastError());
        return nullptr;
    }
    if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        reason = "it is no folder";
        return nullptr;
    }
    // Some systems tell a link only by its path (Wine shows a Linux symbolic link so).
    const DWORD byPath = GetFileAttributesA(path.c_str());
    facts.reparsePoint = ((information.dwFileAttributes | (byPath == INVALID_FILE_ATTRIBUTES ? 0 : byPath)) &
                          FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                       nullptr, nullptr, &descriptor);
    if (read != ERROR_SUCCESS) {
        reason = systemMessage(read);
        return nullptr;
    }
    const LocalBuffer ownedDescriptor(descriptor);
    facts.owner = sidText(owner);
    facts.ownerIsThisAdministrator = !facts.owner.empty() && facts.owner == userIdentity() && tokenHoldsAdministrators();
    facts.identity = hex(information.dwVolumeSerialNumber, 8) + "-" +
                     hex((static_cast<unsigned long long>(information.nFileIndexHigh) << 32) | information.nFileIndexLow, 16);
    return std::make_unique<FolderHold>(std::move(folder));
}

}  // namespace vantrel::win32
