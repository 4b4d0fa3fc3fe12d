#pragma once
// How the entry brings the launcher up, without <windows.h>.
#include <functional>

#include "host/host.h"
#include "host/launcher_window.h"

namespace vantrel {

// Sets the application's title, asks onStart whether to go on (false ends the program there,
// before any window shows), creates the launcher window Form3 and runs the message loop until
// termination was requested. onTrigger runs when Timer1 fires, onClose when Form3 is closed from
// outside. Returns the process's exit code, which is always 0.
int runApplication(const char* title, std::function<bool(Host&)> onStart,
                   std::function<void(Host&, LauncherWindow&)> onTrigger, std::function<void(Host&)> onClose);

}  // namespace vantrel
