#pragma once
// A run that was ended before it put everything back (killed, a power cut, a crash) is put back
// by the next start, whoever starts the launcher, in whatever session and with whatever temporary
// folder: its record in HKEY_LOCAL_MACHINE names its working folder and what it staged.
#include <string>

#include "host/host.h"
#include "staging/go.h"
#include "staging/record/run_record.h"
#include "staging/working_folder.h"

namespace vantrel {

// Before this run stages anything: every recorded run put back as far as this start may, its
// machine-wide parts (the machine key, the copied files, the registration's machine keys) by any
// administrator's start, what is in a user's own hive (the user key, that user's classes, the
// kept settings) only at that user's start, each from the record alone where its working folder is
// gone. Then an earlier version's record of its registration; what that version left in the
// temporary folder is only named. Stop, after one Error box, when something would not come back: a
// run staged over it would take the staged machine for the machine's own.
Go putBackInterruptedRuns(Host& host, const WorkingFolder& working, RunRecord& record, const std::string& launcherFolder);

}  // namespace vantrel
