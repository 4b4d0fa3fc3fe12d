#pragma once
// How a console program comes up, without <windows.h>: its arguments from the wide command
// line, its console, and the host interfaces its logic speaks through.
#include <functional>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/host.h"

namespace vantrel {

// Where a console program's words go. Text is UTF-8; a console shows it as Windows shows
// paths, redirected output gets UTF-8.
class Console {
public:
    virtual ~Console() = default;
    virtual void out(const std::string& line) = 0;  // standard output
    virtual void err(const std::string& line) = 0;  // standard error
    // A line rewritten in place, at most a few times a second; nothing when standard
    // output is not a console. The next out() or err() clears it.
    virtual void progress(const std::string& line) = 0;
};

struct ConsoleProgram {
    Host& host;
    FileSystem& files;
    Console& console;
    std::vector<std::string> arguments;  // UTF-8, the program's own name left out
};

// The exit code of a wrong command line, answered with the usage.
constexpr int kWrongCommandLine = 2;

// Runs `body` and returns its exit code. Started on a console of its own (from Explorer)
// with a wrong or no command line, the program waits for a key before that console goes
// away with the usage.
int runConsoleProgram(const std::function<int(ConsoleProgram&)>& body);

}  // namespace vantrel
