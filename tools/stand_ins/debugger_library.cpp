// The stand-in debugger library (BORdbk70.dll): registering it writes down which
// copy of it was registered, so a test sees the path RegSvr32 was given.
//
// Log: VANTREL_REGSVR_LOG, else C:\vantrel_regsvr.log (outside the temporary
// and the system folder, so the launcher's cleanup never touches it).
#include "common.h"
#include "timing.h"

using namespace standin;

namespace {

HINSTANCE self = nullptr;

void log(const char* what) {
    std::string path = envValue("VANTREL_REGSVR_LOG");
    if (path.empty()) path = "C:\\vantrel_regsvr.log";
    appendToFile(path, std::string(what) + " " + modulePath(self) + "\r\n");
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer(void) {
    log("register");
    timingCreated("regsvr32");
    timingNow("regsvr32", "registered");
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer(void) {
    log("unregister");
    return S_OK;
}
