#include "host/win32_process_runner.h"

#include <vector>

#include "host/win32_handles.h"

namespace vantrel {

namespace {

// How often a program that has not yet become idle for input is asked again.
constexpr DWORD kIdlePoll = 100;

// Waits for the process to end while the launcher's windows go on answering: a close from
// outside, a logoff or shutdown, or another program's broadcast must not wait for the IDE.
// A quit request that comes meanwhile is kept for the main loop: the wait goes on, since
// the machine is put back only after the program has ended.
void waitAnswering(HANDLE process) {
    bool quit = false;
    int quitCode = 0;
    // First until the program is idle for input, as the system's own wait would; asked
    // without a time limit that would stop the loop (a program without a message queue
    // is never idle, so under some systems that wait lasts as long as the program).
    bool idle = false;
    for (;;) {
        if (!idle) idle = WaitForInputIdle(process, 0) != WAIT_TIMEOUT;
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &process, idle ? INFINITE : kIdlePoll,
                                                       QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) break;
        if (woke == WAIT_FAILED) {
            // Never put the machine back while the program may still run.
            WaitForSingleObject(process, INFINITE);
            break;
        }
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    if (quit) PostQuitMessage(quitCode);
}

}  // namespace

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
    if (wait) waitAnswering(process.get());
    return true;
}

}  // namespace vantrel
