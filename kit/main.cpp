// VantrelKit: makes a launcher folder from the IDE installed on this machine, and checks one.
#include "host/console/console_program.h"
#include "kit/kit_command.h"

int main() {
    return vantrel::runConsoleProgram(vantrel::runKitCommand);
}
