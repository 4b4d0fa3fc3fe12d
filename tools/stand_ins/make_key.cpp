// Writes a registry key whose names any program of the user's could write, line breaks and all,
// which no registry file can carry: one name at a time, as the registry functions take them.
//
//   make_key.exe ROOT PATH NAME DATA
//
// ROOT is HKCU or HKLM; PATH the key below it, whose parts are separated by backslashes and may
// hold \r and \n for CR and LF; NAME and DATA a string value written into the last key.
// Exit code 0 when it was written, 1 when not, 2 on bad usage.
#include <string>
#include <vector>

#include "common.h"

using namespace standin;

namespace {

std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
            out += text[++i] == 'r' ? '\r' : '\n';
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string root = argv[1];
    HKEY key = root == "HKCU" ? HKEY_CURRENT_USER : root == "HKLM" ? HKEY_LOCAL_MACHINE : nullptr;
    if (!key) return 2;
    UniqueKey opened;
    const std::string path = unescaped(argv[2]);
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        HKEY next = nullptr;
        if (RegCreateKeyExA(opened ? opened.get() : key, path.substr(start, end - start).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &next, nullptr) != ERROR_SUCCESS)
            return 1;
        opened.reset(next);
        start = end + 1;
    }
    const std::string data = argv[4];
    return RegSetValueExA(opened.get(), argv[3], 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>(data.size() + 1)) == ERROR_SUCCESS
               ? 0
               : 1;
}
