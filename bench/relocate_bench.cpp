// Relocates generated registry templates through POSIX files and copies the same files
// with the same buffer size, so the figures say what the relocation costs over plain I/O.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/ansi_code_page.h"
#include "staging/relocate_template.h"

namespace {

using vantrel::ByteSink;
using vantrel::ByteSource;

constexpr std::size_t kChunk = 64 * 1024;  // as the relocation reads and writes
constexpr std::size_t kMB = 1024 * 1024;

class FdSource : public ByteSource {
public:
    explicit FdSource(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {}
    ~FdSource() override { if (fd_ >= 0) ::close(fd_); }
    bool ok() const { return fd_ >= 0; }
    std::size_t read(char* buffer, std::size_t size) override {
        for (;;) {
            ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) {
                error_ = errno;
                return 0;
            }
        }
    }
    bool failed() const override { return error_ != 0; }
    std::string failureReason() const override { return std::strerror(error_); }

private:
    int fd_;
    int error_ = 0;
};

class FdSink : public ByteSink {
public:
    explicit FdSink(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {}
    ~FdSink() override { if (fd_ >= 0) ::close(fd_); }
    bool ok() const { return fd_ >= 0; }
    bool write(const char* data, std::size_t size) override {
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool close() override {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) error_ = errno;
        return error_ == 0;
    }
    std::string failureReason() const override { return std::strerror(error_); }

private:
    int fd_;
    int error_ = 0;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "relocate_bench: %s\n", what.c_str());
    std::exit(1);
}

// Writes `bytes` of text made by `line` in small pieces, so generating costs no memory.
template <typename MakeLine>
void generate(const std::string& path, std::size_t bytes, MakeLine line) {
    FdSink out(path);
    if (!out.ok()) fail("cannot create " + path);
    std::string block;
    std::size_t written = 0;
    while (written < bytes) {
        block.clear();
        while (block.size() < kChunk) line(block);
        const std::size_t n = std::min(block.size(), bytes - written);
        if (!out.write(block.data(), n)) fail("cannot write " + path);
        written += n;
    }
    if (!out.close()) fail("cannot close " + path);
}

// Lines as a REGEDIT4 export of the IDE's key holds them: keys, paths under the old root
// in several spellings, paths elsewhere that share its first bytes, and long hex values.
void regeditLine(std::string& out, std::mt19937& random) {
    static const char* const kLines[] = {
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Borland\\Delphi\\7.0\\Known Packages]\r\n",
        "\"RootDir\"=\"C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\\"\r\n",
        "\"C:\\\\Program Files\\\\Borland\\\\Delphi7\\\\Bin\\\\dclstd70.bpl\"=\"Borland Standard Components\"\r\n",
        "\"$(DELPHI)\\\\Bin\\\\dclact70.bpl\"=\"Borland ActionBar Components\"\r\n",
        "\"Search Path\"=\"$(DELPHI)\\\\Lib;$(DELPHI)\\\\Bin;$(DELPHI)\\\\Imports;$(DELPHI)\\\\Projects\\\\Bpl\"\r\n",
        "\"Package DPL Output\"=\"c:\\\\program files\\\\borland\\\\delphi7\\\\Projects\\\\Bpl\"\r\n",
        "\"HelpFile\"=\"C:\\\\Program Files\\\\Common Files\\\\Borland Shared\\\\Help\\\\d7.hlp\"\r\n",
        "\"Browsing Path\"=\"$(DELPHI)\\\\Source\\\\Rtl\\\\Common;$(DELPHI)\\\\Source\\\\Vcl\"\r\n",
        "\"Env Vars\"=\"C:\\\\WINNT\\\\system32;C:\\\\Program Files\\\\Borland\\\\Delphi6\\\\Bin\"\r\n",
        "\"Editor Font\"=\"Courier New\"\r\n",
    };
    const unsigned pick = random() % 16;
    if (pick < 10) {
        out += kLines[pick];
        return;
    }
    // A binary value: a header line and continuation lines of hex bytes.
    static const char kHex[] = "0123456789abcdef";
    out += "\"Data\"=hex:";
    for (int row = 0; row < 4; ++row) {
        if (row > 0) out += "  ";
        for (int i = 0; i < 25; ++i) {
            const unsigned b = random() & 0xFF;
            out += kHex[b >> 4];
            out += kHex[b & 15];
            out += i < 24 || row < 3 ? "," : "";
        }
        out += row < 3 ? "\\\r\n" : "\r\n";
    }
}

// Both clocks: the process's CPU time (user and system), which other work on a shared
// machine does not inflate, and the wall clock.
struct Timing {
    double cpu = 1e9;
    double wall = 1e9;
};

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void measure(Timing& best, auto&& work) {
    const double cpu = cpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    work();
    best.cpu = std::min(best.cpu, cpuSeconds() - cpu);
    best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());
}

void copyFile(const std::string& from, const std::string& to) {
    FdSource in(from);
    FdSink out(to);
    if (!in.ok() || !out.ok()) fail("cannot open for copying " + from);
    std::vector<char> buffer(kChunk);
    for (std::size_t n; (n = in.read(buffer.data(), buffer.size())) > 0;)
        if (!out.write(buffer.data(), n)) fail("cannot write " + to);
    if (in.failed() || !out.close()) fail("copy failed: " + from);
}

void relocateFile(const std::string& from, const std::string& to, const std::string& search,
                  const std::string& replacement, const vantrel::AnsiCodePage& page) {
    FdSource in(from);
    FdSink out(to);
    if (!in.ok() || !out.ok()) fail("cannot open for relocating " + from);
    if (vantrel::relocateStream(in, out, search, replacement, page) != vantrel::StreamOutcome::Done ||
        !out.close())
        fail("relocation failed: " + from);
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::size_t fileSize(const std::string& path) {
    FdSource in(path);
    std::vector<char> buffer(kChunk);
    std::size_t total = 0;
    for (std::size_t n; (n = in.read(buffer.data(), buffer.size())) > 0;) total += n;
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    std::string base = argc > 1 ? argv[1] : "/tmp";
    std::string folder = base + "/relocate_bench.XXXXXX";
    if (!mkdtemp(folder.data())) fail("cannot make a folder under " + base);

    const vantrel::AnsiCodePage page = vantrel::windows1252();
    const std::string search = vantrel::searchText("xx\\Program Files\\Borland\\Delphi7", "C:");
    const std::string replacement = vantrel::replacementText("E:\\Vantrel Kit");

    struct Input { std::string name; std::size_t bytes; bool nearMisses; };
    const Input inputs[] = {
        {"regedit 1 MB", 1 * kMB, false},
        {"regedit 16 MB", 16 * kMB, false},
        {"regedit 128 MB", 128 * kMB, false},
        {"one 16 MB line of near-matches", 16 * kMB, true},
    };

    std::printf("search text      %s\nreplacement text %s\nbuffers          %zu KB\n\n",
                search.c_str(), replacement.c_str(), kChunk / 1024);
    std::printf("MB/s and ratio on CPU time (user + system), best of several runs\n");
    std::printf("%-32s %9s %9s %13s %10s %7s %12s\n", "template", "size MB", "out MB",
                "relocate MB/s", "copy MB/s", "ratio", "peak RSS MB");
    const long startKb = peakKilobytes();
    for (const Input& input : inputs) {
        const std::string path = folder + "/template.REG";
        std::mt19937 random(7);
        if (input.nearMisses) {
            // Prefixes of the search text of every length, each broken off one byte short,
            // so the automaton climbs and falls back all along the line.
            generate(path, input.bytes, [&](std::string& out) {
                const std::size_t length = 1 + random() % (search.size() - 1);
                out.append(search, 0, length);
                out += search[length] == 'x' ? 'y' : 'x';
            });
        } else {
            generate(path, input.bytes, [&](std::string& out) { regeditLine(out, random); });
        }
        const std::string relocated = folder + "/relocated.REG";
        const std::string copied = folder + "/copied.REG";
        const int runs = 5;
        copyFile(path, copied);  // warm the cache for both
        // Taken in turns, so both see the same machine.
        Timing relocate, copy;
        for (int run = 0; run < runs; ++run) {
            measure(relocate, [&] { relocateFile(path, relocated, search, replacement, page); });
            measure(copy, [&] { copyFile(path, copied); });
        }
        const double mb = static_cast<double>(input.bytes) / kMB;
        std::printf("%-32s %9.1f %9.1f %13.0f %10.0f %7.2f %12.1f\n", input.name.c_str(), mb,
                    static_cast<double>(fileSize(relocated)) / kMB, mb / relocate.cpu, mb / copy.cpu,
                    relocate.cpu / copy.cpu, static_cast<double>(peakKilobytes()) / 1024.0);
        std::printf("%-32s cpu: relocate %.4f s, copy %.4f s; wall: relocate %.4f s, copy %.4f s (best of %d)\n",
                    "", relocate.cpu, copy.cpu, relocate.wall, copy.wall, runs);
        unlink(path.c_str());
        unlink(relocated.c_str());
        unlink(copied.c_str());
    }
    std::printf("\npeak RSS before the first template: %.1f MB\n", static_cast<double>(startKb) / 1024.0);
    rmdir(folder.c_str());
    return 0;
}
