#include "host/application/win32_session_end.h"

#include "host/base/win32_proc_address.h"

namespace vantrel::win32 {

namespace {

constexpr wchar_t kReason[] = L"Vantrel is putting the machine back";

// Windows XP and older have no block reasons; the launcher still runs there.
using ReasonCreate = BOOL(WINAPI*)(HWND, LPCWSTR);
using ReasonDestroy = BOOL(WINAPI*)(HWND);

template <typename Function>
Function user32(const char* name) {
    return procAddress<Function>(GetModuleHandleA("user32.dll"), name);
}

// Waits for the event, still answering what other threads send meanwhile.
void waitAnsweringSent(HANDLE event) {
    while (MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

}  // namespace

SessionEnd::SessionEnd(HWND mainWindow)
    : mainWindow_(mainWindow),
      mayEnd_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    // Asked after the other programs, the IDE among them, so that usually the IDE has
    // already closed when the launcher's turn comes.
    SetProcessShutdownParameters(0x100, 0);

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kSessionWindowClass;
    RegisterClassExA(&wc);
    if (mayEnd_ && stop_) thread_.reset(CreateThread(nullptr, 0, helper, this, 0, nullptr));
}

SessionEnd::~SessionEnd() {
    if (!thread_) return;
    SetEvent(mayEnd_.get());
    SetEvent(stop_.get());
    WaitForSingleObject(thread_.get(), INFINITE);
}

void SessionEnd::staged() {
    staged_ = true;
    if (auto create = user32<ReasonCreate>("ShutdownBlockReasonCreate"))
        create(mainWindow_, kReason);
}

void SessionEnd::putBack() {
    staged_ = false;
    if (auto destroy = user32<ReasonDestroy>("ShutdownBlockReasonDestroy"))
        destroy(mainWindow_);
    if (ending_) letSessionEnd();
}

void SessionEnd::sessionEnding() {
    ending_ = true;
    if (!staged_) letSessionEnd();
}

void SessionEnd::letSessionEnd() {
    if (mayEnd_) SetEvent(mayEnd_.get());
}

DWORD WINAPI SessionEnd::helper(void* self) {
    UniqueWindow window(CreateWindowExA(0, kSessionWindowClass, "Vantrel", WS_POPUP, 0, 0, 0, 0, nullptr,
                                        nullptr, GetModuleHandleA(nullptr), self));
    HANDLE stop = static_cast<SessionEnd*>(self)->stop_.get();
    while (MsgWaitForMultipleObjectsEx(1, &stop, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    return 0;
}

LRESULT CALLBACK SessionEnd::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<SessionEnd*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WM_QUERYENDSESSION:
        return TRUE;  // never a veto: the launcher only needs the time to put the machine back
    case WM_ENDSESSION:
        // Returning lets Windows end the process, so not before the main thread is through.
        if (wParam && self && PostMessageA(self->mainWindow_, kSessionEnding, 0, 0))
            waitAnsweringSent(self->mayEnd_.get());
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace vantrel::win32
