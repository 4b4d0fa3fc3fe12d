// Reads and answers the launcher's message boxes from another process, the way
// a user sees and uses them, and reports the state of the launcher's windows.
//
//   boxes.exe list                 every visible box captioned Warning, Error or Confirm
//                                  (or Vantrel, for the application's own error box)
//   boxes.exe press CAPTION ID     posts WM_COMMAND ID (BN_CLICKED from that button)
//   boxes.exe click CAPTION ID     posts BM_CLICK to the button: a mouse click on it
//   boxes.exe key CAPTION KEY      posts key down/up of KEY (enter, escape, space, tab
//                                  or a number) to the box's focused control
//   boxes.exe close CAPTION        posts WM_SYSCOMMAND SC_CLOSE: the frame's close
//   boxes.exe wmclose CAPTION      posts WM_CLOSE to the box
//   boxes.exe window               the state of TForm3 "Form3" and TApplication "Vantrel"
//   boxes.exe closeform            posts WM_CLOSE to Form3, a close from outside
//   boxes.exe closeform-at-once MARK SECONDS
//                                  waits for Form3 to appear, then closes it at once; makes
//                                  the file MARK once it looks, gives up after SECONDS
//   boxes.exe closeform-wait       sends WM_CLOSE to Form3: returns once the launcher has
//                                  handled the close
//   boxes.exe sendall              sends WM_NULL to Form3, then to all top-level windows,
//                                  as a settings change does; prints how long each took
//   boxes.exe endide               ends the stand-in IDE's session: WM_QUERYENDSESSION and
//                                  WM_ENDSESSION to its message-only window
//   boxes.exe exists CAPTION       exit code 0 when a visible window has that caption
//
// Output is tab-separated with \\, \t, \r, \n escaped; texts are UTF-8, read as UTF-16 from
// the windows, so a name the ANSI code page cannot write reads back as it is shown.
// Exit code 0 on success, 1 when no such window was found, 2 on bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common.h"

namespace {

const char* const kBoxCaptions[] = {"Warning", "Error", "Confirm", "Vantrel"};

std::string utf8Of(const wchar_t* text, int length) {
    if (length <= 0) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

std::string textOf(HWND window) {
    wchar_t buffer[4096];
    return utf8Of(buffer, GetWindowTextW(window, buffer, 4096));
}

// A caption from the command line (ANSI) in UTF-8, to compare with textOf.
std::string utf8FromAnsi(const char* text) {
    wchar_t buffer[1024];
    return utf8Of(buffer, MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, 1024) - 1);
}

std::string classOf(HWND window) {
    char buffer[256];
    int n = GetClassNameA(window, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? n : 0);
}

bool isBox(HWND window, const char* wanted) {
    if (!IsWindowVisible(window)) return false;
    std::string caption = textOf(window);
    std::string className = classOf(window);
    if (className == "TApplication" || className == "TForm3") return false;
    if (wanted) return caption == utf8FromAnsi(wanted);
    for (const char* c : kBoxCaptions)
        if (caption == c) return true;
    return false;
}

struct Search {
    const char* caption;
    std::vector<HWND> found;
};

BOOL CALLBACK collectBox(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    if (isBox(window, search->caption)) search->found.push_back(window);
    return TRUE;
}

std::vector<HWND> findBoxes(const char* caption) {
    Search search{caption, {}};
    EnumWindows(collectBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK collectChild(HWND window, LPARAM data) {
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

std::vector<HWND> childrenOf(HWND window) {
    std::vector<HWND> children;
    EnumChildWindows(window, collectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

HWND focusOf(HWND box) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    DWORD thread = GetWindowThreadProcessId(box, nullptr);
    if (!GetGUIThreadInfo(thread, &info)) return nullptr;
    return info.hwndFocus;
}

int list() {
    for (HWND box : findBoxes(nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(box, &pid);
        HWND focus = focusOf(box);
        int focusId = (focus && focus != box && IsChild(box, focus)) ? GetDlgCtrlID(focus) : -1;
        std::printf("box\t%p\t%lu\t%s\t%s\t%d\t%08lx\n", static_cast<void*>(box), pid, standin::escape(classOf(box)).c_str(),
                    standin::escape(textOf(box)).c_str(), focusId, static_cast<unsigned long>(GetWindowLongA(box, GWL_STYLE)));
        for (HWND child : childrenOf(box)) {
            std::printf("child\t%s\t%d\t%08lx\t%d\t%s\n", standin::escape(classOf(child)).c_str(), GetDlgCtrlID(child),
                        static_cast<unsigned long>(GetWindowLongA(child, GWL_STYLE)), IsWindowVisible(child) ? 1 : 0,
                        standin::escape(textOf(child)).c_str());
        }
    }
    std::fflush(stdout);
    return 0;
}

HWND oneBox(const char* caption) {
    auto boxes = findBoxes(caption);
    if (boxes.empty()) {
        std::fprintf(stderr, "boxes: no visible box captioned %s\n", caption);
        return nullptr;
    }
    return boxes.front();
}

HWND childWithId(HWND box, int id) {
    for (HWND child : childrenOf(box))
        if (GetDlgCtrlID(child) == id) return child;
    return nullptr;
}

UINT keyOf(const char* name) {
    if (!_stricmp(name, "enter") || !_stricmp(name, "return")) return VK_RETURN;
    if (!_stricmp(name, "escape") || !_stricmp(name, "esc")) return VK_ESCAPE;
    if (!_stricmp(name, "space")) return VK_SPACE;
    if (!_stricmp(name, "tab")) return VK_TAB;
    return static_cast<UINT>(std::strtoul(name, nullptr, 0));
}

int pressKey(HWND box, UINT vk) {
    HWND focus = focusOf(box);
    HWND target = (focus && (focus == box || IsChild(box, focus))) ? focus : box;
    UINT scan = MapVirtualKeyA(vk, MAPVK_VK_TO_VSC);
    LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
    LPARAM up = down | (1 << 30) | (1u << 31);
    PostMessageA(target, WM_KEYDOWN, vk, down);
    PostMessageA(target, WM_KEYUP, vk, up);
    return 0;
}

void printWindow(const char* name, const char* className, const char* caption) {
    HWND window = FindWindowA(className, caption);
    if (!window) {
        std::printf("%s\tabsent\n", name);
        return;
    }
    RECT rect{};
    RECT client{};
    GetWindowRect(window, &rect);
    GetClientRect(window, &client);
    std::printf("%s\tpresent\t%d\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%08lx\t%08lx\n", name, IsWindowVisible(window) ? 1 : 0,
                rect.left, rect.top, rect.right, rect.bottom, client.right - client.left, client.bottom - client.top,
                static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongA(window, GWL_EXSTYLE)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string command = argv[1];
    if (command == "list") return list();
    if (command == "window") {
        printWindow("form3", "TForm3", "Form3");
        printWindow("application", "TApplication", "Vantrel");
        std::fflush(stdout);
        return 0;
    }
    if (command == "closeform") {
        HWND form = FindWindowA("TForm3", "Form3");
        return form && PostMessageA(form, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (command == "closeform-at-once") {
        // Waits for Form3 and closes it the moment it exists, well within the launcher's
        // first second even where each start of this tool takes longer than that. The mark
        // says it is looking, so that the test starts the launcher only then.
        if (argc != 4) return 2;
        const ULONGLONG deadline = GetTickCount64() + 1000ull * std::strtoul(argv[3], nullptr, 10);
        bool marked = false;
        while (GetTickCount64() < deadline) {
            if (HWND form = FindWindowA("TForm3", "Form3")) return PostMessageA(form, WM_CLOSE, 0, 0) ? 0 : 1;
            if (!marked) marked = standin::appendToFile(argv[2], "looking\r\n");
            Sleep(5);
        }
        return 1;
    }
    if (command == "closeform-wait") {
        HWND form = FindWindowA("TForm3", "Form3");
        if (!form) return 1;
        SendMessageA(form, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == "sendall") {
        HWND form = FindWindowA("TForm3", "Form3");
        if (!form) return 1;
        DWORD start = GetTickCount();
        SendMessageA(form, WM_NULL, 0, 0);
        DWORD toForm = GetTickCount() - start;
        start = GetTickCount();
        SendMessageA(HWND_BROADCAST, WM_NULL, 0, 0);
        std::printf("form3\t%lu\nall\t%lu\n", toForm, GetTickCount() - start);
        std::fflush(stdout);
        return 0;
    }
    if (command == "endide") {
        HWND ide = FindWindowExA(HWND_MESSAGE, nullptr, "VantrelIdeStandIn", nullptr);
        if (!ide) return 1;
        BOOL agreed = static_cast<BOOL>(SendMessageA(ide, WM_QUERYENDSESSION, 0, 0));
        SendMessageA(ide, WM_ENDSESSION, agreed, 0);
        return agreed ? 0 : 1;
    }
    if (argc < 3) return 2;
    if (command == "exists") return findBoxes(argv[2]).empty() ? 1 : 0;
    HWND box = oneBox(argv[2]);
    if (!box) return 1;
    if (command == "close") return PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
    if (command == "wmclose") return PostMessageA(box, WM_CLOSE, 0, 0) ? 0 : 1;
    if (argc < 4) return 2;
    if (command == "key") return pressKey(box, keyOf(argv[3]));
    int id = std::atoi(argv[3]);
    HWND button = childWithId(box, id);
    if (command == "press")
        return PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button)) ? 0 : 1;
    if (command == "click") return button && PostMessageA(button, BM_CLICK, 0, 0) ? 0 : 1;
    return 2;
}
