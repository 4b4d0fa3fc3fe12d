// Holds a named mutex for as long as a test wants: the way another launcher holds its lock, or
// the way any other program may make an object under that name first.
//
//   hold_lock.exe NAME MARKER [administrators]
//
// Creates (or opens) the mutex NAME, e.g. Global\Vantrel.LaunchCycle: not owned, just held
// open. With "administrators" it is made as the launcher makes its lock, owned by the
// Administrators with full control for them and SYSTEM alone; without, plainly. Once it holds
// it, it writes MARKER with "created", or "exists" when the object was there already; "failed
// ERROR" when it got none. Then it waits while MARKER exists and ends, which lets the object go.
// Exit code 0 while it held the mutex, 1 when it could not, 2 on bad usage.
#include <string>

#include "common.h"

#include <sddl.h>  // after <windows.h>, which it needs

using namespace standin;

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "administrators")) return 2;
    const std::string marker = argv[2];
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (argc == 4 && !ConvertStringSecurityDescriptorToSecurityDescriptorA(
                         "O:BAD:P(A;;0x1f0001;;;BA)(A;;0x1f0001;;;SY)", SDDL_REVISION_1, &descriptor, nullptr))
        return 1;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    UniqueHandle lock(CreateMutexA(descriptor ? &attributes : nullptr, FALSE, argv[1]));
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
