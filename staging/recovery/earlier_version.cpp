/*
 * Puts back the registrations that earlier versions recorded in HKEY_LOCAL_MACHINE, and names the
 * files they left in the temporary folder without touching those. Each recorded binary value holds
 * registry file text and, after a NUL, the other view's keys. The text is checked and copied to
 * the working folder, the keys it covers are removed, the copy is imported, and the result is
 * compared with what the text names. A record is dropped once it is back or found unreadable; a
 * failure in between returns Stop and keeps it for another start.
 */
#include "staging/recovery/earlier_version.h"

#include <algorithm>

#include "staging/message_text.h"
#include "staging/registration/registration_record.h"
#include "staging/registration/registration_backup.h"
#include "staging/registration/registration_file_check.h"
#include "staging/keys/key_removal.h"
#include "staging/keys/length_fields.h"
#include "staging/registry_files/registry_editor.h"
#include "staging/registry_files/restored_key_check.h"

namespace vantrel {

namespace {

constexpr std::uint32_t kRegBinary = 3;
constexpr char kEarlierRecords[] = "SOFTWARE\\Vantrel registration backup";
const char kLeftovers[] =
    "An earlier version of Vantrel left these files in your temporary folder \"%FOLDER%\" from a run that was "
    "ended before it put the machine back:%FILES%\r\n\r\nVantrel no longer uses that folder: any program of "
    "yours can write it, so nothing in it can be trusted to hold what its name says. Vantrel leaves the files as "
    "they are and names them at each start while they are there. An administrator can open each in Notepad, and "
    "where it holds only what is said here, put it back by hand, then delete it.";
// Each leftover of that layout: its name in the temporary folder, and what it is and how it goes back.
const struct {
    const char* name;
    const char* what;
} kLeftoverFiles[] = {
    {"registry_bak.REG",
     "the former values of HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0; import it with \"regedit.exe /s\""},
    {"registry_user_bak.REG",
     "the former values of HKEY_CURRENT_USER\\SOFTWARE\\Borland\\Delphi\\7.0 of the user who ran it; that user "
     "imports it with \"regedit.exe /s\""},
    {"vantrel_staged.txt",
     "the files that run copied into the system32 folder; delete those still there that are not this machine's own"},
    {"vantrel_registration_bak.REG",
     "the debugger library's registration as it was before that run; import it with \"regedit.exe /s\""},
};
const char kUnreadable[] =
    "What an earlier version of Vantrel recorded of the debugger library's registration names keys outside that "
    "registration, so nothing of it was put back, and the record was removed.";

// Reads a string as a file would give it.
struct TextSource : ByteSource {
    explicit TextSource(const std::string& t) : text(t) {}
    std::size_t read(char* buffer, std::size_t size) override {
        // `at` never passes the end, so the subtraction cannot wrap; at the end n is 0, which
        // tells the reader there is no more.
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
        // putKeysBack sorts what it reads from the registry but not the recorded tree; unsorted, a
        // key that came back correctly would count as different.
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
    // A count that cannot be read counts as not empty, so the key stays.
    const bool empty = host.queryValueCount(records, values) && values == 0;
    host.closeKey(records);
    if (empty) host.deleteKey(kLocalMachine, kEarlierRecords);
}

// The record is the administrator's, but its text holds key names any user may have written,
// a line break among them: it is read by today's rules, and imported from a copy of our own.
Go putBackEarlierRegistration(Host& host, const RegistryValue& value, const std::string& workingFolder) {
    // Data of "abc", NUL, "xyz" gives the text "abc" and other-view keys from "xyz". Without a NUL
    // the whole value is text and there are no other-view keys.
    const std::size_t zero = value.data.find('\0');
    const std::string text = value.data.substr(0, zero);
    RegistrationRecord rest;
    TextSource source(text);
    const RegistrationLeftover leftover = readRegistrationBackup(source, host.codePage());
    if (!leftover.readable ||
        !otherViewOf(zero == std::string::npos ? std::string_view() : std::string_view(value.data).substr(zero + 1),
                     rest.keys)) {
        // Dropped so that the same box does not come up at each start; the run goes on, since
        // nothing was changed.
        dropEarlierRecord(host, value.name);
        host.messageDlg(kUnreadable, BoxKind::Error, BoxButtons::Ok);
        return Go::On;
    }
    rest.created = leftover.created;

    const std::string copy = workingFolder + "\\earlier_vantrel_registration_bak.REG";
    std::string reason;
    std::unique_ptr<ByteSink> sink = host.createForWriting(copy, reason);
    // A failed close counts as a failed write, because buffered data may only then reach the disk.
    const bool written = sink && sink->write(text.data(), text.size()) && sink->close();
    sink.reset();
    std::unique_ptr<HeldFile> hold = written ? host.holdFile(copy, reason) : nullptr;
    if (!hold) {
        host.deleteFile(copy);
        sayCannotCheck(host, copy, reason);
        return Go::Stop;
    }
    // Each unit is removed before the import, since an import merges: values added later would
    // otherwise survive beside the restored ones. With one unit that had contents and one that had
    // none, both are removed and the import brings back the first. If none had contents, there is
    // nothing to import.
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
    // Puts back the other view's keys, which the import does not reach, and then removes created
    // keys that are empty. This must follow the import, or a created key could still look empty
    // when it is about to be filled.
    putKeysBack(host, rest, notBack);
    if (notBack.empty() &&
        !holdsEverythingNamed(host, *hold->contents(),
                              {{kLocalMachineName, kLocalMachine}, {kCurrentUserName, kCurrentUser}, {kUsersName, kUsers}}))
        notBack = "a key it names";
    for (std::size_t i = 0; i < leftover.units.size() && notBack.empty(); ++i)
        if (!leftover.withContents[i] && host.keyExists(leftover.units[i].root, leftover.units[i].path))
            notBack = fullName(leftover.units[i]);
    // The hold lasts until here because the check above reads the file's contents through it.
    hold.reset();
    host.deleteFile(copy);
    if (!notBack.empty()) {
        sayRegistrationNotPutBack(host, notBack);
        return Go::Stop;
    }
    // Only now, with everything seen back: every Stop above leaves the record in place, so another
    // start can repeat the whole restoration.
    dropEarlierRecord(host, value.name);
    return Go::On;
}

}  // namespace

void warnOfEarlierLeftovers(Host& host) {
    const std::string temporaryFolder = host.environmentValue("temp");
    // Without a folder the names would be looked up at the root of the current drive.
    if (temporaryFolder.empty()) return;
    std::string files;
    for (const auto& leftover : kLeftoverFiles)
        if (host.fileExists(temporaryFolder + "\\" + leftover.name))
            files += std::string("\r\n- ") + leftover.name + ": " + leftover.what + ".";
    if (files.empty()) return;
    host.messageDlg(filledIn(filledIn(kLeftovers, "%FOLDER%", shownPath(temporaryFolder)), "%FILES%", files),
                    BoxKind::Warning, BoxButtons::Ok);
}

Go putBackEarlierRegistrations(Host& host, const std::string& workingFolder) {
    // Each value is one run's, named after the temporary folder it ran with; that name plays no
    // part, since the user sets it.
    std::vector<RegistryValue> records;
    const KeyId key = host.openKeyForReading(kLocalMachine, kEarlierRecords);
    if (key == kNoKey) return Go::On;
    std::uint32_t count = 0;
    if (!host.queryValueCount(key, count)) count = 0;
    // All values are read before any is put back, because dropping a record shifts the indexes:
    // with two records, deleting index 0 moves the second there, and a loop going on to index 1
    // would miss it.
    for (std::uint32_t i = 0; i < count; ++i) {
        RegistryValue value;
        if (host.enumValue(key, i, value) && value.type == kRegBinary) records.push_back(std::move(value));
    }
    host.closeKey(key);
    // The first Stop ends the loop: if the second of three fails, the first is already dropped and
    // the other two stay recorded.
    for (const RegistryValue& value : records)
        if (putBackEarlierRegistration(host, value, workingFolder) == Go::Stop) return Go::Stop;
    return Go::On;
}

}  // namespace vantrel
