#pragma once
// What the stand-in COM servers share: keys written through HKEY_CLASSES_ROOT as a COM server's
// registrar writes them, the type library registered as oleaut32 registers one, and the log of
// each call.
#include "common.h"
#include "timing.h"

#include <oleauto.h>  // after <windows.h>, which it needs

namespace standin {

// The library's own module, as Windows tells it to DllMain below.
inline HINSTANCE self = nullptr;

inline std::string imageName() {
    const std::string path = modulePath(nullptr);
    return path.substr(path.find_last_of('\\') + 1);
}

inline bool inRegSvr32() {
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, imageName().c_str(), -1, "regsvr32.exe", -1) == CSTR_EQUAL;
}

// Appends "WHAT PATH" (in RegSvr32's process) or "WHAT PATH in IMAGE" (in any other) to the
// call log (callLogPath).
inline void logCall(const char* what, HMODULE self) {
    appendToFile(callLogPath(), std::string(what) + " " + modulePath(self) + (inRegSvr32() ? "" : " in " + imageName()) +
                                    "\r\n");
    if (inRegSvr32()) {
        timingCreated("regsvr32");
        timingNow("regsvr32", "registered");
    } else {
        timingNow("learner", "called");
    }
}

// One string value, the key made if need be; a null data makes the key alone.
inline bool setClassesValue(const std::string& key, const char* name, const char* data) {
    HKEY opened = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr) !=
        ERROR_SUCCESS)
        return false;
    UniqueKey owned(opened);
    return !data || RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                                   static_cast<DWORD>(strlen(data) + 1)) == ERROR_SUCCESS;
}

inline std::wstring wideOf(const std::string& text) {
    std::wstring out(text.size() + 1, L'\0');
    out.resize(MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size())) - 1);
    return out;
}

// The type library in the file's own resources, registered as oleaut32 registers one.
inline HRESULT registerTypeLibrary(const std::string& file) {
    ITypeLib* library = nullptr;
    HRESULT result = LoadTypeLibEx(wideOf(file).c_str(), REGKIND_NONE, &library);
    if (FAILED(result)) return result;
    std::wstring path = wideOf(file), help = wideOf(folderOf(file));
    result = RegisterTypeLib(library, path.data(), help.data());
    library->Release();
    return result;
}

}  // namespace standin

// Each stand-in library is one source file that includes this header once.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) standin::self = instance;
    return TRUE;
}
