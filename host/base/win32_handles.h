#pragma once
// Every Windows object the launcher acquires is owned by one of these, so no return
// path can leak it.
#include <memory>
#include <type_traits>

#include "host/base/win32_api.h"
#include "host/base/win32_proc_address.h"

namespace vantrel::win32 {

struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
// Null when empty; never holds INVALID_HANDLE_VALUE (see ownFile).
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// CreateFileA reports failure as INVALID_HANDLE_VALUE, not null.
inline UniqueHandle ownFile(HANDLE h) {
    return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// Objects of calls newer than Windows XP, let go through functions looked up by name, so that
// the programs still start where those are missing.
struct NamespaceCloser {
    void operator()(HANDLE h) const {
        using Close = BOOLEAN(WINAPI*)(HANDLE, ULONG);
        if (const auto close = procAddress<Close>(GetModuleHandleA("kernel32.dll"), "ClosePrivateNamespace")) close(h, 0);
    }
};
using UniqueNamespace = std::unique_ptr<void, NamespaceCloser>;

struct BoundaryDeleter {
    void operator()(HANDLE h) const {
        using Delete = VOID(WINAPI*)(HANDLE);
        if (const auto remove = procAddress<Delete>(GetModuleHandleA("kernel32.dll"), "DeleteBoundaryDescriptor"))
            remove(h);
    }
};
using UniqueBoundary = std::unique_ptr<void, BoundaryDeleter>;

// A folder added to a process's library search (AddDllDirectory): taken out again.
struct DllDirectoryRemover {
    void operator()(void* cookie) const {
        using Remove = BOOL(WINAPI*)(void*);
        if (const auto remove = procAddress<Remove>(GetModuleHandleA("kernel32.dll"), "RemoveDllDirectory"))
            remove(cookie);
    }
};
using UniqueDllDirectory = std::unique_ptr<void, DllDirectoryRemover>;

struct KeyCloser {
    void operator()(HKEY k) const { RegCloseKey(k); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

struct SidFreer {
    void operator()(PSID s) const { FreeSid(s); }
};
using UniqueSid = std::unique_ptr<void, SidFreer>;

struct FindCloser {
    void operator()(HANDLE h) const { FindClose(h); }
};
using UniqueFind = std::unique_ptr<void, FindCloser>;

inline UniqueFind ownFind(HANDLE h) {
    return UniqueFind(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};
using LocalBuffer = std::unique_ptr<void, LocalFreer>;

struct LibraryFreer {
    void operator()(HMODULE m) const { FreeLibrary(m); }
};
using UniqueLibrary = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryFreer>;

// A COM interface pointer: released once.
struct ComReleaser {
    template <typename Interface>
    void operator()(Interface* p) const {
        p->Release();
    }
};
template <typename Interface>
using UniqueCom = std::unique_ptr<Interface, ComReleaser>;

struct WindowDestroyer {
    void operator()(HWND w) const { DestroyWindow(w); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

struct GdiDeleter {
    void operator()(HGDIOBJ o) const { DeleteObject(o); }
};
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiDeleter>;

// A window timer: killed with its window or when this goes first.
class UniqueTimer {
public:
    UniqueTimer() = default;
    UniqueTimer(const UniqueTimer&) = delete;
    UniqueTimer& operator=(const UniqueTimer&) = delete;
    ~UniqueTimer() { reset(); }
    bool start(HWND window, UINT_PTR id, UINT milliseconds) {
        reset();
        if (!SetTimer(window, id, milliseconds, nullptr)) return false;
        window_ = window;
        id_ = id;
        return true;
    }
    void reset() {
        if (window_) KillTimer(window_, id_);
        window_ = nullptr;
    }
    explicit operator bool() const { return window_ != nullptr; }

private:
    HWND window_ = nullptr;
    UINT_PTR id_ = 0;
};

}  // namespace vantrel::win32
