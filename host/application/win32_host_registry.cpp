// The registry half of Win32Host (see win32_key_id.h for what a KeyId carries).
#include <algorithm>
#include <vector>

#include "host/base/win32_handles.h"
#include "host/application/win32_host.h"
#include "host/base/win32_key_id.h"
#include "host/rights/win32_access_lists.h"
#include "host/text/win32_system_message.h"
#include "host/text/win32_wide_text.h"

#include <aclapi.h>  // after <windows.h>, which it needs

namespace vantrel::win32 {

namespace {

// The types whose data the ANSI registry functions convert between code pages. Others, such as
// REG_DWORD or REG_BINARY, pass as plain bytes, so readsTheSameWide checks only the name for them.
bool isText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Owned by the Administrators; full control for them and SYSTEM alone, inherited by every key
// below; nothing inherited from the key above (SOFTWARE lets every user read).
constexpr char kPrivateKey[] = "O:BAD:P(A;CI;KA;;;BA)(A;CI;KA;;;SY)";

// The same value read with the wide function: does the ANSI code page write its name, and
// a string's text, without a "?" or a look-alike?
bool readsTheSameWide(HKEY key, DWORD index, DWORD type) {
    DWORD longestName = 0, longestData = 0;
    // The longest name comes in characters without the null, the longest data in bytes; the
    // buffers below follow that. Longest data of 10 bytes gives 5 + 2 = 7 units, passed on as 14
    // bytes.
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName,
                         &longestData, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    std::wstring name(longestName + 2, L'\0');
    std::wstring data(longestData / sizeof(wchar_t) + 2, L'\0');
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD dataBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    // Any failure, also a value that has grown since the sizes were asked, counts as not exact:
    // the doubtful case is reported as a difference.
    if (RegEnumValueW(key, index, name.data(), &nameLength, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                      &dataBytes) != ERROR_SUCCESS)
        return false;
    // Cut to what was really read, or the unused zeros would be checked too. nameLength counts
    // characters, dataBytes bytes, hence the division.
    name.resize(nameLength);
    data.resize(dataBytes / sizeof(wchar_t));
    return wideText(name).ansiExact && (!isText(type) || wideText(data).ansiExact);
}

}  // namespace

// The root of the other view is known by its constant, every key below it by the list. Opening a
// path below kLocalMachineOtherView yields KEY_WOW64_64KEY and puts the new key in the list, so an
// open below that key gets the flag again. For other parents 0 leaves the access mask unchanged.
REGSAM Win32Host::viewOf(KeyId parent) const {
    return parent == kLocalMachineOtherView || std::find(otherView_.begin(), otherView_.end(), parent) != otherView_.end()
               ? KEY_WOW64_64KEY
               : 0;
}

KeyId Win32Host::opened(HKEY key, REGSAM view) {
    const KeyId id = reinterpret_cast<KeyId>(key);
    if (view) otherView_.push_back(id);
    return id;
}

// Asks for full access, so it fails on a key the user may only read; openKeyForReading is for
// those.
KeyId Win32Host::openKey(KeyId parent, const std::string& path) {
    HKEY key = nullptr;
    const REGSAM view = viewOf(parent);
    if (RegOpenKeyExA(hkeyOf(parent), path.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS)
        return kNoKey;
    return opened(key, view);
}

void Win32Host::closeKey(KeyId key) {
    // kNoKey and the root constants did not come from an open call, so closing them does nothing
    // and a caller may pass back whatever it holds.
    if (key == kNoKey || key == kLocalMachine || key == kCurrentUser || key == kUsers || key == kLocalMachineOtherView)
        return;
    // A KeyId is the handle's own value, and Windows may give that value out again after the
    // close. An entry left behind would then send an unrelated key to the other view.
    otherView_.erase(std::remove(otherView_.begin(), otherView_.end(), key), otherView_.end());
    RegCloseKey(hkeyOf(key));
}

// maxNameLength is the longest subkey name without its terminating null. Both outputs are written
// only on success.
bool Win32Host::queryKeyInfo(KeyId key, std::uint32_t& subKeys, std::uint32_t& maxNameLength) {
    DWORD count = 0, longest = 0;
    if (RegQueryInfoKeyA(hkeyOf(key), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    subKeys = count;
    maxNameLength = longest;
    return true;
}

bool Win32Host::enumKey(KeyId key, std::uint32_t index, std::uint32_t bufferLength, std::string& name) {
    std::vector<char> buffer(bufferLength + 1);
    // On input the length includes the terminating null: a name of 5 characters needs a
    // bufferLength of 6, one more than queryKeyInfo reports. A name that does not fit gives false,
    // as does an index past the last subkey.
    DWORD length = bufferLength;
    if (RegEnumKeyExA(hkeyOf(key), index, buffer.data(), &length, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS)
        return false;
    name.assign(buffer.data(), length);
    return true;
}

bool Win32Host::deleteKey(KeyId parent, const std::string& path) {
    // RegDeleteKeyA has no parameter for the view, so keys below the other view need the Ex call;
    // the plain one would look in this program's own view. On the NT line neither deletes a key
    // that still has subkeys, so a tree has to be removed from the bottom up.
    if (const REGSAM view = viewOf(parent)) return RegDeleteKeyExA(hkeyOf(parent), path.c_str(), view, 0) == ERROR_SUCCESS;
    return RegDeleteKeyA(hkeyOf(parent), path.c_str()) == ERROR_SUCCESS;
}

KeyId Win32Host::openKeyForReading(KeyId parent, const std::string& path) {
    HKEY key = nullptr;
    const REGSAM view = viewOf(parent);
    if (RegOpenKeyExA(hkeyOf(parent), path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return kNoKey;
    return opened(key, view);
}

bool Win32Host::queryValueCount(KeyId key, std::uint32_t& values) {
    DWORD count = 0;
    if (RegQueryInfoKeyA(hkeyOf(key), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    // enumValue's index runs from 0 to this count less one.
    values = count;
    return true;
}

bool Win32Host::enumValue(KeyId key, std::uint32_t index, RegistryValue& value) {
    DWORD longestName = 0, longestData = 0;
    if (RegQueryInfoKeyA(hkeyOf(key), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName,
                         &longestData, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    // Another program may make a value longer between the two calls; then ask again.
    std::vector<char> name(longestName + 2);
    // The extra byte keeps the buffer from being empty when no value has data; a null pointer
    // would ask for the size only.
    std::vector<BYTE> data(longestData + 1);
    // Bounded, so that a value which keeps growing can't hold the loop forever.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Both lengths are set anew each round, because the call overwrites them.
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataLength = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LONG status = RegEnumValueA(hkeyOf(key), index, name.data(), &nameLength, nullptr, &type,
                                          data.data(), &dataLength);
        if (status == ERROR_SUCCESS) {
            value.name.assign(name.data(), nameLength);
            value.type = type;
            // Copied by length, so zero bytes inside binary data survive, and a string keeps its
            // terminating null if one is stored.
            value.data.assign(reinterpret_cast<const char*>(data.data()), dataLength);
            value.ansiExact = readsTheSameWide(hkeyOf(key), index, type);
            return true;
        }
        // An index past the last value ends here too, so false also marks the end of an
        // enumeration.
        if (status != ERROR_MORE_DATA) return false;
        // The status doesn't say whether the name or the data was too long, so both buffers grow.
        // At least doubling the data covers a value that goes on growing, and dataLength + 1
        // covers one big jump.
        name.resize(name.size() * 2);
        data.resize(std::max<std::size_t>(data.size() * 2, dataLength + 1));
    }
    return false;
}

// Reads one value by name, first its size and then its data. Unlike enumValue it does not set
// ansiExact, which keeps whatever the caller had in it.
bool Win32Host::queryValue(KeyId key, const std::string& name, RegistryValue& value) {
    DWORD size = 0;
    DWORD type = 0;
    if (RegQueryValueExA(hkeyOf(key), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    std::vector<BYTE> data(size + 1);
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD length = static_cast<DWORD>(data.size());
        const LONG status = RegQueryValueExA(hkeyOf(key), name.c_str(), nullptr, &type, data.data(), &length);
        if (status == ERROR_SUCCESS) {
            value.name = name;
            value.type = type;
            value.data.assign(reinterpret_cast<const char*>(data.data()), length);
            return true;
        }
        if (status != ERROR_MORE_DATA) return false;
        // length now holds the size the value needs; taking the larger of the two gets there in
        // one step even after a big jump.
        data.resize(std::max<std::size_t>(data.size() * 2, length + 1));
    }
    return false;
}

KeyId Win32Host::createKey(KeyId parent, const std::string& path, std::string& reason) {
    HKEY key = nullptr;
    const REGSAM view = viewOf(parent);
    // Opens the key if it already exists and creates missing levels of the path on the way. Which
    // of these happened is not reported.
    const LONG status = RegCreateKeyExA(hkeyOf(parent), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        reason = systemMessage(static_cast<DWORD>(status));
        return kNoKey;
    }
    return opened(key, view);
}

KeyId Win32Host::createPrivateKey(KeyId parent, const std::string& path, std::string& reason) {
    DWORD error = 0;
    const LocalBuffer descriptor = securityDescriptor(kPrivateKey, error);
    // A system of the Windows 98 line keeps no access lists: the key is made plainly.
    if (!descriptor && error != ERROR_CALL_NOT_IMPLEMENTED) {
        reason = systemMessage(error);
        return kNoKey;
    }
    // FALSE keeps child processes from inheriting the handle.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    HKEY key = nullptr;
    const REGSAM view = viewOf(parent);
    const LONG status = RegCreateKeyExA(hkeyOf(parent), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS | view, descriptor ? &attributes : nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        reason = systemMessage(static_cast<DWORD>(status));
        return kNoKey;
    }
    // Owns the handle until the end: if setting the access list fails, the return closes it. The
    // key itself then stays in the registry.
    UniqueKey made(key);
    if (descriptor) {
        // Given again through the key: one that stood before (an earlier version made it plainly)
        // gets it too, and the keys below it with it; and some systems (Wine) keep none given at
        // creation.
        PSID owner = nullptr;
        // owner and list will point into descriptor's memory and are not freed on their own;
        // descriptor has to live until SetSecurityInfo is done.
        PACL list = nullptr;
        BOOL present = FALSE, defaulted = FALSE;
        GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted);
        GetSecurityDescriptorDacl(descriptor.get(), &present, &list, &defaulted);
        // Changing owner and list needs a handle with WRITE_OWNER and WRITE_DAC, both part of
        // KEY_ALL_ACCESS. The protected flag cuts off what the key above would pass down. The
        // error is the return value, not GetLastError.
        const DWORD set = SetSecurityInfo(key, SE_REGISTRY_KEY,
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                              PROTECTED_DACL_SECURITY_INFORMATION,
                                          owner, nullptr, list, nullptr);
        if (set != ERROR_SUCCESS) {
            reason = systemMessage(set);
            return kNoKey;
        }
    }
    // From here the caller owns the key and gives it back through closeKey.
    return opened(made.release(), view);
}

bool Win32Host::setValue(KeyId key, const RegistryValue& value, std::string& reason) {
    // The bytes are written exactly as they stand, so text has to bring its terminating null in
    // value.data. Data read by enumValue or queryValue can go back unchanged.
    const LONG status = RegSetValueExA(hkeyOf(key), value.name.c_str(), 0, value.type,
                                       reinterpret_cast<const BYTE*>(value.data.data()), static_cast<DWORD>(value.data.size()));
    if (status == ERROR_SUCCESS) return true;
    reason = systemMessage(static_cast<DWORD>(status));
    return false;
}

bool Win32Host::deleteValue(KeyId key, const std::string& name) {
    // A value that does not exist gives false as well.
    return RegDeleteValueA(hkeyOf(key), name.c_str()) == ERROR_SUCCESS;
}

bool Win32Host::keyExists(KeyId root, const std::string& path) {
    HKEY key = nullptr;
    // A key the user may not read counts as missing. The handle never leaves this method, so it is
    // not entered in otherView_.
    if (RegOpenKeyExA(hkeyOf(root), path.c_str(), 0, KEY_READ | viewOf(root), &key) != ERROR_SUCCESS) return false;
    UniqueKey owned(key);
    return true;
}

}  // namespace vantrel::win32
