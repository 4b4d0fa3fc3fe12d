#pragma once
// What the class library's application object knows: its own window, the main form,
// and whether it has been told to end.
#include "host/base/win32_api.h"

namespace vantrel::win32 {

struct Application {
    HWND handle = nullptr;      // the hidden window that stands for the program
    HWND mainForm = nullptr;    // Form3, once it exists
    bool terminated = false;

    // Like the class library's Terminate: only posts the quit request, and only once.
    void terminate() {
        if (terminated) return;
        terminated = true;
        PostQuitMessage(0);
    }
};

}  // namespace vantrel::win32
