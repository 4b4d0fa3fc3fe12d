#pragma once
// make TARGET: a launcher folder made from the IDE installed on this machine, then checked.
#include <string>

#include "host/file_system.h"
#include "host/host.h"
#include "kit/kit_report.h"

namespace vantrel {

// Builds the kit in a folder beside TARGET and renames it into place at the end, so no half
// kit ever stands under TARGET's name. A refusal (no installed IDE, TARGET not new or empty,
// a path the 8-bit code page cannot write) writes nothing; a failure midway removes what was
// made. True when the kit was made and its check found it can run.
bool makeKit(Host& host, FileSystem& files, KitReport& report, const std::string& target);

}  // namespace vantrel
