#pragma once
// Whether a text Windows holds in UTF-16 survives the trip into an 8-bit code page.
#include <string>

#include "host/host.h"
#include "host/base/win32_api.h"

namespace vantrel::win32 {

// The text in UTF-8, and whether `codePage` writes it exactly: no character replaced by
// the default one or by a best-fit look-alike, and the 8-bit form reads back the same.
WideText wideText(const std::wstring& text, UINT codePage = CP_ACP);

// 8-bit text in `codePage` (or UTF-8 with CP_UTF8) as UTF-16.
std::wstring toWide(const std::string& text, UINT codePage);

std::string toUtf8(const std::wstring& text);
// The text in `codePage`, and whether that is exactly the same text (see wideText).
std::string toAnsi(const std::wstring& text, bool& exact, UINT codePage = CP_ACP);

}  // namespace vantrel::win32
