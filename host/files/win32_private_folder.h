#pragma once
// The launcher's working folder on Windows: a folder only administrators can write, and the
// folder itself held.
#include <memory>
#include <string>

#include "host/host.h"

namespace vantrel::win32 {

// See Host::createPrivateFolder and Host::holdFolder.
bool createPrivateFolder(const std::string& path, std::string& reason);
std::unique_ptr<HeldFolder> holdFolder(const std::string& path, FolderFacts& facts, std::string& reason);

}  // namespace vantrel::win32
