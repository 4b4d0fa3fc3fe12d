#pragma once
// VantrelKit's command line: a verb and its folder.
#include "host/console/console_program.h"

namespace vantrel {

// The exit code: 0 when it did what was asked, 1 when it found or met a fault, 2 for a
// command line it does not take (with the usage).
int runKitCommand(ConsoleProgram& program);

}  // namespace vantrel
