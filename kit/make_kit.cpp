/*
 * Makes a launcher folder from the installed IDE, then checks it. Planning validates the target,
 * finds the IDE and lists its tree; building fills a sibling folder with the launcher, the IDE,
 * the run-time files, the registry export and info.ini; placing renames that sibling to the
 * target's name, so a half-filled kit does not stand under it. Each step leaves paths, lists and
 * counts in shared members for the steps after it and for the summary, so their order is fixed. A
 * refusal while planning just reports, while a failure in building or placing also removes the
 * sibling.
 */
#include "kit/make_kit.h"

#include "kit/check_kit.h"
#include "kit/file_tree.h"
#include "kit/kit_folder.h"
#include "kit/kit_paths.h"
#include "kit/registry_export.h"
#include "kit/rootdir_entry.h"
#include "kit/runtime_files.h"
#include "staging/ascii_case.h"
#include "staging/locations.h"
#include "staging/keys/ide_key.h"
#include "staging/system_files/system_files.h"

namespace vantrel {

namespace {

// The kit is built under TARGET's name with this after it, and renamed at the end.
constexpr char kUnfinished[] = ".unfinished";
constexpr std::uint32_t kRegSz = 1, kRegExpandSz = 2;

// Rounds to a tenth in whole numbers: 1536 bytes give (15360 + 512) / 1024 = 15 tenths, shown as
// 1.5 KB.
std::string sizeText(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KB", "MB", "GB", "TB"};
    std::uint64_t unit = 1024;
    std::size_t i = 0;
    // Moves up a unit once one whole larger unit fits, and stops at TB: 1048576 bytes become 1.0
    // MB. The unit is chosen before rounding, so 1048575 bytes show as 1024.0 KB.
    while (i + 1 < std::size(units) && bytes >= unit * 1024) {
        unit *= 1024;
        ++i;
    }
    const std::uint64_t tenths = (bytes * 10 + unit / 2) / unit;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[i];
}

// A, B and C.
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

std::string counted(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Serves one make: the flag and the collected results are not reset between calls.
class KitMaker {
public:
    KitMaker(Host& host, FileSystem& files, KitReport& report) : host_(host), files_(files), report_(report) {}

    // A false from plan needs no clean-up here, as nothing has been written by then.
    bool make(const std::string& target) {
        if (!plan(target)) return false;
        std::string reason;
        // An empty TARGET makes way now, not after the copy: a folder that is some program's
        // current folder cannot be removed, and that is better learnt before hours of copying.
        if (targetWasEmptyFolder_ && !files_.removeEmptyFolder(target_, reason)) {
            report_.problem("Could not remove the empty folder " + target_ + " to put the kit in its place: " + reason +
                            ". Close what has it open (a command prompt in it, an Explorer window), then make the "
                            "kit again. Nothing was made.");
            return false;
        }
        // The empty target may already be gone at this point, so a failure has to put it back
        // before reporting.
        if (!files_.createFolder(unfinished_, reason)) {
            putBackEmptyTarget();
            report_.problem("Could not make the folder " + unfinished_ + ": " + reason + ". Nothing was made.");
            return false;
        }
        // place runs only after a complete build. Both report their own failure and clean up
        // through abandon, so nothing is left to do here.
        if (!build() || !place()) return false;
        summary();
        report_.line("");
        // The path is known to be exact in the ANSI code page because plan refuses any other. The
        // result is the check's: a kit with a problem stays in place, but the make returns false.
        return checkKit(host_, files_, report_, KitFolder{target_, targetAnsi_, true});
    }

private:
    // Every refusal comes before anything is written.
    bool plan(const std::string& target) {
        // From here on the full path is used, so messages and later joins do not depend on the
        // current folder.
        target_ = withoutTrailingSeparator(files_.fullPath(target));
        if (target_.empty())
            return refuse("\"" + target + "\" names no folder: give a folder's path, such as C:\\Kits\\Delphi7.");
        const std::string parent = folderOf(target_), name = nameOf(target_);
        if (parent.empty() || name.empty())
            return refuse(target_ + " is a drive, not a folder: name a new folder on it, such as " +
                          joinPath(target_, "Delphi7 Kit") + ".");
        bool exact = false;
        targetAnsi_ = files_.toAnsi(target_, exact);
        if (!exact)
            return refuse(target_ +
                          ": this Windows' 8-bit code page cannot write the path, and the launcher "
                          "and the IDE work with 8-bit paths. Choose a folder whose path has no such characters.");
        if (files_.kind(parent) != PathKind::Folder)
            return refuse("The folder " + parent + ", where " + name +
                          " would go, does not exist: make it first, or choose another place.");
        const PathInfo existing = files_.info(target_);
        if (existing.kind == PathKind::File) return refuse(target_ + " is a file: name a new or an empty folder.");
        if (existing.kind == PathKind::Folder) {
            std::vector<FolderEntry> entries;
            std::string reason;
            if (!files_.list(target_, entries, reason))
                return refuse("Could not read the folder " + target_ + ": " + reason + ".");
            if (!entries.empty()) return refuse(target_ + " is not empty: name a new or an empty folder.");
            // Only noted here; make removes the folder, and putBackEmptyTarget uses the note to
            // restore it after a failure.
            targetWasEmptyFolder_ = true;
        }
        // The suffix is plain ASCII, so adding it to both forms names the same folder. C:\Kits\D7
        // gives C:\Kits\D7.unfinished, in the same parent folder, so the final rename does not
        // cross to another place.
        unfinished_ = target_ + kUnfinished;
        unfinishedAnsi_ = targetAnsi_ + kUnfinished;
        // Reusing a leftover would mix the files of two makes, and a later failure would delete it
        // whole through abandon.
        if (files_.kind(unfinished_) != PathKind::Missing)
            return refuse(unfinished_ +
                          " is left from a make that did not finish: delete it, then make the kit again.");

        // Must come before the steps below: it sets ideRoot_, which the containment test and the
        // listing both read.
        if (!installedIde()) return false;
        if (withinNoCase(target_, ideRoot_))
            return refuse(target_ + " lies inside the IDE's folder " + ideRoot_ +
                          ", which is copied whole: choose a folder outside it.");

        // The launcher is looked for beside the running program, not in the current folder.
        const std::string programFolder = folderOf(host_.moduleFileNameWide().utf8);
        launcher_ = joinPath(programFolder, "Vantrel.exe");
        const PathInfo launcher = files_.info(launcher_);
        if (launcher.kind != PathKind::File)
            return refuse(
                "There is no Vantrel.exe in " + programFolder +
                ", beside VantrelKit.exe: put the two programs of the release together, then make the kit again.");
        launcherSize_ = launcher.size;

        report_.progress("Counting the IDE's files in " + ideRoot_);
        std::string failure;
        // The copy works from this list alone, so a file added to the IDE's folder afterwards is
        // not copied, and the progress totals are known before the first byte is written.
        if (!readTree(files_, ideRoot_, tree_, failure)) return refuse(failure + ".");
        for (const std::string& link : tree_.links)
            report_.warning(joinPath(ideRoot_, link) +
                            " is a link to another folder and is not copied: "
                            "if the IDE needs what it leads to, copy that into " +
                            joinPath(joinPath(target_, "Files\\Delphi7"), link) + " yourself.");
        return true;
    }

    // Finds the IDE through RootDir in its machine-wide registry key. Leaves two forms behind:
    // rootDirAnsi_ as the registry holds it, for info.ini, and ideRoot_ resolved and in UTF-8, for
    // the file functions.
    bool installedIde() {
        const std::string key = ideKeyUnder(kLocalMachineName);
        const KeyId ide = host_.openKeyForReading(kLocalMachine, kIdeKey);
        if (ide == kNoKey)
            return refuse("No IDE is installed on this machine: there is no registry key " + key +
                          ". Make the kit on a machine where the IDE is installed.");
        RegistryValue value;
        const bool read = host_.queryValue(ide, "RootDir", value);
        // Closed before the value is judged, so the refusals below cannot leave the key open.
        host_.closeKey(ide);
        // The data may include its closing null, so the text is cut at the first one; without any,
        // find gives npos and the whole data is kept. A value of another type leaves the text
        // empty and meets the same refusal as a missing one.
        if (read && (value.type == kRegSz || value.type == kRegExpandSz))
            rootDirAnsi_ = value.data.substr(0, value.data.find('\0'));
        if (rootDirAnsi_.empty())
            return refuse("The IDE's registry key " + key +
                          " has no RootDir naming its folder: repair the IDE's installation.");
        // As Windows resolves it: the wide functions below take the path as it is, "/" and ".." too.
        const std::string rootDir = host_.utf8FromAnsi(rootDirAnsi_), resolved = files_.fullPath(rootDir);
        ideRoot_ = withoutTrailingSeparator(resolved.empty() ? rootDir : resolved);
        if (files_.kind(joinPath(ideRoot_, "Bin\\delphi32.exe")) != PathKind::File)
            return refuse("The IDE's folder " + ideRoot_ + " (RootDir in " + key +
                          ") has no Bin\\delphi32.exe: repair the IDE's installation, or point RootDir at its folder.");
        return true;
    }

    // Fills the unfinished folder piece by piece. Each failure goes through abandon, which deletes
    // the folder, so a false from here means the clean-up has already been tried.
    bool build() {
        std::string reason, failure;
        report_.progress("Copying Vantrel.exe");
        if (!files_.copyFile(launcher_, joinPath(unfinished_, "Vantrel.exe"), {}, reason))
            return abandon("Could not copy " + launcher_ + ": " + reason);

        const std::string files = joinPath(unfinished_, "Files"), ide = joinPath(files, "Delphi7");
        // The outer folder has to be made first; the inner one is not tried when that fails.
        if (!files_.createFolder(files, reason) || !files_.createFolder(ide, reason))
            return abandon("Could not make the folder " + ide + ": " + reason);
        // The totals do not change during the copy, so their text is made once. A line then reads
        // like "Copying the IDE: 12 of 340 files, 1.5 MB of 20.0 MB".
        const std::string total = " of " + counted(tree_.files, "file", "files") + ", ";
        const std::string totalSize = " of " + sizeText(tree_.bytes);
        const TreeProgress progress = [&](std::uint64_t done, std::uint64_t bytes) {
            report_.progress("Copying the IDE: " + std::to_string(done) + total + sizeText(bytes) + totalSize);
        };
        if (!copyTree(files_, tree_, ideRoot_, ide, progress, failure)) return abandon(failure);

        report_.progress("Copying the run-time files");
        const std::string dlls = joinPath(unfinished_, "dlls_etc");
        if (!files_.createFolder(dlls, reason)) return abandon("Could not make the folder " + dlls + ": " + reason);
        // Reuses the tree read while planning instead of walking the IDE's folder again. The
        // result is kept in a member because the summary reports where each file came from.
        runtime_ = findRuntimeFiles(host_, files_, ideRoot_, tree_);
        std::vector<std::string> missing;
        // runtime_.files and kSystemFileNames run in parallel: the same index means the same file
        // in both, and the copy takes its name from the second.
        for (std::size_t i = 0; i < kSystemFileCount; ++i) {
            const RuntimeFile& file = runtime_.files[i];
            // A missing file does not stop the make; its name is collected for the single warning
            // after the loop.
            if (file.origin == RuntimeOrigin::Missing) {
                missing.push_back(kSystemFileNames[i]);
                continue;
            }
            const std::string copy = joinPath(dlls, kSystemFileNames[i]);
            // Writable: the launcher copies these into the system folder and must be able to
            // delete its copies after the IDE run.
            if (!files_.copyFile(file.source, copy, {}, reason) || !files_.clearReadOnly(copy, reason))
                return abandon("Could not copy " + file.source + " to " + copy + ": " + reason);
        }

        // One line for all of them: a machine without the IDE's run-time files lacks most.
        if (!missing.empty()) {
            const bool one = missing.size() == 1;
            report_.warning("dlls_etc: " + listed(missing) + (one ? " is" : " are") + " neither in " +
                            runtime_.systemFolder + " nor in the IDE's folder" +
                            (runtime_.borlandShared.empty() ? std::string() : " nor in " + runtime_.borlandShared) +
                            ", so the kit is made without " + (one ? "it" : "them") + ". If the IDE needs " +
                            (one ? "it" : "them") + ", copy " + (one ? "it" : "them") + " into " +
                            joinPath(target_, "dlls_etc") + ".");
        }

        report_.progress("Writing registry.REG");
        if (!writeRegistry()) return false;
        report_.progress("Writing info.ini");
        return writeInfoIni();
    }

    // The host opens files by their 8-bit path, while messages show the UTF-8 one. The host's
    // reasons are 8-bit too and are converted before they reach the report.
    bool writeRegistry() {
        const std::string path = joinPath(unfinishedAnsi_, "registry.REG");
        std::string reason, failure;
        std::unique_ptr<ByteSink> out = host_.createForWriting(path, reason);
        if (!out)
            return abandon("Could not write " + joinPath(unfinished_, "registry.REG") + ": " + host_.utf8FromAnsi(reason));
        const bool exported = exportIdeKeys(host_, *out, report_, registry_, failure);
        // close stands first so that it runs even when the export failed: the file is then closed
        // before abandon deletes the folder it is in. The reason shown is the export's if that
        // failed, otherwise the one from closing.
        if (!out->close() || !exported)
            return abandon("Could not write " + joinPath(unfinished_, "registry.REG") + ": " +
                           host_.utf8FromAnsi(exported ? out->failureReason() : failure));
        return true;
    }

    bool writeInfoIni() {
        const std::string windowsDrive = drivePart(host_.windowsDirectory());
        // Works from RootDir as the registry holds it, not from the resolved ideRoot_. The result
        // decides which explanation is written above the rootdir line, and the summary shows it
        // again.
        rootdir_ = rootdirEntry(rootDirAnsi_, host_.windowsDirectory(), host_.codePage());
        const std::string why = rootdir_.onWindowsDrive
                                    ? "; The IDE stood on " + windowsDrive +
                                          ", the drive Windows is on: xx stands for it, and the "
                                          "launcher puts the Windows drive of the machine it runs on in its place.\r\n"
                                    : "; The IDE stood outside " + windowsDrive +
                                          ", the drive Windows is on, so its folder is "
                                          "written as it was.\r\n";
        // The semicolon before keepsettings makes that line a comment, so the setting is shown to
        // the user without being switched on; ispebuild is written as a real setting, with the
        // value 0.
        const std::string text = "[General]\r\n" + why + "rootdir=" + rootdir_.value +
                                 "\r\n"
                                 "; Non-zero: leave the system folder alone (no run-time files are copied).\r\n"
                                 "ispebuild=0\r\n"
                                 "; Non-zero: the IDE's own settings are kept in Settings\\ beside Vantrel.exe and "
                                 "come back at the next start.\r\n"
                                 ";keepsettings=1\r\n";
        const std::string path = joinPath(unfinishedAnsi_, "info.ini");
        std::string reason;
        std::unique_ptr<ByteSink> out = host_.createForWriting(path, reason);
        // Each step runs only if the one before it succeeded, and closing counts as part of
        // writing. Without a sink the reason comes from opening it, otherwise from the sink
        // itself.
        if (!out || !out->write(text.data(), text.size()) || !out->close())
            return abandon("Could not write " + joinPath(unfinished_, "info.ini") + ": " +
                           host_.utf8FromAnsi(out ? out->failureReason() : reason));
        return true;
    }

    // Needs the target's name to be free: plan accepts a missing or empty folder only, and make
    // has removed the empty one. Until this rename succeeds, the kit exists only under its
    // unfinished name.
    bool place() {
        std::string reason;
        if (!files_.rename(unfinished_, target_, reason))
            return abandon("Could not rename " + unfinished_ + " to " + target_ + ": " + reason);
        return true;
    }

    // A make that does not finish leaves an empty TARGET as it found it.
    void putBackEmptyTarget() {
        std::string ignored;
        // The result is ignored because the caller is already reporting the failure that matters.
        if (targetWasEmptyFolder_) files_.createFolder(target_, ignored);
    }

    // Runs after place, since the sizes of registry.REG and info.ini are read from the files under
    // their final path.
    void summary() {
        report_.line("Made " + target_ + ":");
        report_.line("  Vantrel.exe, " + sizeText(launcherSize_));
        // One is added for Files\Delphi7 itself, which the listing does not count: three folders
        // below it are reported as 4 folders.
        report_.line("  Files\\Delphi7: " + counted(tree_.files, "file", "files") + " in " +
                     counted(tree_.folders + 1, "folder", "folders") + ", " + sizeText(tree_.bytes) + ", from " +
                     ideRoot_);

        // `from` has one slot per origin, indexed by the enum's number, so an origin added to the
        // enum needs a larger array.
        std::uint64_t found = 0, bytes = 0, from[4] = {};
        std::string missing;
        for (std::size_t i = 0; i < kSystemFileCount; ++i) {
            const RuntimeFile& file = runtime_.files[i];
            ++from[static_cast<int>(file.origin)];
            if (file.origin == RuntimeOrigin::Missing) {
                missing += (missing.empty() ? "" : ", ") + std::string(kSystemFileNames[i]);
                continue;
            }
            ++found;
            bytes += file.size;
        }
        std::string sources;
        const auto source = [&](RuntimeOrigin origin, const std::string& where) {
            const std::uint64_t count = from[static_cast<int>(origin)];
            // An origin that supplied nothing is left out, which also keeps an empty shared
            // folder's path out of the line. With 9 and 2 files the text becomes "9 from" the
            // system folder, "2 from the IDE's folder".
            if (count) sources += (sources.empty() ? "" : ", ") + std::to_string(count) + " from " + where;
        };
        source(RuntimeOrigin::SystemFolder, runtime_.systemFolder);
        source(RuntimeOrigin::IdeTree, "the IDE's folder");
        source(RuntimeOrigin::BorlandShared, runtime_.borlandShared);
        report_.line("  dlls_etc: " + std::to_string(found) + " of " + std::to_string(kSystemFileCount) + " files, " +
                     sizeText(bytes) + (sources.empty() ? "" : ": " + sources) +
                     (missing.empty() ? "" : "; missing: " + missing));

        const std::uint64_t registrySize = files_.info(joinPath(target_, "registry.REG")).size;
        report_.line("  registry.REG: " + counted(registry_.keys, "key", "keys") + ", " +
                     counted(registry_.values, "value", "values") + ", " + sizeText(registrySize) +
                     (registry_.userKey ? "" : " (the machine's key alone)"));
        report_.line("  info.ini: rootdir=" + host_.utf8FromAnsi(rootdir_.value) +
                     (rootdir_.onWindowsDrive ? " (xx: the drive Windows is on)" : ""));
        // Adds up the same five parts the lines above list, using the size of info.ini as it
        // stands on disk.
        const std::uint64_t all = launcherSize_ + tree_.bytes + bytes + registrySize +
                                  files_.info(joinPath(target_, "info.ini")).size;
        report_.line("  " + sizeText(all) + " in all");
    }

    // Returns false so that a check in plan can report and leave in one statement.
    bool refuse(const std::string& text) {
        report_.problem(text);
        return false;
    }

    // Removes what was made so far; nothing is left under TARGET's name or beside it.
    bool abandon(const std::string& what) {
        putBackEmptyTarget();
        std::string reason;
        // "Nothing was made" is said only once the folder is really gone; otherwise the user is
        // told which folder to delete, as the next make would refuse to start while it exists.
        // `what` comes without its full stop, which is added here.
        if (files_.removeTree(unfinished_, reason))
            report_.problem(what + ". Nothing was made.");
        else
            report_.problem(what + ". The unfinished kit " + unfinished_ + " could not be removed (" + reason +
                            "): delete it yourself.");
        return false;
    }

    Host& host_;
    FileSystem& files_;
    KitReport& report_;

    // Each path is kept twice: UTF-8 for FileSystem and the messages, ANSI for the files the host
    // writes. A change to one form must be made to the other.
    std::string target_, targetAnsi_, unfinished_, unfinishedAnsi_;
    bool targetWasEmptyFolder_ = false;
    // rootDirAnsi_ is the registry's own text, while ideRoot_ is resolved and has no closing
    // backslash unless it is a drive's root.
    std::string rootDirAnsi_, ideRoot_, launcher_;
    std::uint64_t launcherSize_ = 0;
    FileTree tree_;
    RuntimeFiles runtime_;
    RegistryExport registry_;
    RootdirEntry rootdir_;
};

}  // namespace

// A fresh object for each call, so nothing carries over from an earlier make.
bool makeKit(Host& host, FileSystem& files, KitReport& report, const std::string& target) {
    return KitMaker(host, files, report).make(target);
}

}  // namespace vantrel
