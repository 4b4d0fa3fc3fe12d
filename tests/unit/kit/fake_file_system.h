/*
 * Answers questions about a folder tree from the file list of a FakeHost. Folders are not stored
 * here: info and list work them out from path prefixes at each call, so a file that a test adds or
 * erases shows at once. The calls that would change files all end in unused, which fails with a
 * reason and leaves the host alone.
 */
#pragma once
// The kit maker's wide file functions over a scripted machine's files: enough to list a kit
// folder's tree. Paths are the fake host's own, ASCII, so the 8-bit and the wide names agree.
#include <set>

#include "fake_host.h"
#include "host/file_system.h"

namespace vantrel::testing {

class FakeFileSystem : public FileSystem {
public:
    explicit FakeFileSystem(FakeHost& host) : host_(host) {}

    PathInfo info(const std::string& path) override {
        if (const auto it = host_.files.find(path); it != host_.files.end()) return {PathKind::File, it->second.bytes.size()};
        // A folder exists as long as some file lies below it, so an empty one reads as missing.
        // The added backslash keeps E:\Kit from matching E:\Kit2, and means that the path must
        // come without a closing one.
        for (const auto& [name, file] : host_.files)
            if (lower(name).rfind(lower(path) + "\\", 0) == 0) return {PathKind::Folder, 0};
        return {};
    }
    std::string fullPath(const std::string& path) override { return path; }
    std::string toAnsi(const std::string& path, bool& exact) override {
        exact = true;
        return path;
    }
    std::string systemFolder() override { return host_.systemDir; }
    bool list(const std::string& folder, std::vector<FolderEntry>& entries, std::string& reason) override {
        entries.clear();
        std::set<std::string, NoCase> folders;
        const std::string prefix = lower(folder) + "\\";
        // For E:\Kit, the file E:\Kit\info.ini gives the entry info.ini, while
        // E:\Kit\dlls_etc\vcl70.bpl gives the folder dlls_etc. The set lists that folder once,
        // however many files lie below it.
        for (const auto& [name, file] : host_.files) {
            if (lower(name).rfind(prefix, 0) != 0) continue;
            const std::string rest = name.substr(prefix.size());
            if (const auto slash = rest.find('\\'); slash != std::string::npos)
                folders.insert(rest.substr(0, slash));
            else
                entries.push_back({rest, false, false, file.bytes.size()});
        }
        for (const std::string& name : folders) entries.push_back({name, true, false, 0});
        // No entries means failure just where nothing has this path; the path of a file gives an
        // empty list and success.
        if (entries.empty() && info(folder).kind == PathKind::Missing) {
            reason = "The system cannot find the path specified";
            return false;
        }
        return true;
    }
    bool createFolder(const std::string&, std::string& reason) override { return unused(reason); }
    bool copyFile(const std::string&, const std::string&, const CopyProgress&, std::string& reason) override {
        return unused(reason);
    }
    bool copyFolderStamp(const std::string&, const std::string&, std::string& reason) override { return unused(reason); }
    bool clearReadOnly(const std::string&, std::string& reason) override { return unused(reason); }
    bool removeEmptyFolder(const std::string&, std::string& reason) override { return unused(reason); }
    bool removeTree(const std::string&, std::string& reason) override { return unused(reason); }
    bool rename(const std::string&, const std::string&, std::string& reason) override { return unused(reason); }

private:
    // A check changes nothing: any change fails, and the test sees it in the folder's contents.
    static bool unused(std::string& reason) {
        reason = "not in a check";
        return false;
    }
    FakeHost& host_;
};

}  // namespace vantrel::testing
