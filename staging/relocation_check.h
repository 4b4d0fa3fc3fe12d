#pragma once
// The relocated template is written, closed and only then held for its import; in that
// moment another program could rewrite it. Once held, it is compared with a fresh
// relocation of the template, so that regedit.exe imports only what the launcher made.
#include <string>

#include "host/host.h"

namespace vantrel {

// True when `written` holds exactly the bytes that relocating the template gives now.
bool holdsRelocation(Host& host, const std::string& rootdir, const std::string& windowsDrive,
                     const std::string& launcherFolder, const std::string& templatePath, ByteSource& written);

}  // namespace vantrel
