#include "kit/rootdir_entry.h"

#include "staging/ascii_case.h"

namespace vantrel {

namespace {

bool isDriveLetter(char c) {
    const unsigned char upper = asciiUpper(static_cast<unsigned char>(c));
    return upper >= 'A' && upper <= 'Z';
}

// C: of C:\..., empty for a path without a drive letter.
std::string driveOf(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' && isDriveLetter(path[0]) ? path.substr(0, 2) : std::string();
}

// The text without the backslashes that end it; a trail byte of a double-byte character
// that equals "\" stays.
std::string withoutClosingBackslashes(const std::string& text, const AnsiCodePage& codePage) {
    std::size_t keep = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = codePage.leadByte[byte] && i + 1 < text.size() ? 2 : 1;
        i += length;
        if (!(length == 1 && byte == '\\')) keep = i;
    }
    return text.substr(0, keep);
}

// The launcher puts the Windows drive in place of every lower-case "xx" of rootdir, but finds
// the rest in the template without regard to case: a folder such as C:\Users\Maxx keeps its
// meaning only with its letters written "XX". The prefix of `keep` bytes is left alone.
void upperCaseDoubledX(std::string& text, std::size_t keep, const AnsiCodePage& codePage) {
    std::size_t runStart = std::string::npos;
    const auto closeRun = [&](std::size_t end) {
        if (runStart != std::string::npos && end - runStart >= 2)
            for (std::size_t i = runStart; i < end; ++i) text[i] = 'X';
        runStart = std::string::npos;
    };
    for (std::size_t i = keep; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = codePage.leadByte[byte] && i + 1 < text.size() ? 2 : 1;
        if (length == 1 && byte == 'x') {
            if (runStart == std::string::npos) runStart = i;
        } else {
            closeRun(i);
        }
        i += length;
    }
    closeRun(text.size());
}

}  // namespace

RootdirEntry rootdirEntry(const std::string& rootDir, const std::string& windowsDirectory,
                          const AnsiCodePage& codePage) {
    RootdirEntry entry{withoutClosingBackslashes(rootDir, codePage), false};
    const std::string drive = driveOf(entry.value);
    if (!drive.empty() && equalNoCase(drive, driveOf(windowsDirectory))) {
        entry.value.replace(0, 2, "xx");
        entry.onWindowsDrive = true;
    }
    upperCaseDoubledX(entry.value, entry.onWindowsDrive ? 2 : 0, codePage);
    return entry;
}

}  // namespace vantrel
