// The plainest copy of a folder's tree, for the kit maker's benchmark: each folder made,
// each file copied with CopyFileW, nothing else looked at or kept.
//
//   copy_tree.exe FROM TO      (TO must not exist)
//
// Exit code 0 when all was copied, 1 at the first failure, 2 on bad usage.
#include <memory>
#include <string>

#include "common.h"

using namespace standin;

namespace {

bool copyTree(const std::wstring& from, const std::wstring& to) {
    if (!CreateDirectoryW(to.c_str(), nullptr)) return false;
    WIN32_FIND_DATAW data;
    const HANDLE first = FindFirstFileW((from + L"\\*").c_str(), &data);
    if (first == INVALID_HANDLE_VALUE) return false;
    const std::unique_ptr<void, decltype(&FindClose)> find(first, FindClose);
    bool copied = true;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        copied = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY
                     ? copyTree(from + L"\\" + name, to + L"\\" + name)
                     : CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), TRUE) != FALSE;
    } while (copied && FindNextFileW(find.get(), &data));
    return copied;
}

}  // namespace

int main() {
    int count = 0;
    const std::unique_ptr<wchar_t*, decltype(&LocalFree)> argv(CommandLineToArgvW(GetCommandLineW(), &count),
                                                                LocalFree);
    if (!argv || count != 3) return 2;
    return copyTree(argv.get()[1], argv.get()[2]) ? 0 : 1;
}
