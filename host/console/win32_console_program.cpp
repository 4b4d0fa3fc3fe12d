// The console program's Win32 side: arguments from the wide command line, output that shows
// paths as Windows holds them, and the wait for a key when Explorer gave the console.
#include "host/console/console_program.h"
#include "host/application/win32_application.h"
#include "host/files/win32_file_system.h"
#include "host/base/win32_handles.h"
#include "host/application/win32_host.h"
#include "host/text/win32_wide_text.h"

#include <shellapi.h>  // after <windows.h>, which it needs
#include <tlhelp32.h>

#include <algorithm>

namespace vantrel::win32 {

namespace {

// Progress is shown at most this often: a few times a second reads as live, and a copy of
// many small files does not wait on the console.
constexpr ULONGLONG kProgressInterval = 250;

bool isConsole(HANDLE handle) {
    DWORD mode;
    return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

class Win32Console : public Console {
public:
    Win32Console()
        : out_(GetStdHandle(STD_OUTPUT_HANDLE)),
          err_(GetStdHandle(STD_ERROR_HANDLE)),
          outConsole_(isConsole(out_)),
          errConsole_(isConsole(err_)) {}

    void out(const std::string& line) override {
        clearProgress();
        write(out_, outConsole_, toWide(line, CP_UTF8) + L"\r\n");
    }

    void err(const std::string& line) override {
        clearProgress();
        write(err_, errConsole_, toWide(line, CP_UTF8) + L"\r\n");
    }

    void progress(const std::string& line) override {
        if (!outConsole_) return;
        const ULONGLONG now = GetTickCount64();
        if (progressWidth_ && now - lastProgress_ < kProgressInterval) return;
        lastProgress_ = now;
        // One row less than the window is wide: a line that wraps cannot be rewritten in place.
        const std::size_t width = rowWidth();
        std::wstring text = toWide(line, CP_UTF8);
        if (text.size() > width) {
            text.resize(width);
            if (IS_HIGH_SURROGATE(text.back())) text.pop_back();
        }
        const std::size_t shown = text.size();
        if (shown < progressWidth_) text.append(progressWidth_ - shown, L' ');
        write(out_, true, L"\r" + text + L"\r");
        progressWidth_ = shown ? shown : 1;
    }

private:
    void clearProgress() {
        if (!progressWidth_) return;
        write(out_, true, L"\r" + std::wstring(progressWidth_, L' ') + L"\r");
        progressWidth_ = 0;
    }

    std::size_t rowWidth() const {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(out_, &info)) return 79;
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        return columns > 1 ? static_cast<std::size_t>(columns - 1) : 1;
    }

    static void write(HANDLE handle, bool console, const std::wstring& text) {
        if (!handle || handle == INVALID_HANDLE_VALUE || text.empty()) return;
        DWORD written = 0;
        if (console) {
            WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            return;
        }
        // Redirected: UTF-8, which a file or another program reads whatever this Windows' code page.
        const std::string bytes = toUtf8(text);
        WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }

    HANDLE out_;
    HANDLE err_;
    bool outConsole_;
    bool errConsole_;
    std::size_t progressWidth_ = 0;  // of the progress line now shown, 0 for none
    ULONGLONG lastProgress_ = 0;
};

std::vector<std::string> arguments() {
    int count = 0;
    LocalBuffer owned(CommandLineToArgvW(GetCommandLineW(), &count));
    auto* argv = static_cast<wchar_t**>(owned.get());
    std::vector<std::string> result;
    for (int i = 1; argv && i < count; ++i) result.push_back(toUtf8(argv[i]));
    return result;
}

bool creationTime(DWORD pid, ULARGE_INTEGER& created) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    FILETIME creation, exit, kernel, user;
    if (!process || !GetProcessTimes(process.get(), &creation, &exit, &kernel, &user)) return false;
    created.LowPart = creation.dwLowDateTime;
    created.HighPart = creation.dwHighDateTime;
    return true;
}

// The process that started this one, if it still runs: its id, checked against its creation
// time, since an id may have been given again to a later process.
bool parentOf(DWORD self, DWORD& parent) {
    const UniqueHandle snapshot = ownFile(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID != self) continue;
        ULARGE_INTEGER ours, theirs;
        parent = entry.th32ParentProcessID;
        return creationTime(self, ours) && creationTime(parent, theirs) && theirs.QuadPart <= ours.QuadPart;
    }
    return false;
}

// Started from Explorer, the console is this program's alone and closes with it; from a command
// prompt the prompt shares it. So the console counts as shared when the process that started
// this one is on it; any other (a tool that reads consoles, a screen reader, which may join it
// at any moment, on a slow machine even before this program runs its first line) gave it to
// nobody. Alone on it, it is ours whatever started us (that process may have ended already);
// otherwise a parent that cannot be told counts as the console's: the program then ends on
// its own, as from a prompt.
bool consoleGivenToUsAlone() {
    if (!isConsole(GetStdHandle(STD_INPUT_HANDLE))) return false;
    DWORD processes[64];
    const DWORD count = GetConsoleProcessList(processes, 64);
    if (count == 1) return true;
    DWORD parent = 0;
    if (count == 0 || count > 64 || !parentOf(GetCurrentProcessId(), parent)) return false;
    return std::find(processes, processes + count, parent) == processes + count;
}

void waitForKey(Console& console) {
    // Keys pressed before the prompt shows are dropped first, so a key pressed once it shows counts.
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(input);
    console.out("");
    console.out("Press any key to close this window.");
    for (;;) {
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}

}  // namespace

}  // namespace vantrel::win32

namespace vantrel {

int runConsoleProgram(const std::function<int(ConsoleProgram&)>& body) {
    // Taken first, from the console as it was when we started: whatever looks at it later
    // cannot change whether a double-clicked usage waits for its reader.
    const bool ownConsole = win32::consoleGivenToUsAlone();
    win32::Application application;  // a console program shows no boxes; the host wants one
    win32::Win32Host host(application);
    win32::Win32FileSystem files;
    win32::Win32Console console;
    ConsoleProgram program{host, files, console, win32::arguments()};
    const int code = body(program);
    // Double-clicked (or given a dropped file), the usage would flash by in a window that
    // closes with the program. Only then: a task that ran a command must end on its own.
    if (code == kWrongCommandLine && ownConsole) win32::waitForKey(console);
    return code;
}

}  // namespace vantrel
