#pragma once
// On 64-bit Windows, registering a type library (RegisterTypeLib) enters its interfaces in the
// registry view of 64-bit programs too, and does so past any redirection of the registry's
// roots. RegSvr32's registry editor, a 32-bit program like the launcher, does not reach that
// view: those keys are read and written back through the registry functions.
#include <string>
#include <vector>

#include "host/host.h"
#include "staging/registry/key_tree.h"

namespace vantrel {

struct OtherViewKey {
    std::string path;  // below HKEY_LOCAL_MACHINE in the other view
    bool present = false;
    KeyTree tree;      // what it held, sorted by name
};

// Where the interfaces of the library's type library stand in the other view; none where there
// is no other view.
std::vector<std::string> otherViewKeysOf(Host& host, const std::string& library);

// Each key as it stands; false, with the reason, for one that cannot be read whole in 8-bit text.
bool readOtherView(Host& host, const std::vector<std::string>& paths, std::vector<OtherViewKey>& keys,
                   std::string& failure);

// Each key removed, and written back where it was there; false, with the first that does not
// read back as it was in `notBack`.
bool putOtherViewBack(Host& host, const std::vector<OtherViewKey>& keys, std::string& notBack);

// As a record keeps them, and back; false for text of another form.
std::string otherViewRecord(const std::vector<OtherViewKey>& keys);
bool otherViewFromRecord(std::string_view text, std::vector<OtherViewKey>& keys);

}  // namespace vantrel
