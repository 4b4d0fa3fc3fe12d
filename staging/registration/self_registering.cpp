#include "staging/registration/self_registering.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

namespace {

constexpr std::uint16_t kI386 = 0x14c, kDll = 0x2000, kPe32 = 0x10b;
constexpr std::uint32_t kMostSections = 96;     // what Windows loads
constexpr std::uint32_t kLargestHeader = 1 << 16;
constexpr std::uint32_t kLargestExportTable = 16 << 20;
constexpr std::string_view kRegisterServer = "DllRegisterServer";

// Hands out ranges of a file at offsets that only grow, reading it once.
class ForwardReader {
public:
    explicit ForwardReader(ByteSource& file) : file_(file) {}

    // `size` bytes from `offset` appended to `out`; false when they are not all there.
    bool read(std::uint64_t offset, std::uint32_t size, std::string& out) {
        if (offset < at_) return false;
        char skipped[4096];
        while (at_ < offset) {
            const std::size_t n = file_.read(skipped, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof skipped, offset - at_)));
            if (n == 0) return false;
            at_ += n;
        }
        const std::size_t start = out.size();
        out.resize(start + size);
        const std::size_t got = readFully(file_, out.data() + start, size);
        at_ += got;
        return got == size;
    }

private:
    ByteSource& file_;
    std::uint64_t at_ = 0;
};

std::uint32_t little(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

bool exportsDllRegisterServer(ByteSource& file) {
    ForwardReader reader(file);
    // The headers, each part once its place is known: DOS header, PE header, optional header and
    // section table follow one another from the file's start.
    std::string head;
    if (!reader.read(0, 64, head) || head.compare(0, 2, "MZ") != 0) return false;
    const std::uint32_t pe = little(head, 0x3c, 4);
    if (pe < 64 || pe > kLargestHeader || !reader.read(64, pe + 24 - 64, head) || head.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
        return false;
    const std::uint32_t sections = little(head, pe + 6, 2), optionalSize = little(head, pe + 20, 2);
    if (little(head, pe + 4, 2) != kI386 || !(little(head, pe + 22, 2) & kDll) || sections > kMostSections ||
        optionalSize < 104)
        return false;
    const std::uint32_t table = pe + 24 + optionalSize;
    if (!reader.read(pe + 24, optionalSize + 40 * sections, head) || little(head, pe + 24, 2) != kPe32 ||
        little(head, pe + 24 + 92, 4) < 1)
        return false;
    const std::uint32_t exportRva = little(head, pe + 24 + 96, 4);
    if (exportRva == 0) return false;

    // The section that holds the export table, from the table to the section's end: the names
    // follow the table there.
    for (std::uint32_t i = 0; i < sections; ++i) {
        const std::size_t at = table + 40 * i;
        const std::uint32_t address = little(head, at + 12, 4), rawSize = little(head, at + 16, 4),
                            rawOffset = little(head, at + 20, 4);
        if (exportRva < address || exportRva - address >= rawSize) continue;
        const std::uint32_t size = rawSize - (exportRva - address);
        std::string exports;
        if (size < 40 || size > kLargestExportTable || rawOffset < table + 40 * sections ||
            !reader.read(std::uint64_t(rawOffset) + (exportRva - address), size, exports))
            return false;
        const std::uint32_t names = little(exports, 24, 4), nameTable = little(exports, 32, 4);
        const auto offsetOf = [&](std::uint32_t rva) -> std::uint64_t {
            return rva >= exportRva ? std::uint64_t(rva - exportRva) : ~std::uint64_t(0);
        };
        const std::uint64_t nameEntries = offsetOf(nameTable);
        if (nameEntries >= exports.size()) return false;
        for (std::uint32_t n = 0; n < names; ++n) {
            const std::uint64_t entry = nameEntries + 4ull * n;
            if (entry + 4 > exports.size()) return false;
            const std::uint64_t name = offsetOf(little(exports, static_cast<std::size_t>(entry), 4));
            if (name >= exports.size()) continue;
            // Compared where it starts only: a search for each name's end could cross the whole
            // table for every entry of a table that names one place over and over.
            const std::string_view rest = std::string_view(exports).substr(static_cast<std::size_t>(name));
            const std::size_t length = kRegisterServer.size();
            if (rest.substr(0, length) == kRegisterServer && (rest.size() == length || rest[length] == '\0'))
                return true;
        }
        return false;
    }
    return false;
}

}  // namespace vantrel
