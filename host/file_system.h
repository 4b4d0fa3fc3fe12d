#pragma once
// Files and folders named in UTF-8 and reached through the wide functions, so a name may hold
// any character Windows allows, whatever the ANSI code page: the kit maker copies a tree it
// did not make.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantrel {

enum class PathKind { Missing, File, Folder };

struct PathInfo {
    PathKind kind = PathKind::Missing;
    std::uint64_t size = 0;  // of a file
};

struct FolderEntry {
    std::string name;
    bool folder = false;
    // A folder that is a junction or a symbolic link: it may lead back up the tree.
    bool link = false;
    std::uint64_t size = 0;
};

// Bytes of the file being copied, done so far.
using CopyProgress = std::function<void(std::uint64_t)>;

class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual PathInfo info(const std::string& path) = 0;
    PathKind kind(const std::string& path) { return info(path).kind; }
    // The full path as Windows resolves it against the current folder; empty on failure.
    virtual std::string fullPath(const std::string& path) = 0;
    // The path in the ANSI code page, and whether that names exactly the same path.
    virtual std::string toAnsi(const std::string& path, bool& exact) = 0;
    virtual std::string systemFolder() = 0;  // as this program sees it (GetSystemDirectoryW)

    // The entries of a folder, without "." and "..".
    virtual bool list(const std::string& folder, std::vector<FolderEntry>& entries, std::string& reason) = 0;
    // A new folder; fails when something of that name exists.
    virtual bool createFolder(const std::string& path, std::string& reason) = 0;
    // Copies a file to a new name with its attributes and times.
    virtual bool copyFile(const std::string& from, const std::string& to, const CopyProgress& progress,
                          std::string& reason) = 0;
    // Gives a folder the attributes and times of another.
    virtual bool copyFolderStamp(const std::string& from, const std::string& to, std::string& reason) = 0;
    virtual bool clearReadOnly(const std::string& path, std::string& reason) = 0;
    virtual bool removeEmptyFolder(const std::string& path, std::string& reason) = 0;
    // A folder and everything in it, read-only entries too; links are removed, not followed.
    virtual bool removeTree(const std::string& path, std::string& reason) = 0;
    // A file or folder to a new name on the same volume; fails when the new name exists.
    virtual bool rename(const std::string& from, const std::string& to, std::string& reason) = 0;
};

}  // namespace vantrel
