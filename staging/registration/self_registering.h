#pragma once
// Whether a file is a library that registers itself, as RegSvr32 would find it: a 32-bit Windows
// library whose export table names DllRegisterServer. Told from the file's own headers and
// export table, never from its name; read once, front to back, in memory bounded by the size of
// its headers and its export table.
#include "host/host.h"

namespace vantrel {

bool exportsDllRegisterServer(ByteSource& file);

}  // namespace vantrel
