#pragma once
// Gives the IDE's machine key the relocated template for the length of one IDE run,
// and puts back what stood there (and under the user key) afterwards.
//
// The launcher runs elevated and hands registry files to regedit.exe. Every file of a run is in
// its working folder, which only administrators can write. What each key held is also recorded,
// whole, in the run's record: that, not the backup, is what a restore must bring back, and what a
// next start puts back when the backup is gone.
#include <memory>
#include <string>

#include "host/host.h"
#include "host/launcher_window.h"
#include "staging/cycle_record.h"
#include "staging/go.h"
#include "staging/locations.h"
#include "staging/keys/recorded_key.h"
#include "staging/record/run_record.h"
#include "staging/settings/kept_settings.h"

namespace vantrel {

class RegistryStaging {
public:
    // The window tells whether the user closed the launcher meanwhile; every file of the run
    // goes into `workingFolder`, and what must outlive a crash into `record`.
    RegistryStaging(Host& host, const LauncherWindow& window, const std::string& workingFolder, RunRecord& record);

    // Backs both keys up, removes the machine key, reads the configuration and imports the
    // relocated template. Stop only when nothing has been changed and the cycle must end.
    Go prepare(CycleRecord& record);
    // Removes both keys and imports their backups.
    void cleanup(const CycleRecord& record);

    KeptSettings& keptSettings() { return kept_; }

    struct KeyBackup {
        KeyId root;
        const char* rootName;
        const char* recordValue;  // where the run's record keeps the reading below
        std::string file;
        std::unique_ptr<HeldFile> hold;  // from the backup's writing until the key is seen back
        RecordedKey before;              // what the key held before anything changed
    };

private:
    Go backUp(KeyBackup& key, Backup& state);
    void importTemplate(const CycleRecord& record, const Locations& locations);
    Go dropBackups(CycleRecord& record);

    Host& host_;
    const LauncherWindow& window_;
    RunRecord& runRecord_;
    std::string launcherFolder_;
    std::string relocated_;  // the relocated template in the working folder
    KeyBackup machine_;
    KeyBackup user_;
    KeptSettings kept_;
};

// A run's backup of the IDE's key under `root` (kLocalMachine or kCurrentUser) in its working folder.
std::string backupFileIn(const std::string& workingFolder, KeyId root);

// The Error box of a key that did not come back from its backup `file`, which is kept.
void sayKeyNotPutBack(Host& host, KeyId root, const std::string& file);

// Run when the launcher window is closed from outside: imports the machine key's backup of every
// run that was ended before (and the user key's of this user's), leaving them for the next start.
void closeTimeRestore(Host& host);

}  // namespace vantrel
