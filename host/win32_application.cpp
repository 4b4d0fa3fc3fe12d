/*
 * Runs the launcher from start to exit. It readies the common controls, builds the host on the
 * application window, turns a second instance away, then shows the main form and pumps messages
 * until WM_QUIT. The host comes before the instance check because the refusal is shown through it.
 */
#include "host/application.h"

#include "host/win32_application.h"
// commctrl.h needs <windows.h> before it.
#include <commctrl.h>

#include "host/win32_form3.h"
#include "host/win32_handles.h"
#include "host/win32_host.h"

namespace vantrel {

namespace {

// One launch cycle at a time per session: two would back up and restore the same keys.
constexpr char kInstanceName[] = "Local\\Vantrel.LaunchCycle";
constexpr char kAlreadyRunning[] =
    "Vantrel is already running. Wait until it has finished, then start it again.";

}  // namespace

int runApplication(const char* title, std::function<void(Host&, LauncherWindow&)> onTrigger,
                   std::function<void(Host&)> onClose) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    win32::Application app;
    win32::UniqueWindow applicationWindow = win32::createApplicationWindow(app, title);
    app.handle = applicationWindow.get();
    win32::Win32Host host(app);

    win32::UniqueHandle instance(CreateMutexA(nullptr, FALSE, kInstanceName));
    // Existence of the name, not ownership of the mutex, marks a running launcher, so the handle
    // has to stay open until the message loop ends.
    if (instance && GetLastError() == ERROR_ALREADY_EXISTS) {
        host.messageDlg(kAlreadyRunning, BoxKind::Error, BoxButtons::Ok);
        return 0;
    }

    win32::TForm3 Form3(app, host, std::move(onTrigger), std::move(onClose));
    if (!Form3.create()) return 0;
    app.mainForm = Form3.handle();
    Form3.show();

    MSG msg;
    // GetMessageA gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

}  // namespace vantrel
