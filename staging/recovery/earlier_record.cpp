#include "staging/recovery/earlier_record.h"

#include <array>
#include <memory>
#include <vector>

#include "staging/ascii_case.h"
#include "staging/keys/ide_key.h"
#include "staging/keys/length_fields.h"
#include "staging/system_files/system_files.h"

namespace vantrel {

namespace {

constexpr std::uint32_t kRegSz = 1, kRegExpandSz = 2, kRegMultiSz = 7;
const char kJournalName[] = "\\vantrel_staged.txt";

// One key's contents as that version wrote them: "v" name type ":" data for each value, and "k"
// name "{" ... "}" for each subkey, each name and data a length field. A string's closing zeros
// were left out of it; they are put back, so that what is written back reads as before.
bool readContents(std::string_view& in, KeyTree& tree, bool nested) {
    while (!in.empty()) {
        const char kind = in.front();
        in.remove_prefix(1);
        if (kind == '}') return nested;
        std::string name;
        if (kind == 'v') {
            RegistryValue value;
            std::size_t colon = 0;
            std::uint64_t type = 0;
            if (!takeField(in, value.name) || (colon = in.find(':')) == std::string_view::npos ||
                !decimalNumber(in.substr(0, colon), 10, type))
                return false;
            in.remove_prefix(colon + 1);
            if (!takeField(in, value.data)) return false;
            value.type = static_cast<std::uint32_t>(type);
            if (value.type == kRegSz || value.type == kRegExpandSz) value.data += '\0';
            if (value.type == kRegMultiSz) value.data += std::string(2, '\0');
            tree.values.push_back(std::move(value));
        } else if (kind == 'k') {
            if (!takeField(in, name) || in.empty() || in.front() != '{') return false;
            in.remove_prefix(1);
            tree.subkeys.push_back({std::move(name), {}});
            if (!readContents(in, tree.subkeys.back().tree, true)) return false;
        } else {
            // "values unreadable;" and the like: that part of the key was never recorded.
            return false;
        }
    }
    return !nested;
}

std::vector<std::string> journalEntries(ByteSource& journal) {
    std::vector<std::string> paths;
    std::string line;
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = journal.read(buffer.data(), buffer.size())) > 0;) {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\r' || c == '\n') {
                if (!line.empty()) paths.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
    }
    // A last line without its line end was cut short by a crash before its copy began.
    return paths;
}

bool sameBytes(Host& host, const std::string& a, const std::string& b) {
    std::string reason;
    auto left = host.openForReading(a, reason);
    auto right = host.openForReading(b, reason);
    if (!left || !right) return false;
    std::array<char, 16384> l, r;
    for (;;) {
        // Each side fills its buffer or ends, so short reads on one side do not misalign the comparison.
        const std::size_t lFill = readFully(*left, l.data(), l.size());
        const std::size_t rFill = readFully(*right, r.data(), r.size());
        if (left->failed() || right->failed()) return false;
        if (lFill != rFill || std::string_view(l.data(), lFill) != std::string_view(r.data(), rFill)) return false;
        if (lFill < l.size()) return true;  // both ended together
    }
}

}  // namespace

bool earlierReading(const std::string& text, KeyId root, RecordedKey& recorded) {
    recorded = {{root, kIdeKey}, false, {}};
    if (text == "0") return true;
    if (text.empty() || text.front() != '1') return false;
    recorded.present = true;
    std::string_view contents(text);
    contents.remove_prefix(1);
    if (!readContents(contents, recorded.tree, false)) return false;
    sortByName(recorded.tree);
    return true;
}

bool removeEarlierJournalledFiles(Host& host, const WorkingFolder& folder, const std::string& kit) {
    if (!folder) return true;
    const std::string journal = folder.path + kJournalName;
    std::string reason;
    std::unique_ptr<HeldFile> held = host.fileExists(journal) ? host.holdFile(journal, reason) : nullptr;
    if (!held) return !host.fileExists(journal);
    const std::string systemFolder = systemFolderOf(host);
    bool allGone = true;
    for (const std::string& staged : journalEntries(*held->contents())) {
        // An entry counts only where it names one of the table's files in the system folder.
        const auto slash = staged.find_last_of('\\');
        if (slash == std::string::npos || !equalNoCase(staged.substr(0, slash), systemFolder)) continue;
        const std::string name = staged.substr(slash + 1);
        for (const char* known : kSystemFileNames) {
            if (!equalNoCase(name, known)) continue;
            const std::string target = systemFolder + "\\" + known;
            if (sameBytes(host, target, kit + "\\dlls_etc\\" + known)) {
                host.clearReadOnly(target);
                host.deleteFile(target);
                if (host.fileExists(target)) allGone = false;
            }
            break;
        }
    }
    held.reset();
    if (allGone) host.deleteFile(journal);
    return allGone;
}

}  // namespace vantrel
