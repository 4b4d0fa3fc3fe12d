#pragma once
// Gives the IDE's machine key the relocated template for the length of one IDE run,
// and puts back what stood there (and under the user key) afterwards.
//
// The launcher runs elevated and hands registry files to regedit.exe. Every file of a run is in
// its working folder, which only administrators can write; a registry file found anywhere else
// (a backup an earlier version of the launcher left in the temporary folder) is checked once
// held, and a file that names anything but the IDE's key is never imported.
#include <memory>
#include <string>

#include "host/host.h"
#include "host/launcher_window.h"
#include "staging/cycle_record.h"
#include "staging/locations.h"
#include "staging/registry/key_reading.h"
#include "staging/registry/run_record.h"
#include "staging/settings/kept_settings.h"

namespace vantrel {

enum class Go { On, Stop };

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
        KeyReading before;               // what the key held before anything changed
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

// For a run that was ended before it put everything back: the IDE's key under `root` as that
// run's record says it was, from the backup in its working folder `folder`. On Stop one Error
// box has said why, the backup and the record are kept, and nothing more may be staged.
Go putBackRecordedKey(Host& host, const std::string& folder, RunRecord& record, KeyId root);

// A backup an earlier version of the launcher left in the temporary folder, by its name there
// (registry_bak.REG, registry_user_bak.REG): checked, copied into this run's working folder and
// held, imported from there, and seen to hold what it names before it goes.
Go putBackEarlierBackup(Host& host, const std::string& temporaryFolder, const std::string& workingFolder, KeyId root);

// Run when the launcher window is closed from outside: imports the machine key's backup of every
// run that was ended before (and the user key's of this user's), leaving them for the next start.
void closeTimeRestore(Host& host);

}  // namespace vantrel
