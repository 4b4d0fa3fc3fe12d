#include "staging/recovery/earlier_version.h"

#include <algorithm>

#include "staging/message_text.h"
#include "staging/registration/recorded_keys.h"
#include "staging/registration/registration_backup.h"
#include "staging/registration/registration_file_check.h"
#include "staging/registry/key_removal.h"
#include "staging/registry/length_fields.h"
#include "staging/registry/registry_editor.h"
#include "staging/registry/restored_key_check.h"
#include "staging/system_files/system_files.h"

namespace vantrel {

namespace {

constexpr std::uint32_t kRegBinary = 3;
constexpr char kEarlierRecords[] = "SOFTWARE\\Vantrel registration backup";
const char kEarlierRegistrationName[] = "\\vantrel_registration_bak.REG";
const char kUnreadable[] =
    "What an earlier version of Vantrel recorded of the debugger library's registration names keys outside that "
    "registration, so nothing of it was put back, and the record was removed.";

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

// The other view's keys as that version recorded them after the text: path and tree, or "-".
bool otherViewOf(std::string_view text, std::vector<RecordedKey>& keys) {
    while (!text.empty()) {
        RecordedKey key{{kLocalMachineOtherView, {}}, false, {}};
        std::string tree;
        if (!takeField(text, key.key.path) || !takeField(text, tree)) return false;
        key.present = tree != "-";
        if (key.present && !deserialized(tree, key.tree)) return false;
        sortByName(key.tree);
        keys.push_back(std::move(key));
    }
    return true;
}

void dropEarlierRecord(Host& host, const std::string& name) {
    const KeyId records = host.openKey(kLocalMachine, kEarlierRecords);
    if (records == kNoKey) return;
    host.deleteValue(records, name);
    // Another user's record may stand beside it.
    std::uint32_t values = 1;
    const bool empty = host.queryValueCount(records, values) && values == 0;
    host.closeKey(records);
    if (empty) host.deleteKey(kLocalMachine, kEarlierRecords);
}

// The record is the administrator's, but its text holds key names any user may have written,
// a line break among them: it is read by today's rules, and imported from a copy of our own.
Go putBackEarlierRegistration(Host& host, const std::string& temporaryFolder, const std::string& workingFolder) {
    const std::string name = temporaryFolder + kEarlierRegistrationName;
    const KeyId records = host.openKeyForReading(kLocalMachine, kEarlierRecords);
    if (records == kNoKey) return Go::On;
    RegistryValue value;
    const bool found = host.queryValue(records, name, value) && value.type == kRegBinary;
    host.closeKey(records);
    if (!found) return Go::On;
    const std::size_t zero = value.data.find('\0');
    const std::string text = value.data.substr(0, zero);
    RegistrationRecord rest;
    TextSource source(text);
    const RegistrationLeftover leftover = readRegistrationBackup(source, host.codePage());
    if (!leftover.readable ||
        !otherViewOf(zero == std::string::npos ? std::string_view() : std::string_view(value.data).substr(zero + 1),
                     rest.keys)) {
        dropEarlierRecord(host, name);
        host.messageDlg(kUnreadable, BoxKind::Error, BoxButtons::Ok);
        return Go::On;
    }
    rest.created = leftover.created;

    const std::string copy = workingFolder + "\\earlier_vantrel_registration_bak.REG";
    std::string reason;
    std::unique_ptr<ByteSink> sink = host.createForWriting(copy, reason);
    const bool written = sink && sink->write(text.data(), text.size()) && sink->close();
    sink.reset();
    std::unique_ptr<HeldFile> hold = written ? host.holdFile(copy, reason) : nullptr;
    if (!hold) {
        host.deleteFile(copy);
        sayCannotCheck(host, copy, reason);
        return Go::Stop;
    }
    bool anyThere = false;
    for (std::size_t i = 0; i < leftover.units.size(); ++i) {
        removeKey(host, leftover.units[i].root, leftover.units[i].path);
        anyThere = anyThere || leftover.withContents[i];
    }
    if (anyThere && !importRegistryFile(host, copy)) {
        hold.reset();
        host.deleteFile(copy);
        sayCannotRestore(host);
        return Go::Stop;
    }
    // No reading from before that run exists: every key and value the backup names must be
    // there, and every key it names without contents gone.
    std::string notBack;
    putKeysBack(host, rest, notBack);
    if (notBack.empty() &&
        !holdsEverythingNamed(host, *hold->contents(),
                              {{kLocalMachineName, kLocalMachine}, {kCurrentUserName, kCurrentUser}, {kUsersName, kUsers}}))
        notBack = "a key it names";
    for (std::size_t i = 0; i < leftover.units.size() && notBack.empty(); ++i)
        if (!leftover.withContents[i] && host.keyExists(leftover.units[i].root, leftover.units[i].path))
            notBack = fullName(leftover.units[i]);
    hold.reset();
    host.deleteFile(copy);
    if (!notBack.empty()) {
        sayRegistrationNotPutBack(host, notBack);
        return Go::Stop;
    }
    dropEarlierRecord(host, name);
    if (host.fileExists(name)) host.deleteFile(name);
    return Go::On;
}

}  // namespace

Go putBackEarlierVersionsRun(Host& host, const std::string& workingFolder) {
    const std::string temporaryFolder = host.environmentValue("temp");
    bool backupFound = false;
    for (const KeyId root : {kLocalMachine, kCurrentUser}) {
        const std::string file = temporaryFolder + (root == kLocalMachine ? "\\registry_bak.REG" : "\\registry_user_bak.REG");
        backupFound = backupFound || host.fileExists(file);
        if (putBackEarlierBackup(host, temporaryFolder, workingFolder, root) == Go::Stop) return Go::Stop;
    }
    deleteEarlierJournalledFiles(host, temporaryFolder);
    // That version's mark of kept settings did not name its kit: what the IDE left in the user
    // key is not saved into this one, which may be another kit.
    const std::string mark = temporaryFolder + "\\vantrel_kept_settings.txt";
    if (host.fileExists(mark)) host.deleteFile(mark);
    if (putBackEarlierRegistration(host, temporaryFolder, workingFolder) == Go::Stop) return Go::Stop;
    // Its relocated template, which that version would have removed itself.
    if (backupFound) host.deleteFile(temporaryFolder + "\\registry.REG");
    return Go::On;
}

}  // namespace vantrel
