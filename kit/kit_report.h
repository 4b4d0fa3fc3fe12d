#pragma once
// Where the kit maker's words go. Text is UTF-8; the console shows it as Windows shows
// paths, whatever the 8-bit code page.
#include <string>
#include <string_view>

namespace vantrel {

// 8-bit text (from the kit's files or the 8-bit registry functions) in a UTF-8 report: ASCII as
// it is, anything else as "?". Paths from the wide functions are shown as they are.
inline std::string shown(std::string_view ansi) {
    std::string out(ansi);
    for (char& c : out)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return out;
}

class KitReport {
public:
    virtual ~KitReport() = default;
    // One line of plain output (a summary line, a step done).
    virtual void line(const std::string& text) = 0;
    // One problem that stops a kit from running, with what to do about it.
    virtual void problem(const std::string& text) = 0;
    // Something a kit can run with, worth knowing.
    virtual void warning(const std::string& text) = 0;
    // A progress line updated in place; dropped when the output is not a console.
    virtual void progress(const std::string& text) = 0;
};

}  // namespace vantrel
