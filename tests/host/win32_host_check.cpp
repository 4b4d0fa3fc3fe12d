// Runs the Win32 host against the real system calls (under Wine or on Windows) and prints
// one line per failed check, then "N passed, M failed". Exit code 1 on any failure.
// Expects the ANSI code page 1252 (LC_ALL=C.UTF-8 under Wine).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "host/registration_learner.h"
#include "host/base/win32_handles.h"
#include "host/application/win32_host.h"
#include "host/application/win32_session_end.h"
#include "host/text/win32_wide_text.h"

// After <windows.h>, which they need.
#include <aclapi.h>
#include <sddl.h>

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
// An object's owner and access list as the system reads them back: "owner|SID:mask,SID:mask",
// protected from its parent's or not.
static std::string accessOf(HANDLE object, SE_OBJECT_TYPE type, bool& isProtected) {
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, type, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &list,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return "<unreadable>";
    LocalBuffer owned(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    isProtected = (control & SE_DACL_PROTECTED) != 0;
    auto text = [](PSID sid) {
        LPSTR t = nullptr;
        if (!sid || !ConvertSidToStringSidA(sid, &t)) return std::string("-");
        LocalBuffer freed(t);
        return std::string(t);
    };
    std::string out = text(owner) + "|";
    for (DWORD i = 0; list && i < list->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(list, i, reinterpret_cast<void**>(&ace))) continue;
        if (i) out += ',';
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) out += '!';
        out += text(&ace->SidStart);
        out += ':';
        out += std::to_string(ace->Mask);
    }
    return out;
}
static std::string keyAccess(const std::string& path, bool& isProtected) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, READ_CONTROL, &key) != ERROR_SUCCESS) return "<none>";
    UniqueKey owned(key);
    return accessOf(key, SE_REGISTRY_KEY, isProtected);
}

// Wine's ntdll names itself; Windows' does not.
static bool runsUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
static bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
static bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
static long long sizeOnDisk(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Windows' own conversions, to state what the host should give.
static std::wstring wideOf(const std::string& text, UINT codePage) {
    std::wstring out(text.size(), L'\0');
    out.resize(MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                   static_cast<int>(out.size())));
    return out;
}
static std::string bytesOf(const std::wstring& text, UINT codePage) {
    std::string out(text.size() * 4, '\0');
    out.resize(WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                   static_cast<int>(out.size()), nullptr, nullptr));
    return out;
}

// A value exactly as RegQueryValueExA gives it.
static bool queriedDirectly(HKEY key, const std::string& name, DWORD& type, std::string& data) {
    std::string buffer(1 << 20, '\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
        return false;
    data = buffer.substr(0, size);
    return true;
}

// Box texts for another program to read back (tests/e2e/test_host_layer.py).
static const char kUtf8BoxText[] =
    "Vantrel cannot work with the launcher folder \"C:\\Проекты\\Kit ā\": its path has characters "
    "that this Windows' code page cannot write.";
static const char kAnsiBoxText[] = "The launcher folder is \"C:\\Kits\\Kit f\xfcr Delphi\".";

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
    if (startedToLearnRegistration()) return learnRegistrationAsAsked();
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
    if (argc == 3 && !strcmp(argv[1], "module")) {  // a copy of this program under another folder
        Application app;
        Win32Host host(app);
        const WideText module = host.moduleFileNameWide();
        writeRaw(argv[2], module.utf8 + "\n" + (module.ansiExact ? "exact" : "lossy") + "\n" + host.moduleFileName());
        return 0;
    }
    if (argc == 2 && !strcmp(argv[1], "boxes")) {  // boxes for another program to read and answer
        Application app;
        Win32Host host(app);
        const BoxResult utf8 = host.messageDlg(kUtf8BoxText, BoxKind::Error, BoxButtons::Ok, TextCode::Utf8);
        const BoxResult ansi = host.messageDlg(kAnsiBoxText, BoxKind::Warning, BoxButtons::Ok);
        return utf8 == BoxResult::Ok && ansi == BoxResult::Ok ? 0 : 1;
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

    // A wide name's 8-bit round trip: exact only when the page writes every character
    // itself, neither as a best-fit look-alike nor as the default character.
    struct WideCase { const char* utf8; UINT codePage; bool exact; };
    const WideCase kWide[] = {
        {"C:\\Kits\\Kit für Delphi", 1252, true},
        {"C:\\Kits\\Kit für Delphi", CP_ACP, true},  // this machine's page: 1252
        {"C:\\Kits\\ā", 1252, false},                 // best fit would give "a": another folder
        {"C:\\Проекты", 1252, false},
        {"C:\\表計算\\ソフト", 1252, false},
        {"C:\\表計算\\ソフト", 932, true},  // 表 and ソ end in 0x5C, the byte of a backslash
        {"C:\\Проекты", 932, true},          // Shift-JIS has the Cyrillic letters
        {"C:\\Kits\\Kit für Delphi", 932, false},  // ü would best-fit to "u"
        {"C:\\Kits\\ā", 932, false},
        {"C:\\Проекты\\表", CP_UTF8, true},
        {"", 1252, true},
    };
    for (const auto& c : kWide) {
        const WideText got = wideText(wideOf(c.utf8, CP_UTF8), c.codePage);
        CHECK(got.utf8 == c.utf8);
        CHECK(got.ansiExact == c.exact);
        if (got.utf8 != c.utf8 || got.ansiExact != c.exact) printf("  wide text \"%s\" on page %u\n", c.utf8, c.codePage);
    }
    CHECK(bytesOf(wideOf("表ソ", CP_UTF8), 932) == "\x95\x5c\x83\x5c");  // the 932 cases hold what they say

    // UTF-16 text into this machine's page, zeros and all, as a Unicode template's is turned.
    struct AnsiCase { std::u16string text; bool exact; std::string bytes; };
    const AnsiCase kAnsi[] = {
        {u"Kit f\u00fcr Delphi \u20ac", true, "Kit f\xfcr Delphi \x80"},
        {std::u16string(u"a\0b\0\0", 5), true, std::string("a\0b\0\0", 5)},
        {u"", true, ""},
        {u"\u041f\u0440\u043e\u0435\u043a\u0442", false, ""},
        {u"\u0101", false, ""},             // best fit would give "a"
        {u"\U0001F600", false, ""},         // a pair beyond 16 bits
        {std::u16string(1, u'\xD83D'), false, ""},  // half of one
    };
    for (const auto& c : kAnsi) {
        std::string out = "stale";
        const bool exact = host.ansiFromWide(c.text, out);
        CHECK(exact == c.exact);
        if (c.exact) CHECK(out == c.bytes);
        if (exact != c.exact || (c.exact && out != c.bytes)) printf("  ansiFromWide case of %u characters\n", unsigned(c.text.size()));
    }

    // The environment read wide, beside the 8-bit value where the page writes it.
    struct EnvCase { const char* name; std::string utf8; bool exact; };
    const EnvCase kEnv[] = {
        {"VT_PLAIN", "C:\\some where\\x", true},
        {"VT_UMLAUT", "C:\\Prüfung\\Temp", true},
        {"VT_CYRILLIC", "C:\\Проекты\\Temp", false},
        {"VT_BEST_FIT", "C:\\ā", false},
        {"VT_WIDE_BIG", std::string(5000, 'q'), true},
    };
    for (const auto& c : kEnv) {
        SetEnvironmentVariableW(wideOf(c.name, CP_ACP).c_str(), wideOf(c.utf8, CP_UTF8).c_str());
        const WideText got = host.environmentValueWide(c.name);
        CHECK(got.utf8 == c.utf8);
        CHECK(got.ansiExact == c.exact);
        if (c.exact) CHECK(host.environmentValue(c.name) == bytesOf(wideOf(c.utf8, CP_UTF8), 1252));
        if (got.utf8 != c.utf8 || got.ansiExact != c.exact) printf("  environment %s\n", c.name);
    }
    CHECK(host.environmentValueWide("vt_umlaut").utf8 == "C:\\Prüfung\\Temp");
    const WideText unset = host.environmentValueWide("VT_SURELY_UNSET");
    CHECK(unset.utf8.empty() && unset.ansiExact);

    // Random bytes: two draws differ.
    unsigned char draw1[32] = {}, draw2[32] = {};
    CHECK(host.randomBytes(draw1, sizeof draw1) && host.randomBytes(draw2, sizeof draw2));
    CHECK(memcmp(draw1, draw2, sizeof draw1) != 0);
    CHECK(std::any_of(std::begin(draw1), std::end(draw1), [](unsigned char b) { return b != 0; }));

    // The program's own path read wide: here, and from copies under folder names that the
    // page writes or cannot write. Such a copy is started by its wide name, as Explorer would.
    const WideText selfWide = host.moduleFileNameWide();
    CHECK(selfWide.utf8 == self && selfWide.ansiExact);
    struct ModuleCase { const char* folder; bool exact; };
    const ModuleCase kModules[] = {{"Prüfung", true}, {"Проекты", false}, {"表計算", false}, {"Kit ā", false}};
    const std::wstring selfPath = wideOf(self, CP_ACP);
    for (const auto& c : kModules) {
        const std::wstring folder = wideOf(dir, CP_ACP) + L"\\" + wideOf(c.folder, CP_UTF8);
        const std::wstring copyPath = folder + L"\\win32_host_check.exe";
        const std::string said = dir + "\\module.txt";
        DeleteFileA(said.c_str());
        CreateDirectoryW(folder.c_str(), nullptr);
        CHECK(CopyFileW(selfPath.c_str(), copyPath.c_str(), FALSE));
        std::wstring commandLine = L"\"" + copyPath + L"\" module \"" + wideOf(said, CP_ACP) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        CHECK(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
        UniqueHandle process(started.hProcess), thread(started.hThread);
        CHECK(process && WaitForSingleObject(process.get(), 60000) == WAIT_OBJECT_0);
        const std::string expected = bytesOf(copyPath, CP_UTF8);
        const std::string report = readAll(host, said);
        const std::string wantedReport = expected + "\n" + (c.exact ? "exact" : "lossy") + "\n";
        CHECK(report.compare(0, wantedReport.size(), wantedReport) == 0);
        if (c.exact) CHECK(report.substr(wantedReport.size()) == bytesOf(copyPath, 1252));
        if (report.compare(0, wantedReport.size(), wantedReport) != 0) printf("  module under %s: \"%s\"\n", c.folder, report.c_str());
    }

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

    // Flushed to the medium: what was written is in the file before the sink closes, and
    // the sink goes on writing after it.
    {
        const std::string flushed = dir + "\\flushed.bin";
        auto sink = host.createForWriting(flushed, reason);
        CHECK(sink && sink->write("first", 5));
        CHECK(sizeOnDisk(flushed) == 0);  // still in the sink's own buffer
        CHECK(sink->flushToMedium());
        CHECK(sizeOnDisk(flushed) == 5);
        CHECK(sink->write("second", 6) && sink->close());
        CHECK(readAll(host, flushed) == "firstsecond");
        CHECK(!sink->flushToMedium());
    }

    // Folders: a new one and one that exists count as made; a missing parent or a file of
    // that name fail with the system's reason.
    const std::string madeFolder = dir + "\\made";
    RemoveDirectoryA(madeFolder.c_str());
    struct FolderCase { std::string path; bool made; };
    const FolderCase kFolderCases[] = {
        {madeFolder, true}, {madeFolder, true}, {madeFolder + "\\", true}, {"C:\\", true},
        {dir + "\\no such parent\\made", false}, {file, false},
    };
    for (const auto& c : kFolderCases) {
        reason.clear();
        const bool made = host.createFolder(c.path, reason);
        CHECK(made == c.made);
        CHECK(isFolder(c.path) == c.made);
        CHECK(reason.empty() == c.made);
        if (!c.made) printf("  reason for a folder not made at \"%s\": \"%s\"\n", c.path.c_str(), reason.c_str());
    }

    // The working folder: made only where none stood, owned by the administrators (Wine shows
    // the account of its Linux folder instead), held against removal and renaming; a link (the
    // test bed makes C:\vantrel_check_link one) is told as one.
    {
        const std::string privateFolder = dir + "\\private";
        RemoveDirectoryA(privateFolder.c_str());
        reason.clear();
        CHECK(host.createPrivateFolder(privateFolder, reason) && reason.empty());
        CHECK(!host.createPrivateFolder(privateFolder, reason) && !reason.empty());
        CHECK(host.folderExists(privateFolder) && !host.folderExists(file) && !host.folderExists(dir + "\\missing"));
        FolderFacts facts, again;
        {
            auto held = host.holdFolder(privateFolder, facts, reason);
            CHECK(held != nullptr);
            CHECK(!facts.reparsePoint);
            CHECK(facts.owner == "S-1-5-32-544" || (facts.owner == host.userIdentity() && facts.ownerIsThisAdministrator));
            CHECK(!facts.identity.empty());
            // Windows keeps a folder held without shared deletion from being removed or renamed;
            // Wine 8 does neither for folders, so that is checked on Windows alone.
            if (!runsUnderWine()) {
                CHECK(!RemoveDirectoryA(privateFolder.c_str()));
                CHECK(!MoveFileA(privateFolder.c_str(), (privateFolder + ".moved").c_str()));
            }
        }
        CHECK(host.holdFolder(privateFolder, again, reason) != nullptr && again.identity == facts.identity);
        CHECK(host.removeFolder(privateFolder) && !host.folderExists(privateFolder));
        reason.clear();
        CHECK(host.holdFolder(privateFolder, again, reason) == nullptr && !reason.empty());
        CHECK(host.holdFolder(file, again, reason) == nullptr);
        CHECK(host.userIdentity().rfind("S-1-5-", 0) == 0);
        if (host.folderExists("C:\\vantrel_check_link")) {
            FolderFacts link;
            CHECK(host.holdFolder("C:\\vantrel_check_link", link, reason) != nullptr && link.reparsePoint);
        }
    }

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
        reason.clear();
        bool busy = false;
        CHECK(!host.renameFile(heldPath, renamed, reason, busy) && !reason.empty() && busy);
        printf("  reason for renaming a held file: \"%s\"\n", reason.c_str());
        CHECK(host.fileExists(heldPath) && !host.fileExists(renamed));
    }
    bool busy = false;
    CHECK(host.renameFile(heldPath, renamed, reason, busy) && host.fileExists(renamed) && !host.fileExists(heldPath));
    writeRaw(heldPath, "new");
    CHECK(host.renameFile(heldPath, renamed, reason, busy) && readAll(host, renamed) == "new");  // replaces
    reason.clear();
    CHECK(!host.renameFile(dir + "\\missing.reg", renamed, reason, busy) && !reason.empty() && !busy);
    CHECK(readAll(host, renamed) == "new");
    printf("  reason for renaming a missing file: \"%s\"\n", reason.c_str());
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

    // A file written through its hold and then kept for reading: held all the while, and
    // at the end as a file held with holdFile is, so that a reader that shares reading
    // alone gets in.
    std::string relocated = dir + "\\relocated.reg";
    writeRaw(relocated, "an older, longer file that the new one replaces");
    {
        auto held = host.createHeldFile(relocated, reason);
        CHECK(held != nullptr);
        const std::string big(200000, 'x');  // past the sink's 64 KB buffer
        {
            auto out = held->writer();
            CHECK(out->write("REGEDIT4\r\n", 10) && out->write(big.data(), big.size()) && out->write("\r\n", 2));
            CHECK(!opens(relocated, GENERIC_WRITE, shareAll) && !DeleteFileA(relocated.c_str()));
            CHECK(!opens(relocated, GENERIC_READ, FILE_SHARE_READ));  // while it may write
            CHECK(out->close());
        }
        const std::string bytes = "REGEDIT4\r\n" + big + "\r\n";
        CHECK(drain(*held->contents()) == bytes);
        CHECK(held->keepForReading(reason));
        CHECK(drain(*held->contents()) == bytes);
        CHECK(opens(relocated, GENERIC_READ, FILE_SHARE_READ));
        CHECK(opens(relocated, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
        CHECK(!opens(relocated, GENERIC_WRITE, shareAll) && GetLastError() == ERROR_SHARING_VIOLATION);
        CHECK(!opens(relocated, DELETE, shareAll));
        CHECK(!DeleteFileA(relocated.c_str()) && GetLastError() == ERROR_SHARING_VIOLATION);
        CHECK(!MoveFileA(relocated.c_str(), renamed.c_str()));
        CHECK(readAll(host, relocated) == bytes);
    }
    CHECK(host.deleteFile(relocated));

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

    // Key contents read with read access: every value, by index and by name, exactly as
    // RegQueryValueExA gives it, the empty-named default and values past 16 KB included.
    using namespace std::string_literals;
    std::string longBytes(70000, '\0');
    for (std::size_t i = 0; i < longBytes.size(); ++i) longBytes[i] = static_cast<char>(i * 31 + 7);
    struct ValueCase { std::string name; DWORD type; std::string data; };
    const ValueCase kValues[] = {
        {"", REG_SZ, "the default\0"s},
        {"Pfad f\xfcr", REG_SZ, "C:\\Kits\\Kit f\xfcr Delphi\0"s},
        {"Expand", REG_EXPAND_SZ, "%windir%\\system32\0"s},
        {"Count", REG_DWORD, "\x07\x00\x00\x80"s},
        {"Bytes", REG_BINARY, "\x00\xff\x5c\x00\x01"s},
        {"No Bytes", REG_BINARY, ""},
        {"List", REG_MULTI_SZ, "one\0two words\0\0"s},
        {"Long Text", REG_SZ, std::string(20000, 't') + '\0'},
        {"Long Bytes", REG_BINARY, longBytes},
        {"Unterminated", REG_SZ, "abc"},
    };
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VantrelCheck\\Values", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr);
    UniqueKey valuesKey(made);
    for (const auto& c : kValues)
        CHECK(RegSetValueExA(valuesKey.get(), c.name.c_str(), 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                             static_cast<DWORD>(c.data.size())) == ERROR_SUCCESS);
    auto asQueried = [&](const RegistryValue& v) {
        DWORD type = 0;
        std::string data;
        return queriedDirectly(valuesKey.get(), v.name, type, data) && v.type == type && v.data == data;
    };
    KeyId reading = host.openKeyForReading(kCurrentUser, "Software\\VantrelCheck\\Values");
    CHECK(reading != kNoKey);
    std::uint32_t valueCount = 0;
    CHECK(host.queryValueCount(reading, valueCount) && valueCount == std::size(kValues));
    std::vector<int> enumerated(std::size(kValues));
    for (std::uint32_t i = 0; i < valueCount; ++i) {
        RegistryValue v;
        CHECK(host.enumValue(reading, i, v) && asQueried(v));
        for (std::size_t j = 0; j < std::size(kValues); ++j)
            if (v.name == kValues[j].name) ++enumerated[j];
    }
    RegistryValue v;
    CHECK(!host.enumValue(reading, valueCount, v));
    for (std::size_t j = 0; j < std::size(kValues); ++j) {
        const ValueCase& c = kValues[j];
        CHECK(enumerated[j] == 1);
        CHECK(host.queryValue(reading, c.name, v) && v.name == c.name && asQueried(v));
        CHECK(v.type == c.type);
        if (c.name != "Unterminated") CHECK(v.data == c.data);
        if (enumerated[j] != 1 || v.type != c.type || v.data.size() != c.data.size())
            printf("  value \"%s\": seen %d times, type %lu, %u bytes\n", c.name.c_str(), enumerated[j],
                   static_cast<unsigned long>(v.type), static_cast<unsigned>(v.data.size()));
    }
    CHECK(!host.queryValue(reading, "Missing", v));
    // A name or a string the code page cannot write reads with "?" through the 8-bit
    // functions, and the reading says so; binary bytes are never text.
    const std::wstring cyrillic = L"C:\\\u041f\u0440\u043e\u0435\u043a\u0442\u044b";
    CHECK(RegSetValueExW(valuesKey.get(), L"\u041f\u0443\u0442\u044c", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"),
                         2 * sizeof(wchar_t)) == ERROR_SUCCESS);
    CHECK(RegSetValueExW(valuesKey.get(), L"Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(cyrillic.c_str()),
                         static_cast<DWORD>((cyrillic.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS);
    CHECK(RegSetValueExW(valuesKey.get(), L"Raw", 0, REG_BINARY, reinterpret_cast<const BYTE*>(cyrillic.c_str()),
                         static_cast<DWORD>(cyrillic.size() * sizeof(wchar_t))) == ERROR_SUCCESS);
    CHECK(host.queryValueCount(reading, valueCount) && valueCount == std::size(kValues) + 3);
    int lossy = 0;
    for (std::uint32_t i = 0; i < valueCount; ++i) {
        CHECK(host.enumValue(reading, i, v));
        const bool expected = v.name != "Path" && v.name.find('?') == std::string::npos;
        CHECK(v.ansiExact == expected);
        if (!v.ansiExact) ++lossy;
    }
    CHECK(lossy == 2);
    // Read access only: nothing can be written through that key.
    CHECK(RegSetValueExA(reinterpret_cast<HKEY>(reading), "Written", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2) ==
          ERROR_ACCESS_DENIED);
    host.closeKey(reading);
    CHECK(host.openKeyForReading(kCurrentUser, "Software\\VantrelCheck\\Missing") == kNoKey);
    valuesKey.reset();
    CHECK(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\VantrelCheck\\Values") == ERROR_SUCCESS);
    CHECK(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\VantrelCheck") == ERROR_SUCCESS);

    // The key of the records: made, or given where it stood plainly, an access list that lets in
    // the Administrators and SYSTEM alone, owned by the Administrators; a key made below it
    // inherits that on Windows (Wine keeps no inheritance for keys).
    {
        const std::string privatePath = "SOFTWARE\\Vantrel check private key";
        const std::string administratorsAlone = "S-1-5-32-544|S-1-5-32-544:" + std::to_string(KEY_ALL_ACCESS) +
                                                ",S-1-5-18:" + std::to_string(KEY_ALL_ACCESS);
        for (bool stoodBefore : {false, true}) {
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, (privatePath + "\\Inside").c_str());
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, privatePath.c_str());
            if (stoodBefore) {
                CHECK(RegCreateKeyExA(HKEY_LOCAL_MACHINE, privatePath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      &made, nullptr) == ERROR_SUCCESS);
                RegCloseKey(made);
            }
            reason.clear();
            const KeyId privateKey = host.createPrivateKey(kLocalMachine, privatePath, reason);
            CHECK(privateKey != kNoKey && reason.empty());
            KeyId inside = host.createKey(privateKey, "Inside", reason);
            CHECK(inside != kNoKey);
            host.closeKey(inside);
            host.closeKey(privateKey);
            bool isProtected = false;
            const std::string seen = keyAccess(privatePath, isProtected);
            CHECK(seen == administratorsAlone);
            if (seen != administratorsAlone) printf("  private key%s: %s\n", stoodBefore ? " that stood" : "", seen.c_str());
            if (!runsUnderWine()) {
                CHECK(isProtected);
                CHECK(keyAccess(privatePath + "\\Inside", isProtected).find("|S-1-5-32-544:" +
                                                                          std::to_string(KEY_ALL_ACCESS) + ",S-1-5-18:") !=
                      std::string::npos);
            }
        }
        CHECK(RegDeleteKeyA(HKEY_LOCAL_MACHINE, (privatePath + "\\Inside").c_str()) == ERROR_SUCCESS);
        CHECK(RegDeleteKeyA(HKEY_LOCAL_MACHINE, privatePath.c_str()) == ERROR_SUCCESS);
    }

    // The instance lock: made owned by the Administrators for them and SYSTEM alone, and found so
    // again; an object another program made first under the name is found with its own owner,
    // and one that keeps the administrators out is not opened. Windows Vista and later have the
    // namespace of the Administrators, Wine 8 has none.
    {
        const std::string user = host.userIdentity();
        auto squat = [&](const char* access) {
            const std::string text = "O:" + user + "D:" + access;
            PSECURITY_DESCRIPTOR raw = nullptr;
            CHECK(ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1, &raw, nullptr));
            LocalBuffer descriptor(raw);
            SECURITY_ATTRIBUTES attributes{sizeof attributes, raw, FALSE};
            return UniqueHandle(CreateMutexA(&attributes, FALSE, "Global\\Vantrel.LaunchCycle"));
        };
        LockFacts facts;
        {
            const UniqueHandle squatter = squat("(A;;GA;;;WD)");
            CHECK(squatter != nullptr);
            const auto held = host.holdLock(LockPlace::Global, facts);
            CHECK(held && facts.found == LockFound::Found && facts.owner == user && facts.ownersKept);
        }
        {
            const UniqueHandle squatter = squat("P");  // an empty list: nobody may open it
            CHECK(squatter != nullptr);
            CHECK(!host.holdLock(LockPlace::Global, facts) && facts.found == LockFound::NotOpened);
        }
        const std::string administratorsAlone = "S-1-5-32-544|S-1-5-32-544:" + std::to_string(MUTEX_ALL_ACCESS) +
                                                ",S-1-5-18:" + std::to_string(MUTEX_ALL_ACCESS);
        for (LockPlace place : {LockPlace::Global, LockPlace::Session}) {
            const auto first = host.holdLock(place, facts);
            CHECK(first && facts.found == LockFound::Made);
            const auto second = host.holdLock(place, facts);
            CHECK(second && facts.found == LockFound::Found && facts.owner == "S-1-5-32-544");
            const UniqueHandle opened(OpenMutexA(READ_CONTROL, FALSE, place == LockPlace::Global
                                                                          ? "Global\\Vantrel.LaunchCycle"
                                                                          : "Local\\Vantrel.LaunchCycle"));
            bool isProtected = false;
            const std::string seen = opened ? accessOf(opened.get(), SE_KERNEL_OBJECT, isProtected) : "<none>";
            CHECK(seen == administratorsAlone);
            if (seen != administratorsAlone) printf("  lock: %s\n", seen.c_str());
        }
        {
            const auto first = host.holdLock(LockPlace::AdministratorsNamespace, facts);
            if (runsUnderWine()) {
                CHECK(!first && facts.found == LockFound::NotMade);
            } else {
                CHECK(first && facts.found == LockFound::Made);
                const auto second = host.holdLock(LockPlace::AdministratorsNamespace, facts);
                CHECK(second && facts.found == LockFound::Found && facts.owner == "S-1-5-32-544");
            }
        }
        CHECK(host.holdLock(LockPlace::Global, facts) && facts.found == LockFound::Made);
    }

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
