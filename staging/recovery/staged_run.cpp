/*
 * Opens and closes the record of a run: the identifying values are written before anything is
 * staged, and folder and record go only when no staged part is still recorded.
 */
#include "staging/recovery/staged_run.h"


namespace vantrel {

bool recordStagedRun(Host& host, RunRecord& record, const WorkingFolder& folder, const std::string& launcherFolder) {
    std::string reason;
    const std::pair<const char*, std::string> values[] = {{kRecordFolder, folder.path},
                                                          {kRecordFolderIdentity, folder.identity},
                                                          {kRecordUser, host.userIdentity()},
                                                          {kRecordKit, launcherFolder}};
    for (const auto& [name, data] : values) {
        // If the third value fails, two are already written; dropping the record keeps a partial
        // one from being taken for a run.
        if (record.write(name, data, reason)) continue;
        record.drop();
        sayCannotRecord(host, reason);
        return false;
    }
    return true;
}

void endStagedRun(Host& host, RunRecord& record, WorkingFolder& folder) {
    // One part still recorded is enough to keep both folder and record.
    for (const char* part : {kRecordMachineKey, kRecordUserKey, kRecordRegistration, kRecordKeptSettings, kRecordCopies})
        if (record.has(part)) return;
    // The folder first: a record that names a folder that is gone stands for a run put back.
    removeWorkingFolder(host, folder);
    record.drop();
}

}  // namespace vantrel
