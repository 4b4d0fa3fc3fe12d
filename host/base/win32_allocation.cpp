// The launcher's allocation functions, in place of the C++ library's.
#include <cstddef>
#include <cstdlib>

// The library's own allocation functions throw std::bad_alloc, and with the throw come the
// unwinder and its tables. Ours end the process on an allocation that fails, as the throw would
// have, with nothing to catch it.
void* operator new(std::size_t size) {
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    std::abort();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
