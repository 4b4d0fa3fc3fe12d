// VantrelKit: makes a launcher folder from the IDE installed on this machine, and checks one.
#include "host/console/console_program.h"
#include "host/registration_learner.h"
#include "kit/kit_command.h"

int main() {
    if (vantrel::startedToLearnRegistration()) return vantrel::learnRegistrationAsAsked();
    return vantrel::runConsoleProgram(vantrel::runKitCommand);
}
