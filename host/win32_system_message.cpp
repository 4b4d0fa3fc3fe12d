/*
 * Turns a Windows error code into the system's own text, trimmed to fit inside a sentence, or into
 * "system error 5" style text when the system has none.
 */
#include "host/win32_system_message.h"

#include "host/win32_handles.h"

namespace vantrel::win32 {

std::string systemMessage(DWORD error) {
    char* raw = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&raw), 0, nullptr);
    // Taken over before the check, so every return frees the buffer FormatMessageA allocated.
    LocalBuffer owned(raw);
    if (length == 0 || !raw) return "system error " + std::to_string(error);
    std::string text(raw, length);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                             text.back() == '.'))
        text.pop_back();
    return text;
}

}  // namespace vantrel::win32
