// The launcher's instance lock: a mutex only an administrator's program can make as the
// launcher makes it, in a private namespace bound to the Administrators where Windows has them,
// and by the names every launcher knows.
#include "host/application/win32_instance_lock.h"

#include "host/base/win32_handles.h"
#include "host/rights/win32_access_lists.h"

namespace vantrel::win32 {

namespace {

// Owned by the Administrators, full control (MUTEX_ALL_ACCESS) for them and SYSTEM alone: a
// program without administrator rights can neither make an object so nor open one.
constexpr char kLockObject[] = "O:BAD:P(A;;0x1f0001;;;BA)(A;;0x1f0001;;;SY)";
// The namespace: entered only by a program whose token holds the Administrators (its boundary),
// and made or opened only by the Administrators and SYSTEM (its access list).
constexpr char kNamespaceAccess[] = "D:P(A;;GA;;;BA)(A;;GA;;;SY)";
constexpr wchar_t kNamespace[] = L"Vantrel";
constexpr char kNamespaceObject[] = "Vantrel\\LaunchCycle";
constexpr char kGlobalObject[] = "Global\\Vantrel.LaunchCycle";
constexpr char kSessionObject[] = "Local\\Vantrel.LaunchCycle";

class Lock : public HeldLock {
public:
    Lock(UniqueNamespace space, UniqueHandle object) : space_(std::move(space)), object_(std::move(object)) {}

private:
    // The namespace goes after the object in it.
    UniqueNamespace space_;
    UniqueHandle object_;
};

// Made, or opened where another launcher made it; none where Windows has no private namespaces
// (Windows XP, Wine 8) or this program's token does not hold the Administrators.
UniqueNamespace administratorsNamespace() {
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    using CreateBoundary = HANDLE(WINAPI*)(LPCWSTR, ULONG);
    using AddSid = BOOL(WINAPI*)(HANDLE*, PSID);
    using Create = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
    using Open = HANDLE(WINAPI*)(LPVOID, LPCWSTR);
    const auto createBoundary = procAddress<CreateBoundary>(kernel, "CreateBoundaryDescriptorW");
    const auto addSid = procAddress<AddSid>(kernel, "AddSIDToBoundaryDescriptor");
    const auto create = procAddress<Create>(kernel, "CreatePrivateNamespaceW");
    const auto open = procAddress<Open>(kernel, "OpenPrivateNamespaceW");
    if (!createBoundary || !addSid || !create || !open) return nullptr;

    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID rawSid = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &rawSid))
        return nullptr;
    const UniqueSid administrators(rawSid);
    HANDLE boundary = createBoundary(kNamespace, 0);
    if (!boundary) return nullptr;
    // Adding may move the descriptor: it is owned once it is complete.
    const bool bound = addSid(&boundary, administrators.get());
    const UniqueBoundary ownedBoundary(boundary);
    if (!bound) return nullptr;
    DWORD error = 0;
    const LocalBuffer descriptor = securityDescriptor(kNamespaceAccess, error);
    if (!descriptor) return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    HANDLE space = create(&attributes, boundary, kNamespace);
    if (!space && GetLastError() == ERROR_ALREADY_EXISTS) space = open(boundary, kNamespace);
    return UniqueNamespace(space);
}

}  // namespace

std::unique_ptr<HeldLock> holdLock(LockPlace place, LockFacts& facts) {
    facts = {};
    DWORD error = 0;
    const LocalBuffer descriptor = securityDescriptor(kLockObject, error);
    if (!descriptor) {
        if (error != ERROR_CALL_NOT_IMPLEMENTED) return nullptr;
        // A system of the Windows 98 line: every program is the same to it.
        facts.ownersKept = false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    SECURITY_ATTRIBUTES* secured = descriptor ? &attributes : nullptr;
    UniqueNamespace space;
    const char* name = place == LockPlace::Global ? kGlobalObject : kSessionObject;
    if (place == LockPlace::AdministratorsNamespace) {
        space = administratorsNamespace();
        if (!space) return nullptr;
        name = kNamespaceObject;
    }
    SetLastError(ERROR_SUCCESS);
    UniqueHandle object(CreateMutexA(secured, FALSE, name));
    const DWORD said = GetLastError();
    if (!object) {
        // One that stands with an access list that keeps this program out; anything else (a
        // standard user may not make the Administrators an owner, an object of another kind has
        // the name) leaves no object of ours.
        facts.found = said == ERROR_ACCESS_DENIED ? LockFound::NotOpened : LockFound::NotMade;
        return nullptr;
    }
    facts.found = said == ERROR_ALREADY_EXISTS ? LockFound::Found : LockFound::Made;
    if (facts.found == LockFound::Found && facts.ownersKept) facts.owner = ownerOf(object.get(), SE_KERNEL_OBJECT);
    return std::make_unique<Lock>(std::move(space), std::move(object));
}

}  // namespace vantrel::win32
