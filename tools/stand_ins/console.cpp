// Looks at another program's console as a user at its window would: reads what it shows,
// or presses a key in it.
//
//   console.exe PID text    the console's lines down to the cursor, in UTF-8, blanks at
//                           their ends dropped
//   console.exe PID key     presses and lets go of Enter
//
// Exit code 0 when done, 1 when the process's console could not be reached, 2 on bad usage.
#include <cstdlib>
#include <string>

#include "common.h"

using namespace standin;

namespace {

bool pressEnter() {
    UniqueHandle input(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    if (input.get() == INVALID_HANDLE_VALUE) return false;
    INPUT_RECORD records[2] = {};
    for (int i = 0; i < 2; ++i) {
        records[i].EventType = KEY_EVENT;
        KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
        key.bKeyDown = i == 0;
        key.wRepeatCount = 1;
        key.wVirtualKeyCode = VK_RETURN;
        key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC));
        key.uChar.UnicodeChar = L'\r';
    }
    DWORD written = 0;
    return WriteConsoleInputW(input.get(), records, 2, &written) && written == 2;
}

bool shownText(std::wstring& text) {
    UniqueHandle output(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (output.get() == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(output.get(), &info)) return false;
    std::wstring row(info.dwSize.X, L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        if (!ReadConsoleOutputCharacterW(output.get(), row.data(), info.dwSize.X, COORD{0, y}, &read)) return false;
        std::wstring line = row.substr(0, read);
        line.erase(line.find_last_not_of(L' ') + 1);
        text += line + L"\n";
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string command = argv[2];
    if (command != "text" && command != "key") return 2;
    // Our own output goes on to wherever it was sent once we take the other console.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    FreeConsole();
    if (!AttachConsole(std::strtoul(argv[1], nullptr, 10))) return 1;
    if (command == "key") return pressEnter() ? 0 : 1;
    std::wstring text;
    if (!shownText(text)) return 1;
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? size : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    DWORD written = 0;
    return WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) ? 0 : 1;
}
