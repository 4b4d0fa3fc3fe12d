// Runs a command line with a changed environment and current folder, because
// Wine puts its own temp and windir into every program started from Linux.
//
//   with_env.exe [--unset NAME] [--set NAME=VALUE] [--cd FOLDER] -- PROGRAM [ARGUMENT...]
//   with_env.exe [options] --command-from NAME
//
// After "--" each token becomes one argument, quoted when it holds a blank (Wine
// rebuilds a Linux argv with escaped quotes, so a ready-made command line would
// not survive). --command-from takes the command line verbatim from the
// environment variable NAME, which is removed before the child starts.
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
            for (std::size_t j = i + 1; j < tokens.size(); ++j) {
                const std::string& argument = tokens[j].text;
                bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
                if (!child.empty()) child += ' ';
                child += quote ? "\"" + argument + "\"" : argument;
            }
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
        } else if (option == "--command-from") {
            child = envValue(value.c_str());
            SetEnvironmentVariableA(value.c_str(), nullptr);
            sawSeparator = true;
        } else if (option == "--cd") {
            folder = value;
        } else {
            break;
        }
    }
    if (!sawSeparator || child.empty()) {
        std::fprintf(stderr, "usage: with_env.exe [--unset NAME] [--set NAME=VALUE] [--cd FOLDER] -- PROGRAM [ARGUMENT...]\n");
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
