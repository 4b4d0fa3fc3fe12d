#pragma once
// check FOLDER: whether a launcher folder can run, read without changing anything.
#include "host/file_system.h"
#include "host/host.h"
#include "kit/kit_folder.h"
#include "kit/kit_report.h"

namespace vantrel {

// Reports every problem that would stop the folder from running (report.problem), and what
// is worth knowing but does not stop it (report.warning), then one summary line. Opens no file
// for writing; reads the template once, in fixed memory; lists the folder's tree once. To learn
// what registering the debugger library writes it calls the library once with the registry's
// roots redirected to a scratch key of this user's, which it removes again. True when the
// folder can run.
bool checkKit(Host& host, FileSystem& files, KitReport& report, const KitFolder& folder);

}  // namespace vantrel
