#include "staging/registry_staging.h"

#include "staging/configuration.h"
#include "staging/key_removal.h"
#include "staging/locations.h"
#include "staging/relocate_template.h"
#include "staging/system_program.h"

namespace vantrel {

namespace {

const char kIdeKey[] = "SOFTWARE\\Borland\\Delphi\\7.0";
const char kRegedit[] = "regedit.exe";
const char kMachineBackupName[] = "\\registry_bak.REG";
const char kUserBackupName[] = "\\registry_user_bak.REG";
const char kRelocatedName[] = "\\registry.REG";
// A registry file that names no key: what the backup of a missing key amounts to.
const char kEmptyRegistryFile[] = "REGEDIT4\r\n\r\n";

const char kCannotBackUp[] =
    "Could not open regedit.exe in order to back up the original values! "
    "(Maybe you are not logged in as an administrator?)";
const char kBackupNotWritten[] =
    "The original values of %KEY% could not be backed up, so nothing was changed. "
    "(Maybe you are not logged in as an administrator?)";
const char kCannotRestore[] = "Could not open regedit.exe in order to restore the original values!";
const char kNoRootdir[] = "No Rootdir is set, this will cause problems!";
const char kCannotImport[] = "Could not open regedit.exe to import the registry-keys!";

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// regedit.exe /s: imports a registry file silently; false when the editor did not start.
bool importRegistryFile(Host& host, const std::string& file) {
    return runSystemProgram(host, kRegedit, std::string(kRegedit) + " /s " + quoted(file));
}

}  // namespace

RegistryStaging::RegistryStaging(Host& host, const LauncherWindow& window)
    : host_(host),
      window_(window),
      temporaryFolder_(host.environmentValue("temp")),
      relocated_(temporaryFolder_ + kRelocatedName),
      machine_{kLocalMachine, "HKEY_LOCAL_MACHINE", temporaryFolder_ + kMachineBackupName},
      user_{kCurrentUser, "HKEY_CURRENT_USER", temporaryFolder_ + kUserBackupName} {}

Go RegistryStaging::backUp(const KeyBackup& key, Backup& state) {
    const std::string command = std::string(kRegedit) + " /a " + quoted(key.file) + " " +
                                quoted(std::string(key.rootName) + "\\" + kIdeKey);
    if (!runSystemProgram(host_, kRegedit, command)) {
        host_.messageDlg(kCannotBackUp, BoxKind::Error, BoxButtons::Ok);
        return Go::Stop;
    }
    // The editor reports nothing, and no backup file stood here before it ran,
    // so the backup counts only if its file exists now.
    if (host_.fileExists(key.file)) {
        state = Backup::Written;
        return Go::On;
    }
    if (!host_.keyExists(key.root, kIdeKey)) {
        // Nothing to lose. The empty file still marks the run as unfinished until
        // cleanup, so that a crash leaves no staged key behind.
        std::string reason;
        if (auto sink = host_.createForWriting(key.file, reason)) {
            sink->write(kEmptyRegistryFile, sizeof kEmptyRegistryFile - 1);
            sink->close();
        }
        state = Backup::KeyAbsent;
        return Go::On;
    }
    std::string text = kBackupNotWritten;
    text.replace(text.find("%KEY%"), 5, std::string(key.rootName) + "\\" + kIdeKey);
    host_.messageDlg(text, BoxKind::Error, BoxButtons::Ok);
    return Go::Stop;
}

Go RegistryStaging::recoverInterruptedRun() {
    // A backup still standing here means the last run never reached its cleanup:
    // the keys hold the staged copy, and this file is the only record of the original.
    bool recovered = false;
    for (const KeyBackup* key : {&machine_, &user_}) {
        if (!host_.fileExists(key->file)) continue;
        removeKey(host_, key->root, kIdeKey);
        if (!importRegistryFile(host_, key->file)) {
            host_.messageDlg(kCannotRestore, BoxKind::Error, BoxButtons::Ok);
            return Go::Stop;
        }
        host_.deleteFile(key->file);
        recovered = true;
    }
    if (recovered) host_.deleteFile(relocated_);
    return Go::On;
}

Go RegistryStaging::prepare(CycleRecord& record) {
    if (recoverInterruptedRun() == Go::Stop) return Go::Stop;
    if (backUp(machine_, record.machineBackup) == Go::Stop) return Go::Stop;
    if (backUp(user_, record.userBackup) == Go::Stop) {
        // Nothing has changed yet; leave no file that a later run would take for a leftover.
        host_.deleteFile(machine_.file);
        record.machineBackup = Backup::None;
        return Go::Stop;
    }

    removeKey(host_, kLocalMachine, kIdeKey);

    const Locations locations = Locations::of(host_);
    const Configuration configuration = readConfiguration(host_, locations.launcherFolder);
    record.rootdir = configuration.rootdir;
    record.ispebuild = configuration.ispebuild;

    importTemplate(record, locations);
    return Go::On;
}

void RegistryStaging::importTemplate(const CycleRecord& record, const Locations& locations) {
    if (record.rootdir.empty()) {
        host_.messageDlg(kNoRootdir, BoxKind::Error, BoxButtons::Ok);
    } else {
        const RelocateResult result =
            RelocateTemplate(host_, record.rootdir, locations.windowsDrive, locations.launcherFolder,
                             locations.launcherFolder + "\\registry.REG", relocated_);
        if (!result.ok) {
            // A half-written or stale file must not be imported in its place.
            host_.messageDlg("Could not relocate the registry template: \"" + result.failedFile + "\": " +
                                 result.reason,
                             BoxKind::Error, BoxButtons::Ok);
            host_.deleteFile(relocated_);
            return;
        }
    }
    // Closed while a message was open: nothing more is staged.
    if (window_.terminationRequested()) return;
    if (!importRegistryFile(host_, relocated_))
        host_.messageDlg(kCannotImport, BoxKind::Warning, BoxButtons::Ok);
}

void RegistryStaging::cleanup(const CycleRecord& record) {
    removeKey(host_, kLocalMachine, kIdeKey);
    removeKey(host_, kCurrentUser, kIdeKey);

    bool restoreFailed = false;
    const std::pair<const KeyBackup&, Backup> keys[] = {{machine_, record.machineBackup},
                                                         {user_, record.userBackup}};
    for (const auto& [key, state] : keys) {
        if (state == Backup::Written && !importRegistryFile(host_, key.file)) {
            // Keep the file: it is the only copy of the key's former contents,
            // and the next run imports it first.
            restoreFailed = true;
            continue;
        }
        host_.deleteFile(key.file);
    }
    if (restoreFailed) host_.messageDlg(kCannotRestore, BoxKind::Error, BoxButtons::Ok);
    host_.deleteFile(relocated_);
}

void closeTimeRestore(Host& host) {
    const std::string temporaryFolder = host.environmentValue("temp");
    for (const char* name : {kMachineBackupName, kUserBackupName}) {
        const std::string file = temporaryFolder + name;
        if (host.fileExists(file)) importRegistryFile(host, file);
    }
}

}  // namespace vantrel
