// The run-time files' copy as the launcher makes it (each file streamed under a temporary name with
// its SHA-256 taken as it is read, written through to the medium, renamed into place) against
// CopyFileA and against the same stream without the digest and the flush, in the same folder and
// the same run; and SHA-256 alone over bytes in cache.
//
// Built for Windows it is the shipped code as it ships: copyAndDigest from the launcher's own
// library, with its flags, over the launcher's own host. Built natively it times SHA-256 alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "staging/system_files/sha256.h"

#if defined(_WIN32)
#include <windows.h>

#include "host/application/win32_host.h"
#include "staging/system_files/recorded_copies.h"
#endif

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename Work>
double seconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void digestAlone(int runs) {
    std::vector<char> piece(256 * 1024);
    std::mt19937 random(5);
    for (char& c : piece) c = static_cast<char>(random());
    const std::size_t total = 64 * 1024 * 1024;
    std::vector<double> times;
    volatile char sink = 0;
    for (int run = 0; run < runs; ++run)
        times.push_back(seconds([&] {
            vantrel::Sha256 sha;
            for (std::size_t done = 0; done < total; done += piece.size()) sha.feed(piece.data(), piece.size());
            sink = sink ^ sha.finish()[0];
        }));
    std::printf("SHA-256 alone, 64 MiB in 256 KiB pieces in cache: %.1f ms (%.0f MiB/s)\n", median(times) * 1e3,
                total / kMiB / median(times));
}

#if defined(_WIN32)

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "copy_bench: %s\n", what.c_str());
    std::exit(1);
}

void writeFile(const std::string& path, std::size_t bytes, std::mt19937& random) {
    std::vector<char> data(bytes);
    for (char& c : data) c = static_cast<char>(random());
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE || !WriteFile(file, data.data(), static_cast<DWORD>(bytes), &written, nullptr))
        fail("cannot write " + path);
    CloseHandle(file);
}

// The same stream without the digest and the flush: the least a copy through the launcher's
// streams costs.
void streamFile(vantrel::Host& host, const std::string& from, const std::string& to) {
    std::string reason;
    auto in = host.openForReading(from, reason);
    auto out = host.createForWriting(to, reason);
    if (!in || !out) fail("cannot open " + from + " or " + to + ": " + reason);
    std::vector<char> piece(256 * 1024);
    for (std::size_t n; (n = in->read(piece.data(), piece.size())) > 0;)
        if (!out->write(piece.data(), n)) fail("cannot write " + to);
    if (in->failed() || !out->close()) fail("stream failed: " + from);
}

void removeAll(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) DeleteFileA(path.c_str());
}

#endif

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
#if defined(_WIN32)
    const std::string folder = std::string(argc > 1 ? argv[1] : ".") + "\\copy_bench." + std::to_string(GetCurrentProcessId());
    if (!CreateDirectoryA(folder.c_str(), nullptr) || !CreateDirectoryA((folder + "\\kit").c_str(), nullptr) ||
        !CreateDirectoryA((folder + "\\system").c_str(), nullptr))
        fail("cannot make " + folder);
    vantrel::win32::Application app;
    vantrel::win32::Win32Host host(app);
    std::mt19937 random(7);
    // A kit's run-time files are a few large packages and many small libraries, about 8 MiB in
    // all; and one file far larger than any of them.
    const std::vector<std::size_t> kitSizes = {900, 30, 600, 500, 250, 300, 1100, 40, 60, 300, 250,
                                               400, 100, 1900, 150, 90, 110, 70, 650, 200, 80};
    struct Set {
        const char* name;
        std::vector<std::string> names;
        std::size_t bytes = 0;
    };
    Set sets[2] = {{"21 files as a kit's run-time files (8.0 MiB)", {}, 0}, {"one 64 MiB file", {}, 0}};
    for (std::size_t i = 0; i < kitSizes.size(); ++i) {
        sets[0].names.push_back("file" + std::to_string(i) + ".dll");
        sets[0].bytes += kitSizes[i] * 1024;
        writeFile(folder + "\\kit\\" + sets[0].names.back(), kitSizes[i] * 1024, random);
    }
    sets[1].names.push_back("large.bpl");
    sets[1].bytes = 64 * 1024 * 1024;
    writeFile(folder + "\\kit\\large.bpl", sets[1].bytes, random);

    std::printf("copies into one folder, %d runs each in turns, medians\n\n", runs);
    std::printf("| files | the launcher's copy | CopyFileA | stream alone | copy / CopyFileA | copy / stream |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Set& set : sets) {
        std::vector<double> copy, copyFile, stream;
        std::vector<std::string> targets;
        for (const std::string& name : set.names) targets.push_back(folder + "\\system\\" + name);
        for (int run = 0; run < runs; ++run) {
            copy.push_back(seconds([&] {
                std::string reason;
                for (const std::string& name : set.names) {
                    vantrel::RecordedCopy recorded{name, 0, {}};
                    const std::string temporary = vantrel::temporaryCopyPath(folder + "\\system", "Vantrel.BENCH", name);
                    if (!vantrel::copyAndDigest(host, folder + "\\kit\\" + name, temporary, recorded, reason) ||
                        !host.renameWithoutReplacing(temporary, folder + "\\system\\" + name, reason))
                        fail("the launcher's copy failed: " + reason);
                }
            }));
            removeAll(targets);
            copyFile.push_back(seconds([&] {
                for (const std::string& name : set.names)
                    if (!CopyFileA((folder + "\\kit\\" + name).c_str(), (folder + "\\system\\" + name).c_str(), FALSE))
                        fail("CopyFileA failed");
            }));
            removeAll(targets);
            stream.push_back(seconds([&] {
                for (const std::string& name : set.names)
                    streamFile(host, folder + "\\kit\\" + name, folder + "\\system\\" + name);
            }));
            removeAll(targets);
        }
        std::printf("| %s | %.1f ms | %.1f ms | %.1f ms | %.2f | %.2f |\n", set.name, median(copy) * 1e3,
                    median(copyFile) * 1e3, median(stream) * 1e3, median(copy) / median(copyFile),
                    median(copy) / median(stream));
        for (const std::string& name : set.names) DeleteFileA((folder + "\\kit\\" + name).c_str());
    }
    RemoveDirectoryA((folder + "\\kit").c_str());
    RemoveDirectoryA((folder + "\\system").c_str());
    RemoveDirectoryA(folder.c_str());
    std::printf("\n");
#else
    (void)argv;
#endif
    digestAlone(runs);
    return 0;
}
