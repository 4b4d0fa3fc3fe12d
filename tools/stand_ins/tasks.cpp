// Finds and ends Windows processes by image name, the way Windows itself lists
// them. How Wine's processes look from Linux depends on the machine (argv[0] is
// the Windows path where the kernel runs 32-bit programs itself, the program
// stands after qemu's arguments elsewhere); the process list of the wineserver
// is the same everywhere, and 32-bit and 64-bit programs are both in it.
//
//   tasks.exe list IMAGE...   one line "PID<TAB>IMAGE<TAB>PARENT PID" per running process
//   tasks.exe kill IMAGE...   ends each such process with exit code 1, as a task
//                             manager does, waits until it has ended and prints
//                             "killed PID<TAB>IMAGE"
//   tasks.exe killid PID...   the same for the processes of those ids (IMAGE: "?")
//
// Image names match without regard to case. Exit code 0; 1 when the process list
// could not be read or a process could not be ended (reported as
// "failed PID<TAB>IMAGE<TAB>ERROR"), so that "none found" always means none runs;
// 2 on bad usage.
#include "common.h"  // windows.h first: tlhelp32.h builds on it

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace standin;

namespace {

struct Process {
    DWORD id;
    std::string image;
    DWORD parent = 0;
};

// False when the system would not list its processes.
bool processesNamed(const std::vector<std::string>& images, std::vector<Process>& found) {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) {
        snapshot.release();
        return false;
    }
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    BOOL more = Process32First(snapshot.get(), &entry);
    if (!more && GetLastError() != ERROR_NO_MORE_FILES) return false;
    for (; more; more = Process32Next(snapshot.get(), &entry)) {
        // Some systems give a full path here; the name is what counts.
        const char* name = entry.szExeFile;
        if (const char* slash = std::strrchr(name, '\\')) name = slash + 1;
        for (const auto& image : images) {
            if (lstrcmpiA(name, image.c_str()) == 0 && entry.th32ProcessID != GetCurrentProcessId()) {
                found.push_back({entry.th32ProcessID, name, entry.th32ParentProcessID});
                break;
            }
        }
    }
    return true;
}

// 0 once the process has ended, else the reason.
DWORD end(const Process& process) {
    UniqueHandle handle(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process.id));
    if (!handle) {
        const DWORD error = GetLastError();
        // Gone between the snapshot and now: ended all the same.
        return error == ERROR_INVALID_PARAMETER ? 0 : error;
    }
    if (!TerminateProcess(handle.get(), 1) && WaitForSingleObject(handle.get(), 0) != WAIT_OBJECT_0) {
        return GetLastError();
    }
    return WaitForSingleObject(handle.get(), 30000) == WAIT_OBJECT_0 ? 0 : WAIT_TIMEOUT;
}

}  // namespace

int main(int argc, char** argv) {
    const bool byId = argc >= 3 && std::strcmp(argv[1], "killid") == 0;
    if (argc < 3 || (std::strcmp(argv[1], "list") != 0 && std::strcmp(argv[1], "kill") != 0 && !byId)) {
        std::fprintf(stderr, "usage: tasks.exe list|kill IMAGE... | killid PID...\n");
        return 2;
    }
    const bool kill = std::strcmp(argv[1], "list") != 0;
    const std::vector<std::string> images(argv + 2, argv + argc);
    std::vector<Process> processes;
    if (byId) {
        for (const std::string& id : images)
            processes.push_back({static_cast<DWORD>(std::strtoul(id.c_str(), nullptr, 10)), "?"});
    } else if (!processesNamed(images, processes)) {
        std::fprintf(stderr, "tasks: cannot list the processes (%lu)\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    int status = 0;
    for (const auto& process : processes) {
        if (!kill) {
            std::printf("%lu\t%s\t%lu\n", static_cast<unsigned long>(process.id), process.image.c_str(),
                        static_cast<unsigned long>(process.parent));
        } else if (const DWORD error = end(process); error == 0) {
            std::printf("killed %lu\t%s\n", static_cast<unsigned long>(process.id), process.image.c_str());
        } else {
            std::printf("failed %lu\t%s\t%lu\n", static_cast<unsigned long>(process.id), process.image.c_str(),
                        static_cast<unsigned long>(error));
            status = 1;
        }
    }
    std::fflush(stdout);
    return status;
}
