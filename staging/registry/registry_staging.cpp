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
#include "staging/working_folder.h"

namespace vantrel {

namespace {

const char kMachineBackupName[] = "\\registry_bak.REG";
const char kUserBackupName[] = "\\registry_user_bak.REG";
const char kRelocatedName[] = "\\registry.REG";
// A copy of an earlier version's backup, made in the working folder to be imported from there.
const char kEarlierCopyPrefix[] = "\\earlier_";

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

// The key holds what the reading held; whether the 8-bit text was exact is the reading's own.
bool holds(Host& host, const KeyBackup& key, const KeyReading& reading) {
    const KeyReading now = readKey(host, key.root, kIdeKey);
    return now.present == reading.present && now.contents == reading.contents;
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
    machine_.before = readKey(host_, kLocalMachine, kIdeKey);
    user_.before = readKey(host_, kCurrentUser, kIdeKey);
    for (KeyBackup* key : {&machine_, &user_}) {
        // A backup in 8-bit text would bring such a key back with "?" in places, and a name with a
        // line break as other keys: not a run worth the machine's data.
        const char* refusal = !key->before.ansiExact ? kKeyCannotBeBackedUp
                              : !key->before.namesCarried ? kNameCannotBeBackedUp
                                                          : nullptr;
        if (!refusal) continue;
        host_.messageDlg(filledIn(refusal, "%KEY%", fullKey(*key)), BoxKind::Error, BoxButtons::Ok);
        return dropBackups(record);
    }
    // From here on the record says the keys are staged: a start after a crash puts each back from
    // its backup, and sees it back as read here.
    for (KeyBackup* key : {&machine_, &user_}) {
        std::string reason;
        if (runRecord_.write(key->recordValue, recordedReading(key->before), reason)) continue;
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
        if (readKey(host_, key.root, kIdeKey) != key.before) {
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

Go putBackRecordedKey(Host& host, const std::string& folder, RunRecord& record, KeyId root) {
    KeyBackup key = backupIn(folder, root);
    std::string text;
    if (!record.read(key.recordValue, text)) {
        // Ended before its backup counted: the key was never changed, and the file is nothing.
        if (host.fileExists(key.file)) host.deleteFile(key.file);
        return Go::On;
    }
    KeyReading before;
    if (!readingFromRecord(text, before)) {
        notPutBack(host, key);
        return Go::Stop;
    }
    // Ended after this key was back but before its record went: it stays as it is.
    if (!holds(host, key, before)) {
        if (before.present) {
            std::string reason;
            switch (holdAndCheck(host, key.file, fullKey(key), key.hold, reason)) {
            case Vouching::Unopened: sayCannotCheck(host, key.file, reason); return Go::Stop;
            case Vouching::Rejected: notPutBack(host, key); return Go::Stop;
            case Vouching::Vouched: break;
            }
        }
        removeKey(host, key.root, kIdeKey);
        if (before.present && !importRegistryFile(host, key.file)) {
            sayCannotRestore(host);
            return Go::Stop;
        }
        // Until it reads as it did, the backup is the only copy: a backup of this run would
        // be taken of the staged key.
        if (!holds(host, key, before)) {
            notPutBack(host, key);
            return Go::Stop;
        }
    }
    key.hold.reset();
    host.deleteFile(key.file);
    record.erase(key.recordValue);
    return Go::On;
}

Go putBackEarlierBackup(Host& host, const std::string& temporaryFolder, const std::string& workingFolder, KeyId root) {
    const KeyBackup leftover = backupIn(temporaryFolder, root);
    if (!host.fileExists(leftover.file)) return Go::On;
    std::string reason;
    std::unique_ptr<HeldFile> held;
    switch (holdAndCheck(host, leftover.file, fullKey(leftover), held, reason)) {
    case Vouching::Unopened: sayCannotCheck(host, leftover.file, reason); return Go::Stop;
    case Vouching::Rejected: setAside(host, leftover.file, fullKey(leftover)); return Go::On;
    case Vouching::Vouched: break;
    }
    // Imported from the working folder, never by its path here: the user may re-point that
    // path at another file the moment it is handed to the editor.
    const std::string name = leftover.file.substr(leftover.file.find_last_of('\\') + 1);
    KeyBackup copy = backupIn(workingFolder, root);
    copy.file = workingFolder + kEarlierCopyPrefix + name;
    copy.hold = copyAndHold(host, *held, copy.file, reason);
    if (!copy.hold) {
        sayCannotCheck(host, leftover.file, reason);
        return Go::Stop;
    }
    removeKey(host, root, kIdeKey);
    if (!importRegistryFile(host, copy.file)) {
        copy.hold.reset();
        host.deleteFile(copy.file);
        sayCannotRestore(host);
        return Go::Stop;
    }
    // No reading from before that run exists: the key must at least hold everything the backup
    // names. Until it does, the backup stays where it is for the next start.
    const bool back = holdsWhatFileNames(host, *copy.hold->contents(), root, leftover.rootName, kIdeKey);
    copy.hold.reset();
    host.deleteFile(copy.file);
    if (!back) {
        notPutBack(host, leftover);
        return Go::Stop;
    }
    held.reset();
    host.deleteFile(leftover.file);
    return Go::On;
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
            KeyReading before;
            if (!record.read(key.recordValue, text) || !readingFromRecord(text, before) || !before.present) continue;
            if (holdAndCheck(host, key.file, fullKey(key), key.hold, reason) == Vouching::Vouched)
                importRegistryFile(host, key.file);
        }
    }
    // An earlier version's backup in the temporary folder is put back at the next start, from a
    // copy; one that names anything but its key is set aside now, so that nothing imports it.
    const std::string temporaryFolder = host.environmentValue("temp");
    for (const KeyId root : {kLocalMachine, kCurrentUser}) {
        KeyBackup leftover = backupIn(temporaryFolder, root);
        std::string reason;
        if (host.fileExists(leftover.file) &&
            holdAndCheck(host, leftover.file, fullKey(leftover), leftover.hold, reason) == Vouching::Rejected)
            setAside(host, leftover.file, fullKey(leftover));
    }
}

}  // namespace vantrel
