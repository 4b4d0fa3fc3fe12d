#pragma once
// A library's registration learned on Windows: in a process of our own program started for it,
// with the registry's roots redirected; and what a type library enters in the other view.
#include <string>
#include <vector>

#include "host/host.h"

namespace vantrel::win32 {

// See Host::registerInto, Host::otherRegistryView and Host::typeLibraryInterfaces.
std::vector<RegistrationCall> registerInProcessOfOurOwn(const std::vector<std::string>& libraries, KeyId scratchRoot,
                                                        const std::string& scratchPath);
bool otherRegistryView();
std::vector<std::string> typeLibraryInterfaces(const std::string& library);

// The learner's whole work, in the process started for it.
int learnAsAsked();

// This program's own full path in UTF-16; empty when the system does not tell it.
std::wstring ownProgramPath();

}  // namespace vantrel::win32
