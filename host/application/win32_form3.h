#pragma once
// The launcher's window, TForm3: frameless, moved above the screen, with the one-shot
// trigger Timer1, and the hidden application window that stands for the program.
#include <functional>
#include <optional>

#include "host/host.h"
#include "host/launcher_window.h"
#include "host/application/win32_application.h"
#include "host/base/win32_handles.h"
#include "host/application/win32_session_end.h"

namespace vantrel::win32 {

// The window of class TApplication, titled with the application's title; hidden.
UniqueWindow createApplicationWindow(Application& app, const char* title);

class TForm3 : public LauncherWindow {
public:
    using TriggerHandler = std::function<void(Host&, LauncherWindow&)>;
    using CloseHandler = std::function<void(Host&)>;

    TForm3(Application& app, Host& host, TriggerHandler onTimer, CloseHandler onClose);

    // Builds the window and its timer, then runs FormCreate. False if Windows refused.
    bool create();
    // The class library shows the main form once the application runs.
    void show();
    HWND handle() const { return window_.get(); }

    // Event handlers.
    void FormCreate();
    void FormClose();
    void Timer1Timer();
    // A logoff or shutdown: the launcher ends as after a close, once the machine is back.
    void sessionEnding();

    // What the launch cycle may do with the window.
    void disableTrigger() override;
    void stayOnTop() override;
    void hideLauncher() override;
    void showLauncher() override;
    void end() override;
    bool terminationRequested() const override;
    void machineStaged() override;
    void machinePutBack() override;

private:
    Application& app_;
    Host& host_;
    TriggerHandler onTimer_;
    CloseHandler onClose_;
    UniqueFont font_;
    UniqueWindow window_;
    UniqueTimer Timer1;
    bool running_ = false;  // the launch cycle or the close-time restore
    // Last, so it goes first: a session end still waiting is let go while the window exists.
    std::optional<SessionEnd> session_;
};

}  // namespace vantrel::win32
