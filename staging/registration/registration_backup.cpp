#include "staging/registration/registration_backup.h"

#include <algorithm>

#include "staging/message_text.h"
#include "staging/registration/other_view.h"
#include "staging/registration/registration_file_check.h"
#include "staging/registry/key_export.h"
#include "staging/registry/key_removal.h"
#include "staging/registry/registry_editor.h"
#include "staging/registry/restored_key_check.h"

namespace vantrel {

namespace {

constexpr std::uint32_t kRegBinary = 3;
const char kBackupName[] = "\\vantrel_registration_bak.REG";
const char kCannotLearn[] =
    "Vantrel could not learn what registering the debugger library \"%FILE%\" writes to the registry: %REASON%. "
    "RegSvr32.exe registers it all the same, so that registration will stay on this machine after the IDE has "
    "closed.";
const char kRecordsName[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel registration backup";
const char kCannotBackUp[] =
    "Vantrel could not back up the registry keys that registering the debugger library \"%FILE%\" writes: "
    "%REASON%. RegSvr32.exe registers it all the same, so that registration will stay on this machine after the "
    "IDE has closed.";
const char kNotPutBack[] =
    "The debugger library's registration could not be put back as it was: after the import of its backup "
    "\"%FILE%\", %KEY% does not hold what it held before. The backup is kept, so nothing is lost; Vantrel puts it "
    "back at its next start. (Maybe you are not logged in as an administrator?)";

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

// Reads a string as a file would give it.
struct TextSource : ByteSource {
    explicit TextSource(const std::string& t) : text(t) {}
    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min(size, text.size() - at);
        text.copy(buffer, n, at);
        at += n;
        return n;
    }
    bool failed() const override { return false; }
    std::string failureReason() const override { return {}; }
    const std::string& text;
    std::size_t at = 0;
};

// Written and closed, then held for reading only, as regedit.exe may read a file it imports,
// and read back through the hold: what is held is what was written. Null, with the reason,
// and no file, on any failure.
std::unique_ptr<HeldFile> writeAndHold(Host& host, const std::string& path, const std::string& text,
                                       std::string& reason) {
    std::unique_ptr<ByteSink> sink = host.createForWriting(path, reason);
    bool written = sink && sink->write(text.data(), text.size()) && sink->flushToMedium();
    if (sink && !sink->close()) written = false;
    if (sink && !written) reason = sink->failureReason();
    std::unique_ptr<HeldFile> hold = written ? host.holdFile(path, reason) : nullptr;
    if (hold) {
        std::string back(text.size() + 1, '\0');
        std::unique_ptr<ByteSource> contents = hold->contents();
        if (readFully(*contents, back.data(), back.size()) != text.size() || back.compare(0, text.size(), text) != 0) {
            reason = "the file was changed by another program before it could be held";
            hold.reset();
        }
    }
    if (!hold) host.deleteFile(path);
    return hold;
}

// A backup leaves out nothing: a part that cannot be read makes it no backup.
struct WholeExport : KeyExport::Observer {
    void unreadable(const std::string& keyName, const std::string&) override {
        if (failure.empty()) failure = keyName + " could not be read whole";
    }
    std::string failure;
};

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
    if (!libraryHold_) return wontBePutBack(kCannotLearn, "it could not be held against changes (" + reason + ")");
    RegistrationKeys keys = learnRegistration(host_, library_, kLocalMachine, kRegistrationScratch);
    if (!keys.failure.empty()) return wontBePutBack(kCannotLearn, keys.failure);
    otherView_ = std::move(keys.otherView);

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
    if (!record(text.text + std::string(1, '\0') + otherViewRecord(otherView_), reason))
        return wontBePutBack(kCannotBackUp, std::string("its record in ") + kRecordsName + " could not be written (" +
                                                reason + ")");
    hold_ = writeAndHold(host_, file_, text.text, reason);
    if (!hold_) {
        dropRecord();
        return wontBePutBack(kCannotBackUp, "its backup \"" + shownPath(file_) + "\" could not be written (" + reason + ")");
    }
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
        sayCannotRestore(host_);
        return;
    }
    removeCreatedIfEmpty(created_);
    for (std::size_t i = 0; i < units_.size(); ++i) {
        if (readKey(host_, units_[i].root, units_[i].path) != before_[i]) return notPutBack(fullName(units_[i]));
    }
    if (std::string notBack; !putOtherViewBack(host_, otherView_, notBack)) return notPutBack(notBack);
    hold_.reset();
    host_.deleteFile(file_);
    dropRecord();
}

bool DebuggerRegistration::record(const std::string& text, std::string& reason) {
    const KeyId records = host_.createKey(kLocalMachine, kRegistrationRecords, reason);
    if (records == kNoKey) return false;
    const bool written = host_.setValue(records, {file_, kRegBinary, text, true}, reason);
    host_.closeKey(records);
    return written;
}

bool DebuggerRegistration::recorded(std::string& text, std::string& otherView) {
    const KeyId records = host_.openKeyForReading(kLocalMachine, kRegistrationRecords);
    if (records == kNoKey) return false;
    RegistryValue value;
    const bool found = host_.queryValue(records, file_, value) && value.type == kRegBinary;
    host_.closeKey(records);
    // The backup's text, a zero byte (which no registry file holds), the other view's keys.
    const std::size_t zero = value.data.find('\0');
    text = value.data.substr(0, zero);
    otherView = zero == std::string::npos ? std::string() : value.data.substr(zero + 1);
    return found;
}

void DebuggerRegistration::dropRecord() {
    const KeyId records = host_.openKey(kLocalMachine, kRegistrationRecords);
    if (records == kNoKey) return;
    host_.deleteValue(records, file_);
    // Another user's record may stand beside it.
    std::uint32_t values = 1;
    const bool empty = host_.queryValueCount(records, values) && values == 0;
    host_.closeKey(records);
    if (empty) host_.deleteKey(kLocalMachine, kRegistrationRecords);
}

void DebuggerRegistration::recoverInterruptedRun() {
    removeKey(host_, kLocalMachine, kRegistrationScratch);
    std::string text, otherViewText;
    if (!recorded(text, otherViewText)) {
        // The launcher records every backup before it writes the file, and drops the record only
        // once the file is gone: this one is not of its making, and nothing of it is imported.
        if (host_.fileExists(file_)) setAside(host_, file_, "what Vantrel recorded of the debugger library's registration");
        return;
    }
    leftoverStays_ = true;
    TextSource source(text);
    const RegistrationLeftover leftover = readRegistrationBackup(source, host_.codePage());
    std::vector<OtherViewKey> otherView;
    if (!leftover.readable || !otherViewFromRecord(otherViewText, otherView)) return notPutBack("a key it names");
    // Written afresh from the record and held: whatever stands in the file now is not imported.
    std::string reason;
    std::unique_ptr<HeldFile> hold = writeAndHold(host_, file_, text, reason);
    if (!hold) return sayCannotCheck(host_, file_, reason);
    bool anyThere = false;
    for (std::size_t i = 0; i < leftover.units.size(); ++i) {
        removeKey(host_, leftover.units[i].root, leftover.units[i].path);
        anyThere = anyThere || leftover.withContents[i];
    }
    if (anyThere && !importRegistryFile(host_, file_)) return sayCannotRestore(host_);
    removeCreatedIfEmpty(leftover.created);
    // No reading from before that run exists: every key and value the backup names must be
    // there, and every key it names without contents gone.
    TextSource named(text);
    if (!holdsEverythingNamed(host_, named,
                              {{kLocalMachineName, kLocalMachine}, {kCurrentUserName, kCurrentUser}, {kUsersName, kUsers}}))
        return notPutBack("a key it names");
    for (std::size_t i = 0; i < leftover.units.size(); ++i)
        if (!leftover.withContents[i] && host_.keyExists(leftover.units[i].root, leftover.units[i].path))
            return notPutBack(fullName(leftover.units[i]));
    if (std::string notBack; !putOtherViewBack(host_, otherView, notBack)) return notPutBack(notBack);
    hold.reset();
    host_.deleteFile(file_);
    dropRecord();
    leftoverStays_ = false;
}

}  // namespace vantrel
