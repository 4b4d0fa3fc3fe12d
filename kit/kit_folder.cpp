/*
 * Makes a folder's full UTF-8 path and its ANSI form, keeping the given path when resolving yields
 * nothing.
 */
#include "kit/kit_folder.h"

#include "kit/kit_paths.h"

namespace vantrel {

KitFolder kitFolderOf(FileSystem& files, const std::string& path) {
    std::string full = files.fullPath(path);
    KitFolder folder{withoutTrailingSeparator(full.empty() ? path : full), {}, false};
    folder.ansi = files.toAnsi(folder.utf8, folder.ansiExact);
    return folder;
}

}  // namespace vantrel
