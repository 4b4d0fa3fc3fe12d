// The stand-in debugger library (BORdbk70.dll). Registering it does what registering an
// in-process COM server does: through HKEY_CLASSES_ROOT it writes its class (InprocServer32
// naming its own file, a threading model) and a ProgID, and it registers the type library it
// carries (debugger_library.rc) with RegisterTypeLib, which writes the type library's key (win32
// naming its own file) and the key of its interface, on 64-bit Windows in both registry views.
// Unregistering removes them again. Built again as BORdbk70_fails.dll, whose DllRegisterServer
// fails before it writes anything; as BORdbk70_crashes.dll, whose DllRegisterServer takes down
// the process that calls it, as a faulty library does; and as BORdbk70_hangs.dll, whose
// DllRegisterServer never returns.
//
// Each call is logged: "register PATH", and " in IMAGE" outside RegSvr32 (com_registration.h).
#include "com_registration.h"

#include <olectl.h>

using namespace standin;

namespace {

const char kClass[] = "CLSID\\{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F50}";
const char kProgId[] = "Vantrel.StandInDebugger.70";
const GUID kTypeLib = {0x6a1d0b7e, 0x3c55, 0x4f0b, {0x9e, 0x2a, 0x7b, 0x1d, 0x2c, 0x3e, 0x4f, 0x51}};

bool set(const std::string& key, const char* name, const std::string& data) { return setClassesValue(key, name, data.c_str()); }

[[maybe_unused]] HRESULT registerServer() {
    const std::string file = modulePath(self);
    const std::string clsid = std::string(kClass).substr(6);
    const bool written =
        set(kClass, nullptr, "Vantrel stand-in debugger") && set(std::string(kClass) + "\\InprocServer32", nullptr, file) &&
        set(std::string(kClass) + "\\InprocServer32", "ThreadingModel", "Both") &&
        set(std::string(kClass) + "\\ProgID", nullptr, kProgId) && set(kProgId, nullptr, "Vantrel stand-in debugger") &&
        set(std::string(kProgId) + "\\CLSID", nullptr, clsid);
    if (!written) return SELFREG_E_CLASS;
    return FAILED(registerTypeLibrary(file)) ? SELFREG_E_TYPELIB : S_OK;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer(void) {
    logCall("register", self);
#if defined(VANTREL_REGISTRATION_FAILS)
    return SELFREG_E_CLASS;
#elif defined(VANTREL_REGISTRATION_CRASHES)
    *static_cast<volatile int*>(nullptr) = 1;  // an access violation, as a faulty library makes one
    return S_OK;
#elif defined(VANTREL_REGISTRATION_HANGS)
    for (;;) Sleep(INFINITE);
#else
    return registerServer();
#endif
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer(void) {
    logCall("unregister", self);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kClass);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kProgId);
    UnRegisterTypeLib(kTypeLib, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
    return S_OK;
}
