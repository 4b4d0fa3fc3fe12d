#include "staging/registration/recorded_keys.h"

#include "staging/registry/key_reading.h"
#include "staging/registry/key_removal.h"
#include "staging/registry/length_fields.h"

namespace vantrel {

namespace {

void appendKey(std::string& out, const MachineKey& key) {
    appendField(out, std::to_string(key.root));
    appendField(out, key.path);
}

bool takeKey(std::string_view& in, MachineKey& key) {
    std::string root;
    std::uint64_t id = 0;
    if (!takeField(in, root) || !takeField(in, key.path) || !decimalNumber(root, 10, id)) return false;
    key.root = static_cast<KeyId>(id);
    return key.root == kLocalMachine || key.root == kCurrentUser || key.root == kUsers ||
           key.root == kLocalMachineOtherView;
}

std::string canonical(KeyTree tree) {
    sortByName(tree);
    return serialized(tree);
}

}  // namespace

bool recordKey(Host& host, const MachineKey& key, RecordedKey& recorded, std::string& failure) {
    recorded = {key, false, {}};
    const KeyReading reading = readKey(host, key.root, key.path);
    recorded.present = reading.present;
    // Written back through the 8-bit functions: text they would change cannot come back.
    if (reading.present && (!reading.ansiExact || !readKeyTree(host, key.root, key.path, recorded.tree))) {
        failure = fullName(key) + " holds names or text that this Windows' code page cannot write";
        return false;
    }
    sortByName(recorded.tree);
    return true;
}

bool putKeysBack(Host& host, const RegistrationRecord& record, std::string& notBack) {
    notBack.clear();
    for (const RecordedKey& recorded : record.keys) {
        const MachineKey& key = recorded.key;
        // A key that reads as it was is left alone: its access list stays, and one that a program
        // without administrator rights may not write (the kit maker's learning) counts as back. One
        // that was absent is always removed: one that cannot be read may still be there.
        KeyTree now;
        if (recorded.present && readKeyTree(host, key.root, key.path, now) &&
            canonical(std::move(now)) == serialized(recorded.tree))
            continue;
        now = {};
        removeKey(host, key.root, key.path);
        std::string reason;
        const bool there = (!recorded.present || writeKeyTree(host, key.root, key.path, recorded.tree, reason)) &&
                           readKeyTree(host, key.root, key.path, now);
        if (notBack.empty() && (there != recorded.present || (there && canonical(std::move(now)) != serialized(recorded.tree))))
            notBack = fullName(key);
    }
    // Deepest first: a key made for the registration goes once nothing of anybody's is in it.
    for (const MachineKey& key : record.created) {
        const KeyId opened = host.openKeyForReading(key.root, key.path);
        if (opened == kNoKey) continue;
        std::uint32_t values = 1, subKeys = 1, longest = 0;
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
        appendKey(out, recorded.key);
        appendField(out, recorded.present ? "1" + serialized(recorded.tree) : std::string("0"));
    }
    for (const MachineKey& key : record.created) {
        out += 'c';
        appendKey(out, key);
    }
    return out;
}

bool deserialized(std::string_view text, RegistrationRecord& record) {
    record = {};
    while (!text.empty()) {
        const char kind = text.front();
        text.remove_prefix(1);
        if (kind == 'k') {
            RecordedKey recorded;
            std::string contents;
            if (!takeKey(text, recorded.key) || !takeField(text, contents) || contents.empty()) return false;
            recorded.present = contents.front() == '1';
            if (recorded.present ? !deserialized(std::string_view(contents).substr(1), recorded.tree) : contents != "0")
                return false;
            record.keys.push_back(std::move(recorded));
        } else if (kind == 'c') {
            MachineKey key;
            if (!takeKey(text, key)) return false;
            record.created.push_back(std::move(key));
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace vantrel
