// The plainest copy of a folder's tree, for the kit maker's benchmark: each folder made,
// each file copied with CopyFileW, nothing else looked at or kept.
//
//   copy_tree.exe FROM TO      (TO must not exist)
//
// Exit code 0 when all was copied, 1 at the first failure, 2 on bad usage.
#include <string>

#include "common.h"

using namespace standin;

namespace {

bool copyTree(const std::wstring& from, const std::wstring& to) {
    if (!CreateDirectoryW(to.c_str(), nullptr)) return false;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((from + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool copied = true;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        copied = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY
                     ? copyTree(from + L"\\" + name, to + L"\\" + name)
                     : CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), TRUE) != FALSE;
    } while (copied && FindNextFileW(find, &data));
    FindClose(find);
    return copied;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv || count != 3) return 2;
    const bool copied = copyTree(argv[1], argv[2]);
    LocalFree(argv);
    return copied ? 0 : 1;
}
