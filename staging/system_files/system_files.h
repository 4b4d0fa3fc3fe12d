#pragma once
// Copies the run-time files and the debugger library into the system folder where
// they are missing, registers the debugger library and the COM servers among the copies, and
// afterwards puts those registrations back and deletes exactly the files it copied.
#include <array>
#include <memory>
#include <string>

#include "host/host.h"
#include "staging/cycle_record.h"
#include "staging/registration/registration_backup.h"
#include "staging/registry/run_record.h"

namespace vantrel {

// The debugger library first, then the run-time files, in the order they are handled.
extern const std::array<const char*, kSystemFileCount> kSystemFileNames;

class SystemFileStaging {
public:
    // The journal goes into `workingFolder`; the registration's keys into the run's `record`.
    SystemFileStaging(Host& host, const std::string& workingFolder, RunRecord& record);

    void prepare(CycleRecord& record);
    void cleanup(const CycleRecord& record);

private:
    std::string source(std::size_t index) const;
    std::string target(std::size_t index) const;
    bool isServer(const std::string& path);

    Host& host_;
    std::string launcherFolder_;
    std::string systemFolder_;
    std::string journal_;
    // Held from its creation to the end of cleanup, so no other program can add a line.
    std::unique_ptr<HeldFile> journalHold_;
    StagedRegistrations registrations_;
};

// For a run that was ended before it put everything back: deletes the files its journal in
// `folder` names, each only while it still holds the bytes of the same name in the `kit`
// that run staged from, then the journal. A file that will not go keeps the journal.
void deleteJournalledFiles(Host& host, const std::string& folder, const std::string& kit);

// The same for a journal an earlier version of the launcher left in the temporary folder,
// read through a hold; its entries are compared with this launcher folder's files.
void deleteEarlierJournalledFiles(Host& host, const std::string& temporaryFolder);

}  // namespace vantrel
