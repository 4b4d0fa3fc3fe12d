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
const char kNotPutBack[] =
    "The debugger library's registration could not be put back as it was: %KEY% does not hold what it held "
    "before. Vantrel keeps what it held, so nothing is lost, and puts it back at its next start. (Maybe you are "
    "not logged in as an administrator?)";

}  // namespace

void sayRegistrationNotPutBack(Host& host, const std::string& key) {
    host.messageDlg(filledIn(kNotPutBack, "%KEY%", key), BoxKind::Error, BoxButtons::Ok);
}

DebuggerRegistration::DebuggerRegistration(Host& host, std::string library, RunRecord& record)
    : host_(host), library_(std::move(library)), record_(record) {}

void DebuggerRegistration::wontBePutBack(const char* text, const std::string& reason) {
    host_.messageDlg(filledIn(filledIn(text, "%FILE%", shownPath(library_)), "%REASON%", reason), BoxKind::Warning,
                     BoxButtons::Ok);
}

bool DebuggerRegistration::backUp() {
    // Nothing would be registered.
    if (!host_.fileExists(library_)) return true;
    // What is learned must be what RegSvr32 registers: no program changes the library meanwhile.
    std::string reason;
    libraryHold_ = host_.holdFile(library_, reason);
    if (!libraryHold_) {
        wontBePutBack(kCannotLearn, "it could not be held against changes (" + reason + ")");
        return true;
    }
    // The other view is changed the moment the library is called: recorded before that, so
    // that a launcher ended meanwhile leaves it for the next start to put back.
    const BeforeTheCall recordFirst = [&](const std::vector<RecordedKey>& otherView, std::string& failure) {
        std::string why;
        if (record_.write(kRecordRegistration, serialized(RegistrationRecord{otherView, {}}), why)) return true;
        failure = "its record could not be written (" + why + ")";
        return false;
    };
    const RegistrationKeys keys = learnRegistration(host_, library_, kLocalMachine, kRegistrationScratch, recordFirst);
    if (!keys.failure.empty()) {
        // Learning put the other view back; RegSvr32's registration, if it runs, stays.
        record_.erase(kRecordRegistration);
        if (keys.noAnswer) {
            host_.messageDlg(filledIn(kNoAnswer, "%FILE%", shownPath(library_)), BoxKind::Warning, BoxButtons::Ok);
            return false;
        }
        wontBePutBack(kCannotLearn, keys.failure);
        return true;
    }

    RegistrationRecord before;
    for (const MachineKey& unit : keys.units) {
        before.keys.emplace_back();
        if (!recordKey(host_, unit, before.keys.back(), reason)) {
            record_.erase(kRecordRegistration);
            wontBePutBack(kCannotBackUp, reason);
            return true;
        }
    }
    before.keys.insert(before.keys.end(), keys.otherView.begin(), keys.otherView.end());
    for (const MachineKey& container : keys.containers)
        if (!host_.keyExists(container.root, container.path)) before.created.push_back(container);
    if (!record_.write(kRecordRegistration, serialized(before), reason)) {
        record_.erase(kRecordRegistration);
        wontBePutBack(kCannotBackUp, "its record could not be written (" + reason + ")");
        return true;
    }
    before_ = std::move(before);
    recorded_ = true;
    return true;
}

void DebuggerRegistration::putBack() {
    libraryHold_.reset();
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
