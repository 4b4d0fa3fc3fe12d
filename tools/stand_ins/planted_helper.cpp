// A library planted where an elevated program must not look for what it loads: in its current
// folder, or in a folder on the user's PATH. Copied there as vantrel_helper.dll, the name
// strings_helper.dll loads by. Loading it logs "planted PATH in IMAGE" to the call log.
#include "common.h"

using namespace standin;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        const std::string image = modulePath(nullptr);
        appendToFile(callLogPath(), "planted " + modulePath(instance) + " in " + image.substr(image.find_last_of('\\') + 1) +
                                        "\r\n");
    }
    return TRUE;
}
