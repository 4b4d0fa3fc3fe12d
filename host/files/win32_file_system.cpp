#include "host/files/win32_file_system.h"

#include "host/base/win32_handles.h"
#include "host/text/win32_system_message.h"
#include "host/text/win32_wide_text.h"

namespace vantrel::win32 {

namespace {

// Full paths in the form that lifts the 260-character limit: a tree copied into a kit sits
// deeper than where it came from.
std::wstring longPath(const std::string& path) {
    std::wstring wide = toWide(path, CP_UTF8);
    if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
    if (wide.size() >= 2 && wide[0] == L'\\' && wide[1] == L'\\' && wide.compare(0, 4, L"\\\\?\\") != 0 &&
        wide.compare(0, 4, L"\\\\.\\") != 0)
        return L"\\\\?\\UNC\\" + wide.substr(2);
    return wide;
}

std::string lastError() {
    return systemMessageUtf8(GetLastError());
}

bool failed(std::string& reason) {
    reason = lastError();
    return false;
}

constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

struct CopyContext {
    const CopyProgress* progress;
};

// CopyFileExW keeps the last write time and the attributes; the creation time is set here,
// on the handle the copy already holds, rather than by opening the file again.
DWORD CALLBACK copyProgress(LARGE_INTEGER, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD stream, DWORD reason,
                            HANDLE source, HANDLE destination, LPVOID data) {
    auto* context = static_cast<CopyContext*>(data);
    if (reason == CALLBACK_STREAM_SWITCH && stream == 1) {
        FILETIME created;
        if (GetFileTime(source, &created, nullptr, nullptr)) SetFileTime(destination, &created, nullptr, nullptr);
    }
    if (*context->progress) (*context->progress)(static_cast<std::uint64_t>(done.QuadPart));
    return PROGRESS_CONTINUE;
}

}  // namespace

PathInfo Win32FileSystem::info(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(longPath(path).c_str(), GetFileExInfoStandard, &data)) return {};
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {PathKind::Folder, 0};
    return {PathKind::File, (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow};
}

std::string Win32FileSystem::fullPath(const std::string& path) {
    const std::wstring wide = toWide(path, CP_UTF8);
    if (wide.empty()) return {};
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) return {};
        if (length < buffer.size()) return toUtf8(buffer.substr(0, length));
        buffer.resize(length + 1);
    }
}

std::string Win32FileSystem::toAnsi(const std::string& path, bool& exact) {
    return win32::toAnsi(toWide(path, CP_UTF8), exact);
}

std::string Win32FileSystem::systemFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return {};
    return toUtf8(std::wstring(buffer, length));
}

bool Win32FileSystem::list(const std::string& folder, std::vector<FolderEntry>& entries, std::string& reason) {
    entries.clear();
    std::wstring pattern = longPath(folder);
    if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    // The standard level and no large fetch: Vista, which the manifest names, knows neither
    // of the faster forms.
    UniqueFind find = ownFind(FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch,
                                               nullptr, 0));
    if (!find) {
        // A drive's root has no "." or "..": empty, it has nothing to find at all.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
        return failed(reason);
    }
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        FolderEntry entry;
        entry.name = toUtf8(name);
        entry.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.link = entry.folder && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entry.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entries.push_back(std::move(entry));
    } while (FindNextFileW(find.get(), &data));
    if (GetLastError() != ERROR_NO_MORE_FILES) return failed(reason);
    return true;
}

bool Win32FileSystem::createFolder(const std::string& path, std::string& reason) {
    return CreateDirectoryW(longPath(path).c_str(), nullptr) || failed(reason);
}

bool Win32FileSystem::copyFile(const std::string& from, const std::string& to, const CopyProgress& progress,
                               std::string& reason) {
    CopyContext context{&progress};
    return CopyFileExW(longPath(from).c_str(), longPath(to).c_str(), copyProgress, &context, nullptr,
                       COPY_FILE_FAIL_IF_EXISTS) ||
           failed(reason);
}

bool Win32FileSystem::copyFolderStamp(const std::string& from, const std::string& to, std::string& reason) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(longPath(from).c_str(), GetFileExInfoStandard, &data)) return failed(reason);
    const std::wstring target = longPath(to);
    {
        // Write-attributes access alone: enough for the times, and granted on a read-only folder.
        UniqueHandle folder = ownFile(CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!folder) return failed(reason);
        if (!SetFileTime(folder.get(), &data.ftCreationTime, &data.ftLastAccessTime, &data.ftLastWriteTime))
            return failed(reason);
    }
    const DWORD attributes = data.dwFileAttributes & kKeptAttributes;
    return SetFileAttributesW(target.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL) || failed(reason);
}

bool Win32FileSystem::clearReadOnly(const std::string& path, std::string& reason) {
    const std::wstring wide = longPath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed(reason);
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return true;
    return SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) || failed(reason);
}

bool Win32FileSystem::removeEmptyFolder(const std::string& path, std::string& reason) {
    return RemoveDirectoryW(longPath(path).c_str()) || failed(reason);
}

bool Win32FileSystem::removeTree(const std::string& path, std::string& reason) {
    // A read-only folder may refuse changes to what it holds (it does under Wine): clear it first.
    if (!clearReadOnly(path, reason)) return false;
    std::vector<FolderEntry> entries;
    if (!list(path, entries, reason)) return false;
    for (const FolderEntry& entry : entries) {
        const std::string child = path + "\\" + entry.name;
        if (entry.folder && !entry.link) {
            if (!removeTree(child, reason)) return false;
        } else if (entry.folder) {
            if (!removeEmptyFolder(child, reason)) return false;  // the link, not where it leads
        } else {
            if (!clearReadOnly(child, reason)) return false;
            if (!DeleteFileW(longPath(child).c_str())) return failed(reason);
        }
    }
    return removeEmptyFolder(path, reason);
}

bool Win32FileSystem::rename(const std::string& from, const std::string& to, std::string& reason) {
    // A virus scanner or the indexer looks into freshly written programs and holds them open
    // for a moment, and a folder with an open file in it cannot be renamed: try for a while.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(longPath(from).c_str(), longPath(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD error = GetLastError();
        if (attempt == 30 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) break;
        Sleep(100);
    }
    return failed(reason);
}

}  // namespace vantrel::win32
