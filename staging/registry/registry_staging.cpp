#include "staging/registry/registry_staging.h"

#include <vector>

#include "staging/configuration.h"
#include "staging/locations.h"
#include "staging/message_text.h"
#include "staging/keys/ide_key.h"
#include "staging/keys/key_removal.h"
#include "staging/registry_files/regedit4_writer.h"
#include "staging/registry_files/registry_editor.h"
#include "staging/registry_files/restored_key_check.h"
#include "staging/registry_files/template_import_check.h"
#include "staging/relocation/relocate_template.h"
#include "staging/working_folder.h"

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
const char kKeyCannotBeRead[] =
    "%KEY% cannot be read whole: some part of it is kept even from an administrator, and what cannot be read "
    "cannot be put back. So nothing was changed.";
const char kNameCannotBeBackedUp[] =
    "%KEY% holds a key or value name with a line break in it, which its backup, a registry file, cannot carry: "
    "the name would come back as other keys. So nothing was changed.";
const char kTemplateNotWritten[] =
    "The IDE's configuration could not be written to the registry. "
    "(Maybe you are not logged in as an administrator?)";

using KeyBackup = RegistryStaging::KeyBackup;

std::string fullKey(const KeyBackup& key) { return ideKeyUnder(key.rootName); }

KeyBackup backupIn(const std::string& folder, KeyId root) {
    if (root == kLocalMachine) return {kLocalMachine, kLocalMachineName, kRecordMachineKey, folder + kMachineBackupName, nullptr, {}};
    return {kCurrentUser, kCurrentUserName, kRecordUserKey, folder + kUserBackupName, nullptr, {}};
}

void notPutBack(Host& host, const KeyBackup& key) {
    host.messageDlg(filledIn(filledIn(kNotPutBack, "%KEY%", fullKey(key)), "%FILE%", shownPath(key.file)),
                    BoxKind::Error, BoxButtons::Ok);
}

// Whether every name in the tree can stand on a line of a registry file.
bool namesCarried(const KeyTree& tree) {
    for (const RegistryValue& value : tree.values)
        if (!carriedByARegistryFile(value.name)) return false;
    for (const NamedKeyTree& subkey : tree.subkeys)
        if (!carriedByARegistryFile(subkey.name) || !namesCarried(subkey.tree)) return false;
    return true;
}

}  // namespace

RegistryStaging::RegistryStaging(Host& host, const LauncherWindow& window, const std::string& workingFolder,
                                 RunRecord& record)
    : host_(host),
      window_(window),
      runRecord_(record),
      launcherFolder_(Locations::of(host).launcherFolder),
      relocated_(workingFolder + kRelocatedName),
      machine_(backupIn(workingFolder, kLocalMachine)),
      user_(backupIn(workingFolder, kCurrentUser)),
      kept_(host, launcherFolder_, workingFolder, record) {}

Go RegistryStaging::backUp(KeyBackup& key, Backup& state) {
    if (!exportRegistryKey(host_, key.file, fullKey(key))) {
        host_.messageDlg(kCannotBackUp, BoxKind::Error, BoxButtons::Ok);
        return Go::Stop;
    }
    // The editor reports nothing, and no backup file stood here before it ran, so the backup
    // counts only if its file exists now. From here on it is held, and it must name only its key.
    std::string reason;
    if (host_.fileExists(key.file)) {
        if (holdAndCheck(host_, key.file, fullKey(key), key.hold, reason) == Vouching::Vouched) {
            state = Backup::Written;
            return Go::On;
        }
        host_.deleteFile(key.file);
    } else if (!host_.keyExists(key.root, kIdeKey)) {
        // Nothing to lose: the record's reading says the key was absent.
        state = Backup::KeyAbsent;
        return Go::On;
    }
    host_.messageDlg(filledIn(kBackupNotWritten, "%KEY%", fullKey(key)), BoxKind::Error, BoxButtons::Ok);
    return Go::Stop;
}

Go RegistryStaging::prepare(CycleRecord& record) {
    if (backUp(machine_, record.machineBackup) == Go::Stop) return Go::Stop;
    if (backUp(user_, record.userBackup) == Go::Stop) return dropBackups(record);
    // What the restores must bring back, read before anything changes.
    for (KeyBackup* key : {&machine_, &user_}) {
        // A backup in 8-bit text would bring such a key back with "?" in places, and a name with a
        // line break as other keys: not a run worth the machine's data.
        const Recording recording = recordKey(host_, {key->root, kIdeKey}, key->before);
        const char* refusal = recording == Recording::NotInCodePage ? kKeyCannotBeBackedUp
                              : recording == Recording::Unreadable  ? kKeyCannotBeRead
                              : !namesCarried(key->before.tree)     ? kNameCannotBeBackedUp
                                                                    : nullptr;
        if (!refusal) continue;
        host_.messageDlg(filledIn(refusal, "%KEY%", fullKey(*key)), BoxKind::Error, BoxButtons::Ok);
        return dropBackups(record);
    }
    // From here on the record says the keys are staged: a start after a crash puts each back as
    // recorded, from its backup or, with that gone, from the record itself.
    for (KeyBackup* key : {&machine_, &user_}) {
        std::string reason;
        if (runRecord_.write(key->recordValue, serialized(key->before), reason)) continue;
        sayCannotRecord(host_, reason);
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
    // Without a rootdir there is no relocated template of ours to import.
    if (record.rootdir.empty()) {
        host_.messageDlg(kNoRootdir, BoxKind::Error, BoxButtons::Ok);
        return;
    }
    const std::string templatePath = locations.launcherFolder + "\\registry.REG";
    // Held from its creation until the import has ended; on a failure nothing stands there
    // any more, so a half-written or stale file is never imported in its place.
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
        if (!readsAsRecorded(host_, key.before)) {
            notBack.push_back(&key);
            continue;
        }
        key.hold.reset();
        host_.deleteFile(key.file);
        runRecord_.erase(key.recordValue);
    }
    if (restoreFailed) sayCannotRestore(host_);
    for (const KeyBackup* key : notBack) notPutBack(host_, *key);
    host_.deleteFile(relocated_);
}

Go RegistryStaging::dropBackups(CycleRecord& record) {
    // Nothing has changed yet; leave nothing that a later start would take for a staged run.
    const std::pair<KeyBackup&, Backup&> keys[] = {{machine_, record.machineBackup}, {user_, record.userBackup}};
    for (const auto& [key, state] : keys) {
        runRecord_.erase(key.recordValue);
        if (state == Backup::None) continue;
        key.hold.reset();
        host_.deleteFile(key.file);
        state = Backup::None;
    }
    return Go::Stop;
}

std::string backupFileIn(const std::string& workingFolder, KeyId root) { return backupIn(workingFolder, root).file; }

void sayKeyNotPutBack(Host& host, KeyId root, const std::string& file) {
    KeyBackup key = backupIn({}, root);
    key.file = file;
    notPutBack(host, key);
}

void closeTimeRestore(Host& host) {
    const std::string user = host.userIdentity();
    for (const std::string& name : recordedRuns(host)) {
        RunRecord record(host, name);
        std::string path, identity, whose, refusal;
        if (!record.read(kRecordFolder, path) || !record.read(kRecordFolderIdentity, identity)) continue;
        const WorkingFolder folder = reopenWorkingFolder(host, path, identity, refusal);
        if (!folder) continue;
        record.read(kRecordUser, whose);
        for (const KeyId root : {kLocalMachine, kCurrentUser}) {
            // Another user's key is in that user's hive.
            if (root == kCurrentUser && whose != user) continue;
            KeyBackup key = backupIn(folder.path, root);
            std::string text, reason;
            if (!record.read(key.recordValue, text) || !deserialized(text, key.before) || !key.before.present) continue;
            if (holdAndCheck(host, key.file, fullKey(key), key.hold, reason) == Vouching::Vouched)
                importRegistryFile(host, key.file);
        }
    }
}

}  // namespace vantrel
