// The stand-in registry editor (regedit.exe), installed into the test machine's
// system folder. Wine's own editor has no /a, so this one turns
// "/a FILE KEY" into "/e FILE KEY" (a UTF-16 export that /s reads back) and hands
// everything else unchanged to the real editor in the Windows directory.
//
// Every call is logged with its full command line to VANTREL_REGEDIT_LOG, else
// C:\vantrel_regedit.log. While the file VANTREL_REGEDIT_HOLD (else
// C:\vantrel_regedit.hold) exists, a call waits after being logged, so a test can
// look at the machine while the launcher waits for the editor.
#include "common.h"

using namespace standin;

namespace {

constexpr char kInnerMarker[] = "VANTREL_REGEDIT_INNER";

void log(const std::string& line) {
    std::string path = envValue("VANTREL_REGEDIT_LOG");
    if (path.empty()) path = "C:\\vantrel_regedit.log";
    appendToFile(path, line + "\r\n");
}

std::string realEditor() {
    char buffer[MAX_PATH];
    UINT n = GetWindowsDirectoryA(buffer, sizeof buffer);
    return std::string(buffer, n < sizeof buffer ? n : 0) + "\\regedit.exe";
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    std::string commandLine = GetCommandLineA();
    // If the real editor's path ever led back here, every call would loop.
    if (!envValue(kInnerMarker).empty()) {
        log("recursion " + commandLine);
        return 3;
    }
    log("call " + commandLine);
    std::string hold = envValue("VANTREL_REGEDIT_HOLD");
    if (hold.empty()) hold = "C:\\vantrel_regedit.hold";
    while (fileExists(hold)) Sleep(50);

    std::string arguments = argumentsOf(commandLine);
    auto tokens = tokenize(arguments);
    if (!tokens.empty() && (tokens[0].text == "/a" || tokens[0].text == "/A" || tokens[0].text == "-a")) {
        arguments.replace(0, tokens[0].end, "/e");
    }
    std::string inner = "\"";
    inner.append(realEditor()).append("\" ").append(arguments);
    log("runs " + inner);

    SetEnvironmentVariableA(kInnerMarker, "1");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, inner.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        log("failed " + std::to_string(GetLastError()));
        return 2;
    }
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    WaitForSingleObject(processHandle.get(), INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(processHandle.get(), &exitCode);
    log("exit " + std::to_string(exitCode));
    return static_cast<int>(exitCode);
}
