#include "staging/registry/registry_staging.h"

#include <vector>

#include "staging/configuration.h"
#include "staging/locations.h"
#include "staging/message_text.h"
#include "staging/registry/ide_key.h"
#include "staging/registry/key_reading.h"
#include "staging/registry/key_removal.h"
#include "staging/registry/registry_editor.h"
#include "staging/registry/restored_key_check.h"
#include "staging/registry/template_import_check.h"
#include "staging/relocation/relocate_template.h"

namespace vantrel {

namespace {

const char kMachineBackupName[] = "\\registry_bak.REG";
const char kUserBackupName[] = "\\registry_user_bak.REG";
const char kRelocatedName[] = "\\registry.REG";

const char kCannotBackUp[] =
    "Could not open regedit.exe in order to back up the original values! "
    "(Maybe you are not logged in as an administrator?)";
const char kBackupNotWritten[] =
    "The original values of %KEY% could not be backed up, so nothing was changed. "
    "(Maybe you are not logged in as an administrator?)";
const char kNoRootdir[] = "No Rootdir is set, this will cause problems!";
const char kCannotImport[] = "Could not open regedit.exe to import the registry-keys!";
const char kNotPutBack[] =
    "%KEY% could not be put back as it was: after the import of its backup \"%FILE%\" it does not hold "
    "what the backup holds. The backup is kept, so nothing is lost; Vantrel imports it again at its next "
    "start. (Maybe you are not logged in as an administrator?)";
const char kKeyCannotBeBackedUp[] =
    "%KEY% holds names or text that this Windows' code page cannot write, and its backup, 8-bit text, would "
    "bring them back changed. So nothing was changed.";
const char kTemplateNotWritten[] =
    "The IDE's configuration could not be written to the registry. "
    "(Maybe you are not logged in as an administrator?)";

std::string fullKey(const RegistryStaging::KeyBackup& key) { return ideKeyUnder(key.rootName); }

RegistryStaging::KeyBackup machineBackup(const std::string& temporaryFolder) {
    return {kLocalMachine, kLocalMachineName, temporaryFolder + kMachineBackupName, nullptr, {}};
}

RegistryStaging::KeyBackup userBackup(const std::string& temporaryFolder) {
    return {kCurrentUser, kCurrentUserName, temporaryFolder + kUserBackupName, nullptr, {}};
}

// A backup left in the temporary folder: any program may have put it there. One that
// names anything but its own key is set aside, so that no later start or close imports it.
Vouching holdLeftover(Host& host, RegistryStaging::KeyBackup& key) {
    std::string reason;
    const Vouching leftover = holdAndCheck(host, key.file, fullKey(key), key.hold, reason);
    if (leftover == Vouching::Unopened)
        sayCannotCheck(host, key.file, reason);
    if (leftover == Vouching::Rejected) setAside(host, key.file, fullKey(key));
    return leftover;
}

}  // namespace

RegistryStaging::RegistryStaging(Host& host, const LauncherWindow& window)
    : host_(host),
      window_(window),
      launcherFolder_(Locations::of(host).launcherFolder),
      temporaryFolder_(host.environmentValue("temp")),
      relocated_(temporaryFolder_ + kRelocatedName),
      machine_(machineBackup(temporaryFolder_)),
      user_(userBackup(temporaryFolder_)),
      kept_(host, launcherFolder_, temporaryFolder_) {}

Go RegistryStaging::backUp(KeyBackup& key, Backup& state) {
    if (!exportRegistryKey(host_, key.file, fullKey(key))) {
        host_.messageDlg(kCannotBackUp, BoxKind::Error, BoxButtons::Ok);
        return Go::Stop;
    }
    // The editor reports nothing, and no backup file stood here before it ran,
    // so the backup counts only if its file exists now. From here on it is held; and
    // since another program could have written it before, it must name only its key.
    std::string reason;
    if (host_.fileExists(key.file)) {
        if (holdAndCheck(host_, key.file, fullKey(key), key.hold, reason) == Vouching::Vouched) {
            state = Backup::Written;
            return Go::On;
        }
        host_.deleteFile(key.file);
    } else if (!host_.keyExists(key.root, kIdeKey)) {
        // Nothing to lose. The file only marks the run as unfinished until cleanup, so
        // that a crash leaves no staged key behind.
        if ((key.hold = host_.createHeldFile(key.file, reason))) {
            key.hold->appendLine("REGEDIT4");
            key.hold->appendLine("");
        }
        state = Backup::KeyAbsent;
        return Go::On;
    }
    host_.messageDlg(filledIn(kBackupNotWritten, "%KEY%", fullKey(key)), BoxKind::Error, BoxButtons::Ok);
    return Go::Stop;
}

Go RegistryStaging::recoverInterruptedRun() {
    // A backup still standing here means the last run never reached its cleanup:
    // the keys hold the staged copy, and this file is the only record of the original.
    bool recovered = false;
    for (KeyBackup* key : {&machine_, &user_}) {
        if (!host_.fileExists(key->file)) continue;
        switch (holdLeftover(host_, *key)) {
        case Vouching::Unopened: return Go::Stop;
        case Vouching::Rejected: continue;
        case Vouching::Vouched: break;
        }
        // The staged user key may hold the work of that run in the IDE: kept first.
        if (key == &user_) kept_.saveInterrupted(readConfiguration(host_, launcherFolder_).keepSettings);
        removeKey(host_, key->root, kIdeKey);
        if (!importRegistryFile(host_, key->file)) {
            key->hold.reset();
            sayCannotRestore(host_);
            return Go::Stop;
        }
        // No reading from before that run exists: the key must at least hold everything
        // the leftover names. Until it does, the leftover is the only copy, and a backup
        // of this run would write over it.
        if (!holdsWhatFileNames(host_, *key->hold->contents(), key->root, key->rootName, kIdeKey)) {
            key->hold.reset();
            notPutBack(*key);
            return Go::Stop;
        }
        key->hold.reset();
        host_.deleteFile(key->file);
        recovered = true;
    }
    if (recovered) host_.deleteFile(relocated_);
    return Go::On;
}

Go RegistryStaging::prepare(CycleRecord& record) {
    if (recoverInterruptedRun() == Go::Stop) return Go::Stop;
    if (backUp(machine_, record.machineBackup) == Go::Stop) return Go::Stop;
    if (backUp(user_, record.userBackup) == Go::Stop) return dropBackups(record);
    // What the restores must bring back, read before anything changes.
    machine_.before = readKey(host_, kLocalMachine, kIdeKey);
    user_.before = readKey(host_, kCurrentUser, kIdeKey);
    // A backup in 8-bit text would bring such a key back with "?" in places: not a run
    // worth the machine's data.
    for (KeyBackup* key : {&machine_, &user_}) {
        if (key->before.ansiExact) continue;
        host_.messageDlg(filledIn(kKeyCannotBeBackedUp, "%KEY%", fullKey(*key)), BoxKind::Error, BoxButtons::Ok);
        return dropBackups(record);
    }

    removeKey(host_, kLocalMachine, kIdeKey);

    const Locations locations = Locations::of(host_);
    const Configuration configuration = readConfiguration(host_, locations.launcherFolder);
    record.rootdir = configuration.rootdir;
    record.ispebuild = configuration.ispebuild;
    record.keepSettings = configuration.keepSettings;
    // The kit's own settings start from the template alone: nothing of this machine's user
    // key may go into them and travel on.
    if (record.keepSettings) removeKey(host_, kCurrentUser, kIdeKey);

    importTemplate(record, locations);
    if (record.keepSettings && !window_.terminationRequested()) kept_.bringBack();
    return Go::On;
}

void RegistryStaging::importTemplate(const CycleRecord& record, const Locations& locations) {
    // Without a rootdir there is no relocated template of ours to import, and one that
    // stands in the temporary folder anyway is nobody's we could vouch for.
    if (record.rootdir.empty()) {
        host_.messageDlg(kNoRootdir, BoxKind::Error, BoxButtons::Ok);
        return;
    }
    const std::string templatePath = locations.launcherFolder + "\\registry.REG";
    // Held until the import has ended; on a failure nothing stands there any more, so a
    // half-written, stale or foreign file is never imported in its place.
    const HeldRelocation relocation = RelocateTemplate(host_, record.rootdir, locations.windowsDrive,
                                                       locations.launcherFolder, templatePath, relocated_);
    if (!relocation.hold) {
        host_.messageDlg("Could not relocate the registry template: \"" + shownPath(relocation.failedFile) + "\": " +
                             relocation.reason,
                         BoxKind::Error, BoxButtons::Ok);
        return;
    }
    // Closed while a message was open: nothing more is staged.
    if (window_.terminationRequested()) return;
    if (!importRegistryFile(host_, relocated_)) {
        host_.messageDlg(kCannotImport, BoxKind::Warning, BoxButtons::Ok);
        return;
    }
    // The editor's silence proves nothing: the key must hold what the template sets there.
    const TemplateExpectation expected = expectationOf(*relocation.hold->contents(), fullKey(machine_), host_.codePage());
    if (!importedAsExpected(host_, kLocalMachine, kIdeKey, expected))
        host_.messageDlg(kTemplateNotWritten, BoxKind::Warning, BoxButtons::Ok);
}

void RegistryStaging::cleanup(const CycleRecord& record) {
    removeKey(host_, kLocalMachine, kIdeKey);
    // The user key as the IDE left it, before it goes.
    if (record.keepSettings) kept_.save();
    removeKey(host_, kCurrentUser, kIdeKey);

    bool restoreFailed = false;
    std::vector<const KeyBackup*> notBack;
    const std::pair<KeyBackup&, Backup> keys[] = {{machine_, record.machineBackup}, {user_, record.userBackup}};
    for (const auto& [key, state] : keys) {
        if (state == Backup::None) continue;
        // Until the key is seen to be back, its backup is the only copy of its former
        // contents: it stays, held while we run, for the next start to import first.
        if (state == Backup::Written && !importRegistryFile(host_, key.file)) {
            restoreFailed = true;
            continue;
        }
        if (readKey(host_, key.root, kIdeKey) != key.before) {
            notBack.push_back(&key);
            continue;
        }
        key.hold.reset();
        host_.deleteFile(key.file);
    }
    if (restoreFailed) sayCannotRestore(host_);
    for (const KeyBackup* key : notBack) notPutBack(*key);
    host_.deleteFile(relocated_);
}

Go RegistryStaging::dropBackups(CycleRecord& record) {
    // Nothing has changed yet; leave no file that a later run would take for a leftover.
    const std::pair<KeyBackup&, Backup&> keys[] = {{machine_, record.machineBackup}, {user_, record.userBackup}};
    for (const auto& [key, state] : keys) {
        if (state == Backup::None) continue;
        key.hold.reset();
        host_.deleteFile(key.file);
        state = Backup::None;
    }
    return Go::Stop;
}

void RegistryStaging::notPutBack(const KeyBackup& key) {
    host_.messageDlg(filledIn(filledIn(kNotPutBack, "%KEY%", fullKey(key)), "%FILE%", shownPath(key.file)), BoxKind::Error,
                     BoxButtons::Ok);
}

void closeTimeRestore(Host& host) {
    const std::string temporaryFolder = host.environmentValue("temp");
    RegistryStaging::KeyBackup keys[] = {machineBackup(temporaryFolder), userBackup(temporaryFolder)};
    for (RegistryStaging::KeyBackup& key : keys) {
        if (!host.fileExists(key.file)) continue;
        if (holdLeftover(host, key) == Vouching::Vouched) importRegistryFile(host, key.file);
    }
}

}  // namespace vantrel
