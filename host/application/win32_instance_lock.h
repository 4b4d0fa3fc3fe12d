#pragma once
// The launcher's instance lock on Windows: a mutex in one of three namespaces.
#include <memory>

#include "host/host.h"

namespace vantrel::win32 {

// See Host::holdLock.
std::unique_ptr<HeldLock> holdLock(LockPlace place, LockFacts& facts);

}  // namespace vantrel::win32
