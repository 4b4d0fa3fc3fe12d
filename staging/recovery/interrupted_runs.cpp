#include "staging/recovery/interrupted_runs.h"

#include "staging/configuration.h"
#include "staging/keys/key_removal.h"
#include "staging/recovery/earlier_record.h"
#include "staging/recovery/earlier_version.h"
#include "staging/recovery/interrupted_ide_key.h"
#include "staging/recovery/staged_run.h"
#include "staging/registration/registration_backup.h"
#include "staging/settings/kept_settings.h"
#include "staging/system_files/recorded_copies.h"
#include "staging/system_files/system_files.h"

namespace vantrel {

namespace {

Go putBackRun(Host& host, RunRecord& record, KeptSettings& kept, bool keep, const std::string& user) {
    std::string path, identity, whose, kit, refusal;
    record.read(kRecordFolder, path);
    record.read(kRecordFolderIdentity, identity);
    record.read(kRecordUser, whose);
    record.read(kRecordKit, kit);
    const bool mine = whose == user;
    // A folder cleaned away since, or one that is not that very folder any more, holds nothing of
    // ours: what the run staged is put back from the record alone, and that folder is left alone.
    WorkingFolder folder = reopenWorkingFolder(host, path, identity, refusal);

    if (putBackRecordedKey(host, folder, record, kLocalMachine) == Go::Stop) return Go::Stop;
    // As at a run's end: a class that names a copied file goes before the file.
    const bool registrationBack = putBackRecordedRegistration(host, record, mine);
    sayCopiesLeft(host, removeRecordedCopies(host, record, systemFolderOf(host)));
    const bool earlierJournalDone = removeEarlierJournalledFiles(host, folder, kit);
    if (!registrationBack) return Go::Stop;
    if (mine) {
        // The staged user key may hold the work of that run in the IDE: kept first, in its own kit.
        kept.saveInterrupted(record, keep);
        if (putBackRecordedKey(host, folder, record, kCurrentUser) == Go::Stop) return Go::Stop;
    }

    if (earlierJournalDone) endStagedRun(host, record, folder);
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
    if (putBackEarlierRegistrations(host, working.path) == Go::Stop) return Go::Stop;
    warnOfEarlierLeftovers(host);
    return Go::On;
}

}  // namespace vantrel
