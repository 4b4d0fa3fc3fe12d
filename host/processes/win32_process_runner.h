#pragma once
#include <string>

#include "host/base/win32_api.h"

namespace vantrel {

// Starts one command line as a new process and, with wait, returns only once it has ended;
// meanwhile the calling thread's windows go on answering their messages, and a quit request
// is kept for the message loop. Reports only whether the process started. With an application path the program is
// exactly that file; without one the system searches for the command line's first token.
bool ExecuteCommand(const std::string& commandLine, bool hidden, bool wait,
                    const std::string& applicationPath = {});

// Waits up to `limit` milliseconds (INFINITE: without a limit) for the process to end while the
// calling thread's windows go on answering their messages, a quit request kept for the message
// loop; true once it has ended.
bool waitAnswering(HANDLE process, DWORD limit);

}  // namespace vantrel
