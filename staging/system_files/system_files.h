#pragma once
// Copies the run-time files and the debugger library into the system folder where
// they are missing, registers the debugger library, and afterwards puts its registration
// back and deletes exactly the files it copied.
#include <array>
#include <memory>
#include <string>

#include "host/host.h"
#include "staging/cycle_record.h"
#include "staging/registration/registration_backup.h"

namespace vantrel {

// The debugger library first, then the run-time files, in the order they are handled.
extern const std::array<const char*, kSystemFileCount> kSystemFileNames;

class SystemFileStaging {
public:
    explicit SystemFileStaging(Host& host);

    void prepare(CycleRecord& record);
    void cleanup(const CycleRecord& record);

private:
    void recoverInterruptedRun();
    std::string source(std::size_t index) const;
    std::string target(std::size_t index) const;

    Host& host_;
    std::string launcherFolder_;
    std::string windowsFolder_;
    std::string journal_;
    // Held from its creation to the end of cleanup, so no other program can add a line.
    std::unique_ptr<HeldFile> journalHold_;
    DebuggerRegistration registration_;
};

}  // namespace vantrel
