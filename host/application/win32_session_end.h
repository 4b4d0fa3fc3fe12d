#pragma once
// Lets a logoff or shutdown wait until the launcher has put the machine back.
//
// Windows ends a process as soon as all its windows have answered WM_ENDSESSION, while the
// cleanup still needs the main thread, which must go on turning its messages to finish it.
// So a helper thread keeps a hidden top-level window of its own whose WM_ENDSESSION returns
// only once nothing is staged any more: it tells the main thread (kSessionEnding, posted to
// the main window) and waits until the main thread lets it go.
#include "host/base/win32_handles.h"

namespace vantrel::win32 {

// Posted to the main window when the session ends; its thread answers with sessionEnding().
constexpr UINT kSessionEnding = WM_APP + 1;
// The helper's window, hidden; it answers nothing but the session messages.
constexpr char kSessionWindowClass[] = "TVantrelSession";

class SessionEnd {
public:
    explicit SessionEnd(HWND mainWindow);
    // Lets a waiting session end go on and ends the helper thread.
    ~SessionEnd();
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    // Main thread only. Between staged() and putBack() a session end waits, and Windows
    // is told why.
    void staged();
    void putBack();
    // The main thread has taken note that the session ends.
    void sessionEnding();

private:
    static DWORD WINAPI helper(void* self);
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void letSessionEnd();

    HWND mainWindow_;
    bool staged_ = false;
    bool ending_ = false;
    UniqueHandle mayEnd_;  // set once the session may end
    UniqueHandle stop_;    // ends the helper thread
    UniqueHandle thread_;
};

}  // namespace vantrel::win32
