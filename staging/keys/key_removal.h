#pragma once
#include <string>

#include "host/host.h"

namespace vantrel {

// Deletes a key with all its subkeys the way the class library's registry accessor
// does: subkeys last to first, each with its own subkeys; a name that cannot be read
// is passed over; the key itself is deleted even when it could not be opened.
// A missing key is no error, so the result is only informative.
bool removeKey(Host& host, KeyId base, const std::string& path);

}  // namespace vantrel
