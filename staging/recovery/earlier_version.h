#pragma once
// Earlier versions of the launcher kept a run's backups, its journal and its mark of kept
// settings in the user's temporary folder, and the record of its registration in
// HKEY_LOCAL_MACHINE\SOFTWARE\Vantrel registration backup, in a value named after that folder. A
// run of theirs that was ended before its end is put back by the first start of this version,
// by today's rules: nothing in the user's folder is imported by its path there.
#include <string>

#include "host/host.h"
#include "staging/registry/registry_staging.h"

namespace vantrel {

// What such a run left for this user, put back with this run's `workingFolder` for the copies
// that are imported. Stop, after one Error box, when something would not come back.
Go putBackEarlierVersionsRun(Host& host, const std::string& workingFolder);

}  // namespace vantrel
