/*
 * Declares the Win32 implementation of the FileSystem interface; the class adds no data members of
 * its own, so one call leaves nothing in it for the next.
 */
#pragma once
// The wide file functions behind FileSystem: each operation one or two Win32 calls.
#include "host/file_system.h"

namespace vantrel::win32 {

// Each member is marked override, so a signature changed here but not in FileSystem fails to
// compile.
class Win32FileSystem : public FileSystem {
public:
    PathInfo info(const std::string& path) override;
    std::string fullPath(const std::string& path) override;
    std::string toAnsi(const std::string& path, bool& exact) override;
    std::string systemFolder() override;

    // From here on each operation returns a bool and takes `reason` by reference; the four above
    // have no such parameter.
    bool list(const std::string& folder, std::vector<FolderEntry>& entries, std::string& reason) override;
    bool createFolder(const std::string& path, std::string& reason) override;
    bool copyFile(const std::string& from, const std::string& to, const CopyProgress& progress,
                  std::string& reason) override;
    bool copyFolderStamp(const std::string& from, const std::string& to, std::string& reason) override;
    bool clearReadOnly(const std::string& path, std::string& reason) override;
    bool removeEmptyFolder(const std::string& path, std::string& reason) override;
    bool removeTree(const std::string& path, std::string& reason) override;
    bool rename(const std::string& from, const std::string& to, std::string& reason) override;
};

}  // namespace vantrel::win32
