#include "staging/recovery/interrupted_ide_key.h"

#include <memory>

#include "staging/keys/ide_key.h"
#include "staging/keys/key_removal.h"
#include "staging/keys/recorded_key.h"
#include "staging/message_text.h"
#include "staging/recovery/earlier_record.h"
#include "staging/registry/registry_staging.h"
#include "staging/registry_files/registry_editor.h"
#include "staging/registry_files/restored_key_check.h"

namespace vantrel {

namespace {

const char kNotPutBackFromRecord[] =
    "%KEY% could not be put back as it was from what Vantrel recorded of it before a run that was ended before "
    "its end. The record is kept, so nothing is lost; Vantrel tries again at its next start. (Maybe you are not "
    "logged in as an administrator?)";

std::string fullKey(KeyId root) { return ideKeyUnder(root == kLocalMachine ? kLocalMachineName : kCurrentUserName); }

// The backup, held and checked, imported in place of the key, as the run's own end would have;
// whether the key came back is the caller's to tell. Stop after one box.
Go importBackup(Host& host, const std::string& file, KeyId root, std::unique_ptr<HeldFile>& hold) {
    std::string reason;
    switch (holdAndCheck(host, file, fullKey(root), hold, reason)) {
    case Vouching::Unopened: sayCannotCheck(host, file, reason); return Go::Stop;
    case Vouching::Rejected: sayKeyNotPutBack(host, root, file); return Go::Stop;
    case Vouching::Vouched: break;
    }
    removeKey(host, root, kIdeKey);
    if (importRegistryFile(host, file)) return Go::On;
    sayCannotRestore(host);
    return Go::Stop;
}

// Until it reads as it did, the backup is the only copy but for the record: a backup of this run
// would be taken of the staged key.
Go fromBackup(Host& host, const std::string& file, const RecordedKey& before, std::unique_ptr<HeldFile>& hold) {
    if (importBackup(host, file, before.key.root, hold) == Go::Stop) return Go::Stop;
    if (readsAsRecorded(host, before)) return Go::On;
    sayKeyNotPutBack(host, before.key.root, file);
    return Go::Stop;
}

// The backup of a key that version recorded only in part: it must at least bring back everything
// it names.
Go fromEarlierBackup(Host& host, const std::string& file, KeyId root, std::unique_ptr<HeldFile>& hold) {
    if (importBackup(host, file, root, hold) == Go::Stop) return Go::Stop;
    if (holdsWhatFileNames(host, *hold->contents(), root, root == kLocalMachine ? kLocalMachineName : kCurrentUserName,
                           kIdeKey))
        return Go::On;
    sayKeyNotPutBack(host, root, file);
    return Go::Stop;
}

}  // namespace

Go putBackRecordedKey(Host& host, const WorkingFolder& folder, RunRecord& record, KeyId root) {
    const char* value = root == kLocalMachine ? kRecordMachineKey : kRecordUserKey;
    const std::string file = folder ? backupFileIn(folder.path, root) : std::string();
    std::string text;
    if (!record.read(value, text)) {
        // Ended before its backup counted: the key was never changed, and the file is nothing.
        if (folder && host.fileExists(file)) host.deleteFile(file);
        return Go::On;
    }
    RecordedKey before;
    std::unique_ptr<HeldFile> hold;
    // Only the IDE's own key, whatever the record says: it is put back wherever the record points.
    const bool readable = deserialized(text, before) ? before.key == MachineKey{root, kIdeKey}
                                                     : earlierReading(text, root, before);
    if (!readable) {
        // The version before this one could not read all of the key: its backup is all there is.
        if (!folder || !host.fileExists(file) || fromEarlierBackup(host, file, root, hold) == Go::Stop) {
            if (!folder || !host.fileExists(file))
                host.messageDlg(filledIn(kNotPutBackFromRecord, "%KEY%", fullKey(root)), BoxKind::Error, BoxButtons::Ok);
            return Go::Stop;
        }
        hold.reset();
        host.deleteFile(file);
        record.erase(value);
        return Go::On;
    }
    // Ended after this key was back but before its record went: it stays as it is.
    if (!readsAsRecorded(host, before)) {
        // A key that was there has its backup, unless the folder was cleaned away since.
        if (before.present && folder && host.fileExists(file)) {
            if (fromBackup(host, file, before, hold) == Go::Stop) return Go::Stop;
        } else if (!putKeyBack(host, before)) {
            host.messageDlg(filledIn(kNotPutBackFromRecord, "%KEY%", fullKey(root)), BoxKind::Error, BoxButtons::Ok);
            return Go::Stop;
        }
    }
    hold.reset();
    if (folder) host.deleteFile(file);
    record.erase(value);
    return Go::On;
}

}  // namespace vantrel
