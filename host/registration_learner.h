#pragma once
// The launcher and the kit maker start their own program again to learn what registering a
// library writes (Host::registerInto), so that a library that crashes or hangs in its
// DllRegisterServer ends that process and not theirs. Such a process does nothing else.
namespace vantrel {

// True in a process started so: its entry returns learnRegistrationAsAsked() at once.
bool startedToLearnRegistration();
int learnRegistrationAsAsked();

}  // namespace vantrel
