#pragma once
// The launcher's whole work: one pass that stages the machine, runs the IDE,
// puts the machine back and ends the application.
#include "host/host.h"
#include "host/launcher_window.h"
#include "staging/cycle_record.h"
#include "staging/record/run_record.h"
#include "staging/working_folder.h"

namespace vantrel {

class LaunchCycle {
public:
    LaunchCycle(Host& host, LauncherWindow& window);
    void run();

private:
    void stageRunIdeAndPutBack();
    void stageRunIdeAndPutBack(const WorkingFolder& folder, RunRecord& run);
    void runIde();

    Host& host_;
    LauncherWindow& window_;
    CycleRecord record_;
};

// Asks a user who is no administrator whether to go on; false only on No.
bool askAdministratorQuestion(Host& host);

}  // namespace vantrel
