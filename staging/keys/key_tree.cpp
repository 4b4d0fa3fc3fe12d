/*
 * Copies a registry key into memory and back, and turns that copy into text and back, each by
 * recursion that takes a key's values first and its subkeys after. The public registry functions
 * open or create the top key and close it again; the helpers work on a key that is already open
 * and close only the subkeys they open themselves. A failure at any depth ends the whole walk, and
 * what was read or written up to then is not undone. The text follows the order the tree has, so
 * trees must be sorted before their texts can be compared.
 */
#include "staging/keys/key_tree.h"

#include <algorithm>

#include "staging/keys/length_fields.h"
#include "staging/keys/subkey_names.h"

namespace vantrel {

namespace {

bool readInto(Host& host, KeyId key, KeyTree& tree) {
    std::uint32_t values = 0;
    if (!host.queryValueCount(key, values)) return false;
    for (std::uint32_t i = 0; i < values; ++i) {
        RegistryValue value;
        if (!host.enumValue(key, i, value)) return false;
        tree.values.push_back(std::move(value));
    }
    const SubkeyNames subkeys = readSubkeyNames(host, key);
    // One unreadable name fails the whole read, since a tree without that subkey would pass for
    // complete.
    if (!subkeys.whole()) return false;
    for (const std::string& name : subkeys.names) {
        const KeyId subKey = host.openKeyForReading(key, name);
        if (subKey == kNoKey) return false;
        // Added before the descent so that its subtree is filled in place; this vector does not
        // grow again until the recursion returns, so the reference to its last element holds.
        tree.subkeys.push_back({name, {}});
        const bool read = readInto(host, subKey, tree.subkeys.back().tree);
        host.closeKey(subKey);
        if (!read) return false;
    }
    return true;
}

bool writeInto(Host& host, KeyId key, const KeyTree& tree, std::string& reason) {
    for (const RegistryValue& value : tree.values)
        if (!host.setValue(key, value, reason)) return false;
    for (const auto& [name, subtree] : tree.subkeys) {
        const KeyId subKey = host.createKey(key, name, reason);
        if (subKey == kNoKey) return false;
        const bool written = writeInto(host, subKey, subtree, reason);
        host.closeKey(subKey);
        if (!written) return false;
    }
    return true;
}

// A value "a" of type 1 with data "xy", beside an empty subkey "b", gives v1:a1:12:xyk1:b}. The
// top level gets no closing brace.
void write(std::string& out, const KeyTree& tree) {
    for (const RegistryValue& value : tree.values) {
        out += 'v';
        appendField(out, value.name);
        appendField(out, std::to_string(value.type));
        appendField(out, value.data);
    }
    for (const auto& [name, subtree] : tree.subkeys) {
        out += 'k';
        appendField(out, name);
        write(out, subtree);
        out += '}';
    }
}

bool read(std::string_view& in, KeyTree& tree, bool nested) {
    while (!in.empty()) {
        const char kind = in.front();
        in.remove_prefix(1);
        // A brace may end only a subkey's tree, so at the top level it makes the text invalid.
        if (kind == '}') return nested;
        std::string name, type, data;
        if (kind == 'v') {
            std::uint64_t number = 0;
            // Ten digits are enough for 4294967295, the largest 32-bit type.
            if (!takeField(in, name) || !takeField(in, type) || !takeField(in, data) || !decimalNumber(type, 10, number))
                return false;
            RegistryValue value;
            value.name = std::move(name);
            value.type = static_cast<std::uint32_t>(number);
            value.data = std::move(data);
            tree.values.push_back(std::move(value));
        } else if (kind == 'k') {
            if (!takeField(in, name)) return false;
            tree.subkeys.push_back({std::move(name), {}});
            if (!read(in, tree.subkeys.back().tree, true)) return false;
        } else {
            return false;
        }
    }
    // Running out of text is the proper end at the top level, but within a subkey it means the
    // closing brace is missing.
    return !nested;
}

}  // namespace

void sortByName(KeyTree& tree) {
    std::sort(tree.values.begin(), tree.values.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::sort(tree.subkeys.begin(), tree.subkeys.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (auto& [name, subtree] : tree.subkeys) sortByName(subtree);
}

bool readKeyTree(Host& host, KeyId root, const std::string& path, KeyTree& tree) {
    tree = {};
    const KeyId key = host.openKeyForReading(root, path);
    if (key == kNoKey) return false;
    const bool read = readInto(host, key, tree);
    host.closeKey(key);
    return read;
}

bool writeKeyTree(Host& host, KeyId root, const std::string& path, const KeyTree& tree, std::string& reason) {
    const KeyId key = host.createKey(root, path, reason);
    if (key == kNoKey) return false;
    const bool written = writeInto(host, key, tree, reason);
    host.closeKey(key);
    return written;
}

std::string serialized(const KeyTree& tree) {
    std::string out;
    write(out, tree);
    return out;
}

bool deserialized(std::string_view text, KeyTree& tree) {
    tree = {};
    return read(text, tree, false);
}

}  // namespace vantrel
