/*
 * Lists a folder's tree into memory, finds a file in that list, and copies what was listed to
 * another folder. The listing goes depth first and enters a folder before its contents, and the
 * copy depends on that order: read forwards, each folder is made before it is filled; read
 * backwards, inner folders get their stamp before outer ones. Links go to a separate list, so
 * neither the search nor the copy meets them.
 */
#include "kit/file_tree.h"

#include "kit/kit_paths.h"
#include "staging/ascii_case.h"

namespace vantrel {

namespace {

// `below` is the path under the root, empty for the root itself: an entry Bin there is listed in
// turn with `below` as Bin, giving paths such as Bin\delphi32.exe.
bool readInto(FileSystem& files, const std::string& root, const std::string& below, FileTree& tree,
              std::string& failure) {
    const std::string folder = below.empty() ? root : joinPath(root, below);
    std::vector<FolderEntry> entries;
    std::string reason;
    if (!files.list(folder, entries, reason)) {
        failure = "Could not read the folder " + folder + ": " + reason;
        return false;
    }
    for (FolderEntry& entry : entries) {
        std::string path = below.empty() ? std::move(entry.name) : joinPath(below, entry.name);
        // Tested before the folder flag, so an entry marked as both is not entered and its
        // contents are not counted.
        if (entry.link) {
            tree.links.push_back(std::move(path));
        } else if (entry.folder) {
            // The path is copied here, not moved, because the call below still needs it.
            tree.entries.push_back({path, true, 0});
            ++tree.folders;
            if (!readInto(files, root, path, tree, failure)) return false;
        } else {
            tree.entries.push_back({std::move(path), false, entry.size});
            ++tree.files;
            tree.bytes += entry.size;
        }
    }
    return true;
}

}  // namespace

bool readTree(FileSystem& files, const std::string& root, FileTree& tree, std::string& failure) {
    tree = {};
    if (readInto(files, root, {}, tree, failure)) return true;
    // Half a tree would name files under a root the caller does not keep.
    tree = {};
    return false;
}

const TreeEntry* findFile(const FileTree& tree, const std::string& name) {
    const TreeEntry* found = nullptr;
    for (const TreeEntry& entry : tree.entries) {
        if (entry.folder || !equalNoCase(nameOf(entry.path), name)) continue;
        // The match in Bin ends the search; otherwise the first match in listing order is kept.
        if (equalNoCase(entry.path, "Bin\\" + name)) return &entry;
        if (!found) found = &entry;
    }
    return found;
}

bool copyTree(FileSystem& files, const FileTree& tree, const std::string& from, const std::string& to,
              const TreeProgress& progress, std::string& failure) {
    std::uint64_t filesDone = 0, bytesDone = 0;
    std::string reason;
    for (const TreeEntry& entry : tree.entries) {
        const std::string source = joinPath(from, entry.path), target = joinPath(to, entry.path);
        if (entry.folder) {
            if (!files.createFolder(target, reason)) {
                failure = "Could not make the folder " + target + ": " + reason;
                return false;
            }
            continue;
        }
        // The file under way reports its own bytes, so those of the finished files are added.
        const CopyProgress within = [&](std::uint64_t bytes) { progress(filesDone, bytesDone + bytes); };
        if (!files.copyFile(source, target, within, reason)) {
            failure = "Could not copy " + source + " to " + target + ": " + reason;
            return false;
        }
        ++filesDone;
        // The listed size is added, so the count ends at tree.bytes, the total shown to the user.
        bytesDone += entry.size;
        progress(filesDone, bytesDone);
    }
    // Deepest first: a folder made read-only may refuse what goes into it.
    for (auto entry = tree.entries.rbegin(); entry != tree.entries.rend(); ++entry) {
        if (!entry->folder) continue;
        if (!files.copyFolderStamp(joinPath(from, entry->path), joinPath(to, entry->path), reason)) {
            failure = "Could not give " + joinPath(to, entry->path) + " the times and attributes of " +
                      joinPath(from, entry->path) + ": " + reason;
            return false;
        }
    }
    if (!files.copyFolderStamp(from, to, reason)) {
        failure = "Could not give " + to + " the times and attributes of " + from + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace vantrel
