#pragma once
#include "host/ansi_code_page.h"

namespace vantrel::win32 {

// The running system's ANSI code page, read off CharUpperBuffA and IsDBCSLeadByte.
AnsiCodePage systemCodePage();

}  // namespace vantrel::win32
