// Looks at another program's console as a user at its window would: reads what it shows,
// or presses a key in it; and starts a program on a console of its own, as Explorer does.
//
//   console.exe PID text    the console's lines down to the cursor, in UTF-8, blanks at
//                           their ends dropped
//   console.exe PID key     presses and lets go of Enter
//   console.exe look PIDFILE MARK
//                           waits for a process id in PIDFILE, attaches to that process's console
//                           as soon as it can, makes the file MARK once it is on it, and stays
//                           there until the process ends
//   console.exe own OUTPUT [--looked-at | --orphaned] -- COMMAND LINE
//                           starts COMMAND LINE on a new console of its own, as a double-click
//                           does; its standard output and error go to the file OUTPUT (so a test
//                           reads them without touching the console), its input is its console.
//                           Writes its process id to OUTPUT.pid before it runs, and ends with
//                           its exit code.
//                           With --looked-at, another process, started before the program
//                           (console.exe look), joins that console as the program starts, as
//                           a tool that reads consoles may.
//                           With --orphaned, the process that starts the program has ended
//                           before the program runs, as with a shortcut to "cmd /c start"
//                           (that process is console.exe own OUTPUT --leaving -- ..., which
//                           starts it suspended and ends).
//
// Exit code 0 when done, 1 when the process's console could not be reached, 2 on bad usage.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common.h"

using namespace standin;

namespace {

bool pressEnter() {
    UniqueHandle input(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    if (input.get() == INVALID_HANDLE_VALUE) return false;
    INPUT_RECORD records[2] = {};
    for (int i = 0; i < 2; ++i) {
        records[i].EventType = KEY_EVENT;
        KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
        key.bKeyDown = i == 0;
        key.wRepeatCount = 1;
        key.wVirtualKeyCode = VK_RETURN;
        key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC));
        key.uChar.UnicodeChar = L'\r';
    }
    DWORD written = 0;
    return WriteConsoleInputW(input.get(), records, 2, &written) && written == 2;
}

bool shownText(std::wstring& text) {
    UniqueHandle output(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (output.get() == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(output.get(), &info)) return false;
    std::wstring row(info.dwSize.X, L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        if (!ReadConsoleOutputCharacterW(output.get(), row.data(), info.dwSize.X, COORD{0, y}, &read)) return false;
        std::wstring line = row.substr(0, read);
        line.erase(line.find_last_not_of(L' ') + 1);
        text += line + L"\n";
    }
    return true;
}

bool run(const std::string& commandLine, DWORD flags, PROCESS_INFORMATION& process, STARTUPINFOA& startup) {
    std::string line = commandLine;
    return CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &process);
}

// Waits for a process id in PIDFILE, then gets onto that process's console the moment it has
// one (a console made for a new process can be joined only once that process runs), and stays
// there while the process lives. MARK.ready says it is waiting, MARK that it is on the console.
// Started before the program, it is older than it, as a tool that reads consoles is.
int look(const std::string& pidFile, const std::string& mark) {
    FreeConsole();
    if (!appendToFile(mark + ".ready", "waiting\r\n")) return 1;
    std::string pid;
    for (int i = 0; i < 120000 && (pid = readFile(pidFile)).empty(); ++i) Sleep(1);
    const DWORD id = std::strtoul(pid.c_str(), nullptr, 10);
    UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, id));
    if (!process.get()) return 1;
    while (!AttachConsole(id)) {
        if (WaitForSingleObject(process.get(), 1) == WAIT_OBJECT_0) return 1;
    }
    if (!appendToFile(mark, "on the console\r\n")) return 1;
    WaitForSingleObject(process.get(), INFINITE);
    return 0;
}

// Another console.exe with these arguments, on no console; its process and thread.
bool runThisAgain(const std::string& arguments, UniqueHandle& process, UniqueHandle& thread) {
    STARTUPINFOA plain{};
    plain.cb = sizeof plain;
    PROCESS_INFORMATION info{};
    std::string line = "\"";
    line.append(modulePath(nullptr)).append("\" ").append(arguments);
    if (!run(line, DETACHED_PROCESS, info, plain)) return false;
    process.reset(info.hProcess);
    thread.reset(info.hThread);
    return true;
}

int exitCodeOnceEnded(HANDLE process) {
    WaitForSingleObject(process, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
}

// Started by a process of ours that has ended by then: it leaves the program suspended and
// its thread's id in OUTPUT.tid, and this one lets it run.
int orphaned(const std::string& output, const std::string& commandLine) {
    UniqueHandle starter, starterThread;
    if (!runThisAgain("own \"" + output + "\" --leaving -- " + commandLine, starter, starterThread) ||
        exitCodeOnceEnded(starter.get()) != 0)
        return 1;
    // Gone for good: a handle to it would keep it to be found.
    starter.reset();
    starterThread.reset();
    UniqueHandle program(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                     std::strtoul(readFile(output + ".pid").c_str(), nullptr, 10)));
    UniqueHandle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE,
                                   std::strtoul(readFile(output + ".tid").c_str(), nullptr, 10)));
    if (!program.get() || !thread.get() || ResumeThread(thread.get()) == static_cast<DWORD>(-1)) return 1;
    return exitCodeOnceEnded(program.get());
}

int own(int argc, char** argv) {
    if (argc < 5) return 2;
    const std::string output = argv[2];
    int at = 3;
    const bool lookedAt = std::strcmp(argv[at], "--looked-at") == 0;
    const bool orphan = std::strcmp(argv[at], "--orphaned") == 0;
    const bool leaving = std::strcmp(argv[at], "--leaving") == 0;
    if (lookedAt || orphan || leaving) ++at;
    if (at >= argc || std::strcmp(argv[at], "--") != 0) return 2;
    // The command line as it was given, from the first token after "--".
    const std::string whole = GetCommandLineA();
    std::size_t from = 0;
    for (const Token& token : tokenize(whole)) {
        if (token.text == "--") {
            from = token.end;
            break;
        }
    }
    const std::string commandLine = whole.substr(whole.find_first_not_of(" \t", from));
    if (orphan) return orphaned(output, commandLine);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    UniqueHandle out(CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (out.get() == INVALID_HANDLE_VALUE) return 1;  // the stand-ins' handle type closes neither kind
    // No input handle: the program's input is the new console, as for a double-click.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out.get();
    startup.hStdError = out.get();
    PROCESS_INFORMATION program{};
    UniqueHandle looker, lookerThread;
    if (lookedAt) {
        const std::string mark = output + ".looking";
        if (!runThisAgain("look \"" + output + ".pid\" \"" + mark + "\"", looker, lookerThread)) return 1;
        while (!fileExists(mark + ".ready"))
            if (WaitForSingleObject(looker.get(), 5) == WAIT_OBJECT_0) return 1;
    }
    // Suspended until its id is written, so that a test that waits for the file has it in time.
    if (!run(commandLine, CREATE_NEW_CONSOLE | CREATE_SUSPENDED, program, startup)) return 1;
    UniqueHandle programProcess(program.hProcess), programThread(program.hThread);
    if (!appendToFile(output + ".pid", std::to_string(program.dwProcessId)) ||
        (leaving && !appendToFile(output + ".tid", std::to_string(program.dwThreadId)))) {
        TerminateProcess(program.hProcess, 1);
        return 1;
    }
    if (leaving) return 0;
    ResumeThread(program.hThread);
    const int code = exitCodeOnceEnded(program.hProcess);
    if (looker) WaitForSingleObject(looker.get(), 10000);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "own") == 0) return own(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "look") == 0) return look(argv[2], argv[3]);
    if (argc != 3) return 2;
    const std::string command = argv[2];
    if (command != "text" && command != "key") return 2;
    // Our own output goes on to wherever it was sent once we take the other console.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    FreeConsole();
    if (!AttachConsole(std::strtoul(argv[1], nullptr, 10))) return 1;
    if (command == "key") return pressEnter() ? 0 : 1;
    std::wstring text;
    if (!shownText(text)) return 1;
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? size : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    DWORD written = 0;
    return WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) ? 0 : 1;
}
