#include "staging/registration/registration_backup.h"

#include "staging/message_text.h"
#include "staging/registration/registration_file_check.h"
#include "staging/registry/key_export.h"
#include "staging/registry/key_removal.h"
#include "staging/registry/registry_editor.h"
#include "staging/registry/restored_key_check.h"

namespace vantrel {

namespace {

const char kBackupName[] = "\\vantrel_registration_bak.REG";
const char kCannotLearn[] =
    "Vantrel could not learn what registering the debugger library \"%FILE%\" writes to the registry: %REASON%. "
    "RegSvr32.exe registers it all the same, so that registration will stay on this machine after the IDE has "
    "closed.";
const char kCannotBackUp[] =
    "Vantrel could not back up the registry keys that registering the debugger library \"%FILE%\" writes: "
    "%REASON%. RegSvr32.exe registers it all the same, so that registration will stay on this machine after the "
    "IDE has closed.";
const char kNotPutBack[] =
    "The debugger library's registration could not be put back as it was: after the import of its backup "
    "\"%FILE%\", %KEY% does not hold what it held before. The backup is kept, so nothing is lost; Vantrel puts it "
    "back at its next start. (Maybe you are not logged in as an administrator?)";
const char kCannotRestore[] = "Could not open regedit.exe in order to restore the original values!";
const char kCannotCheck[] = "Could not open \"%FILE%\" to check it before importing it: %REASON%";

// The registry text of the backup, built in memory: a registration is a few keys.
struct TextSink : ByteSink {
    bool write(const char* data, std::size_t size) override {
        text.append(data, size);
        return true;
    }
    bool flushToMedium() override { return true; }
    bool close() override { return true; }
    std::string failureReason() const override { return {}; }
    std::string text;
};

// A backup leaves out nothing: a part that cannot be read makes it no backup.
struct WholeExport : KeyExport::Observer {
    void unreadable(const std::string& keyName, const std::string&) override {
        if (failure.empty()) failure = keyName + " could not be read whole";
    }
    std::string failure;
};

const std::vector<std::pair<std::string, KeyId>> kRoots = {
    {kLocalMachineName, kLocalMachine}, {kCurrentUserName, kCurrentUser}, {kUsersName, kUsers}};

}  // namespace

DebuggerRegistration::DebuggerRegistration(Host& host, std::string library, const std::string& temporaryFolder)
    : host_(host), library_(std::move(library)), file_(temporaryFolder + kBackupName) {}

void DebuggerRegistration::wontBePutBack(const char* text, const std::string& reason) {
    host_.messageDlg(filledIn(filledIn(text, "%FILE%", shownPath(library_)), "%REASON%", reason), BoxKind::Warning,
                     BoxButtons::Ok);
}

void DebuggerRegistration::notPutBack(const std::string& what) {
    host_.messageDlg(filledIn(filledIn(kNotPutBack, "%FILE%", shownPath(file_)), "%KEY%", what), BoxKind::Error,
                     BoxButtons::Ok);
}

void DebuggerRegistration::backUp() {
    // Nothing would be registered; a leftover that stays must not be written over.
    if (leftoverStays_ || !host_.fileExists(library_)) return;
    // What is learned must be what RegSvr32 registers: no program changes the library meanwhile.
    std::string reason;
    libraryHold_ = host_.holdFile(library_, reason);
    const RegistrationKeys keys = learnRegistration(host_, library_, kLocalMachine, kRegistrationScratch);
    if (!keys.failure.empty()) return wontBePutBack(kCannotLearn, keys.failure);

    std::vector<KeyReading> before;
    for (const MachineKey& unit : keys.units) {
        before.push_back(readKey(host_, unit.root, unit.path));
        // 8-bit registry text would bring such a key back changed.
        if (!before.back().ansiExact)
            return wontBePutBack(kCannotBackUp,
                                 fullName(unit) + " holds names or text that this Windows' code page cannot write");
    }
    std::vector<MachineKey> created;
    for (const MachineKey& container : keys.containers)
        if (!host_.keyExists(container.root, container.path)) created.push_back(container);

    // One file says it all: the keys that did not exist, and for each key the registration
    // writes, a line that removes it and, where it was there, its contents.
    TextSink text;
    Regedit4Writer writer(text, host_.codePage());
    WholeExport whole;
    KeyExport exporter(host_, writer, whole);
    writer.header();
    for (const MachineKey& key : created) text.text += "; created " + fullName(key) + "\r\n";
    for (std::size_t i = 0; i < keys.units.size(); ++i) writer.key("-" + fullName(keys.units[i]));
    for (std::size_t i = 0; i < keys.units.size() && whole.failure.empty(); ++i) {
        if (!before[i].present) continue;
        const KeyId key = host_.openKeyForReading(keys.units[i].root, keys.units[i].path);
        if (key == kNoKey) {
            whole.failure = fullName(keys.units[i]) + " could not be read whole";
            break;
        }
        exporter.key(key, fullName(keys.units[i]));
        host_.closeKey(key);
    }
    writer.end();
    if (!whole.failure.empty()) return wontBePutBack(kCannotBackUp, whole.failure);
    std::unique_ptr<HeldFile> hold = host_.createHeldFile(file_, reason);
    if (!hold || !hold->appendLine(text.text)) {
        if (hold) reason = "it could not be written whole";
        hold.reset();
        host_.deleteFile(file_);
        return wontBePutBack(kCannotBackUp, "its backup \"" + shownPath(file_) + "\" could not be written (" + reason + ")");
    }
    hold_ = std::move(hold);
    units_ = keys.units;
    before_ = std::move(before);
    created_ = std::move(created);
}

void DebuggerRegistration::removeCreatedIfEmpty(const std::vector<MachineKey>& created) {
    // Deepest first: a key made for the registration goes once nothing of anybody's is in it.
    for (const MachineKey& key : created) {
        const KeyId opened = host_.openKeyForReading(key.root, key.path);
        if (opened == kNoKey) continue;
        std::uint32_t values = 1, subKeys = 1, longest = 0;
        const bool empty = host_.queryValueCount(opened, values) && host_.queryKeyInfo(opened, subKeys, longest) &&
                           values == 0 && subKeys == 0;
        host_.closeKey(opened);
        if (empty) host_.deleteKey(key.root, key.path);
    }
}

void DebuggerRegistration::putBack() {
    libraryHold_.reset();
    if (!hold_) return;
    bool anyThere = false;
    for (std::size_t i = 0; i < units_.size(); ++i) {
        removeKey(host_, units_[i].root, units_[i].path);
        anyThere = anyThere || before_[i].present;
    }
    // Until every key is seen back, the backup is the only copy of what stood there: it stays,
    // held while we run, for the next start to put back.
    if (anyThere && !importRegistryFile(host_, file_)) {
        host_.messageDlg(kCannotRestore, BoxKind::Error, BoxButtons::Ok);
        return;
    }
    removeCreatedIfEmpty(created_);
    for (std::size_t i = 0; i < units_.size(); ++i) {
        if (readKey(host_, units_[i].root, units_[i].path) != before_[i]) return notPutBack(fullName(units_[i]));
    }
    hold_.reset();
    host_.deleteFile(file_);
}

void DebuggerRegistration::recoverInterruptedRun() {
    removeKey(host_, kLocalMachine, kRegistrationScratch);
    if (!host_.fileExists(file_)) return;
    leftoverStays_ = true;
    std::string reason;
    std::unique_ptr<HeldFile> hold = host_.holdFile(file_, reason);
    if (!hold) {
        host_.messageDlg(filledIn(filledIn(kCannotCheck, "%FILE%", shownPath(file_)), "%REASON%", reason), BoxKind::Error,
                         BoxButtons::Ok);
        return;
    }
    // What it may name is what registering this launcher folder's library writes, learned again.
    const RegistrationKeys keys = host_.fileExists(library_)
                                      ? learnRegistration(host_, library_, kLocalMachine, kRegistrationScratch)
                                      : RegistrationKeys{{}, {}, "there is no such file"};
    const RegistrationLeftover leftover = keys.failure.empty()
                                              ? checkRegistrationBackup(*hold->contents(), keys, host_.codePage())
                                              : RegistrationLeftover{};
    if (!leftover.vouched) {
        hold.reset();
        setAside(host_, file_, "the keys that registering \"" + shownPath(library_) + "\" writes");
        leftoverStays_ = false;
        return;
    }
    bool anyThere = false;
    for (std::size_t i = 0; i < leftover.units.size(); ++i) {
        removeKey(host_, leftover.units[i].root, leftover.units[i].path);
        anyThere = anyThere || leftover.withContents[i];
    }
    if (anyThere && !importRegistryFile(host_, file_)) {
        host_.messageDlg(kCannotRestore, BoxKind::Error, BoxButtons::Ok);
        return;
    }
    removeCreatedIfEmpty(leftover.created);
    // No reading from before that run exists: every key and value the backup names must be
    // there, and every key it names without contents gone.
    if (!holdsEverythingNamed(host_, *hold->contents(), kRoots)) return notPutBack("a key it names");
    for (std::size_t i = 0; i < leftover.units.size(); ++i)
        if (!leftover.withContents[i] && host_.keyExists(leftover.units[i].root, leftover.units[i].path))
            return notPutBack(fullName(leftover.units[i]));
    hold.reset();
    host_.deleteFile(file_);
    leftoverStays_ = false;
}

}  // namespace vantrel
