#include "host/application.h"

#include "host/application/win32_application.h"
// commctrl.h needs <windows.h> before it.
#include <commctrl.h>

#include "host/application/win32_form3.h"
#include "host/base/win32_handles.h"
#include "host/base/win32_proc_address.h"
#include "host/application/win32_host.h"

namespace vantrel {

namespace {

// One launch cycle at a time on the whole machine: two, even in two users' sessions, would
// back up each other's staged keys as the originals and delete system files the other's
// IDE still uses.
constexpr char kInstanceName[] = "Global\\Vantrel.LaunchCycle";
constexpr char kSessionInstanceName[] = "Local\\Vantrel.LaunchCycle";
constexpr char kAlreadyRunning[] =
    "Vantrel is already running. Wait until it has finished, then start it again.";

// False when another launcher, in any session, holds the lock. True with `lock` holding
// ours, or empty where no lock could be made at all, as before there were any.
bool takeInstanceLock(win32::UniqueHandle& lock) {
    lock.reset(CreateMutexA(nullptr, FALSE, kInstanceName));
    if (lock) return GetLastError() != ERROR_ALREADY_EXISTS;
    // An elevated launcher of another session made it, with rights that keep others out.
    if (GetLastError() == ERROR_ACCESS_DENIED) return false;
    // Without the right to make a global object, one that stands still counts.
    win32::UniqueHandle existing(OpenMutexA(SYNCHRONIZE, FALSE, kInstanceName));
    if (existing || GetLastError() == ERROR_ACCESS_DENIED) return false;
    lock.reset(CreateMutexA(nullptr, FALSE, kSessionInstanceName));
    return !(lock && GetLastError() == ERROR_ALREADY_EXISTS);
}

}  // namespace

int runApplication(const char* title, std::function<void(Host&, LauncherWindow&)> onTrigger,
                   std::function<void(Host&)> onClose) {
    // Loaded here, not at the program's start: the process that learns a registration is this
    // program too, and has no window to draw. Kept for the message boxes' controls.
    const win32::UniqueLibrary commonControls(LoadLibraryA("comctl32.dll"));
    using Initialize = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    if (const auto initialize = win32::procAddress<Initialize>(commonControls.get(), "InitCommonControlsEx")) {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
        initialize(&controls);
    }

    win32::Application app;
    win32::UniqueWindow applicationWindow = win32::createApplicationWindow(app, title);
    app.handle = applicationWindow.get();
    win32::Win32Host host(app);

    win32::UniqueHandle instance;
    if (!takeInstanceLock(instance)) {
        host.messageDlg(kAlreadyRunning, BoxKind::Error, BoxButtons::Ok);
        return 0;
    }

    win32::TForm3 Form3(app, host, std::move(onTrigger), std::move(onClose));
    if (!Form3.create()) return 0;
    app.mainForm = Form3.handle();
    Form3.show();

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

}  // namespace vantrel
