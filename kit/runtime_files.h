#pragma once
// The debugger library and the run-time files for the kit's dlls_etc, found where a 32-bit
// program sees them on this machine.
#include <array>
#include <cstdint>
#include <string>

#include "host/file_system.h"
#include "host/host.h"
#include "kit/file_tree.h"
#include "staging/cycle_record.h"

namespace vantrel {

enum class RuntimeOrigin { Missing, SystemFolder, IdeTree, BorlandShared };

struct RuntimeFile {
    RuntimeOrigin origin = RuntimeOrigin::Missing;
    std::string source;  // the file that was copied
    std::uint64_t size = 0;
};

struct RuntimeFiles {
    std::array<RuntimeFile, kSystemFileCount> files;  // in the order of kSystemFileNames
    std::string systemFolder;
    std::string borlandShared;  // the folder searched, empty when there is none
};

// Each file from the system folder; one that is not there from the IDE's tree (its Bin first),
// then from Borland Shared among the common program files. Nothing is copied.
RuntimeFiles findRuntimeFiles(Host& host, FileSystem& files, const std::string& ideRoot, const FileTree& ideTree);

}  // namespace vantrel
