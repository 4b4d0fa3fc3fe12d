#include "host/application.h"

#include "host/application/win32_application.h"
// commctrl.h needs <windows.h> before it.
#include <commctrl.h>

#include "host/application/win32_form3.h"
#include "host/base/win32_handles.h"
#include "host/base/win32_proc_address.h"
#include "host/application/win32_host.h"

namespace vantrel {

int runApplication(const char* title, std::function<bool(Host&)> onStart,
                   std::function<void(Host&, LauncherWindow&)> onTrigger, std::function<void(Host&)> onClose) {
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

    if (!onStart(host)) return 0;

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
