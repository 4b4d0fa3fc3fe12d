/*
 * Lists the other view's key for each interface of a type library, giving an empty list where no
 * such view exists.
 */
#include "staging/registration/other_view.h"

namespace vantrel {

std::vector<MachineKey> otherViewKeysOf(Host& host, const std::string& library) {
    std::vector<MachineKey> keys;
    if (!host.otherRegistryView()) return keys;
    for (const std::string& id : host.typeLibraryInterfaces(library))
        keys.push_back({kLocalMachineOtherView, "SOFTWARE\\Classes\\Interface\\" + id});
    return keys;
}

}  // namespace vantrel
