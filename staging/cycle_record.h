#pragma once
// The values one launch cycle carries from phase to phase.
#include <array>
#include <cstddef>
#include <string>

namespace vantrel {

enum class Presence { NotExamined, PresentBefore, AbsentBefore };

// What registry preparation did with a key's backup, so cleanup restores only what was saved.
enum class Backup {
    None,        // not attempted (the cycle ended before)
    Written,     // the registry editor wrote the key to the backup file
    KeyAbsent,   // there was no key; the backup file only says so
};

constexpr std::size_t kSystemFileCount = 21;  // the debugger library, then the table

struct CycleRecord {
    std::string rootdir;
    bool ispebuild = false;
    bool keepSettings = false;
    std::array<Presence, kSystemFileCount> presence{};  // all NotExamined
    int copyErrorCount = 0;
    Backup machineBackup = Backup::None;
    Backup userBackup = Backup::None;
};

}  // namespace vantrel
