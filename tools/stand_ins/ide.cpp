// The stand-in IDE (delphi32.exe): reports what it sees of the machine while the
// launcher waits for it, then holds until the test lets it go.
//
// Environment (all optional):
//   VANTREL_IDE_REPORT   report file (default: ide_report.txt beside this program)
//   VANTREL_IDE_STARTED  started marker, one line per start (default: started beside it)
//   VANTREL_IDE_HOLD     while this file exists the IDE stays up (default: hold beside it)
//   VANTREL_IDE_CHECKS   file of lines "file PATH", "key ROOT\PATH" or "value ROOT\PATH|NAME"
//                        to look at during the run (ROOT is HKLM, HKCU or HKCR), "write PATH",
//                        "delete PATH" or "rename PATH" to try as any other program might
//                        (rename appends .moved), and "setvalue ROOT\PATH|NAME=DATA" (a string,
//                        the key made if need be) or "deletevalue ROOT\PATH|NAME" to work as
//                        the IDE does; in file order, each reports 1 when it succeeded. A file's
//                        folder may hold one "*" (C:\windows\Temp\Vantrel.*\registry_bak.REG):
//                        the first folder that matches, as any program can find it
//   VANTREL_IDE_EXIT     exit code (default 0)
//
// It also ends when its message-only window (class VantrelIdeStandIn, which a logoff or
// shutdown does not reach, so the test decides when) gets WM_ENDSESSION or WM_CLOSE.
#include <cstdio>
#include <cstdlib>

#include "common.h"
#include "timing.h"

using namespace standin;

namespace {

std::string windowLine(const char* name, const char* className, const char* caption) {
    HWND window = FindWindowA(className, caption);
    if (!window) return std::string(name) + "=absent\r\n";
    RECT rect{};
    GetWindowRect(window, &rect);
    LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
    char line[256];
    std::snprintf(line, sizeof line, "%s=visible:%d rect:%ld,%ld,%ld,%ld topmost:%d toolwindow:%d exstyle:%08lx\r\n",
                  name, IsWindowVisible(window) ? 1 : 0, rect.left, rect.top, rect.right, rect.bottom,
                  (exStyle & WS_EX_TOPMOST) ? 1 : 0, (exStyle & WS_EX_TOOLWINDOW) ? 1 : 0,
                  static_cast<unsigned long>(exStyle));
    return line;
}

HKEY rootOf(std::string& path) {
    auto slash = path.find('\\');
    std::string root = path.substr(0, slash);
    path = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") return HKEY_LOCAL_MACHINE;
    if (root == "HKCU" || root == "HKEY_CURRENT_USER") return HKEY_CURRENT_USER;
    if (root == "HKCR" || root == "HKEY_CLASSES_ROOT") return HKEY_CLASSES_ROOT;
    return nullptr;
}

// The path with a "*" in its folder part replaced by the first folder's name that matches.
std::string found(const std::string& path) {
    const auto star = path.find('*');
    if (star == std::string::npos) return path;
    const auto end = path.find('\\', star);
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(path.substr(0, end).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return path;
    FindClose(search);
    const auto start = path.rfind('\\', star) + 1;
    return path.substr(0, start) + data.cFileName + (end == std::string::npos ? "" : path.substr(end));
}

std::string checkLine(const std::string& request) {
    auto blank = request.find(' ');
    if (blank == std::string::npos) return "bad " + escape(request) + "\r\n";
    std::string kind = request.substr(0, blank);
    const std::string asked = request.substr(blank + 1);
    std::string what = asked;
    if (kind == "file") return std::string("file ") + (fileExists(found(what)) ? "1 " : "0 ") + escape(what) + "\r\n";
    if (kind == "write" || kind == "delete" || kind == "rename") {
        what = found(asked);
        bool done = false;
        if (kind == "write") {
            UniqueHandle file(CreateFileA(what.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
            static const char planted[] = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel Planted]\r\n";
            DWORD written = 0;
            done = file.get() != INVALID_HANDLE_VALUE &&
                   WriteFile(file.get(), planted, sizeof planted - 1, &written, nullptr) && written == sizeof planted - 1;
        } else if (kind == "delete") {
            done = DeleteFileA(what.c_str()) != FALSE;
        } else {
            done = MoveFileA(what.c_str(), (what + ".moved").c_str()) != FALSE;
        }
        return kind + (done ? " 1 " : " 0 ") + escape(asked) + "\r\n";
    }
    std::string name;
    std::string path = what;
    if (kind == "setvalue" || kind == "deletevalue") {
        auto bar = path.find('|');
        std::string data;
        if (bar != std::string::npos) {
            name = path.substr(bar + 1);
            path = path.substr(0, bar);
        }
        if (kind == "setvalue") {
            auto equals = name.find('=');
            data = equals == std::string::npos ? std::string() : name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        HKEY root = rootOf(path);
        HKEY raw = nullptr;
        bool done = false;
        if (root && kind == "setvalue" &&
            RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr) == ERROR_SUCCESS) {
            UniqueKey key(raw);
            done = RegSetValueExA(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                  static_cast<DWORD>(data.size() + 1)) == ERROR_SUCCESS;
        } else if (root && kind == "deletevalue" &&
                   RegOpenKeyExA(root, path.c_str(), 0, KEY_SET_VALUE, &raw) == ERROR_SUCCESS) {
            UniqueKey key(raw);
            done = RegDeleteValueA(key.get(), name.c_str()) == ERROR_SUCCESS;
        }
        return kind + (done ? " 1 " : " 0 ") + escape(asked) + "\r\n";
    }
    if (kind == "value") {
        auto bar = path.find('|');
        if (bar != std::string::npos) {
            name = path.substr(bar + 1);
            path = path.substr(0, bar);
        }
    }
    HKEY root = rootOf(path);
    HKEY raw = nullptr;
    bool open = root && RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &raw) == ERROR_SUCCESS;
    UniqueKey key(open ? raw : nullptr);
    if (kind == "key") return std::string("key ") + (open ? "1 " : "0 ") + escape(what) + "\r\n";
    if (kind != "value") return "bad " + escape(request) + "\r\n";
    std::string data;
    bool found = false;
    if (open) {
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            std::string buffer(size + 1, '\0');
            if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                 &size) == ERROR_SUCCESS) {
                found = true;
                if (type == REG_DWORD && size == 4) {
                    data = std::to_string(*reinterpret_cast<DWORD*>(buffer.data()));
                } else {
                    buffer.resize(size);
                    while (!buffer.empty() && buffer.back() == '\0') buffer.pop_back();
                    data = buffer;
                }
            }
        }
    }
    return std::string("value ") + (found ? "1 " : "0 ") + escape(what) + "=" + escape(data) + "\r\n";
}

std::string currentDirectory() {
    char buffer[MAX_PATH * 4];
    DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    return std::string(buffer, n < sizeof buffer ? n : 0);
}

void pumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

bool sessionEnded = false;

LRESULT CALLBACK sessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (wParam) sessionEnded = true;
        return 0;
    case WM_CLOSE:
        sessionEnded = true;
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

HWND createSessionWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = sessionWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VantrelIdeStandIn";
    RegisterClassA(&wc);
    return CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Look at the launcher's windows before anything else can change them.
    std::string report = "begin pid=" + std::to_string(GetCurrentProcessId()) + "\r\n";
    report += "command_line=" + escape(GetCommandLineA()) + "\r\n";
    report += "current_directory=" + escape(currentDirectory()) + "\r\n";
    report += "temp=" + escape(envValue("temp")) + "\r\n";
    report += "windir=" + escape(envValue("windir")) + "\r\n";
    report += windowLine("form3", "TForm3", "Form3");
    report += windowLine("application", "TApplication", "Vantrel");

    std::string checks = envValue("VANTREL_IDE_CHECKS");
    if (!checks.empty()) {
        std::string list = readFile(checks);
        std::size_t start = 0;
        while (start < list.size()) {
            std::size_t end = list.find('\n', start);
            if (end == std::string::npos) end = list.size();
            std::string line = list.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) report += checkLine(line);
            start = end + 1;
        }
    }
    report += "end\r\n";
    appendToFile(pathFromEnvOrBeside("VANTREL_IDE_REPORT", "ide_report.txt"), report);
    appendToFile(pathFromEnvOrBeside("VANTREL_IDE_STARTED", "started"),
                 "started " + std::to_string(GetCurrentProcessId()) + "\r\n");

    // Being a GUI program that turns its message queue lets the launcher's
    // wait for input idle end as it would with the real IDE.
    std::string hold = pathFromEnvOrBeside("VANTREL_IDE_HOLD", "hold");
    HWND sessionWindow = createSessionWindow();
    pumpMessages();
    while (fileExists(hold) && !sessionEnded) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        pumpMessages();
    }
    if (sessionWindow) DestroyWindow(sessionWindow);
    std::string exitCode = envValue("VANTREL_IDE_EXIT");
    timingCreated("ide");
    timingNow("ide", "done");
    return exitCode.empty() ? 0 : std::atoi(exitCode.c_str());
}
