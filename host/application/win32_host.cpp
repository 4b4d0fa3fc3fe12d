/*
 * Carries out the launch logic's requests that don't concern the registry: environment and paths,
 * text conversion, files and folders, locks, processes and dialogs. A method either wraps a few
 * Win32 calls and turns their outcome into a bool, a string or a list, or passes its arguments on
 * to a helper. Failure shows in the return value; where a reason is filled in here, it is the
 * system's text for the error and is written only on failure. Apart from the code page table, kept
 * after its first use, the calls leave nothing behind in the object, so they need no order among
 * themselves.
 */
#include "host/application/win32_host.h"

#include <vector>

#include "host/text/win32_code_page.h"
#include "host/files/win32_file_streams.h"
#include "host/base/win32_handles.h"
#include "host/rights/win32_is_administrator.h"
#include "host/application/win32_instance_lock.h"
#include "host/application/win32_message_dialog.h"
#include "host/files/win32_private_folder.h"
#include "host/processes/win32_process_runner.h"
#include "host/registration/win32_registration.h"
#include "host/text/win32_system_message.h"
#include "host/rights/win32_user_identity.h"
#include "host/text/win32_wide_text.h"

// RtlGenRandom, exported by advapi32 as SystemFunction036.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);
#define RtlGenRandom SystemFunction036

namespace vantrel::win32 {

// Without a buffer the call returns the size with the terminating null; once the value fits, it
// returns the length without it. For the value "abc", needed is 4 and length 3, so length < needed
// means it fitted. A variable that is missing, or vanishes between the calls, gives an empty
// string, just like an empty one.
std::string Win32Host::environmentValue(const std::string& name) {
    // The value may change between the two calls; ask again until it fits.
    DWORD needed = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    while (needed > 0) {
        std::vector<char> buffer(needed);
        DWORD length = GetEnvironmentVariableA(name.c_str(), buffer.data(), needed);
        if (length < needed) return std::string(buffer.data(), length);
        // When the buffer is too small, the result is the size needed, null included, so it serves
        // directly as the next buffer size.
        needed = length;
    }
    return {};
}

std::string Win32Host::windowsDirectory() {
    char buffer[MAX_PATH + 1];
    UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    // A result as large as the buffer or larger is the size that would have been needed, not a
    // length, and the buffer then holds no usable path.
    if (length == 0 || length >= sizeof buffer) return {};
    return std::string(buffer, length);
}

std::string Win32Host::systemDirectory() {
    char buffer[MAX_PATH + 1];
    UINT length = GetSystemDirectoryA(buffer, sizeof buffer);
    // As in windowsDirectory, 0 means an error and a result from 261 up means that the path did
    // not fit.
    if (length == 0 || length >= sizeof buffer) return {};
    return std::string(buffer, length);
}

std::string Win32Host::moduleFileName() {
    // The path may be longer than MAX_PATH; a full buffer means it was cut.
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return std::string(buffer.data(), length);
        // The size doubles from 261 over 522 and 1044 up to 33408; a path that still fills the
        // buffer there is given up as empty, which ends the loop.
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

// The table is built on the first request and kept, so the returned reference stays good as long
// as this host lives.
const AnsiCodePage& Win32Host::codePage() {
    if (!codePage_) codePage_ = systemCodePage();
    return *codePage_;
}

WideText Win32Host::moduleFileNameWide() {
    const std::wstring path = ownProgramPath();
    return path.empty() ? WideText{} : wideText(path);
}

// The same loop as in environmentValue, but needed and length count wchar_t units here, not bytes.
// The name itself still arrives in the ANSI code page.
WideText Win32Host::environmentValueWide(const std::string& name) {
    const std::wstring wideName = toWide(name, CP_ACP);
    DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    while (needed > 0) {
        std::vector<wchar_t> buffer(needed);
        DWORD length = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), needed);
        if (length < needed) return wideText(std::wstring(buffer.data(), length));
        needed = length;
    }
    return {};
}

std::string Win32Host::commandLine() {
    return GetCommandLineA();
}

std::string Win32Host::computerName() {
    char buffer[MAX_COMPUTERNAME_LENGTH + 1];
    // Goes in as the size of the buffer with room for the null and comes back as the length
    // without it.
    DWORD length = sizeof buffer;
    if (!GetComputerNameA(buffer, &length)) return {};
    return std::string(buffer, length);
}

std::uint32_t Win32Host::processId() {
    return GetCurrentProcessId();
}

namespace {

// Joins the halves into one count of 100-nanosecond steps since 1601, in UTC. High 1 and low 5
// give 4294967301. The cast must come before the shift, because shifting a 32-bit value by 32 is
// undefined. currentTime and findFiles both use it, so their results can be compared directly.
std::uint64_t ticksOf(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

std::uint64_t Win32Host::currentTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return ticksOf(now);
}

void Win32Host::sleep(std::uint32_t milliseconds) {
    Sleep(milliseconds);
}

std::string Win32Host::userIdentity() {
    // The qualifier matters here and in the other methods that share a helper's name: without it
    // the call would find the member itself and recurse without end.
    return win32::userIdentity();
}

bool Win32Host::randomBytes(void* buffer, std::size_t size) {
    return RtlGenRandom(buffer, static_cast<ULONG>(size)) != FALSE;
}

// out receives the converted text even if the result is false; false says that the conversion was
// not exact. Both char16_t and Windows' wchar_t have 16 bits, so the units are copied one for one
// and surrogate pairs stay whole.
bool Win32Host::ansiFromWide(std::u16string_view text, std::string& out) {
    bool exact = false;
    out = toAnsi(std::wstring(text.begin(), text.end()), exact);
    return exact;
}

std::string Win32Host::utf8FromAnsi(const std::string& ansi) {
    // Goes through UTF-16, because Windows converts between two byte encodings only by way of wide
    // text.
    return toUtf8(toWide(ansi, CP_ACP));
}

bool Win32Host::fileExists(const std::string& path) {
    // FindFirstFileA takes wildcards; a pattern must not pass for a file.
    if (path.find_first_of("?*") != std::string::npos) return false;
    WIN32_FIND_DATAA data;
    UniqueFind find = ownFind(FindFirstFileA(path.c_str(), &data));
    // find has to be tested first: data is filled only if there was a match. A folder of that name
    // does not count as a file.
    return find && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32Host::folderExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first test
    // a missing path would pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32Host::copyFile(const std::string& from, const std::string& to) {
    // FALSE lets the copy replace an existing file. A target marked read-only still makes it fail,
    // which clearReadOnly can prevent beforehand.
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != FALSE;
}

bool Win32Host::deleteFile(const std::string& path) {
    return DeleteFileA(path.c_str()) != FALSE;
}

// True means that the file is there and not read-only, whether or not anything had to change; a
// missing file gives false. The other attributes are kept: 0x21, archive and read-only, becomes
// 0x20.
bool Win32Host::clearReadOnly(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return true;
    return SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != FALSE;
}

std::unique_ptr<ByteSource> Win32Host::openForReading(const std::string& path, std::string& reason) {
    return openFileForReading(path, reason);
}

std::unique_ptr<ByteSink> Win32Host::createForWriting(const std::string& path, std::string& reason) {
    return createFileForWriting(path, reason);
}

std::unique_ptr<HeldFile> Win32Host::holdFile(const std::string& path, std::string& reason) {
    return holdExistingFile(path, reason);
}

std::unique_ptr<HeldFile> Win32Host::createHeldFile(const std::string& path, std::string& reason) {
    return win32::createHeldFile(path, reason);
}

bool Win32Host::renameFile(const std::string& from, const std::string& to, std::string& reason, bool& busy) {
    // Returns only once the move has reached the disk. Copying is not allowed as a substitute, so
    // moving a file to another volume fails.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    // Replacing a file that another program holds open can also fail with "access denied", so that
    // counts as busy too. The same code comes from missing rights, so busy says only that another
    // try may help. On success busy and reason keep their old values.
    busy = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
    reason = systemMessage(error);
    return false;
}

bool Win32Host::renameWithoutReplacing(const std::string& from, const std::string& to, std::string& reason) {
    // Without the replace flag an existing target makes the move fail and stays as it was.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    reason = systemMessage(GetLastError());
    return false;
}

bool Win32Host::createPrivateFolder(const std::string& path, std::string& reason) {
    return win32::createPrivateFolder(path, reason);
}

std::unique_ptr<HeldFolder> Win32Host::holdFolder(const std::string& path, FolderFacts& facts, std::string& reason) {
    return win32::holdFolder(path, facts, reason);
}

bool Win32Host::removeFolder(const std::string& path) {
    // Windows removes only an empty folder, so the contents must be gone before.
    return RemoveDirectoryA(path.c_str()) != FALSE;
}

// Creates the last level only; the folders above must exist. If a file of that name stands there,
// the directory bit is missing and the result is false.
bool Win32Host::createFolder(const std::string& path, std::string& reason) {
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    // Kept before the attribute query, which may set an error code of its own.
    const DWORD error = GetLastError();
    // Windows may put another error before "already exists" ("access denied" for a drive
    // root): a folder that stands there counts, whatever the error.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    reason = systemMessage(error);
    return false;
}

// Gives bare names without the folder, in the order the file system supplies them. No match and an
// unreadable folder both give an empty list.
std::vector<FoundFile> Win32Host::findFiles(const std::string& folder, const std::string& pattern) {
    std::vector<FoundFile> found;
    WIN32_FIND_DATAA data;
    UniqueFind find = ownFind(FindFirstFileA((folder + "\\" + pattern).c_str(), &data));
    if (!find) return found;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) found.push_back({data.cFileName, ticksOf(data.ftLastWriteTime)});
    } while (FindNextFileA(find.get(), &data));
    return found;
}

std::string Win32Host::profileString(const std::string& file, const std::string& section,
                                     const std::string& key) {
    char buffer[2048];
    // A missing file, section or key gives the same empty string as an empty value. At most 2047
    // characters come back. A file name without a path is looked for in the Windows directory.
    DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer, sizeof buffer,
                                            file.c_str());
    return std::string(buffer, length);
}

bool Win32Host::executeCommand(const std::string& commandLine, bool hidden, bool wait,
                               const std::string& applicationPath) {
    return ExecuteCommand(commandLine, hidden, wait, applicationPath);
}

bool Win32Host::isAdministrator() {
    return IsAdministrator();
}

std::unique_ptr<HeldLock> Win32Host::holdLock(LockPlace place, LockFacts& facts) {
    return win32::holdLock(place, facts);
}

BoxResult Win32Host::messageDlg(const std::string& text, BoxKind kind, BoxButtons buttons, TextCode code) {
    // During onStart app_.mainForm is still null, because runApplication sets it only after Form3
    // was created; app_.handle is already set by then.
    return MessageDlg(app_, text, kind, buttons, code);
}

std::vector<RegistrationCall> Win32Host::registerInto(const std::vector<std::string>& libraries, KeyId scratchRoot,
                                                     const std::string& scratchPath) {
    return registerInProcessOfOurOwn(libraries, scratchRoot, scratchPath);
}

bool Win32Host::otherRegistryView() {
    return win32::otherRegistryView();
}

std::vector<std::string> Win32Host::typeLibraryInterfaces(const std::string& library) {
    return win32::typeLibraryInterfaces(library);
}

}  // namespace vantrel::win32
