#pragma once
// Who the launcher runs as, as security identifiers in text.
#include <string>

#include "host/base/win32_api.h"

namespace vantrel::win32 {

// Such as S-1-5-32-544; empty when the system cannot write it.
std::string sidText(PSID sid);
// The user this process runs as; empty when the token cannot be read.
std::string userIdentity();

}  // namespace vantrel::win32
