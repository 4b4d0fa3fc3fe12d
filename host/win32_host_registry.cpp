// The registry half of Win32Host: KeyId carries the HKEY itself, with the two roots mapped.
#include <vector>

#include "host/win32_handles.h"
#include "host/win32_host.h"

namespace vantrel::win32 {

namespace {

// Only the two root constants need translating; any other id is a handle that openKey cast, and is
// cast back unchanged.
HKEY hkeyOf(KeyId key) {
    switch (key) {
    case kLocalMachine: return HKEY_LOCAL_MACHINE;
    case kCurrentUser: return HKEY_CURRENT_USER;
    default: return reinterpret_cast<HKEY>(key);
    }
}

}  // namespace

// kNoKey stands for every failure, a missing key as well as refused access. Full access is asked
// for, so a key the user may only read fails too. The caller ends a successful open with closeKey.
KeyId Win32Host::openKey(KeyId parent, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(hkeyOf(parent), path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return kNoKey;
    return reinterpret_cast<KeyId>(key);
}

void Win32Host::closeKey(KeyId key) {
    // The roots and kNoKey were never opened here, so they may be passed in without harm.
    if (key == kNoKey || key == kLocalMachine || key == kCurrentUser) return;
    RegCloseKey(hkeyOf(key));
}

bool Win32Host::queryKeyInfo(KeyId key, std::uint32_t& subKeys, std::uint32_t& maxNameLength) {
    DWORD count = 0, longest = 0;
    if (RegQueryInfoKeyA(hkeyOf(key), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    subKeys = count;
    maxNameLength = longest;
    return true;
}

// False marks the end of the subkeys and an error alike, and leaves name as it was.
bool Win32Host::enumKey(KeyId key, std::uint32_t index, std::uint32_t bufferLength, std::string& name) {
    std::vector<char> buffer(bufferLength + 1);
    DWORD length = bufferLength;
    if (RegEnumKeyExA(hkeyOf(key), index, buffer.data(), &length, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS)
        return false;
    name.assign(buffer.data(), length);
    return true;
}

// RegDeleteKeyA refuses a key that still has subkeys, so a tree must be deleted from its leaves
// up.
bool Win32Host::deleteKey(KeyId parent, const std::string& path) {
    return RegDeleteKeyA(hkeyOf(parent), path.c_str()) == ERROR_SUCCESS;
}

bool Win32Host::keyExists(KeyId root, const std::string& path) {
    HKEY key = nullptr;
    // Read access is enough here, so a key that openKey cannot open may still be found.
    if (RegOpenKeyExA(hkeyOf(root), path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    UniqueKey owned(key);
    return true;
}

}  // namespace vantrel::win32
