#pragma once
// A key's values and subkeys with their bytes exactly as stored, read through the registry
// functions and written back through them: for keys no registry editor of this program's can
// reach, those that 64-bit programs see on 64-bit Windows.
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace vantrel {

struct NamedKeyTree;

struct KeyTree {
    std::vector<RegistryValue> values;
    // A vector may hold a type that is still incomplete here; a pair of one may not.
    std::vector<NamedKeyTree> subkeys;
};

struct NamedKeyTree {
    std::string name;
    KeyTree tree;
};

// False when the key is not there, or some part of it cannot be read.
bool readKeyTree(Host& host, KeyId root, const std::string& path, KeyTree& tree);
// Makes the key, with every value and subkey; false, with the reason, at the first that fails.
bool writeKeyTree(Host& host, KeyId root, const std::string& path, const KeyTree& tree, std::string& reason);

// The same tree whatever order the registry lists values and subkeys in: both by name.
void sortByName(KeyTree& tree);

// The tree as text, each field prefixed with its length (length_fields.h), and back; false for text that is no
// such tree.
std::string serialized(const KeyTree& tree);
bool deserialized(std::string_view text, KeyTree& tree);

}  // namespace vantrel
