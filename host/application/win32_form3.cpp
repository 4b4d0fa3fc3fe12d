#include "host/application/win32_form3.h"

namespace vantrel::win32 {

namespace {

constexpr char kApplicationClass[] = "TApplication";
constexpr char kFormClass[] = "TForm3";
constexpr UINT_PTR kTimer1 = 1;
constexpr UINT kTimer1Interval = 1000;
constexpr int kClientWidth = 220, kClientHeight = 93;
constexpr int kTop = -1000;  // above the screen: the user deals only with the message boxes

LRESULT CALLBACK ApplicationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Closing the program's own window closes the main form, as in the class library.
    if (message == WM_CLOSE) {
        auto* app = reinterpret_cast<Application*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (app && app->mainForm) SendMessageA(app->mainForm, WM_CLOSE, 0, 0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK Form3WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* Form3 = reinterpret_cast<TForm3*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (Form3) {
        switch (message) {
        case WM_TIMER:
            if (wParam == kTimer1) Form3->Timer1Timer();
            return 0;
        case WM_CLOSE:  // only ever from outside: the launcher never closes its window itself
            Form3->FormClose();
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;  // never a veto; the machine is put back before the process ends
        case WM_ENDSESSION:
            if (wParam) Form3->sessionEnding();
            return 0;
        case kSessionEnding:
            Form3->sessionEnding();
            return 0;
        default:
            break;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void registerClass(const char* name, WNDPROC procedure) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = name;
    RegisterClassExA(&wc);
}

}  // namespace

UniqueWindow createApplicationWindow(Application& app, const char* title) {
    registerClass(kApplicationClass, ApplicationWindowProc);
    // A window of no size in the middle of the screen, like the class library's.
    return UniqueWindow(CreateWindowExA(
        0, kApplicationClass, title,
        WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
        GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr, nullptr,
        GetModuleHandleA(nullptr), &app));
}

TForm3::TForm3(Application& app, Host& host, TriggerHandler onTimer, CloseHandler onClose)
    : app_(app), host_(host), onTimer_(std::move(onTimer)), onClose_(std::move(onClose)) {}

bool TForm3::create() {
    registerClass(kFormClass, Form3WindowProc);
    font_.reset(CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, "Tahoma"));
    // A pop-up window asked for the default position lands at the top-left corner.
    window_.reset(CreateWindowExA(0, kFormClass, "Form3", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                                  kClientWidth, kClientHeight, app_.handle, nullptr,
                                  GetModuleHandleA(nullptr), this));
    if (!window_) return false;
    if (font_) SendMessageA(window_.get(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    Timer1.start(window_.get(), kTimer1, kTimer1Interval);
    session_.emplace(window_.get());
    FormCreate();
    return true;
}

void TForm3::show() {
    ShowWindow(window_.get(), SW_SHOWNORMAL);
}

void TForm3::FormCreate() {
    RECT r{};
    GetWindowRect(window_.get(), &r);
    SetWindowPos(window_.get(), nullptr, r.left, kTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // No taskbar entry: the program's own window is hidden and becomes a tool window.
    ShowWindow(app_.handle, SW_HIDE);
    SetWindowLongA(app_.handle, GWL_EXSTYLE, GetWindowLongA(app_.handle, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
}

void TForm3::FormClose() {
    // A close before the trigger ends the launcher without a cycle.
    Timer1.reset();
    // While the cycle runs, a close only asks it to end: it stages nothing more and puts
    // the machine back once the IDE has ended, which no restore may anticipate.
    if (!running_) {
        running_ = true;
        machineStaged();
        if (onClose_) onClose_(host_);
        machinePutBack();
        // The main form closing ends the application; the window itself goes with the loop.
        ShowWindow(window_.get(), SW_HIDE);
    }
    app_.terminate();
}

void TForm3::Timer1Timer() {
    running_ = true;
    if (onTimer_) onTimer_(host_, *this);
    running_ = false;
}

void TForm3::sessionEnding() {
    Timer1.reset();
    app_.terminate();
    if (session_) session_->sessionEnding();
}

void TForm3::disableTrigger() {
    Timer1.reset();
}

void TForm3::stayOnTop() {
    SetWindowPos(window_.get(), HWND_TOPMOST, 0, kTop, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void TForm3::hideLauncher() {
    ShowWindow(app_.handle, SW_HIDE);
    ShowWindow(window_.get(), SW_HIDE);
}

void TForm3::showLauncher() {
    ShowWindow(app_.handle, SW_SHOW);
    ShowWindow(window_.get(), SW_SHOW);
}

void TForm3::end() {
    app_.terminate();
}

bool TForm3::terminationRequested() const {
    return app_.terminated;
}

void TForm3::machineStaged() {
    if (session_) session_->staged();
}

void TForm3::machinePutBack() {
    if (session_) session_->putBack();
}

}  // namespace vantrel::win32
