// Vantrel: starts the IDE from its own folder with the machine set up for it, and puts
// the machine back afterwards.
#include "host/application.h"
#include "host/registration_learner.h"
#include "launcher/instance_lock.h"
#include "launcher/launch_cycle.h"
#include "staging/registry/registry_staging.h"

int main() {
    if (vantrel::startedToLearnRegistration()) return vantrel::learnRegistrationAsAsked();
    vantrel::InstanceLock lock;
    return vantrel::runApplication(
        "Vantrel", [&lock](vantrel::Host& host) { return lock.take(host); },
        [](vantrel::Host& host, vantrel::LauncherWindow& window) {
            vantrel::LaunchCycle(host, window).run();
        },
        [](vantrel::Host& host) { vantrel::closeTimeRestore(host); });
}
