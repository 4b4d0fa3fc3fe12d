#pragma once
// The registry files and the IDE's paths are 8-bit text in the ANSI code page, so the
// launcher can only work where that code page can write every path it uses.
#include "host/host.h"

namespace vantrel {

// False, after one Error box that names the place as Windows shows it, when the launcher
// folder has a path the code page cannot write. (The run's own files are in the Windows
// folder's Temp; the user's temporary folder is no longer one of its places.) Looks only;
// nothing on the machine changes.
bool placesCanBeNamed(Host& host);

}  // namespace vantrel
