#include "staging/registration/registration_backup.h"

#include "staging/message_text.h"
#include "staging/registration/registration_keys.h"

namespace vantrel {

namespace {

const char kCannotLearn[] =
    "Vantrel could not learn what registering the debugger library \"%FILE%\" writes to the registry: %REASON%. "
    "RegSvr32.exe registers it all the same, so that registration will stay on this machine after the IDE has "
    "closed.";
const char kCannotBackUp[] =
    "Vantrel could not back up the registry keys that registering the debugger library \"%FILE%\" writes: "
    "%REASON%. RegSvr32.exe registers it all the same, so that registration will stay on this machine after the "
    "IDE has closed.";
const char kNoAnswer[] =
    "The debugger library \"%FILE%\" did not answer when Vantrel asked what registering it writes to the registry, "
    "so it was not registered: RegSvr32.exe would wait for it the same way. The IDE's debugger may not work.";
const char kServersNotRegistered[] =
    "Vantrel could not register these run-time files for this run, as the IDE's installation would have: "
    "%FILES%. The IDE may not find the controls and type libraries in them.";
const char kNotPutBack[] =
    "The debugger library's registration could not be put back as it was: %KEY% does not hold what it held "
    "before. Vantrel keeps what it held, so nothing is lost, and puts it back at its next start. (Maybe you are "
    "not logged in as an administrator?)";

std::string fileName(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

// What RegSvr32 would have written for the library: each key through the root the library wrote
// it through (one through HKEY_CLASSES_ROOT goes to the user's classes where the key is there
// already, else to the machine's, as Windows does), and the other view as its call left it.
bool registerLearned(Host& host, const RegistrationKeys& keys, std::string& reason) {
    for (const LearnedKey& key : keys.written) {
        MachineKey target{kLocalMachine, key.path};
        const std::string_view through = key.through;
        if (through == kRedirectedRoots[0]) {
            target.path = "SOFTWARE\\Classes\\" + key.path;
            if (host.keyExists(kCurrentUser, target.path)) target.root = kCurrentUser;
        } else if (through == kRedirectedRoots[2]) {
            target.root = kCurrentUser;
        } else if (through == kRedirectedRoots[3]) {
            target.root = kUsers;
        }
        if (!writeKeyTree(host, target.root, target.path, key.tree, reason)) return false;
    }
    for (const RecordedKey& key : keys.otherViewWritten)
        if (key.present && !writeKeyTree(host, key.key.root, key.key.path, key.tree, reason)) return false;
    return true;
}

}  // namespace

void sayRegistrationNotPutBack(Host& host, const std::string& key) {
    host.messageDlg(filledIn(kNotPutBack, "%KEY%", key), BoxKind::Error, BoxButtons::Ok);
}

StagedRegistrations::StagedRegistrations(Host& host, RunRecord& record) : host_(host), record_(record) {}

void StagedRegistrations::wontBePutBack(const char* text, const std::string& library, const std::string& reason) {
    host_.messageDlg(filledIn(filledIn(text, "%FILE%", shownPath(library)), "%REASON%", reason), BoxKind::Warning,
                     BoxButtons::Ok);
}

bool StagedRegistrations::stage(const std::string& debugger, const std::vector<std::string>& servers) {
    std::vector<std::string> libraries;
    std::string reason;
    // What is learned must be what RegSvr32 registers: no program changes the library meanwhile.
    if (host_.fileExists(debugger)) {
        debuggerHold_ = host_.holdFile(debugger, reason);
        if (debuggerHold_)
            libraries.push_back(debugger);
        else
            wontBePutBack(kCannotLearn, debugger, "it could not be held against changes (" + reason + ")");
    }
    const bool withDebugger = !libraries.empty();
    libraries.insert(libraries.end(), servers.begin(), servers.end());
    if (libraries.empty()) return true;

    // The other view is changed the moment a library is called: recorded before that, so that a
    // launcher ended meanwhile leaves it for the next start to put back.
    const BeforeTheCall recordFirst = [&](const std::vector<RecordedKey>& otherView, std::string& failure) {
        std::string why;
        if (record_.write(kRecordRegistration, serialized(RegistrationRecord{otherView, {}}), why)) return true;
        failure = "its record could not be written (" + why + ")";
        return false;
    };
    std::vector<RegistrationKeys> learned =
        learnRegistrations(host_, libraries, kLocalMachine, kRegistrationScratch, recordFirst);

    bool answered = true;
    std::string notRegistered;  // the servers, each with why
    const auto notRegister = [&](std::size_t i, const std::string& why) {
        notRegistered += (notRegistered.empty() ? "" : ", ") + fileName(libraries[i]) + " (" + why + ")";
    };
    std::vector<std::size_t> toRegister;
    bool debuggerLearned = false;
    RegistrationRecord before;
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        const bool isDebugger = withDebugger && i == 0;
        RegistrationKeys& keys = learned[i];
        // Each key it writes, as it stands now; 8-bit text would bring some back changed.
        RegistrationRecord own{keys.otherView, {}};
        std::string unrecorded;
        for (const MachineKey& unit : keys.failure.empty() ? keys.units : std::vector<MachineKey>()) {
            own.keys.emplace_back();
            if (!recordRegistrationKey(host_, unit, own.keys.back(), unrecorded)) break;
        }
        if (!keys.failure.empty() || !unrecorded.empty()) {
            // Nothing of it is registered, but the other view it changed is put back with the run.
            if (keys.otherViewNotBack) before.keys.insert(before.keys.end(), keys.otherView.begin(), keys.otherView.end());
            if (isDebugger && keys.noAnswer) {
                host_.messageDlg(filledIn(kNoAnswer, "%FILE%", shownPath(debugger)), BoxKind::Warning, BoxButtons::Ok);
                answered = false;
            } else if (isDebugger) {
                wontBePutBack(keys.failure.empty() ? kCannotBackUp : kCannotLearn, debugger,
                              keys.failure.empty() ? unrecorded : keys.failure);
            } else {
                notRegister(i, keys.failure.empty() ? unrecorded : keys.failure);
            }
            continue;
        }
        for (const MachineKey& container : keys.containers)
            if (!host_.keyExists(container.root, container.path)) own.created.push_back(container);
        before.keys.insert(before.keys.end(), own.keys.begin(), own.keys.end());
        before.created.insert(before.created.end(), own.created.begin(), own.created.end());
        if (isDebugger)
            debuggerLearned = true;
        else
            toRegister.push_back(i);
    }
    if (before.empty() || !record_.write(kRecordRegistration, serialized(before), reason)) {
        // Nothing recorded, nothing of ours staged: RegSvr32's registration, if it runs, stays.
        record_.erase(kRecordRegistration);
        if (!before.empty()) {
            if (debuggerLearned)
                wontBePutBack(kCannotBackUp, debugger, "its record could not be written (" + reason + ")");
            for (const std::size_t i : toRegister) notRegister(i, "its record could not be written");
        }
        toRegister.clear();
    } else {
        before_ = std::move(before);
        recorded_ = true;
    }
    for (const std::size_t i : toRegister)
        if (!registerLearned(host_, learned[i], reason)) notRegister(i, reason);
    if (!notRegistered.empty())
        host_.messageDlg(filledIn(kServersNotRegistered, "%FILES%", notRegistered), BoxKind::Warning, BoxButtons::Ok);
    return answered;
}

void StagedRegistrations::putBack() {
    debuggerHold_.reset();
    if (!recorded_) return;
    // Until every key is seen back, the record is the only copy of what stood there: it stays
    // for the next start.
    if (std::string notBack; !putKeysBack(host_, before_, notBack)) return sayRegistrationNotPutBack(host_, notBack);
    record_.erase(kRecordRegistration);
    recorded_ = false;
}

bool putBackRecordedRegistration(Host& host, RunRecord& record, bool usersOwn) {
    std::string text;
    if (!record.read(kRecordRegistration, text)) return true;
    RegistrationRecord all, now, later;
    if (!deserialized(text, all)) {
        // Nothing can be put back from it, at this start or any later one.
        record.erase(kRecordRegistration);
        sayRegistrationNotPutBack(host, "what Vantrel recorded of it");
        return false;
    }
    // Another user's classes are in that user's hive: they are put back at that user's start.
    for (RecordedKey& key : all.keys)
        (key.key.root != kCurrentUser || usersOwn ? now.keys : later.keys).push_back(std::move(key));
    for (MachineKey& key : all.created)
        (key.root != kCurrentUser || usersOwn ? now.created : later.created).push_back(std::move(key));
    if (std::string notBack; !putKeysBack(host, now, notBack)) {
        sayRegistrationNotPutBack(host, notBack);
        return false;
    }
    // Should the shorter record not be written, the whole one stays: putting a key back twice
    // does no harm.
    std::string reason;
    if (later.empty())
        record.erase(kRecordRegistration);
    else
        record.write(kRecordRegistration, serialized(later), reason);
    return true;
}

}  // namespace vantrel
