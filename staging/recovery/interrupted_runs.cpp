#include "staging/recovery/interrupted_runs.h"

#include "staging/configuration.h"
#include "staging/message_text.h"
#include "staging/recovery/earlier_version.h"
#include "staging/recovery/staged_run.h"
#include "staging/registration/registration_backup.h"
#include "staging/registry/key_removal.h"
#include "staging/settings/kept_settings.h"
#include "staging/system_files/system_files.h"

namespace vantrel {

namespace {

const char kFolderUnusable[] =
    "Vantrel found the record of a run that was ended before it had put the machine back, but that run's "
    "working folder \"%FOLDER%\" cannot be used: %REASON%. Nothing in it was imported, so what it held of "
    "the IDE's keys could not be put back.";

Go putBackRun(Host& host, RunRecord& record, KeptSettings& kept, bool keep, const std::string& user) {
    std::string path, identity, whose, kit, refusal;
    record.read(kRecordFolder, path);
    record.read(kRecordFolderIdentity, identity);
    record.read(kRecordUser, whose);
    record.read(kRecordKit, kit);
    const bool mine = whose == user;
    WorkingFolder folder = reopenWorkingFolder(host, path, identity, refusal);
    if (!folder) {
        // Its backups are gone with it, or what stands there now is nobody's we can vouch for.
        const bool keysLost = record.has(kRecordMachineKey) || (mine && record.has(kRecordUserKey));
        if (keysLost)
            host.messageDlg(filledIn(filledIn(kFolderUnusable, "%FOLDER%", path), "%REASON%",
                                     refusal.empty() ? std::string("it is gone") : refusal),
                            BoxKind::Error, BoxButtons::Ok);
        record.erase(kRecordMachineKey);
        if (mine) record.erase(kRecordUserKey);
    }

    if (folder && putBackRecordedKey(host, folder.path, record, kLocalMachine) == Go::Stop) return Go::Stop;
    // As at a run's end: a class that names a copied file goes before the file.
    const bool registrationBack = putBackRecordedRegistration(host, record, mine);
    if (folder) deleteJournalledFiles(host, folder.path, kit);
    if (!registrationBack) return Go::Stop;
    if (mine) {
        // The staged user key may hold the work of that run in the IDE: kept first, in its own kit.
        kept.saveInterrupted(record, keep);
        if (folder && putBackRecordedKey(host, folder.path, record, kCurrentUser) == Go::Stop) return Go::Stop;
    }

    endStagedRun(host, record, folder);
    return Go::On;
}

}  // namespace

Go putBackInterruptedRuns(Host& host, const WorkingFolder& working, RunRecord& record, const std::string& launcherFolder) {
    // Scratch keys left by a launcher that was ended while it learned a registration.
    removeKey(host, kLocalMachine, kRegistrationScratch);
    const std::string user = host.userIdentity();
    const bool keep = readConfiguration(host, launcherFolder).keepSettings;
    KeptSettings kept(host, launcherFolder, working.path, record);
    for (const std::string& name : recordedRuns(host)) {
        if (name == working.name()) continue;
        RunRecord interrupted(host, name);
        if (putBackRun(host, interrupted, kept, keep, user) == Go::Stop) return Go::Stop;
    }
    return putBackEarlierVersionsRun(host, working.path);
}

}  // namespace vantrel
