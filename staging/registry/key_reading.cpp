/*
 * Reads a key and its subkeys into one text that can be compared with another reading, and turns
 * readings into record text and back. readKey opens the top key, and readInto walks down from it,
 * appending to a single string and lowering two flags on the way. A part that cannot be read
 * leaves a marker in the text and the walk goes on.
 */
#include "staging/registry/key_reading.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "staging/registry/length_fields.h"
#include "staging/registry/regedit4_writer.h"
#include "staging/registry/subkey_names.h"

namespace vantrel {

namespace {

constexpr std::uint32_t kRegSz = 1, kRegExpandSz = 2, kRegMultiSz = 7;

// A string that was stored without its closing zero comes back from an import with one;
// both read the same to every program, so only the text counts.
std::string_view comparedData(const RegistryValue& value) {
    std::string_view data = value.data;
    // For these three types "abc" with and without a closing zero both compare as "abc". Other
    // types keep their trailing zero bytes, which are data there. The view points into the value
    // and must not outlive it.
    if (value.type == kRegSz || value.type == kRegExpandSz || value.type == kRegMultiSz)
        while (!data.empty() && data.back() == '\0') data.remove_suffix(1);
    return data;
}

void readInto(Host& host, KeyId key, std::string& out, KeyReading& reading) {
    std::vector<RegistryValue> values;
    std::uint32_t count = 0;
    if (!host.queryValueCount(key, count)) {
        out += "values unreadable;";
        count = 0;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        RegistryValue value;
        if (!host.enumValue(key, i, value)) {
            out += "value unreadable;";
            continue;
        }
        // Both flags only ever go from true to false, so a single such value anywhere in the tree
        // settles them for the whole reading.
        reading.ansiExact = reading.ansiExact && value.ansiExact;
        reading.namesCarried = reading.namesCarried && carriedByARegistryFile(value.name);
        values.push_back(std::move(value));
    }
    // The order of enumeration is not part of what a key holds and may differ after an import;
    // sorting keeps it out of the comparison.
    std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const RegistryValue& value : values) {
        out += 'v';
        appendField(out, value.name);
        out += std::to_string(value.type);
        out += ':';
        appendField(out, comparedData(value));
    }

    SubkeyNames subkeys = readSubkeyNames(host, key);
    if (!subkeys.counted) out += "subkeys unreadable;";
    for (std::size_t i = 0; i < subkeys.unreadable.size(); ++i) out += "subkey unreadable;";
    std::vector<std::string>& names = subkeys.names;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        reading.namesCarried = reading.namesCarried && carriedByARegistryFile(name);
        out += 'k';
        appendField(out, name);
        const KeyId subKey = host.openKeyForReading(key, name);
        if (subKey == kNoKey) {
            out += "unopened;";
            continue;
        }
        // The braces keep levels apart: with b inside a the text runs a{b{}}, with b beside a it
        // runs a{}b{}.
        out += '{';
        readInto(host, subKey, out, reading);
        out += '}';
        host.closeKey(subKey);
    }
}

}  // namespace

KeyReading readKey(Host& host, KeyId root, const std::string& path) {
    KeyReading reading;
    const KeyId key = host.openKeyForReading(root, path);
    // Any failure to open reads as an absent key with empty contents.
    if (key == kNoKey) return reading;
    reading.present = true;
    readInto(host, key, reading.contents, reading);
    host.closeKey(key);
    return reading;
}

std::string recordedReading(const KeyReading& reading) {
    return reading.present ? "1" + reading.contents : std::string("0");
}

bool readingFromRecord(const std::string& text, KeyReading& reading) {
    reading = {};
    // "0" is an absent key and "1" alone a present one without contents; "0" with anything after
    // it is refused. The two flags are not in the text, so they come back as true.
    if (text.empty() || (text.front() != '1' && text != "0")) return false;
    reading.present = text.front() == '1';
    reading.contents = text.substr(1);
    return true;
}

}  // namespace vantrel
