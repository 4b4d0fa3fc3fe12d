/*
 * Judges whether a REGEDIT4 text has the form of a registration backup and extracts the keys it
 * names. readRegistrationBackup passes the file in blocks to a RegistryFileReader, which reports
 * keys, values and comments to LeftoverReader. That visitor fills the caller's
 * RegistrationLeftover and remembers a refusal for good. A refusal, a failed read or a wrong
 * header empties the whole result, so a caller gets either a complete list or none.
 */
#include "staging/registration/registration_file_check.h"

#include <array>

#include "staging/ascii_case.h"
#include "staging/registration/registration_keys.h"
#include "staging/registry_files/registry_file_reader.h"

namespace vantrel {

namespace {

constexpr std::string_view kHeader = "REGEDIT4\r\n";
constexpr std::string_view kCreated = "created ";

class LeftoverReader : public RegistryFileReader::Visitor {
public:
    explicit LeftoverReader(RegistrationLeftover& leftover) : leftover_(leftover) {}

    void key(std::string_view name, bool deletion) override {
        MachineKey key;
        if (!machineKeyNamed(name, key)) return refuse();
        if (deletion) {
            // The removals all come first: one among the contents came from a key name that
            // held a line break, and would remove whatever key it names.
            if (contents_ || among(leftover_.units, key)) return refuse();
            leftover_.units.push_back(key);
            // Pushed together with the unit, so index i means the same key in both lists; it stays
            // false unless a contents line at or below that unit follows.
            leftover_.withContents.push_back(false);
            return;
        }
        contents_ = true;
        // Only below a unit this file has removed first: the file puts it back, nothing more.
        for (std::size_t i = 0; i < leftover_.units.size(); ++i) {
            if (leftover_.units[i].root == key.root && withinNoCase(key.path, leftover_.units[i].path)) {
                leftover_.withContents[i] = true;
                return;
            }
        }
        refuse();
    }

    // Values need no judgement of their own: the key line they stand under decides where they
    // would go, and key() has judged that.
    void value(std::string_view, std::string_view, bool) override {}
    void unreadable() override { refuse(); }

    void comment(std::string_view text) override {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        // Other comments are passed over, but a "created " note whose key cannot be named refuses
        // the whole file.
        if (text.substr(0, kCreated.size()) != kCreated) return;
        MachineKey key;
        if (!machineKeyNamed(text.substr(kCreated.size()), key)) return refuse();
        leftover_.created.push_back(key);
    }

    bool done() const override { return refused_; }
    bool refused() const { return refused_; }

private:
    void refuse() { refused_ = true; }

    RegistrationLeftover& leftover_;
    bool contents_ = false;
    bool refused_ = false;
};

}  // namespace

bool machineKeyNamed(std::string_view name, MachineKey& key) {
    // HKEY_USERS\.DEFAULT\Software splits at index 10 into the root HKEY_USERS and the path
    // .DEFAULT\Software. A bare root, with or without its backslash, names no key here, and `key`
    // is then left as it was.
    const std::size_t slash = name.find('\\');
    if (slash == std::string_view::npos || slash + 1 == name.size()) return false;
    const std::string_view root = name.substr(0, slash);
    for (const KeyId id : {kLocalMachine, kCurrentUser, kUsers}) {
        if (equalNoCase(root, rootName(id))) {
            key = {id, std::string(name.substr(slash + 1))};
            return true;
        }
    }
    return false;
}

RegistrationLeftover readRegistrationBackup(ByteSource& file, const AnsiCodePage& page) {
    RegistrationLeftover leftover;
    LeftoverReader check(leftover);
    RegistryFileReader reader(check, page);
    std::string head;
    std::array<char, 16384> buffer;
    for (std::size_t n; (n = file.read(buffer.data(), buffer.size())) > 0;) {
        // The header is 10 bytes and may arrive over several short reads: after a first read of 4
        // bytes, at most 6 more are taken from the next.
        if (head.size() < kHeader.size()) head.append(buffer.data(), std::min(n, kHeader.size() - head.size()));
        if (!reader.feed(buffer.data(), n)) break;
    }
    reader.finish();
    leftover.readable = !file.failed() && head == kHeader && !check.refused();
    if (!leftover.readable) leftover = {};
    return leftover;
}

}  // namespace vantrel
