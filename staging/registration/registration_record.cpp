/*
 * Records registry keys, turns the record into text and back, and puts the machine back from it.
 * In the text each entry is a one-letter tag, 'k' or 'c', followed by its own fields, so the
 * reader needs no count and simply goes on until nothing is left. The restore handles the recorded
 * keys before the created ones, and its result speaks for the recorded keys alone.
 */
#include "staging/registration/registration_record.h"

namespace vantrel {

bool recordRegistrationKey(Host& host, const MachineKey& key, RecordedKey& recorded, std::string& failure) {
    switch (recordKey(host, key, recorded)) {
    case Recording::Whole: return true;
    case Recording::NotInCodePage:
        failure = fullName(key) + " holds names or text that this Windows' code page cannot write";
        return false;
    case Recording::Unreadable: failure = fullName(key) + " cannot be read whole"; return false;
    }
    return false;
}

bool putKeysBack(Host& host, const RegistrationRecord& record, std::string& notBack) {
    notBack.clear();
    // A key that fails does not end the loop: the rest are still tried, and notBack keeps the
    // first name.
    for (const RecordedKey& recorded : record.keys)
        if (!putKeyBack(host, recorded) && notBack.empty()) notBack = fullName(recorded.key);
    // Deepest first: a key made for the registration goes once nothing of anybody's is in it.
    for (const MachineKey& key : record.created) {
        // The order is the one record.created already has; nothing here sorts it. A parent listed
        // before its child would still hold that child when its turn came, and would stay.
        const KeyId opened = host.openKeyForReading(key.root, key.path);
        if (opened == kNoKey) continue;
        std::uint32_t values = 1, subKeys = 1, longest = 0;
        // A query that fails counts as not empty, so a key that cannot be examined is left alone.
        const bool empty = host.queryValueCount(opened, values) && host.queryKeyInfo(opened, subKeys, longest) &&
                           values == 0 && subKeys == 0;
        host.closeKey(opened);
        if (empty) host.deleteKey(key.root, key.path);
    }
    return notBack.empty();
}

std::string serialized(const RegistrationRecord& record) {
    std::string out;
    for (const RecordedKey& recorded : record.keys) {
        out += 'k';
        appendRecordedKey(out, recorded);
    }
    for (const MachineKey& key : record.created) {
        out += 'c';
        appendMachineKey(out, key);
    }
    return out;
}

bool deserialized(std::string_view text, RegistrationRecord& record) {
    // Empty text gives an empty record and true. After false, the record still holds the entries
    // taken so far.
    record = {};
    while (!text.empty()) {
        const char kind = text.front();
        text.remove_prefix(1);
        if (kind == 'k') {
            record.keys.emplace_back();
            if (!takeRecordedKey(text, record.keys.back())) return false;
        } else if (kind == 'c') {
            record.created.emplace_back();
            if (!takeMachineKey(text, record.created.back())) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace vantrel
