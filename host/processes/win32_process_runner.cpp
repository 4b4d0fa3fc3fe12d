#include "host/processes/win32_process_runner.h"

#include <algorithm>
#include <vector>

#include "host/base/win32_handles.h"

namespace vantrel {

namespace {

// How often a program that has not yet become idle for input is asked again.
constexpr DWORD kIdlePoll = 100;

}  // namespace

bool waitAnswering(HANDLE process, DWORD limit) {
    bool quit = false;
    int quitCode = 0;
    // First until the program is idle for input, as the system's own wait would; asked
    // without a time limit that would stop the loop (a program without a message queue
    // is never idle, so under some systems that wait lasts as long as the program).
    bool idle = false;
    bool ended = false;
    const DWORD start = GetTickCount();
    for (;;) {
        if (!idle) idle = WaitForInputIdle(process, 0) != WAIT_TIMEOUT;
        DWORD wait = idle ? INFINITE : kIdlePoll;
        if (limit != INFINITE) {
            const DWORD elapsed = GetTickCount() - start;
            if (elapsed >= limit) break;
            wait = std::min(wait, limit - elapsed);
        }
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &process, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) {
            ended = true;
            break;
        }
        if (woke == WAIT_FAILED) {
            // Never put the machine back while the program may still run.
            ended = WaitForSingleObject(process, limit) == WAIT_OBJECT_0;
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
    return ended;
}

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
    if (wait) waitAnswering(process.get(), INFINITE);
    return true;
}

}  // namespace vantrel
