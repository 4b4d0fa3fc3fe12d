// Holds a named mutex the way another launcher would, for as long as a test wants.
//
//   hold_lock.exe NAME MARKER
//
// Creates (or opens) the mutex NAME, e.g. Global\Vantrel.LaunchCycle, as the launcher
// does: not owned, just held open. Once it holds it, it writes MARKER with "created", or
// "exists" when the object was there already; "failed ERROR" when it got none. Then it
// waits while MARKER exists and ends, which lets the object go.
// Exit code 0 while it held the mutex, 1 when it could not, 2 on bad usage.
#include <string>

#include "common.h"

using namespace standin;

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string marker = argv[2];
    UniqueHandle lock(CreateMutexA(nullptr, FALSE, argv[1]));
    const DWORD error = GetLastError();
    std::string state = !lock ? "failed " + std::to_string(error)
                        : error == ERROR_ALREADY_EXISTS ? "exists" : "created";
    // Written whole under another name first, so a reader never sees half of it.
    const std::string partial = marker + ".partial";
    DeleteFileA(partial.c_str());
    if (!appendToFile(partial, state + "\r\n") ||
        !MoveFileExA(partial.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 1;
    if (!lock) return 1;
    while (fileExists(marker)) Sleep(50);
    return 0;
}
