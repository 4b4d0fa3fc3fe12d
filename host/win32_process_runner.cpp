#include "host/win32_process_runner.h"

#include <vector>

#include "host/win32_handles.h"

namespace vantrel {

bool ExecuteCommand(const std::string& commandLine, bool hidden, bool wait,
                    const std::string& applicationPath) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEONFEEDBACK;
    si.wShowWindow = hidden ? SW_HIDE : SW_SHOWNORMAL;
    PROCESS_INFORMATION pi{};
    // CreateProcessA may write into the command line.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');

    if (!CreateProcessA(applicationPath.empty() ? nullptr : applicationPath.c_str(), line.data(),
                        nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi))
        return false;
    win32::UniqueHandle process(pi.hProcess);
    win32::UniqueHandle thread(pi.hThread);
    if (wait) {
        WaitForInputIdle(process.get(), INFINITE);
        WaitForSingleObject(process.get(), INFINITE);
    }
    return true;
}

}  // namespace vantrel
