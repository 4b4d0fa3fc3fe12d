// The stand-in registry editor (regedit.exe), installed into the test machine's
// system folder. Wine's own editor has no /a, so this one turns "/a FILE KEY" into
// "/e FILE.export KEY" and writes FILE from that UTF-16 export the way Windows'
// editor writes /a: 8-bit text in the ANSI code page under the header REGEDIT4.
// Everything else goes unchanged to the real editor: VANTREL_REGEDIT_REAL, else
// C:\vantrel_regedit\regedit.exe, a copy of Wine's 32-bit editor that the test bed
// puts there. It has to live outside the system folders: in a 64-bit prefix a
// 32-bit program that starts C:\windows\regedit.exe gets syswow64\regedit.exe,
// which is this stand-in again, while the copy runs as Wine's own editor in the
// 32-bit view of the registry, the view the launcher and the IDE see.
// (Typed hex values, hex(2) and hex(7), keep the UTF-16 bytes of the export; the
// tests use none.)
//
// Every call is logged with its full command line to VANTREL_REGEDIT_LOG, else
// C:\vantrel_regedit.log. While the file VANTREL_REGEDIT_HOLD (else
// C:\vantrel_regedit.hold) exists, a call waits after being logged, so a test can
// look at the machine while the launcher waits for the editor.
//
// When the file VANTREL_REGEDIT_PAUSE (else C:\vantrel_regedit.pause) holds the
// number N, call N (counted over the log) logs "paused N" once its work is done
// and waits until that file is gone before it ends, so a test can change the
// machine between two calls of the launcher.
//
// While the file VANTREL_REGEDIT_IGNORE (else C:\vantrel_regedit.ignore) exists, a
// call whose command line holds one of its lines (ASCII case ignored) is logged as
// "ignored" and ends with 0 having done nothing: an editor that a policy stops, or one
// that cannot write the key, which reports nothing either.
#include <cstdlib>

#include "common.h"
#include "timing.h"

using namespace standin;

namespace {

constexpr char kInnerMarker[] = "VANTREL_REGEDIT_INNER";

std::string logPath() {
    std::string path = envValue("VANTREL_REGEDIT_LOG");
    return path.empty() ? "C:\\vantrel_regedit.log" : path;
}

void log(const std::string& line) {
    appendToFile(logPath(), line + "\r\n");
}

// This call's number: the calls logged so far, this one included.
int callNumber() {
    const std::string text = readFile(logPath());
    int calls = text.compare(0, 5, "call ") == 0 ? 1 : 0;
    for (auto at = text.find("\ncall "); at != std::string::npos; at = text.find("\ncall ", at + 1)) ++calls;
    return calls;
}

void pauseIfAsked(int call) {
    std::string pause = envValue("VANTREL_REGEDIT_PAUSE");
    if (pause.empty()) pause = "C:\\vantrel_regedit.pause";
    if (!fileExists(pause) || std::atoi(readFile(pause).c_str()) != call) return;
    log("paused " + std::to_string(call));
    while (fileExists(pause)) Sleep(50);
}

// FILE.export (UTF-16, "Windows Registry Editor Version 5.00") becomes FILE as
// REGEDIT4 in the ANSI code page; no FILE when there is no export, as for a missing key.
void writeRegedit4(const std::string& exportFile, const std::string& file) {
    std::string raw = readFile(exportFile);
    DeleteFileA(exportFile.c_str());
    if (raw.size() < 2) return;
    std::wstring text(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / 2);
    if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
    const auto firstLineEnd = text.find(L"\r\n");
    text.replace(0, firstLineEnd == std::wstring::npos ? text.size() : firstLineEnd, L"REGEDIT4");
    int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string ansi(size, '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), ansi.data(), size, nullptr, nullptr);
    UniqueHandle out(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (out.get() == INVALID_HANDLE_VALUE) {
        out.release();
        log("cannot write " + file);
        return;
    }
    DWORD written = 0;
    WriteFile(out.get(), ansi.data(), static_cast<DWORD>(ansi.size()), &written, nullptr);
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool ignored(const std::string& commandLine) {
    std::string list = envValue("VANTREL_REGEDIT_IGNORE");
    if (list.empty()) list = "C:\\vantrel_regedit.ignore";
    if (!fileExists(list)) return false;
    const std::string text = readFile(list);
    const std::string line = lowerAscii(commandLine);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        if (!part.empty() && part.back() == '\r') part.pop_back();
        if (!part.empty() && line.find(lowerAscii(part)) != std::string::npos) return true;
        start = end + 1;
    }
    return false;
}

std::string realEditor() {
    std::string path = envValue("VANTREL_REGEDIT_REAL");
    return path.empty() ? "C:\\vantrel_regedit\\regedit.exe" : path;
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
    timingCreated("regedit");
    const int call = callNumber();
    std::string hold = envValue("VANTREL_REGEDIT_HOLD");
    if (hold.empty()) hold = "C:\\vantrel_regedit.hold";
    while (fileExists(hold)) Sleep(50);
    if (ignored(commandLine)) {
        log("ignored " + commandLine);
        timingNow("regedit", "done");
        pauseIfAsked(call);
        return 0;
    }

    std::string arguments = argumentsOf(commandLine);
    auto tokens = tokenize(arguments);
    std::string backupFile;  // set for /a: the file to write as REGEDIT4
    if (tokens.size() >= 2 && (tokens[0].text == "/a" || tokens[0].text == "/A" || tokens[0].text == "-a")) {
        backupFile = tokens[1].text;
        arguments.replace(0, tokens[1].end, "/e \"" + backupFile + ".export\"");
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
    if (!backupFile.empty()) writeRegedit4(backupFile + ".export", backupFile);
    log("exit " + std::to_string(exitCode));
    timingNow("regedit", "done");
    pauseIfAsked(call);
    return static_cast<int>(exitCode);
}
