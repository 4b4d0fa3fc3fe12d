// A library registered inside the launcher with the registry's roots redirected, to learn what
// its registration writes without writing it to the machine.
#include "host/win32_handles.h"
#include "host/win32_host.h"
#include "host/win32_key_id.h"
#include "host/win32_proc_address.h"
#include "host/win32_system_message.h"
#include "host/win32_wide_text.h"

#include <oleauto.h>  // after <windows.h>, which it needs

namespace vantrel::win32 {

namespace {

// One of the registry's roots redirected for as long as this lives.
class RootRedirection {
public:
    RootRedirection(HKEY root, HKEY to) : root_(root), status_(RegOverridePredefKey(root, to)) {}
    RootRedirection(const RootRedirection&) = delete;
    RootRedirection& operator=(const RootRedirection&) = delete;
    ~RootRedirection() {
        if (status_ == ERROR_SUCCESS) RegOverridePredefKey(root_, nullptr);
    }
    LONG status() const { return status_; }

private:
    HKEY root_;
    LONG status_;
};

// RegSvr32 sets OLE up before it calls a library; so do we. ole32 is loaded for the call alone,
// so that the launcher's own start does not pay for it.
class OleForTheCall {
public:
    OleForTheCall() : ole_(LoadLibraryA("ole32.dll")) {
        if (!ole_) return;
        using Initialize = HRESULT(WINAPI*)(LPVOID);
        if (auto initialize = procAddress<Initialize>(ole_.get(), "OleInitialize"))
            initialized_ = SUCCEEDED(initialize(nullptr));
    }
    OleForTheCall(const OleForTheCall&) = delete;
    OleForTheCall& operator=(const OleForTheCall&) = delete;
    ~OleForTheCall() {
        using Uninitialize = void(WINAPI*)();
        if (initialized_)
            if (auto uninitialize = procAddress<Uninitialize>(ole_.get(), "OleUninitialize"))
                uninitialize();
    }

private:
    UniqueLibrary ole_;
    bool initialized_ = false;
};

// The roots kRedirectedRoots names, in its order.
const HKEY kRoots[] = {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS};

// As results and identifiers are written everywhere: upper-case digits, all of them.
void appendHex(std::string& text, unsigned long value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += "0123456789ABCDEF"[(value >> shift) & 15];
}

}  // namespace

RegistrationCall Win32Host::registerInto(const std::string& library, KeyId scratch) {
    UniqueKey standIns[4];
    for (int i = 0; i < 4; ++i) {
        HKEY key = nullptr;
        const LONG status = RegCreateKeyExA(hkeyOf(scratch), kRedirectedRoots[i], 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) return {RegistrationOutcome::NotRedirected, systemMessage(status)};
        standIns[i].reset(key);
    }

    OleForTheCall ole;
    // Every root, or none: a write through one left alone would reach the machine. The library is
    // loaded, called and freed while they stay redirected, so that what it writes as it loads or
    // unloads is learned too.
    RootRedirection classes(kRoots[0], standIns[0].get()), machine(kRoots[1], standIns[1].get()),
        user(kRoots[2], standIns[2].get()), users(kRoots[3], standIns[3].get());
    for (const RootRedirection* r : {&classes, &machine, &user, &users})
        if (r->status() != ERROR_SUCCESS) return {RegistrationOutcome::NotRedirected, systemMessage(r->status())};
    HRESULT result;
    {
        // As RegSvr32 loads it: the libraries it needs are looked for beside it first.
        UniqueLibrary loaded(LoadLibraryExA(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        if (!loaded) {
            const DWORD error = GetLastError();
            if (error == ERROR_BAD_EXE_FORMAT) return {RegistrationOutcome::NotALibrary, {}};
            return {RegistrationOutcome::NotLoaded, systemMessage(error)};
        }
        using RegisterServer = HRESULT(STDAPICALLTYPE*)();
        const auto registerServer = procAddress<RegisterServer>(loaded.get(), "DllRegisterServer");
        if (!registerServer) return {RegistrationOutcome::NoRegisterFunction, {}};
        result = registerServer();
    }
    if (FAILED(result)) {
        std::string code = "0x";
        appendHex(code, static_cast<DWORD>(result), 8);
        return {RegistrationOutcome::Failed, code};
    }
    return {RegistrationOutcome::Called, {}};
}

bool Win32Host::otherRegistryView() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

namespace {

// As the registry names an interface: {6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F52}.
std::string guidText(const GUID& guid) {
    std::string text = "{";
    appendHex(text, guid.Data1, 8);
    text += '-';
    appendHex(text, guid.Data2, 4);
    text += '-';
    appendHex(text, guid.Data3, 4);
    text += '-';
    for (int i = 0; i < 8; ++i) {
        if (i == 2) text += '-';
        appendHex(text, guid.Data4[i], 2);
    }
    return text + "}";
}

}  // namespace

std::vector<std::string> Win32Host::typeLibraryInterfaces(const std::string& library) {
    std::vector<std::string> interfaces;
    // oleaut32 for this alone, as ole32 for the registration: the launcher's start does not pay for it.
    const UniqueLibrary automation(LoadLibraryA("oleaut32.dll"));
    using LoadTypeLibrary = HRESULT(WINAPI*)(LPCOLESTR, REGKIND, ITypeLib**);
    const auto load = procAddress<LoadTypeLibrary>(automation.get(), "LoadTypeLibEx");
    ITypeLib* loaded = nullptr;
    if (!load || FAILED(load(toWide(library, CP_ACP).c_str(), REGKIND_NONE, &loaded))) return interfaces;
    const UniqueCom<ITypeLib> types(loaded);
    for (UINT i = 0, count = types->GetTypeInfoCount(); i < count; ++i) {
        ITypeInfo* info = nullptr;
        if (FAILED(types->GetTypeInfo(i, &info))) continue;
        const UniqueCom<ITypeInfo> owned(info);
        TYPEATTR* attributes = nullptr;
        if (FAILED(info->GetTypeAttr(&attributes))) continue;
        // What RegisterTypeLib enters under Interface: dispatch interfaces, and interfaces marked
        // for automation or as dual.
        if (attributes->typekind == TKIND_DISPATCH ||
            (attributes->typekind == TKIND_INTERFACE &&
             (attributes->wTypeFlags & (TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL))))
            interfaces.push_back(guidText(attributes->guid));
        info->ReleaseTypeAttr(attributes);
    }
    return interfaces;
}

}  // namespace vantrel::win32
