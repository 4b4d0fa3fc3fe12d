#pragma once
// Where the kit maker's words go. Text is UTF-8; the console shows it as Windows shows
// paths, whatever the 8-bit code page. 8-bit text (from the kit's files or the 8-bit registry
// functions) comes into it through Host::utf8FromAnsi, as the user wrote it.
#include <string>
#include <string_view>

namespace vantrel {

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
