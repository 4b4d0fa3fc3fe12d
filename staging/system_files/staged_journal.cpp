#include "staging/system_files/staged_journal.h"

#include <array>

namespace vantrel {

std::string stagedJournalPath(const std::string& temporaryFolder) {
    return temporaryFolder + "\\vantrel_staged.txt";
}

std::vector<std::string> readStagedJournal(ByteSource& journal) {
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
        // Each side fills its buffer or ends, so short reads on one side do not misalign
        // the comparison.
        const std::size_t lFill = readFully(*left, l.data(), l.size());
        const std::size_t rFill = readFully(*right, r.data(), r.size());
        if (left->failed() || right->failed()) return false;
        if (lFill != rFill || std::string_view(l.data(), lFill) != std::string_view(r.data(), rFill)) return false;
        if (lFill < l.size()) return true;  // both ended together
    }
}

}  // namespace vantrel
