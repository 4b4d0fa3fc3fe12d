#include "launcher/ide_command_line.h"

namespace vantrel {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view argumentsOf(std::string_view line) {
    std::size_t i = 0;
    // The program name as the C runtime takes it: no escapes inside its quotation marks.
    if (!line.empty() && line.front() == '"') {
        const std::size_t close = line.find('"', 1);
        i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && !blank(line[i])) ++i;
    }
    while (i < line.size() && blank(line[i])) ++i;
    return line.substr(i);
}

std::string ideCommandLine(const std::string& idePath, std::string_view launcherCommandLine) {
    std::string line = "\"" + idePath + "\"";
    const std::string_view arguments = argumentsOf(launcherCommandLine);
    if (!arguments.empty()) line.append(" ").append(arguments);
    return line;
}

}  // namespace vantrel
