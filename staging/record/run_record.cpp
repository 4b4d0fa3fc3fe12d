/*
 * Keeps a run's record as binary values in a key of its own, below one parent key that the records
 * of all runs share. Each call opens the keys it needs and closes them before it returns, so no
 * handle is held between calls. Writing makes both keys where they are missing, while reading and
 * erasing treat a missing key like a missing value. Dropping a record takes the parent away too
 * once it is empty.
 */
#include "staging/record/run_record.h"

#include "staging/message_text.h"
#include "staging/keys/key_removal.h"
#include "staging/keys/subkey_names.h"

namespace vantrel {

namespace {

constexpr std::uint32_t kRegBinary = 3;
const char kCannotRecord[] =
    "Vantrel could not record what it stages in HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel staged runs (%REASON%), "
    "so nothing was changed. (Maybe you are not logged in as an administrator?)";

}  // namespace

std::string RunRecord::key() const { return std::string(kStagedRuns) + "\\" + name_; }

bool RunRecord::write(const char* value, const std::string& data, std::string& reason) {
    // A record holds a user's IDE key and classes: only administrators may read it.
    const KeyId records = host_.createPrivateKey(kLocalMachine, kStagedRuns, reason);
    if (records == kNoKey) return false;
    const KeyId record = host_.createKey(records, name_, reason);
    // Closed before the result is looked at, so that the parent's handle is released on failure
    // too.
    host_.closeKey(records);
    if (record == kNoKey) return false;
    const bool written = host_.setValue(record, {value, kRegBinary, data, true}, reason);
    host_.closeKey(record);
    return written;
}

bool RunRecord::read(const char* value, std::string& data) const {
    const KeyId record = host_.openKeyForReading(kLocalMachine, key());
    if (record == kNoKey) return false;
    RegistryValue found;
    // A value of another type counts as missing, and the caller's `data` then stays as it was.
    const bool there = host_.queryValue(record, value, found) && found.type == kRegBinary;
    host_.closeKey(record);
    if (there) data = std::move(found.data);
    return there;
}

bool RunRecord::has(const char* value) const {
    std::string data;
    return read(value, data);
}

void RunRecord::erase(const char* value) {
    const KeyId record = host_.openKey(kLocalMachine, key());
    if (record == kNoKey) return;
    host_.deleteValue(record, value);
    host_.closeKey(record);
}

void RunRecord::drop() {
    removeKey(host_, kLocalMachine, key());
    // Another run's record may stand beside it.
    const KeyId records = host_.openKeyForReading(kLocalMachine, kStagedRuns);
    if (records == kNoKey) return;
    // The parent goes only when both counts could be read and are 0; starting at 1, a count that
    // was not filled in cannot pass for empty.
    std::uint32_t subKeys = 1, longest = 0, values = 1;
    const bool empty = host_.queryKeyInfo(records, subKeys, longest) && host_.queryValueCount(records, values) &&
                       subKeys == 0 && values == 0;
    host_.closeKey(records);
    if (empty) host_.deleteKey(kLocalMachine, kStagedRuns);
}

std::vector<std::string> recordedRuns(Host& host) {
    const KeyId records = host.openKeyForReading(kLocalMachine, kStagedRuns);
    if (records == kNoKey) return {};
    // Names that cannot be read are left out, so the list may be shorter than the number of
    // records.
    SubkeyNames names = readSubkeyNames(host, records);
    host.closeKey(records);
    return std::move(names.names);
}

void sayCannotRecord(Host& host, const std::string& reason) {
    host.messageDlg(filledIn(kCannotRecord, "%REASON%", reason), BoxKind::Error, BoxButtons::Ok);
}

}  // namespace vantrel
