/*
 * Takes a copy of a key, tells later whether the registry still matches it, and restores the key
 * where it does not. recordKey fills in what the others rely on: the root and path, whether the
 * key existed, and its sorted tree. The append and take functions carry the same through text.
 * Comparison works on normalised copies, while the recorded bytes themselves are what is written
 * back.
 */
#include "staging/keys/recorded_key.h"

#include "staging/keys/key_removal.h"
#include "staging/keys/length_fields.h"

namespace vantrel {

namespace {

constexpr std::uint32_t kRegSz = 1, kRegExpandSz = 2, kRegMultiSz = 7;

bool inCodePage(const KeyTree& tree) {
    for (const RegistryValue& value : tree.values)
        if (!value.ansiExact) return false;
    for (const NamedKeyTree& subkey : tree.subkeys)
        if (!inCodePage(subkey.tree)) return false;
    return true;
}

// The tree as compared: sorted, each string without the closing zeros an import may add.
void comparable(KeyTree& tree) {
    for (RegistryValue& value : tree.values) {
        // "abc" with and without a closing zero thus compares equal; in other types, such as a
        // number whose last byte is 0, zeros count.
        if (value.type == kRegSz || value.type == kRegExpandSz || value.type == kRegMultiSz)
            while (!value.data.empty() && value.data.back() == '\0') value.data.pop_back();
    }
    for (NamedKeyTree& subkey : tree.subkeys) comparable(subkey.tree);
    sortByName(tree);
}

// The tree is taken by value, so trimming never reaches the record, which needs its exact bytes
// for writing back.
std::string comparedForm(KeyTree tree) {
    comparable(tree);
    return serialized(tree);
}

}  // namespace

Recording recordKey(Host& host, const MachineKey& key, RecordedKey& recorded) {
    recorded = {key, host.keyExists(key.root, key.path), {}};
    // For an absent key, its absence is all there is to keep.
    if (!recorded.present) return Recording::Whole;
    if (!readKeyTree(host, key.root, key.path, recorded.tree)) return Recording::Unreadable;
    sortByName(recorded.tree);
    return inCodePage(recorded.tree) ? Recording::Whole : Recording::NotInCodePage;
}

bool readsAsRecorded(Host& host, const RecordedKey& recorded) {
    if (!recorded.present) return !host.keyExists(recorded.key.root, recorded.key.path);
    KeyTree now;
    return readKeyTree(host, recorded.key.root, recorded.key.path, now) &&
           comparedForm(std::move(now)) == comparedForm(recorded.tree);
}

bool putKeyBack(Host& host, const RecordedKey& recorded) {
    if (recorded.present && readsAsRecorded(host, recorded)) return true;
    // Writing alone would leave values and subkeys that were added since the recording. The result
    // is ignored because the reading at the end decides.
    removeKey(host, recorded.key.root, recorded.key.path);
    std::string reason;
    if (recorded.present && !writeKeyTree(host, recorded.key.root, recorded.key.path, recorded.tree, reason))
        return false;
    return readsAsRecorded(host, recorded);
}

void appendMachineKey(std::string& out, const MachineKey& key) {
    appendField(out, std::to_string(key.root));
    appendField(out, key.path);
}

bool takeMachineKey(std::string_view& in, MachineKey& key) {
    std::string root;
    std::uint64_t id = 0;
    if (!takeField(in, root) || !takeField(in, key.path) || !decimalNumber(root, 10, id)) return false;
    key.root = static_cast<KeyId>(id);
    // A number that is none of these four roots is refused.
    return key.root == kLocalMachine || key.root == kCurrentUser || key.root == kUsers ||
           key.root == kLocalMachineOtherView;
}

void appendRecordedKey(std::string& out, const RecordedKey& recorded) {
    appendMachineKey(out, recorded.key);
    // A key that exists but holds nothing is kept as "1", which sets it apart from an absent one.
    appendField(out, recorded.present ? "1" + serialized(recorded.tree) : std::string("0"));
}

bool takeRecordedKey(std::string_view& in, RecordedKey& recorded) {
    recorded = {};
    std::string contents;
    if (!takeMachineKey(in, recorded.key) || !takeField(in, contents) || contents.empty()) return false;
    recorded.present = contents.front() == '1';
    // Nothing may follow the 0, and a first character other than 0 or 1 ends here as false too.
    if (!recorded.present) return contents == "0";
    if (!deserialized(std::string_view(contents).substr(1), recorded.tree)) return false;
    sortByName(recorded.tree);
    return true;
}

std::string serialized(const RecordedKey& recorded) {
    std::string out;
    appendRecordedKey(out, recorded);
    return out;
}

bool deserialized(std::string_view text, RecordedKey& recorded) {
    // Leftover text fails here, whereas takeRecordedKey leaves it for its caller to read on.
    return takeRecordedKey(text, recorded) && text.empty();
}

}  // namespace vantrel
