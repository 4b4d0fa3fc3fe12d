#pragma once
// Copies the run-time files and the debugger library into the system folder where
// they are missing, registers the debugger library and the COM servers among the copies, and
// afterwards puts those registrations back and removes exactly the files it copied.
#include <array>
#include <string>

#include "host/host.h"
#include "staging/cycle_record.h"
#include "staging/record/run_record.h"
#include "staging/registration/registration_backup.h"

namespace vantrel {

// The debugger library first, then the run-time files, in the order they are handled.
extern const std::array<const char*, kSystemFileCount> kSystemFileNames;

// The system folder as Windows reports it: a variable the user sets would move every copy and
// every deletion of an elevated launcher wherever it points.
std::string systemFolderOf(Host& host);

class SystemFileStaging {
public:
    // The copies and the registration's keys are recorded in the run's `record`.
    SystemFileStaging(Host& host, RunRecord& record);

    void prepare(CycleRecord& record);
    void cleanup(const CycleRecord& record);

private:
    // The missing files copied under temporary names, recorded, then renamed into place; the
    // indexes of those that stand under their names now.
    std::vector<std::size_t> copyMissing(CycleRecord& record);
    std::string source(std::size_t index) const;
    std::string target(std::size_t index) const;
    bool isServer(const std::string& path);

    Host& host_;
    RunRecord& runRecord_;
    std::string launcherFolder_;
    std::string systemFolder_;
    StagedRegistrations registrations_;
};

}  // namespace vantrel
