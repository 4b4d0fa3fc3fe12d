#pragma once
#include <string>

#include "host/host.h"

namespace vantrel {

// Runs one of Windows' own programs (regedit.exe, RegSvr32.exe), shown normally and
// waited for. The command line keeps its bare program name, but the program is started
// from the system folder or else the Windows folder: a search by name would look in the
// launcher's folder and the current folder first, and run anything planted there with
// the launcher's rights. False when the program is in neither place or fails to start.
bool runSystemProgram(Host& host, const std::string& program, const std::string& commandLine);

}  // namespace vantrel
