/*
 * Fetches the system's text for an error code, as ANSI or UTF-8, and trims its end. FormatMessage
 * allocates the text, which is copied before its buffer goes; a code without text gives "system
 * error" and the number.
 */
#include "host/text/win32_system_message.h"

#include "host/base/win32_handles.h"
#include "host/text/win32_wide_text.h"

namespace vantrel::win32 {

namespace {

template <typename Text>
Text trimmed(Text text) {
    // "Access is denied.\r\n" loses the \n, the \r, then the period; text made only of these
    // characters ends up empty.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                             text.back() == '.'))
        text.pop_back();
    return text;
}

}  // namespace

std::string systemMessage(DWORD error) {
    char* raw = nullptr;
    // Placeholders such as %1 stay as they are, because no arguments are passed.
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&raw), 0, nullptr);
    LocalBuffer owned(raw);
    if (length == 0 || !raw) return "system error " + std::to_string(error);
    return trimmed(std::string(raw, length));
}

std::string systemMessageUtf8(DWORD error) {
    wchar_t* raw = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    LocalBuffer owned(raw);
    if (length == 0 || !raw) return "system error " + std::to_string(error);
    return toUtf8(trimmed(std::wstring(raw, length)));
}

}  // namespace vantrel::win32
