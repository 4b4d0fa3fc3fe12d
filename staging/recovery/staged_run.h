#pragma once
// A run's record from before its first change to the machine until the last is put back.
#include <string>

#include "host/host.h"
#include "staging/record/run_record.h"
#include "staging/working_folder.h"

namespace vantrel {

// This run recorded before anything changes: its working folder, whose run it is and the kit it
// stages from. False, after one Error box, when the record cannot be written.
bool recordStagedRun(Host& host, RunRecord& record, const WorkingFolder& folder, const std::string& launcherFolder);

// Once nothing of a run is staged any more (no key due, no copied file, no registration, no kept
// settings in the user key), its working folder and its record go; else both stay for the next
// start.
void endStagedRun(Host& host, RunRecord& record, WorkingFolder& folder);

}  // namespace vantrel
