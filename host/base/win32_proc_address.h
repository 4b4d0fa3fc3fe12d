#pragma once
// A function a DLL exports, looked up by name: for what the launcher calls only on some
// Windows versions, or only in a library it loads for the moment.
#include "host/base/win32_api.h"

namespace vantrel::win32 {

template <typename Function>
Function procAddress(HMODULE module, const char* name) {
    if (!module) return nullptr;
    // Through the one function type that stands for any other.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace vantrel::win32
