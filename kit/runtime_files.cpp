#include "kit/runtime_files.h"

#include <optional>

#include "kit/kit_paths.h"
#include "staging/system_files/system_files.h"

namespace vantrel {

RuntimeFiles findRuntimeFiles(Host& host, FileSystem& files, const std::string& ideRoot, const FileTree& ideTree) {
    RuntimeFiles found;
    // GetSystemDirectory names system32 for a 32-bit program too; the file system's redirection
    // then shows it SysWOW64 on 64-bit Windows, where the launcher will put these files.
    found.systemFolder = files.systemFolder();
    std::optional<FileTree> shared;  // read only when something is missing
    for (std::size_t i = 0; i < kSystemFileCount; ++i) {
        const std::string name = kSystemFileNames[i];
        RuntimeFile& file = found.files[i];
        if (!found.systemFolder.empty()) {
            const std::string path = joinPath(found.systemFolder, name);
            const PathInfo info = files.info(path);
            if (info.kind == PathKind::File) {
                file = {RuntimeOrigin::SystemFolder, path, info.size};
                continue;
            }
        }
        if (const TreeEntry* entry = findFile(ideTree, name)) {
            file = {RuntimeOrigin::IdeTree, joinPath(ideRoot, entry->path), entry->size};
            continue;
        }
        if (!shared) {
            shared.emplace();
            // A 32-bit program's environment names the 32-bit common files folder.
            const std::string common = files.fullPath(host.environmentValueWide("CommonProgramFiles").utf8);
            const std::string folder = common.empty() ? std::string() : joinPath(common, "Borland Shared");
            std::string ignored;
            if (!folder.empty() && files.kind(folder) == PathKind::Folder && readTree(files, folder, *shared, ignored))
                found.borlandShared = folder;
        }
        if (const TreeEntry* entry = findFile(*shared, name)) {
            file = {RuntimeOrigin::BorlandShared, joinPath(found.borlandShared, entry->path), entry->size};
        }
    }
    return found;
}

}  // namespace vantrel
