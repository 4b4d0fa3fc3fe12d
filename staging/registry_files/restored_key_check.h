#pragma once
// Whether a key holds what a registry file names: for a backup left by an interrupted run,
// of which no reading before the run exists. Every key line's key and every value named
// under it must be there; a file that names no key stands for a key that was absent.
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"

namespace vantrel {

// `rootName` such as HKEY_LOCAL_MACHINE, `path` the key below it that the file is about.
bool holdsWhatFileNames(Host& host, ByteSource& file, KeyId root, const std::string& rootName,
                        const std::string& path);

// Whether every key and value a registry file names under any of `roots` (a root's name, such as
// HKEY_USERS, and its key) is in the registry; a key under another root counts as missing.
bool holdsEverythingNamed(Host& host, ByteSource& file, const std::vector<std::pair<std::string, KeyId>>& roots);

}  // namespace vantrel
