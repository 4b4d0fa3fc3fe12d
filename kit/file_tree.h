#pragma once
// A folder's whole tree, listed once: counted before it is copied (so progress can say how
// much is left) and searched for the run-time files without a second walk.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/file_system.h"

namespace vantrel {

struct TreeEntry {
    std::string path;  // below the tree's root, such as Bin\delphi32.exe
    bool folder = false;
    std::uint64_t size = 0;
};

struct FileTree {
    std::vector<TreeEntry> entries;  // each folder before what it holds
    std::vector<std::string> links;  // folders that lead elsewhere: listed, never followed
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t bytes = 0;
};

// False, with the folder and the system's reason in `failure` and the tree empty, when a
// folder cannot be listed.
bool readTree(FileSystem& files, const std::string& root, FileTree& tree, std::string& failure);

// The entry of a file of that name (letter case aside), the one in Bin first: where the
// installation keeps its own libraries. Null when there is none.
const TreeEntry* findFile(const FileTree& tree, const std::string& name);

// Files and bytes done so far.
using TreeProgress = std::function<void(std::uint64_t files, std::uint64_t bytes)>;

// Copies the tree into the existing folder `to`, each file and folder with its attributes and
// times (the folders' last, once nothing more is added to them). False, with what failed in
// `failure`, at the first copy that fails.
bool copyTree(FileSystem& files, const FileTree& tree, const std::string& from, const std::string& to,
              const TreeProgress& progress, std::string& failure);

}  // namespace vantrel
