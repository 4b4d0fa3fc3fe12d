/*
 * Builds a full path in each Windows folder and starts the first file found there, with the
 * caller's command line.
 */
#include "staging/system_program.h"

namespace vantrel {

bool runSystemProgram(Host& host, const std::string& program, const std::string& commandLine) {
    for (const std::string& folder : {host.systemDirectory(), host.windowsDirectory()}) {
        if (folder.empty()) continue;
        const std::string path = folder.back() == '\\' ? folder + program : folder + "\\" + program;
        // The first match is final: if it fails to start, the second folder is not tried.
        if (host.fileExists(path)) return host.executeCommand(commandLine, false, true, path);
    }
    return false;
}

}  // namespace vantrel
