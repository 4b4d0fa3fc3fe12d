// The stand-in debugger library (BORdbk70.dll). Registering it does what registering an
// in-process COM server does: through HKEY_CLASSES_ROOT it writes its class (InprocServer32
// naming its own file, a threading model), a ProgID, its type library (win32 naming its own
// file) and an interface; unregistering removes them again. Built a second time as
// BORdbk70_fails.dll, whose DllRegisterServer fails before it writes anything.
//
// Each call also appends "register PATH" (in RegSvr32's process) or "register PATH in IMAGE"
// (in any other) to VANTREL_REGSVR_LOG, else C:\vantrel_regsvr.log (outside the temporary and
// the system folder, so the launcher's cleanup never touches it).
#include "common.h"
#include "timing.h"

#include <olectl.h>

using namespace standin;

namespace {

HINSTANCE self = nullptr;

const char kClass[] = "CLSID\\{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F50}";
const char kProgId[] = "Vantrel.StandInDebugger.70";
const char kTypeLib[] = "TypeLib\\{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F51}";
const char kInterface[] = "Interface\\{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F52}";

std::string imageName() {
    const std::string path = modulePath(nullptr);
    return path.substr(path.find_last_of('\\') + 1);
}

bool inRegSvr32() {
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, imageName().c_str(), -1, "regsvr32.exe", -1) == CSTR_EQUAL;
}

void log(const char* what) {
    std::string path = envValue("VANTREL_REGSVR_LOG");
    if (path.empty()) path = "C:\\vantrel_regsvr.log";
    appendToFile(path, std::string(what) + " " + modulePath(self) + (inRegSvr32() ? "" : " in " + imageName()) + "\r\n");
}

// One string value, the key made if need be, as a COM server's registrar writes it.
bool set(const std::string& key, const char* name, const std::string& data) {
    HKEY opened = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr) !=
        ERROR_SUCCESS)
        return false;
    UniqueKey owned(opened);
    return RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>(data.size() + 1)) == ERROR_SUCCESS;
}

[[maybe_unused]] HRESULT registerServer() {
    const std::string file = modulePath(self);
    const std::string folder = folderOf(file);
    const std::string clsid = std::string(kClass).substr(6);
    const std::string libid = std::string(kTypeLib).substr(8);
    const bool written =
        set(kClass, nullptr, "Vantrel stand-in debugger") && set(std::string(kClass) + "\\InprocServer32", nullptr, file) &&
        set(std::string(kClass) + "\\InprocServer32", "ThreadingModel", "Both") &&
        set(std::string(kClass) + "\\ProgID", nullptr, kProgId) && set(kProgId, nullptr, "Vantrel stand-in debugger") &&
        set(std::string(kProgId) + "\\CLSID", nullptr, clsid) &&
        set(std::string(kTypeLib) + "\\1.0", nullptr, "Vantrel stand-in debugger 1.0") &&
        set(std::string(kTypeLib) + "\\1.0\\0\\win32", nullptr, file) &&
        set(std::string(kTypeLib) + "\\1.0\\FLAGS", nullptr, "0") &&
        set(std::string(kTypeLib) + "\\1.0\\HELPDIR", nullptr, folder) &&
        set(kInterface, nullptr, "IVantrelStandInDebugger") &&
        set(std::string(kInterface) + "\\ProxyStubClsid32", nullptr, "{00020424-0000-0000-C000-000000000046}") &&
        set(std::string(kInterface) + "\\TypeLib", nullptr, libid) &&
        set(std::string(kInterface) + "\\TypeLib", "Version", "1.0");
    return written ? S_OK : SELFREG_E_CLASS;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer(void) {
    log("register");
    if (inRegSvr32()) {
        timingCreated("regsvr32");
        timingNow("regsvr32", "registered");
    }
#ifdef VANTREL_REGISTRATION_FAILS
    return SELFREG_E_CLASS;
#else
    return registerServer();
#endif
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer(void) {
    log("unregister");
    // The type library's version goes, and its key once no other version is left in it.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kClass);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kProgId);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kInterface);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string(kTypeLib) + "\\1.0").c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, kTypeLib);
    return S_OK;
}
