#pragma once
// A rename that another program's brief hold does not fail: a virus scanner looks into a fresh
// file, the indexer reads it, another machine reads the file on a share.
#include <string>

#include "host/host.h"

namespace vantrel {

// Host::renameFile, tried again for a few seconds while the system says another program has one
// of the files open (a sharing violation or a denied access); any other failure is final at once.
bool renameRetrying(Host& host, const std::string& from, const std::string& to, std::string& reason);

}  // namespace vantrel
