#pragma once
// The step the launch cycle calls: the launcher folder's template relocated for this run
// into the working folder, held from the moment it exists.
#include <string>

#include "host/host.h"
#include "staging/relocation/held_relocation.h"

namespace vantrel {

// Relocates the launcher folder's template for this rootdir, Windows drive and launcher
// folder into `relocatedPath`, held from its creation: see relocateAndHold. The
// template may be REGEDIT4 or in the registry editor's Unicode format (template_decoder.h);
// one in neither, or holding text the code page cannot write, fails with the reason.
HeldRelocation RelocateTemplate(Host& host, const std::string& rootdir,
                                const std::string& windowsDrive,
                                const std::string& launcherFolder,
                                const std::string& templatePath,
                                const std::string& relocatedPath);

}  // namespace vantrel
