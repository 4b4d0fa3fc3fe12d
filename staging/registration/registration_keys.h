#pragma once
// What registering a library writes to the registry, learned without writing it to the machine:
// the library is registered once, in a process of the launcher's own, with the registry's roots
// redirected to scratch keys, and what landed there is read back.
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "staging/keys/machine_key.h"
#include "staging/registration/registration_record.h"

namespace vantrel {

// A key the registration writes values into, as it writes it: through which root, and the tree.
struct LearnedKey {
    const char* through;  // one of kRedirectedRoots
    std::string path;     // below that root
    KeyTree tree;
};

struct RegistrationKeys {
    // The keys the registration writes values into, the topmost of each branch: each is put back
    // whole, with everything below it.
    std::vector<MachineKey> units;
    // The keys above them (and any it only creates): not the registration's to put back, but
    // one that did not exist before is removed again once nothing is left in it.
    std::vector<MachineKey> containers;
    // Below HKEY_LOCAL_MACHINE in the other view of 64-bit Windows: the keys of the interfaces its
    // type library describes, which registering it writes there too (see other_view.h), as they
    // stood before the library was called.
    std::vector<RecordedKey> otherView;
    // What the registration writes: each unit's tree, and the other view's keys as the call left
    // them, so that the registration can be written without calling the library again.
    std::vector<LearnedKey> written;
    std::vector<RecordedKey> otherViewWritten;
    // Empty when learned; else why not, to be read after "could not learn what its registration
    // writes: ".
    std::string failure;
    // The library did not return in the time allowed: RegSvr32 would wait for it just the same.
    bool noAnswer = false;
    // The other view did not come back after the call: `otherView` stays, even when nothing else
    // was learned, since it is all that is left of those keys as they were.
    bool otherViewNotBack = false;
};

// Told the other view's keys as they stand, of every library, before any is called, so that
// they can be recorded first; false, with the reason, stops the learning there.
using BeforeTheCall = std::function<bool(const std::vector<RecordedKey>& otherView, std::string& failure)>;

// Registers `library` into scratch keys at `scratchPath` under `scratchRoot` (which only the
// rights the registration needs can write) and removes them again. A write through
// HKEY_CLASSES_ROOT can land under either root's SOFTWARE\Classes, so it stands for both. What
// the type library's registration writes in the other view, past the redirection, is put back
// as it was before the call, whatever came of the call.
RegistrationKeys learnRegistration(Host& host, const std::string& library, KeyId scratchRoot,
                                   const std::string& scratchPath, const BeforeTheCall& beforeTheCall = {});

// The same for several libraries at once, one result each, in one process of the launcher's own
// unless a library crashes or hangs there (see Host::registerInto): each a scratch key of its own.
std::vector<RegistrationKeys> learnRegistrations(Host& host, const std::vector<std::string>& libraries,
                                                 KeyId scratchRoot, const std::string& scratchPath,
                                                 const BeforeTheCall& beforeTheCall = {});

// Whether `key` is one of `keys`, or below one of them (`within`), letter case aside.
bool among(const std::vector<MachineKey>& keys, const MachineKey& key, bool within = false);

}  // namespace vantrel
