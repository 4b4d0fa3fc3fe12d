// Streams a file as the least any relocation that builds its output in memory must do:
// reads it in 1 MiB blocks, copies each block once with memcpy, writes it, closes it; then
// prints the milliseconds that took. tools/template_step_timing.py times it beside the
// launcher's template step, on the same file, into the same folder, in the same run.
//
//   stream_file.exe FROM TO
//
// Exit code 1, and a line on the standard error, when a file cannot be read or written.
#include <cstdio>
#include <cstring>
#include <vector>

#include "common.h"

using namespace standin;

namespace {

constexpr DWORD kBlock = 1024 * 1024;

int failed(const char* what, const std::string& path) {
    std::fprintf(stderr, "stream_file: cannot %s %s (error %lu)\n", what, path.c_str(), GetLastError());
    return 1;
}

}  // namespace

int main() {
    const auto tokens = tokenize(GetCommandLineA());
    if (tokens.size() != 3) {
        std::fprintf(stderr, "usage: stream_file.exe FROM TO\n");
        return 2;
    }
    const std::string from = tokens[1].text, to = tokens[2].text;
    std::vector<char> read(kBlock), written(kBlock);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    // Opened as the launcher opens the template and its relocated copy.
    UniqueHandle in(CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (in.get() == INVALID_HANDLE_VALUE) return failed("open", from);
    UniqueHandle out(CreateFileA(to.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (out.get() == INVALID_HANDLE_VALUE) return failed("create", to);
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(in.get(), read.data(), kBlock, &got, nullptr)) return failed("read", from);
        if (got == 0) break;
        std::memcpy(written.data(), read.data(), got);
        if (!WriteFile(out.get(), written.data(), got, &put, nullptr) || put != got) return failed("write", to);
    }
    if (!CloseHandle(out.release())) return failed("close", to);
    QueryPerformanceCounter(&end);
    std::printf("%.1f\n", static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart);
    return 0;
}
