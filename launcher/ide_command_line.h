#pragma once
// What the launcher passes on to the IDE: a project dropped on Vantrel.exe, or the
// arguments of a shortcut, reach the IDE as Windows gave them.
#include <string>
#include <string_view>

namespace vantrel {

// The launcher's command line after its own program name (quoted up to the closing
// quotation mark, else up to the first blank), without the blanks before it.
std::string_view argumentsOf(std::string_view launcherCommandLine);

// The IDE's full path in quotation marks, then one blank and the arguments, if any.
std::string ideCommandLine(const std::string& idePath, std::string_view launcherCommandLine);

}  // namespace vantrel
