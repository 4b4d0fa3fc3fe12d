// Stand-ins for the run-time files that are COM servers. Registering one does what registering
// the real one does, through HKEY_CLASSES_ROOT and RegisterTypeLib:
//   control.ocx (VANTREL_SERVER_CONTROL, staged as CFX32.OCX): an ActiveX control's class, with
//     InprocServer32 naming its own file and a threading model, Control, ToolboxBitmap32,
//     MiscStatus, TypeLib and Version, and the type library it carries (control.tlb);
//   strings.dll (staged as stdvcl40.dll): the type library it carries (strings.tlb) alone;
//   strings_helper.dll (VANTREL_SERVER_HELPER) the same, and first it loads vantrel_helper.dll by
//     its bare name, as a library that leaves the search to Windows does, and logs "helper PATH"
//     or "helper missing" (" in IMAGE" as below).
// Unregistering removes them again. Each call is logged: "register PATH", and " in IMAGE" outside
// RegSvr32 (com_registration.h).
#include "com_registration.h"

#include <olectl.h>

using namespace standin;

namespace {

#ifdef VANTREL_SERVER_CONTROL
const char kClass[] = "CLSID\\{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F60}";
const char kLibraryId[] = "{6A1D0B7E-3C55-4F0B-9E2A-7B1D2C3E4F61}";
const GUID kTypeLib = {0x6a1d0b7e, 0x3c55, 0x4f0b, {0x9e, 0x2a, 0x7b, 0x1d, 0x2c, 0x3e, 0x4f, 0x61}};

bool registerClass(const std::string& file) {
    const std::string bitmap = file + ", 1";
    const std::string key = kClass;
    return setClassesValue(key, nullptr, "Vantrel stand-in control") &&
           setClassesValue(key + "\\InprocServer32", nullptr, file.c_str()) &&
           setClassesValue(key + "\\InprocServer32", "ThreadingModel", "Apartment") &&
           setClassesValue(key + "\\Control", nullptr, nullptr) &&
           setClassesValue(key + "\\ToolboxBitmap32", nullptr, bitmap.c_str()) &&
           setClassesValue(key + "\\MiscStatus", nullptr, "0") &&
           setClassesValue(key + "\\MiscStatus\\1", nullptr, "131473") &&
           setClassesValue(key + "\\TypeLib", nullptr, kLibraryId) && setClassesValue(key + "\\Version", nullptr, "1.0");
}
#else
const GUID kTypeLib = {0x6a1d0b7e, 0x3c55, 0x4f0b, {0x9e, 0x2a, 0x7b, 0x1d, 0x2c, 0x3e, 0x4f, 0x71}};

bool registerClass(const std::string&) { return true; }
#endif

}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer(void) {
    logCall("register", self);
#ifdef VANTREL_SERVER_HELPER
    const HMODULE helper = LoadLibraryA("vantrel_helper.dll");
    appendToFile(callLogPath(), "helper " + (helper ? modulePath(helper) : std::string("missing")) + " in " +
                                    imageName() + "\r\n");
    if (helper) FreeLibrary(helper);
#endif
    const std::string file = modulePath(self);
    if (!registerClass(file)) return SELFREG_E_CLASS;
    return FAILED(registerTypeLibrary(file)) ? SELFREG_E_TYPELIB : S_OK;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer(void) {
    logCall("unregister", self);
#ifdef VANTREL_SERVER_CONTROL
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kClass);
#endif
    UnRegisterTypeLib(kTypeLib, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
    return S_OK;
}
