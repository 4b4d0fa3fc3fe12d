#include "host/application/win32_message_dialog.h"

#include <algorithm>
#include <vector>

#include "host/base/win32_handles.h"
#include "host/text/win32_wide_text.h"

namespace vantrel::win32 {

namespace {

constexpr char kClassName[] = "TMessageForm";
constexpr int kNoId = -1;

// Spacing in dialog units, as the class library lays its message form out.
constexpr int kHorzMargin = 8, kVertMargin = 8, kHorzSpacing = 10, kVertSpacing = 10;
constexpr int kButtonWidth = 50, kButtonHeight = 14, kButtonSpacing = 4;

struct ButtonSpec {
    int id;
    const char* caption;
};

// The state of one open box, reached from its window procedure.
struct OpenBox {
    BoxButtons buttons;
    std::vector<int> buttonIds;
    int defaultId = 0;
    bool done = false;
    BoxResult result = BoxResult::Closed;

    void finish(BoxResult r) {
        if (done) return;
        done = true;
        result = r;
    }
};

OpenBox* boxOf(HWND window) {
    return reinterpret_cast<OpenBox*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// The default button follows the focus, as in the system's own dialogs, so Enter always
// presses the button that shows the heavy frame.
void makeDefault(HWND window, OpenBox& box, int id) {
    box.defaultId = id;
    for (int each : box.buttonIds) {
        HWND button = GetDlgItem(window, each);
        DWORD style = GetWindowLongA(button, GWL_STYLE) & 0xFFFF & ~BS_TYPEMASK;
        SendMessageA(button, BM_SETSTYLE, style | (each == id ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), TRUE);
    }
}

void pressed(OpenBox& box, int id) {
    switch (id) {
    case IDOK: box.finish(BoxResult::Ok); break;
    case IDYES: box.finish(BoxResult::Yes); break;
    case IDNO: box.finish(BoxResult::No); break;
    case IDCANCEL:  // Escape
        box.finish(box.buttons == BoxButtons::YesNo ? BoxResult::No : BoxResult::Ok);
        break;
    default: break;
    }
}

LRESULT CALLBACK MessageFormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    OpenBox* box = boxOf(window);
    if (!box) return DefWindowProcA(window, message, wParam, lParam);

    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_SETFOCUS) {
            makeDefault(window, *box, LOWORD(wParam));
        } else if (HIWORD(wParam) == BN_CLICKED) {
            pressed(*box, LOWORD(wParam));
        }
        return 0;
    case DM_GETDEFID:
        return MAKELRESULT(box->defaultId, DC_HASDEFID);
    case DM_SETDEFID:
        makeDefault(window, *box, static_cast<int>(wParam));
        return TRUE;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) SetFocus(GetDlgItem(window, box->defaultId));
        return 0;
    case WM_SETFOCUS:
        SetFocus(GetDlgItem(window, box->defaultId));
        return 0;
    case WM_CLOSE:  // the frame's close box, the system menu, Alt+F4 or a WM_CLOSE from outside
        box->finish(BoxResult::Closed);
        return 0;
    case WM_DESTROY:
        box->finish(BoxResult::Closed);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void registerClass() {
    static bool registered = false;
    if (registered) return;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MessageFormProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    registered = RegisterClassExA(&wc) != 0;
}

UniqueFont messageFont() {
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
    return UniqueFont(CreateFontIndirectA(&metrics.lfMessageFont));
}

const char* captionOf(BoxKind kind) {
    switch (kind) {
    case BoxKind::Warning: return "Warning";
    case BoxKind::Error: return "Error";
    case BoxKind::Confirmation: return "Confirm";
    }
    return "";
}

LPCSTR iconOf(BoxKind kind) {
    switch (kind) {
    case BoxKind::Warning: return IDI_EXCLAMATION;
    case BoxKind::Error: return IDI_HAND;
    case BoxKind::Confirmation: return IDI_QUESTION;
    }
    return IDI_EXCLAMATION;
}

// Where each part of the box goes, in client coordinates.
struct Layout {
    SIZE client{};
    RECT icon{}, text{};
    std::vector<RECT> buttons;
};

Layout layOut(HFONT font, const std::wstring& text, const std::vector<ButtonSpec>& specs) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SIZE alphabet{};
    GetTextExtentPoint32A(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &alphabet);
    const int unitX = (alphabet.cx / 26 + 1) / 2;
    const int unitY = metrics.tmHeight;
    auto dluX = [&](int x) { return MulDiv(x, unitX, 4); };
    auto dluY = [&](int y) { return MulDiv(y, unitY, 8); };

    // The text wraps at half the screen's width, so a long message grows downwards.
    RECT textRect{0, 0, GetSystemMetrics(SM_CXSCREEN) / 2, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_LEFT);
    int buttonWidth = dluX(kButtonWidth);
    for (const auto& spec : specs) {
        RECT r{};
        DrawTextA(dc, spec.caption, -1, &r, DT_CALCRECT | DT_SINGLELINE);
        buttonWidth = std::max<int>(buttonWidth, r.right + 8);
    }
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);

    const int iconWidth = GetSystemMetrics(SM_CXICON), iconHeight = GetSystemMetrics(SM_CYICON);
    const int textWidth = textRect.right + 2;  // room for a rounding difference in the control
    const int textHeight = textRect.bottom;
    const int buttonHeight = dluY(kButtonHeight);
    const int count = static_cast<int>(specs.size());
    const int groupWidth = count * buttonWidth + (count - 1) * dluX(kButtonSpacing);
    const int iconTextWidth = iconWidth + dluX(kHorzSpacing) + textWidth;
    const int iconTextHeight = std::max(iconHeight, textHeight);

    Layout l;
    l.client.cx = std::max(iconTextWidth, groupWidth) + 2 * dluX(kHorzMargin);
    l.client.cy = iconTextHeight + dluY(kVertSpacing) + buttonHeight + 2 * dluY(kVertMargin);
    const int left = dluX(kHorzMargin), top = dluY(kVertMargin);
    l.icon = {left, top, left + iconWidth, top + iconHeight};
    const int textLeft = left + iconWidth + dluX(kHorzSpacing);
    l.text = {textLeft, top, textLeft + textWidth, top + textHeight};
    int x = (l.client.cx - groupWidth) / 2;
    const int y = top + iconTextHeight + dluY(kVertSpacing);
    for (int i = 0; i < count; ++i) {
        l.buttons.push_back({x, y, x + buttonWidth, y + buttonHeight});
        x += buttonWidth + dluX(kButtonSpacing);
    }
    return l;
}

HWND child(HWND parent, const char* cls, const char* text, DWORD style, const RECT& r, int id,
           HFONT font) {
    HWND w = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             GetModuleHandleA(nullptr), nullptr);
    if (w && font) SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return w;
}

// Like the class library's modal loop: every other window of the program is disabled
// while the box is open, and enabled again before it goes, so activation returns to it.
class DisabledWindows {
public:
    explicit DisabledWindows(HWND except) : except_(except) {
        EnumThreadWindows(GetCurrentThreadId(), &DisabledWindows::disableOne,
                          reinterpret_cast<LPARAM>(this));
    }
    DisabledWindows(const DisabledWindows&) = delete;
    DisabledWindows& operator=(const DisabledWindows&) = delete;
    ~DisabledWindows() {
        for (HWND w : windows_)
            if (IsWindow(w)) EnableWindow(w, TRUE);
    }

private:
    static BOOL CALLBACK disableOne(HWND w, LPARAM self) {
        auto* me = reinterpret_cast<DisabledWindows*>(self);
        if (w != me->except_ && IsWindowVisible(w) && IsWindowEnabled(w)) {
            EnableWindow(w, FALSE);
            me->windows_.push_back(w);
        }
        return TRUE;
    }

    HWND except_;
    std::vector<HWND> windows_;
};

}  // namespace

BoxResult MessageDlg(Application& app, const std::string& text, BoxKind kind, BoxButtons buttons, TextCode code) {
    if (app.terminated) return BoxResult::Closed;
    registerClass();

    OpenBox box;
    box.buttons = buttons;
    std::vector<ButtonSpec> specs;
    if (buttons == BoxButtons::YesNo)
        specs = {{IDYES, "&Yes"}, {IDNO, "&No"}};
    else
        specs = {{IDOK, "OK"}};
    for (const auto& s : specs) box.buttonIds.push_back(s.id);
    box.defaultId = specs.front().id;

    UniqueFont ownFont = messageFont();
    HFONT font = ownFont ? ownFont.get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    // Drawn in UTF-16, so a name the code page cannot write still shows as Windows shows it.
    const std::wstring wide = toWide(text, code == TextCode::Utf8 ? CP_UTF8 : CP_ACP);
    const Layout layout = layOut(font, wide, specs);

    HWND owner = app.mainForm;
    HWND previouslyActive = GetActiveWindow();
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    if (owner && (GetWindowLongA(owner, GWL_EXSTYLE) & WS_EX_TOPMOST)) exStyle |= WS_EX_TOPMOST;
    RECT frame{0, 0, layout.client.cx, layout.client.cy};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;

    UniqueWindow window(CreateWindowExA(
        exStyle, kClassName, captionOf(kind), style, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
        (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, owner, nullptr,
        GetModuleHandleA(nullptr), &box));
    if (!window) return BoxResult::Closed;
    HWND w = window.get();

    HWND icon = child(w, "STATIC", nullptr, SS_ICON, layout.icon, kNoId, nullptr);
    SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, iconOf(kind))), 0);
    const RECT& t = layout.text;
    HWND textControl = CreateWindowExW(0, L"STATIC", wide.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, t.left,
                                       t.top, t.right - t.left, t.bottom - t.top, w, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kNoId)),
                                       GetModuleHandleA(nullptr), nullptr);
    if (textControl && font) SendMessageA(textControl, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const DWORD kindOfButton = specs[i].id == box.defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        child(w, "BUTTON", specs[i].caption, WS_TABSTOP | BS_NOTIFY | kindOfButton, layout.buttons[i],
              specs[i].id, font);
    }

    {
        DisabledWindows disabled(w);
        ShowWindow(w, SW_SHOWNORMAL);
        SetForegroundWindow(w);
        SetFocus(GetDlgItem(w, box.defaultId));

        MSG msg;
        while (!box.done) {
            BOOL got = GetMessageA(&msg, nullptr, 0, 0);
            if (got == 0) {
                // The program was told to end: the box goes, and the main loop must still
                // see the request.
                app.terminated = true;
                PostQuitMessage(static_cast<int>(msg.wParam));
                box.finish(BoxResult::Closed);
                break;
            }
            if (got == -1) {
                box.finish(BoxResult::Closed);
                break;
            }
            if (!IsDialogMessageA(w, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    // The others are enabled again before the box goes, so activation does not pass to
    // another program.
    if (previouslyActive && IsWindow(previouslyActive) && IsWindowVisible(previouslyActive))
        SetActiveWindow(previouslyActive);
    else if (owner && IsWindowVisible(owner))
        SetActiveWindow(owner);
    return box.result;
}

}  // namespace vantrel::win32
