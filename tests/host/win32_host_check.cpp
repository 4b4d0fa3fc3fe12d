// Runs the Win32 host against the real system calls (under Wine or on Windows) and prints
// one line per failed check, then "N passed, M failed". Exit code 1 on any failure.
// Expects the ANSI code page 1252 (LC_ALL=C.UTF-8 under Wine).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/win32_handles.h"
#include "host/win32_host.h"
#include "host/win32_session_end.h"

using namespace vantrel;
using namespace vantrel::win32;

static int passed = 0, failed = 0;
#define CHECK(cond) do { if (cond) ++passed; else { ++failed; printf("FAILED line %d: %s\n", __LINE__, #cond); } } while (0)

static std::string readAll(Host& host, const std::string& path) {
    std::string reason, all;
    auto in = host.openForReading(path, reason);
    if (!in) return "<" + reason + ">";
    char buf[4096];
    for (std::size_t n; (n = in->read(buf, sizeof buf)) > 0;) all.append(buf, n);
    return all;
}
static void writeRaw(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb"); fwrite(text.data(), 1, text.size(), f); fclose(f);
}
static bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// What a window of this thread heard while the launcher waited for a program.
static const char kRelease[] = "Local\\VantrelCheckRelease";
constexpr UINT kPosted = WM_APP + 10, kSent = WM_APP + 11;
static std::string childFlag;
static bool postedDuringWait = false, sentDuringWait = false, sessionEndingHeard = false;
static LRESULT CALLBACK checkWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == kPosted) postedDuringWait = !exists(childFlag);
    if (m == kSent) {
        sentDuringWait = !exists(childFlag);
        UniqueHandle release(OpenEventA(EVENT_MODIFY_STATE, FALSE, kRelease));
        if (release) SetEvent(release.get());
    }
    if (m == kSessionEnding) sessionEndingHeard = true;
    return DefWindowProcA(w, m, wp, lp);
}
struct Sending { HWND to; UINT message; WPARAM wParam; volatile bool returned; };
static DWORD WINAPI sendFromAnotherThread(void* p) {
    auto* s = static_cast<Sending*>(p);
    SendMessageA(s->to, s->message, s->wParam, 0);
    s->returned = true;
    return 0;
}
static void pumpFor(DWORD ms) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms;) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        for (MSG msg; PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);) DispatchMessageA(&msg);
    }
}

int main(int argc, char** argv) {
    if (argc == 3 && !strcmp(argv[1], "child")) {  // the program the process runner starts
        Sleep(700);
        writeRaw(argv[2], "done");
        return 3;
    }
    if (argc == 3 && !strcmp(argv[1], "waitfor")) {  // ends once the launcher's window let it go
        UniqueHandle release(OpenEventA(SYNCHRONIZE, FALSE, kRelease));
        bool released = release && WaitForSingleObject(release.get(), 30000) == WAIT_OBJECT_0;
        writeRaw(argv[2], released ? "released" : "timed out");
        return 0;
    }
    Application app;
    Win32Host host(app);
    char tmp[MAX_PATH]; GetTempPathA(MAX_PATH, tmp);
    std::string dir = std::string(tmp) + "vtcheck";
    CreateDirectoryA(dir.c_str(), nullptr);

    // Environment and places.
    CHECK(host.environmentValue("VT_SURELY_UNSET") == "");
    SetEnvironmentVariableA("VT_VALUE", "C:\\some where\\x");
    CHECK(host.environmentValue("vt_value") == "C:\\some where\\x");
    std::string big(5000, 'q');
    SetEnvironmentVariableA("VT_BIG", big.c_str());
    CHECK(host.environmentValue("VT_BIG") == big);
    std::string win = host.windowsDirectory();
    CHECK(win.size() > 3 && win[1] == ':' && win.back() != '\\');
    CHECK(host.systemDirectory() == win + "\\system32");
    std::string self = host.moduleFileName();
    const std::string exeName = "\\win32_host_check.exe";
    CHECK(self.size() > exeName.size() && self.substr(self.size() - exeName.size()) == exeName);

    // The code page matches the table the logic is tested with.
    const AnsiCodePage& page = host.codePage();
    AnsiCodePage expected = windows1252();
    CHECK(GetACP() == 1252);
    CHECK(!page.isDoubleByte());
    CHECK(page.upper == expected.upper);
    for (int b = 0; b < 256; ++b) if (page.upper[b] != expected.upper[b]) printf("  byte %02X -> %02X, table %02X\n", b, page.upper[b], expected.upper[b]);
    CHECK(&host.codePage() == &page);

    // Files.
    std::string file = dir + "\\a.txt";
    writeRaw(file, "hello");
    CHECK(host.fileExists(file));
    CHECK(!host.fileExists(dir));
    CHECK(!host.fileExists(dir + "\\missing.txt"));
    CHECK(!host.fileExists(dir + "\\*.txt"));
    CHECK(!host.fileExists(dir + "\\a.tx?"));
    CHECK(host.fileExists(dir + "\\A.TXT"));
    std::string copy = dir + "\\b.txt";
    CHECK(host.copyFile(file, copy) && readAll(host, copy) == "hello");
    writeRaw(file, "second");
    CHECK(host.copyFile(file, copy) && readAll(host, copy) == "second");
    CHECK(!host.copyFile(dir + "\\missing.txt", copy));
    SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_READONLY);
    CHECK(!host.deleteFile(copy));
    CHECK(host.clearReadOnly(copy));
    CHECK(!(GetFileAttributesA(copy.c_str()) & FILE_ATTRIBUTE_READONLY));
    CHECK(host.deleteFile(copy) && !host.fileExists(copy));
    CHECK(!host.deleteFile(copy));
    CHECK(!host.clearReadOnly(copy));

    // Writing in pieces of every size, across the 64 KB chunks, then reading it back.
    std::string out = dir + "\\out.bin";
    writeRaw(out, std::string(400000, 'x'));  // replaced, not overwritten in place
    std::string reason;
    std::string wrote;
    {
        auto sink = host.createForWriting(out, reason);
        CHECK(sink != nullptr);
        const std::size_t sizes[] = {1, 0, 65535, 1, 65536, 70000, 3, 131072, 10};
        unsigned char next = 0;
        for (std::size_t n : sizes) {
            std::string piece(n, '\0');
            for (auto& c : piece) c = static_cast<char>(next++ * 7 + 1);
            CHECK(sink->write(piece.data(), piece.size()));
            wrote += piece;
        }
        CHECK(sink->close());
        CHECK(sink->close());
    }
    CHECK(readAll(host, out) == wrote);
    CHECK(host.createForWriting(dir + "\\no such folder\\x.txt", reason) == nullptr);
    printf("  reason for a missing folder: \"%s\"\n", reason.c_str());
    CHECK(!reason.empty() && reason.back() != '\n' && reason.back() != '.');
    reason.clear();
    CHECK(host.openForReading(dir + "\\missing.txt", reason) == nullptr);
    printf("  reason for a missing file: \"%s\"\n", reason.c_str());
    CHECK(!reason.empty());
    {
        // Held open without sharing: a second writer is refused with a reason.
        auto first = host.createForWriting(out, reason);
        reason.clear();
        CHECK(first && host.createForWriting(out, reason) == nullptr && !reason.empty());
        printf("  reason for a file in use: \"%s\"\n", reason.c_str());
    }
    {
        // A sink dropped without close() still writes what it had.
        auto sink = host.createForWriting(out, reason);
        sink->write("tail", 4);
    }
    CHECK(readAll(host, out) == "tail");

    // Held files: others may read them (the registry editor must), but neither write,
    // delete nor rename them while they are held.
    auto drain = [](ByteSource& in) {
        std::string all;
        char buf[7];  // short reads on purpose
        for (std::size_t n; (n = in.read(buf, sizeof buf)) > 0;) all.append(buf, n);
        return all;
    };
    auto opens = [](const std::string& path, DWORD access, DWORD share) {
        UniqueHandle h = ownFile(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr));
        return h != nullptr;
    };
    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    std::string heldPath = dir + "\\held.reg";
    std::string renamed = dir + "\\renamed.reg";
    DeleteFileA(renamed.c_str());
    writeRaw(heldPath, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n");
    {
        auto held = host.holdFile(heldPath, reason);
        CHECK(held != nullptr);
        const std::string bytes = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n";
        CHECK(drain(*held->contents()) == bytes);
        CHECK(drain(*held->contents()) == bytes);  // read again from the start
        CHECK(opens(heldPath, GENERIC_READ, FILE_SHARE_READ));
        CHECK(opens(heldPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
        CHECK(!opens(heldPath, GENERIC_WRITE, shareAll) && GetLastError() == ERROR_SHARING_VIOLATION);
        CHECK(!opens(heldPath, DELETE, shareAll));
        CHECK(!DeleteFileA(heldPath.c_str()) && GetLastError() == ERROR_SHARING_VIOLATION);
        CHECK(!MoveFileA(heldPath.c_str(), renamed.c_str()));
        CHECK(!host.renameFile(heldPath, renamed, reason));
        CHECK(host.fileExists(heldPath) && !host.fileExists(renamed));
    }
    CHECK(host.renameFile(heldPath, renamed, reason) && host.fileExists(renamed) && !host.fileExists(heldPath));
    writeRaw(heldPath, "new");
    CHECK(host.renameFile(heldPath, renamed, reason) && readAll(host, renamed) == "new");  // replaces
    reason.clear();
    CHECK(host.holdFile(dir + "\\missing.reg", reason) == nullptr && !reason.empty());
    {
        // Held by another opener that may write: no hold, so nothing unchecked is trusted.
        UniqueHandle writer = ownFile(CreateFileA(renamed.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING, 0, nullptr));
        CHECK(writer != nullptr);
        reason.clear();
        CHECK(host.holdFile(renamed, reason) == nullptr && !reason.empty());
        printf("  reason for a file another program writes: \"%s\"\n", reason.c_str());
    }

    std::string journal = dir + "\\journal.txt";
    writeRaw(journal, "left over\r\n");
    {
        auto held = host.createHeldFile(journal, reason);
        CHECK(held != nullptr);
        CHECK(held->appendLine("first"));
        CHECK(held->appendLine("second"));
        CHECK(drain(*held->contents()) == "first\r\nsecond\r\n");
        CHECK(opens(journal, GENERIC_READ, shareAll));
        CHECK(!opens(journal, GENERIC_WRITE, shareAll));
        CHECK(!DeleteFileA(journal.c_str()));
    }
    CHECK(readAll(host, journal) == "first\r\nsecond\r\n");
    CHECK(host.createHeldFile(dir + "\\no such folder\\j.txt", reason) == nullptr);

    std::string ini = dir + "\\info.ini";
    writeRaw(ini, "[Main]\r\nrootdir=C:\\Program Files\\Borland\\Delphi7\r\nispebuild=1\r\n");
    CHECK(host.profileString(ini, "Main", "rootdir") == "C:\\Program Files\\Borland\\Delphi7");
    CHECK(host.profileString(ini, "main", "ISPEBUILD") == "1");
    CHECK(host.profileString(ini, "Main", "missing") == "");
    CHECK(host.profileString(dir + "\\none.ini", "Main", "rootdir") == "");

    // Registry.
    HKEY made = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VantrelCheck\\Child\\Grandchild", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr);
    UniqueKey madeOwned(made);
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VantrelCheck\\LongerName", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr);
    UniqueKey made2(made);
    CHECK(host.keyExists(kCurrentUser, "Software\\VantrelCheck"));
    CHECK(!host.keyExists(kCurrentUser, "Software\\VantrelCheck\\Missing"));
    KeyId key = host.openKey(kCurrentUser, "Software\\VantrelCheck");
    CHECK(key != kNoKey && key != kCurrentUser && key != kLocalMachine);
    std::uint32_t subKeys = 0, longest = 0;
    CHECK(host.queryKeyInfo(key, subKeys, longest) && subKeys == 2 && longest == 10);
    std::string name;
    CHECK(host.enumKey(key, 0, longest + 1, name) && name == "Child");
    CHECK(host.enumKey(key, 1, longest + 1, name) && name == "LongerName");
    CHECK(!host.enumKey(key, 1, 5, name));  // too small a buffer
    CHECK(!host.enumKey(key, 2, longest + 1, name));
    CHECK(host.deleteKey(key, "Child\\Grandchild"));
    CHECK(host.deleteKey(key, "Child"));
    CHECK(host.deleteKey(key, "LongerName"));
    CHECK(!host.deleteKey(key, "LongerName"));
    host.closeKey(key);
    CHECK(host.deleteKey(kCurrentUser, "Software\\VantrelCheck"));
    CHECK(host.openKey(kCurrentUser, "Software\\VantrelCheck") == kNoKey);
    KeyId machine = host.openKey(kLocalMachine, "Software");
    CHECK(machine != kNoKey);
    host.closeKey(machine);

    // Processes.
    std::string flag = dir + "\\child.txt";
    DeleteFileA(flag.c_str());
    DWORD t0 = GetTickCount();
    CHECK(host.executeCommand("\"" + self + "\" child \"" + flag + "\"", false, true));
    CHECK(host.fileExists(flag));
    printf("  waited %lu ms for the child\n", GetTickCount() - t0);
    CHECK(!host.executeCommand("vantrel_no_such_program.exe /s x", false, true));
    writeRaw(dir + "\\text.exe", "not a program");
    CHECK(!host.executeCommand("\"" + dir + "\\text.exe\"", false, true));
    DeleteFileA(flag.c_str());
    CHECK(host.executeCommand("no_such_first_token child \"" + flag + "\"", true, false, self));
    for (int i = 0; i < 100 && !host.fileExists(flag); ++i) Sleep(100);
    CHECK(host.fileExists(flag));
    CHECK(host.isAdministrator());

    // While it waits, the launcher's thread dispatches what is posted to it and answers what
    // other threads send; a quit request that comes meanwhile is kept for the message loop.
    WNDCLASSA wc{};
    wc.lpfnWndProc = checkWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VantrelCheckWindow";
    RegisterClassA(&wc);
    UniqueWindow window(CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        wc.hInstance, nullptr));
    CHECK(window != nullptr);
    childFlag = dir + "\\released.txt";
    DeleteFileA(childFlag.c_str());
    UniqueHandle release(CreateEventA(nullptr, TRUE, FALSE, kRelease));
    PostMessageA(window.get(), kPosted, 0, 0);
    PostQuitMessage(7);
    Sending send{window.get(), kSent, 0, false};
    UniqueHandle sender(CreateThread(nullptr, 0, sendFromAnotherThread, &send, 0, nullptr));
    CHECK(host.executeCommand("\"" + self + "\" waitfor \"" + childFlag + "\"", false, true));
    CHECK(readAll(host, childFlag) == "released");
    CHECK(postedDuringWait);
    CHECK(sentDuringWait);
    MSG quit;
    CHECK(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) && quit.wParam == 7);
    CHECK(WaitForSingleObject(sender.get(), 10000) == WAIT_OBJECT_0 && send.returned);

    // A session end waits while the machine is staged; the main window hears of it at once.
    {
        SessionEnd session(window.get());
        session.staged();
        HWND helper = nullptr;
        for (int i = 0; i < 500 && !(helper = FindWindowA(kSessionWindowClass, nullptr)); ++i) Sleep(10);
        CHECK(helper != nullptr);
        CHECK(SendMessageA(helper, WM_QUERYENDSESSION, 0, 0) == TRUE);
        Sending end{helper, WM_ENDSESSION, TRUE, false};
        UniqueHandle ender(CreateThread(nullptr, 0, sendFromAnotherThread, &end, 0, nullptr));
        for (int i = 0; i < 100 && !sessionEndingHeard; ++i) pumpFor(50);
        CHECK(sessionEndingHeard);
        session.sessionEnding();
        pumpFor(500);
        CHECK(!end.returned);  // the machine is still staged
        session.putBack();
        CHECK(WaitForSingleObject(ender.get(), 10000) == WAIT_OBJECT_0 && end.returned);
    }
    CHECK(FindWindowA(kSessionWindowClass, nullptr) == nullptr);

    printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
