#pragma once
// Gives the IDE's machine key the relocated template for the length of one IDE run,
// and puts back what stood there (and under the user key) afterwards.
//
// The launcher runs elevated and hands registry files in the user's temporary folder to
// regedit.exe, which any program of that user can write. So every such file is either
// held by the launcher from the moment it exists until its import has ended, or checked
// once held: a file that names anything but the IDE's key is never imported.
#include <memory>
#include <string>

#include "host/host.h"
#include "host/launcher_window.h"
#include "staging/cycle_record.h"
#include "staging/locations.h"
#include "staging/registry/key_reading.h"
#include "staging/settings/kept_settings.h"

namespace vantrel {

enum class Go { On, Stop };

class RegistryStaging {
public:
    // The window tells whether the user closed the launcher meanwhile.
    RegistryStaging(Host& host, const LauncherWindow& window);

    // Recovers an interrupted run, backs both keys up, removes the machine key,
    // reads the configuration and imports the relocated template.
    // Stop only when nothing has been changed and the cycle must end.
    Go prepare(CycleRecord& record);
    // Removes both keys and imports their backups.
    void cleanup(const CycleRecord& record);

    struct KeyBackup {
        KeyId root;
        const char* rootName;
        std::string file;
        std::unique_ptr<HeldFile> hold;  // from the backup's writing until the key is seen back
        KeyReading before;               // what the key held before anything changed
    };

private:
    Go recoverInterruptedRun();
    Go backUp(KeyBackup& key, Backup& state);
    void importTemplate(const CycleRecord& record, const Locations& locations);
    Go dropBackups(CycleRecord& record);
    void notPutBack(const KeyBackup& key);

    Host& host_;
    const LauncherWindow& window_;
    std::string launcherFolder_;
    std::string temporaryFolder_;
    std::string relocated_;  // the relocated template in the temporary folder
    KeyBackup machine_;
    KeyBackup user_;
    KeptSettings kept_;
};

// Run when the launcher window is closed from outside: imports a backup left in the
// temporary folder, if it names nothing but its key, and leaves the file where it is.
void closeTimeRestore(Host& host);

}  // namespace vantrel
