// Runs a command line with a changed environment and current folder, because
// Wine puts its own temp and windir into every program started from Linux.
//
//   with_env.exe [--unset NAME] [--set NAME=VALUE] [--cd FOLDER] -- COMMAND LINE
//
// The command line after "--" is handed to CreateProcessA exactly as written.
// Waits for the child and returns its exit code; 120 when it could not start.
#include <cstdio>

#include "common.h"

using namespace standin;

int main() {
    std::string commandLine = GetCommandLineA();
    auto tokens = tokenize(commandLine);
    std::string child;
    std::string folder;
    bool sawSeparator = false;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string& option = tokens[i].text;
        if (option == "--") {
            std::size_t start = tokens[i].end;
            while (start < commandLine.size() && commandLine[start] == ' ') ++start;
            child = commandLine.substr(start);
            sawSeparator = true;
            break;
        }
        if (i + 1 >= tokens.size()) break;
        const std::string& value = tokens[++i].text;
        if (option == "--unset") {
            SetEnvironmentVariableA(value.c_str(), nullptr);
        } else if (option == "--set") {
            auto equals = value.find('=');
            if (equals == std::string::npos) break;
            SetEnvironmentVariableA(value.substr(0, equals).c_str(), value.substr(equals + 1).c_str());
        } else if (option == "--cd") {
            folder = value;
        } else {
            break;
        }
    }
    if (!sawSeparator || child.empty()) {
        std::fprintf(stderr, "usage: with_env.exe [--unset NAME] [--set NAME=VALUE] [--cd FOLDER] -- COMMAND\n");
        return 121;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, child.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        std::fprintf(stderr, "with_env: could not start (%lu): %s\n", GetLastError(), child.c_str());
        return 120;
    }
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    WaitForSingleObject(processHandle.get(), INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(processHandle.get(), &exitCode);
    return static_cast<int>(exitCode);
}
