#include "launcher/launch_cycle.h"

#include "launcher/ide_command_line.h"
#include "staging/locations.h"
#include "staging/nameable_places.h"
#include "staging/recovery/interrupted_runs.h"
#include "staging/recovery/staged_run.h"
#include "staging/registry/registry_staging.h"
#include "staging/system_files/system_files.h"
#include "staging/working_folder.h"

namespace vantrel {

LaunchCycle::LaunchCycle(Host& host, LauncherWindow& window) : host_(host), window_(window) {}

void LaunchCycle::run() {
    window_.disableTrigger();
    // A folder whose path the 8-bit code page cannot write would fail every later step,
    // each with a message about something else.
    if (!placesCanBeNamed(host_)) return window_.end();
    if (!askAdministratorQuestion(host_)) return window_.end();
    window_.stayOnTop();
    // A logoff or shutdown from here on waits until the machine is put back.
    window_.machineStaged();
    stageRunIdeAndPutBack();
    window_.machinePutBack();
    window_.end();
}

void LaunchCycle::stageRunIdeAndPutBack() {
    // Every file of the run lives here, where no program without administrator rights can
    // write, and the record of the run where any administrator's next start finds it.
    WorkingFolder folder = makeWorkingFolder(host_);
    if (!folder) return;
    const std::string launcherFolder = Locations::of(host_).launcherFolder;
    RunRecord run(host_, folder.name());
    if (recordStagedRun(host_, run, folder, launcherFolder) &&
        putBackInterruptedRuns(host_, folder, run, launcherFolder) == Go::On)
        stageRunIdeAndPutBack(folder, run);
    endStagedRun(host_, run, folder);
}

void LaunchCycle::stageRunIdeAndPutBack(const WorkingFolder& folder, RunRecord& run) {
    RegistryStaging registry(host_, window_, folder.path, run);
    SystemFileStaging systemFiles(host_, run);
    if (window_.terminationRequested() || registry.prepare(record_) == Go::Stop) return;
    // Once the launcher was closed or the session ends, nothing more is staged and the IDE
    // is not started; what was staged so far is still put back, after an IDE that runs.
    if (!window_.terminationRequested()) systemFiles.prepare(record_);
    if (!window_.terminationRequested()) runIde();
    registry.cleanup(record_);
    systemFiles.cleanup(record_);
}

void LaunchCycle::runIde() {
    window_.hideLauncher();
    const std::string ide = Locations::of(host_).launcherFolder + "\\Files\\Delphi7\\Bin\\delphi32.exe";
    if (host_.fileExists(ide)) {
        if (!host_.executeCommand(ideCommandLine(ide, host_.commandLine()), false, true))
            host_.messageDlg("Could not start Delphi32.exe!", BoxKind::Error, BoxButtons::Ok);
    } else {
        host_.messageDlg("Delphi32.exe does not exist!", BoxKind::Error, BoxButtons::Ok);
    }
    window_.showLauncher();
}

bool askAdministratorQuestion(Host& host) {
    if (host.isAdministrator()) return true;
    // Yes and a box closed through its frame both go on.
    return host.messageDlg("You are not logged in as an administrator and that may cause problems.\r\nContinue?",
                           BoxKind::Confirmation, BoxButtons::YesNo) != BoxResult::No;
}

}  // namespace vantrel
