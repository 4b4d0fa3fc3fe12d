#pragma once
// On 64-bit Windows, registering a type library (RegisterTypeLib) enters its interfaces in the
// registry view of 64-bit programs too, and does so past any redirection of the registry's
// roots. RegSvr32's registry editor, a 32-bit program like the launcher, does not reach that
// view: those keys are read before the library is called and put back through the registry
// functions (staging/keys/recorded_key.h).
#include <string>
#include <vector>

#include "host/host.h"
#include "staging/keys/machine_key.h"

namespace vantrel {

// Where the interfaces of the library's type library stand in the other view; none where there
// is no other view.
std::vector<MachineKey> otherViewKeysOf(Host& host, const std::string& library);

}  // namespace vantrel
