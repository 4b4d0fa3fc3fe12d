// Relocates generated registry templates (read as the launcher reads a template, through
// template_decoder) and copies the same files in the same run, so the figures say what the
// relocation costs over the plain I/O that any copy pays; and takes the launcher's whole
// template step (the target created held, the relocation written through the hold, the
// hold kept for reading) beside them.
//
// Built for Windows, it is the shipped code as it ships: the relocation and the step from
// the launcher's own library, with its flags, over the launcher's own host (Win32Host: its
// file streams and holds), against CopyFileA. Built natively, it reads and writes through
// POSIX files, holds a file by keeping it open, and copies with a 64 KB loop.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "host/ansi_code_page.h"
#include "staging/relocation/held_relocation.h"
#include "staging/relocation/template_decoder.h"
#include "staging/relocation/template_stream.h"

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>

#include "host/files/win32_file_streams.h"
#include "host/application/win32_host.h"
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

// Every byte the program holds through new, and the most it ever held: the relocation's
// own memory, whatever the process around it weighs. Not inlined, so the compiler does not
// pair the malloc inside with a delete outside.
namespace {
// Sum of the sizes asked for in blocks still alive, headers left out. Neither counter is locked,
// so the figures hold only while allocations come from one thread.
std::size_t heapNow = 0;
// Only ever rises in operator new; main sets it back to heapNow before a timed run, so that the
// difference afterwards is that run's own peak.
std::size_t heapPeak = 0;
// The size record needs only sizeof(std::size_t) bytes, but the pointer handed out must stay as
// aligned as malloc's. With an alignment of 16, a block at 0x1000 is handed out as 0x1010; a
// header of 8 bytes would give 0x1008 and break types that need 16.
constexpr std::size_t kHeader = alignof(std::max_align_t);
}  // namespace

// Puts the requested size in front of the block, because a plain delete gets nothing but the
// pointer and must still know how much to take off heapNow.
[[gnu::noinline]] void* operator new(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) std::abort();  // as the launcher ends on a failed allocation
    std::memcpy(block, &size, sizeof size);
    heapNow += size;
    heapPeak = std::max(heapPeak, heapNow);
    return block + kHeader;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    // Deleting null must do nothing; without this the code would step back from null and read a
    // header that is not there.
    if (!p) return;
    unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
    std::size_t size;
    // The size has to be read before the block is freed, since the header goes with it.
    std::memcpy(&size, block, sizeof size);
    heapNow -= size;
    std::free(block);
}
// The array and sized forms go through the two functions above, so a block made by one form can be
// released by another and still has its header. The size passed to a sized delete is ignored in
// favour of the recorded one.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using vantrel::ByteSink;
using vantrel::ByteSource;
using vantrel::HeldFile;
using vantrel::Host;

constexpr std::size_t kChunk = 64 * 1024;  // as the relocation and CopyFileA read and write
constexpr std::size_t kMiB = 1024 * 1024;

// std::exit does not unwind the stack: destructors of locals do not run, and the working folder
// with its files stays on disk after a failure.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "relocate_bench: %s\n", what.c_str());
    std::exit(1);
}

#if defined(_WIN32)
const char kBuild[] = "i686 Windows build (the launcher's library and host)";
const char kCopyName[] = "CopyFileA";
const double kShortestCpu = 0.1;  // process time comes in ticks of 10 ms or more
const char kSeparator = '\\';

// Ends the program instead of returning null, so callers use the stream without a check.
std::unique_ptr<ByteSource> openSource(const std::string& path) {
    std::string reason;
    auto in = vantrel::win32::openFileForReading(path, reason);
    if (!in) fail("cannot open " + path + ": " + reason);
    return in;
}

std::unique_ptr<ByteSink> openSink(const std::string& path) {
    std::string reason;
    auto out = vantrel::win32::createFileForWriting(path, reason);
    if (!out) fail("cannot create " + path + ": " + reason);
    return out;
}

// FALSE lets CopyFileA replace an existing target, which it must, as every run copies onto the
// same name.
void copyFile(const std::string& from, const std::string& to) {
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) fail("CopyFileA failed for " + from);
}

// The process id keeps two benches running at once under the same base apart. CreateDirectoryA
// fails on a name that exists, so a folder already there is never taken over.
std::string makeFolder(const std::string& base) {
    const std::string folder = base + "\\relocate_bench." + std::to_string(GetCurrentProcessId());
    if (!CreateDirectoryA(folder.c_str(), nullptr)) fail("cannot make " + folder);
    return folder;
}

void removeFile(const std::string& path) { DeleteFileA(path.c_str()); }
// RemoveDirectoryA removes only an empty folder, so the files in it have to be removed first.
void removeFolder(const std::string& path) { RemoveDirectoryA(path.c_str()); }

// Kernel and user time of the whole process since it started; only the difference between two
// calls says anything about a piece of work.
double cpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    // A FILETIME counts units of 100 ns in two 32-bit halves, joined here before scaling: high 0
    // and low 1,000,000 give 0.1 s.
    auto seconds = [](FILETIME t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

// The peak covers the process from its start and cannot be reset, so it is reported once at the
// end and not per input. Gives 0 if the system does not answer.
double peakProcessMiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<double>(counters.PeakWorkingSetSize) / kMiB;
}

// The launcher's own host, as the launcher makes it.
struct BenchHost {
    // Must stay declared before host, which is built from it: members are made in this order and
    // destroyed in reverse, so app outlives host.
    vantrel::win32::Application app;
    vantrel::win32::Win32Host host{app};
};
#else
const char kBuild[] = "native build (POSIX files)";
const char kCopyName[] = "a 64 KB read and write loop";
// Least total of copy CPU time, in seconds, for which main prints a CPU ratio; below it the row
// shows "-".
const double kShortestCpu = 0.001;
const char kSeparator = '/';

// Reads a file it opened, or one a hold keeps open (then it closes nothing).
class FdSource : public ByteSource {
public:
    explicit FdSource(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)), owned_(true) {
        if (fd_ < 0) fail("cannot open " + path);
    }
    // Shares the hold's descriptor and with it the file position, so the hold must outlive this
    // source and must have set the position first.
    explicit FdSource(int borrowed) : fd_(borrowed), owned_(false) {}
    ~FdSource() override {
        if (owned_) ::close(fd_);
    }
    // Returns 0 both at the end of the file and on an error, so a caller's loop ends either way
    // and must ask failed() afterwards to tell them apart. A read broken off by a signal is simply
    // repeated.
    std::size_t read(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) {
                error_ = errno;
                return 0;
            }
        }
    }
    bool failed() const override { return error_ != 0; }
    // Means something only once failed() is true; before that error_ is 0 and the text describes
    // no error.
    std::string failureReason() const override { return std::strerror(error_); }

private:
    int fd_;
    bool owned_;
    int error_ = 0;
};

// Writes a file it opened, or one a hold keeps open (then it closes nothing).
class FdSink : public ByteSink {
public:
    // O_TRUNC empties a file left by the previous run, so a run's output never keeps a longer tail
    // from before.
    explicit FdSink(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)), owned_(true) {
        if (fd_ < 0) fail("cannot create " + path);
    }
    // Writes land at the descriptor's current position, which FdHold::writer moves to the end of
    // the file first.
    explicit FdSink(int borrowed) : fd_(borrowed), owned_(false) {}
    // The result of close() is lost here, so a caller that must know whether the data went out
    // calls close() itself beforehand.
    ~FdSink() override { close(); }
    // ::write may take less than it was given, so the loop goes on with the rest: of 65,536 bytes
    // with 40,000 taken, data moves on by 40,000 and 25,536 remain. On failure the file may
    // already hold part of the data.
    bool write(const char* data, std::size_t size) override {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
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
    bool flushToMedium() override { return ::fsync(fd_) == 0; }
    // Also reports an earlier write error, since error_ is never cleared, so one check at the end
    // covers the whole stream. A borrowed descriptor is only forgotten and stays open for the
    // hold.
    bool close() override {
        if (owned_ && fd_ >= 0 && ::close(fd_) != 0) error_ = errno;
        // The destructor calls close() again. Without this it would close the same number twice,
        // and by then that number may belong to another file.
        fd_ = -1;
        return error_ == 0;
    }
    std::string failureReason() const override { return std::strerror(error_); }

private:
    int fd_;
    bool owned_;
    int error_ = 0;
};

// Never null: the constructors end the program if the file cannot be opened.
std::unique_ptr<ByteSource> openSource(const std::string& path) { return std::make_unique<FdSource>(path); }
std::unique_ptr<ByteSink> openSink(const std::string& path) { return std::make_unique<FdSink>(path); }

void copyFile(const std::string& from, const std::string& to) {
    FdSource in(from);
    FdSink out(to);
    std::vector<char> buffer(kChunk);
    for (std::size_t n; (n = in.read(buffer.data(), buffer.size())) > 0;)
        if (!out.write(buffer.data(), n)) fail("cannot write " + to);
    // The loop stops on a read error just as at the end of the file, hence the question to in;
    // close() is checked because some write errors are reported only there.
    if (in.failed() || !out.close()) fail("copy failed: " + from);
}

// mkdtemp writes the unique part over the six X's in the string's own buffer, so afterwards folder
// holds the name of the folder it made.
std::string makeFolder(const std::string& base) {
    std::string folder = base + "/relocate_bench.XXXXXX";
    if (!mkdtemp(folder.data())) fail("cannot make a folder under " + base);
    return folder;
}

void removeFile(const std::string& path) { unlink(path.c_str()); }
void removeFolder(const std::string& path) { rmdir(path.c_str()); }

// Time used by all the process's threads in user and system mode; measure takes the difference of
// two calls.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// ru_maxrss is taken as KiB, as Linux gives it: 20,480 becomes 20.0 MiB.
double peakProcessMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// POSIX has no sharing modes; the hold keeps the file open, and reads and writes through it.
class FdHold : public HeldFile {
public:
    // Takes over the descriptor and closes it when destroyed. Sources and sinks it hands out only
    // borrow it, so they must be gone, or at least idle, by then.
    explicit FdHold(int fd) : fd_(fd) {}
    ~FdHold() override { ::close(fd_); }
    // The position is shared with the writer, which leaves it at the end of the file; without the
    // seek back to 0 a reader would find nothing.
    std::unique_ptr<ByteSource> contents() override {
        ::lseek(fd_, 0, SEEK_SET);
        return std::make_unique<FdSource>(fd_);
    }
    bool appendLine(const std::string&) override { return false; }
    // Starts at the end, so a new writer adds to what is there; in a file just created that is
    // position 0. A reader and a writer used in alternation would move each other's position.
    std::unique_ptr<ByteSink> writer() override {
        ::lseek(fd_, 0, SEEK_END);
        return std::make_unique<FdSink>(fd_);
    }
    // Nothing to change, as the descriptor is already open for reading; natively, this part of the
    // step therefore adds practically nothing to its time.
    bool keepForReading(std::string&) override { return true; }

private:
    int fd_;
};

// What the template step asks of the machine, over POSIX files; nothing else is used.
class PosixHost : public Host {
public:
    const vantrel::AnsiCodePage& codePage() override { return page_; }
    bool deleteFile(const std::string& path) override { return ::unlink(path.c_str()) == 0; }
    // FdSource ends the program when the open fails, so the reason is never filled in and the
    // result is never null.
    std::unique_ptr<ByteSource> openForReading(const std::string& path, std::string&) override {
        return std::make_unique<FdSource>(path);
    }
    std::unique_ptr<ByteSink> createForWriting(const std::string& path, std::string&) override {
        return std::make_unique<FdSink>(path);
    }
    // Opened for both reading and writing, because the one descriptor serves writer() and
    // contents(). Unlike the two functions above, it reports failure to its caller, by null and a
    // reason.
    std::unique_ptr<HeldFile> createHeldFile(const std::string& path, std::string& reason) override {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            reason = std::strerror(errno);
            return nullptr;
        }
        return std::make_unique<FdHold>(fd);
    }

    // Being noreturn, it lets each override below stand without a return value. A call stops the
    // bench with a message instead of handing back an invented answer; if the template step comes
    // to need one of these functions, it has to get a real body.
    [[noreturn]] static void unused() { fail("the template step asked the host for something unexpected"); }
    std::string environmentValue(const std::string&) override { unused(); }
    std::string windowsDirectory() override { unused(); }
    std::string systemDirectory() override { unused(); }
    std::string moduleFileName() override { unused(); }
    vantrel::WideText moduleFileNameWide() override { unused(); }
    vantrel::WideText environmentValueWide(const std::string&) override { unused(); }
    std::string commandLine() override { unused(); }
    std::string computerName() override { unused(); }
    std::string utf8FromAnsi(const std::string&) override { unused(); }
    std::uint32_t processId() override { unused(); }
    std::uint64_t currentTime() override { unused(); }
    void sleep(std::uint32_t) override { unused(); }
    std::string userIdentity() override { unused(); }
    bool ansiFromWide(std::u16string_view, std::string&) override { unused(); }
    bool fileExists(const std::string&) override { unused(); }
    bool folderExists(const std::string&) override { unused(); }
    bool copyFile(const std::string&, const std::string&) override { unused(); }
    bool clearReadOnly(const std::string&) override { unused(); }
    bool randomBytes(void*, std::size_t) override { unused(); }
    std::unique_ptr<HeldFile> holdFile(const std::string&, std::string&) override { unused(); }
    bool renameFile(const std::string&, const std::string&, std::string&, bool&) override { unused(); }
    bool renameWithoutReplacing(const std::string&, const std::string&, std::string&) override { unused(); }
    bool createFolder(const std::string&, std::string&) override { unused(); }
    bool createPrivateFolder(const std::string&, std::string&) override { unused(); }
    std::unique_ptr<vantrel::HeldFolder> holdFolder(const std::string&, vantrel::FolderFacts&, std::string&) override {
        unused();
    }
    bool removeFolder(const std::string&) override { unused(); }
    std::vector<vantrel::FoundFile> findFiles(const std::string&, const std::string&) override { unused(); }
    std::string profileString(const std::string&, const std::string&, const std::string&) override { unused(); }
    vantrel::KeyId openKey(vantrel::KeyId, const std::string&) override { unused(); }
    void closeKey(vantrel::KeyId) override { unused(); }
    bool queryKeyInfo(vantrel::KeyId, std::uint32_t&, std::uint32_t&) override { unused(); }
    bool enumKey(vantrel::KeyId, std::uint32_t, std::uint32_t, std::string&) override { unused(); }
    bool deleteKey(vantrel::KeyId, const std::string&) override { unused(); }
    bool keyExists(vantrel::KeyId, const std::string&) override { unused(); }
    vantrel::KeyId openKeyForReading(vantrel::KeyId, const std::string&) override { unused(); }
    bool queryValueCount(vantrel::KeyId, std::uint32_t&) override { unused(); }
    bool enumValue(vantrel::KeyId, std::uint32_t, vantrel::RegistryValue&) override { unused(); }
    bool queryValue(vantrel::KeyId, const std::string&, vantrel::RegistryValue&) override { unused(); }
    vantrel::KeyId createKey(vantrel::KeyId, const std::string&, std::string&) override { unused(); }
    vantrel::KeyId createPrivateKey(vantrel::KeyId, const std::string&, std::string&) override { unused(); }
    bool setValue(vantrel::KeyId, const vantrel::RegistryValue&, std::string&) override { unused(); }
    bool deleteValue(vantrel::KeyId, const std::string&) override { unused(); }
    std::vector<vantrel::RegistrationCall> registerInto(const std::vector<std::string>&, vantrel::KeyId,
                                                        const std::string&) override {
        unused();
    }
    bool otherRegistryView() override { unused(); }
    std::vector<std::string> typeLibraryInterfaces(const std::string&) override { unused(); }
    bool executeCommand(const std::string&, bool, bool, const std::string&) override { unused(); }
    bool isAdministrator() override { unused(); }
    std::unique_ptr<vantrel::HeldLock> holdLock(vantrel::LockPlace, vantrel::LockFacts&) override { unused(); }
    vantrel::BoxResult messageDlg(const std::string&, vantrel::BoxKind, vantrel::BoxButtons,
                                  vantrel::TextCode) override {
        unused();
    }

private:
    // The same code page main passes when it makes the search and replacement text, so the text
    // and the relocation agree on what the bytes mean.
    vantrel::AnsiCodePage page_ = vantrel::windows1252();
};

// Has a member named host like the Windows version, so main is the same in both builds.
struct BenchHost {
    PosixHost host;
};
#endif

// Writes `bytes` of text made by `line` in small pieces, so generating costs no memory; the
// file starts with the REGEDIT4 header, as a template must.
template <typename MakeLine>
void generate(const std::string& path, std::size_t bytes, MakeLine line) {
    auto out = openSink(path);
    // Goes into the first block only, as the block is cleared after each write; it counts towards
    // the requested size.
    std::string block = "REGEDIT4\r\n\r\n";
    std::size_t written = 0;
    while (written < bytes) {
        while (block.size() < kChunk) line(block);
        // Cuts the last block so the file has exactly the requested length: with 576 bytes still
        // to go and a block of 65,600, only 576 are written. The file may therefore end in the
        // middle of a line.
        const std::size_t n = std::min(block.size(), bytes - written);
        if (!out->write(block.data(), n)) fail("cannot write " + path);
        written += n;
        block.clear();
    }
    if (!out->close()) fail("cannot close " + path);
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
    // Ten of sixteen picks take a fixed line, the other six a binary value. The bound of 10 must
    // not exceed the number of entries in kLines.
    const unsigned pick = random() % 16;
    if (pick < 10) {
        out += kLines[pick];
        return;
    }
    // A binary value: a header line and continuation lines of hex bytes.
    static const char kHex[] = "0123456789abcdef";
    // One value is 4 rows of 25 bytes, 327 characters with commas, indents and line ends, so
    // binary values make up most of the file's bytes.
    out += "\"Data\"=hex:";
    for (int row = 0; row < 4; ++row) {
        if (row > 0) out += "  ";
        for (int i = 0; i < 25; ++i) {
            const unsigned b = random() & 0xFF;
            out += kHex[b >> 4];
            out += kHex[b & 15];
            // A comma follows every byte but the very last: byte 24 of row 0 still gets one before
            // the backslash, byte 24 of row 3 gets none.
            out += i < 24 || row < 3 ? "," : "";
        }
        // The backslash carries the value on to the next line; the last row ends without one,
        // which ends the value.
        out += row < 3 ? "\\\r\n" : "\r\n";
    }
}

// One entry per run in both vectors. Wall times are reduced to a median, CPU times to a sum,
// because a single run may be shorter than one tick of the CPU clock.
struct Timing {
    std::vector<double> wall, cpu;
    void add(double w, double c) { wall.push_back(w); cpu.push_back(c); }
    // Takes a copy, as it sorts. The vector must not be empty, which main ensures with at least
    // one run. For an even count it gives the upper of the middle two: 1, 2, 3, 4 gives 3.
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    static double total(const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return sum;
    }
};

// The work includes opening and closing its files. Results are stored only after the work has
// ended, so a growing vector does not fall within the time measured.
void measure(Timing& timing, auto&& work) {
    const double cpu = cpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    work();
    timing.add(std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), cpuSeconds() - cpu);
}

// Through the template's reading, as the launcher relocates a template (a REGEDIT4 one here).
void relocateFile(Host& host, const std::string& from, const std::string& to, const std::string& search,
                  const std::string& replacement) {
    auto in = openSource(from);
    // Reads through *in while the relocation runs, so in is declared first and destroyed last.
    vantrel::TemplateDecoder text(*in, host);
    auto out = openSink(to);
    // close() is asked only after a finished relocation, and its failure counts as one of the
    // relocation, since the output is not known to be complete until then.
    if (vantrel::relocateStream(text, *out, search, replacement, host.codePage()) != vantrel::StreamOutcome::Done ||
        !out->close())
        fail("relocation failed: " + from);
}

// What any relocation at least does: reads through the same streams, copies each chunk
// once in memory (with the C library's memcpy), writes it.
void streamFile(const std::string& from, const std::string& to) {
    auto in = openSource(from);
    auto out = openSink(to);
    // Two buffers, so that each chunk really moves through memory once, as it would at the least
    // in any relocation.
    std::vector<char> read(kChunk), written(kChunk);
    for (std::size_t n; (n = in->read(read.data(), read.size())) > 0;) {
        std::memcpy(written.data(), read.data(), n);
        if (!out->write(written.data(), n)) fail("cannot write " + to);
    }
    if (in->failed() || !out->close()) fail("stream failed: " + from);
}

// The launcher's template step: the target created held, the relocation written through
// the hold, the hold kept for reading; then its release.
void relocateAndHoldFile(Host& host, const std::string& from, const std::string& to, const std::string& search,
                         const std::string& replacement) {
    // The hold lives to the end of this function, so its release falls within the time measured. A
    // null hold means failure, with the file and the reason beside it.
    const vantrel::HeldRelocation held =
        vantrel::relocateAndHold(host, from, to, search, replacement, vantrel::SourceText::AnyTemplateFormat);
    if (!held.hold) fail("template step failed: " + held.failedFile + ": " + held.reason);
}

// Counts by reading to the end, which works alike over both builds' streams; main calls it only
// after the timed runs.
std::size_t fileSize(const std::string& path) {
    auto in = openSource(path);
    std::vector<char> buffer(kChunk);
    std::size_t total = 0;
    for (std::size_t n; (n = in->read(buffer.data(), buffer.size())) > 0;) total += n;
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string base = argc > 1 ? argv[1] : ".";
    // atoi gives 0 for text that is no number, and max turns that, or a negative count, into 1, so
    // the medians always have a value to work on.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string folder = makeFolder(base);

    BenchHost bench;
    Host& host = bench.host;
    const std::string search = vantrel::searchText("xx\\Program Files\\Borland\\Delphi7", "C:", vantrel::windows1252());
    const std::string replacement = vantrel::replacementText("E:\\Vantrel Kit", vantrel::windows1252());

    // The last three fields are median seconds, filled in by the loop and kept for the comparisons
    // printed after it.
    struct Input { const char* name; std::size_t bytes; bool nearMisses; double relocate = 0, step = 0, stream = 0; };
    // The order matters: the closing lines pick rows 1, 2 and 3 by index, so a new input belongs
    // at the end, or those indices must change too.
    Input inputs[] = {
        {"regedit 1 MiB", 1 * kMiB, false},
        {"regedit 16 MiB", 16 * kMiB, false},
        {"regedit 128 MiB", 128 * kMiB, false},
        {"one 16 MiB line of near-matches", 16 * kMiB, true},
    };

    std::printf("%s\nsearch text      %s\nreplacement text %s\ntemp folder      %s\n\n", kBuild,
                search.c_str(), replacement.c_str(), folder.c_str());
    std::printf("Wall-clock medians of %d runs, taken in turns: the relocation, a copy of the file\n"
                "(%s), a stream (read, one memcpy, write) through the relocation's\n"
                "streams, and the launcher's template step (relocateAndHold: the target created held,\n"
                "the relocation written through the hold, the hold kept for reading). Ratios under\n"
                "\"ratio\" are to the copy; \"cpu\" is the relocation's process time (user and system,\n"
                "summed over the runs) to the copy's. Heap: the most the relocation and the step held.\n\n",
                runs, kCopyName);
    std::printf("%-32s %6s %6s %8s %6s %7s %6s %7s %6s %5s %8s %6s %6s %5s %5s\n", "template", "in MiB",
                "out", "reloc ms", "MiB/s", "copy ms", "ratio", "strm ms", "ratio", "cpu", "step ms", "/reloc",
                "/strm", "heap", "step");
    for (Input& input : inputs) {
        const std::string path = folder + kSeparator + "template.REG";
        // A fixed seed, set anew for each input, gives the same file contents on every start of
        // the bench, so figures from different starts are comparable.
        std::mt19937 random(7);
        if (input.nearMisses) {
            // Prefixes of the search text of every length, each broken off one byte short,
            // so the automaton climbs and falls back all along the line.
            generate(path, input.bytes, [&](std::string& out) {
                // Runs from 1 to size - 1, so search[length] below is always a valid character; a
                // search text of 10 gives 1 to 9. The text needs at least two characters, or the
                // remainder would be by zero.
                const std::size_t length = 1 + random() % (search.size() - 1);
                out.append(search, 0, length);
                // Any character other than the expected one will do: 'x', or 'y' where 'x' would
                // have continued the match. No line end is added, so all after the header is one
                // line.
                out += search[length] == 'x' ? 'y' : 'x';
            });
        } else {
            generate(path, input.bytes, [&](std::string& out) { regeditLine(out, random); });
        }
        const std::string relocated = folder + kSeparator + "relocated.REG";
        const std::string copied = folder + kSeparator + "copied.REG";
        const std::string streamed = folder + kSeparator + "streamed.REG";
        const std::string held = folder + kSeparator + "held.REG";
        // Warms the cache, and each target file stands before it is timed.
        copyFile(path, copied);
        streamFile(path, streamed);
        relocateFile(host, path, relocated, search, replacement);
        relocateAndHoldFile(host, path, held, search, replacement);
        Timing relocate, copy, stream, step;
        std::size_t heap = 0, stepHeap = 0;
        for (int run = 0; run < runs; ++run) {
            std::size_t heapBefore = heapNow;
            // Starting the peak from what is held now leaves out everything allocated earlier:
            // with 5,000 bytes held and a peak of 205,000, the run counts as 200,000.
            heapPeak = heapNow;
            measure(relocate, [&] { relocateFile(host, path, relocated, search, replacement); });
            heap = std::max(heap, heapPeak - heapBefore);
            // The four kinds of work alternate within each run, so a slow spell of the machine
            // falls on all of them and not on one column alone.
            measure(copy, [&] { copyFile(path, copied); });
            measure(stream, [&] { streamFile(path, streamed); });
            // Taken afresh, because the timing vectors may have grown since the relocation was
            // measured.
            heapBefore = heapNow;
            heapPeak = heapNow;
            measure(step, [&] { relocateAndHoldFile(host, path, held, search, replacement); });
            stepHeap = std::max(stepHeap, heapPeak - heapBefore);
        }
        const double mib = static_cast<double>(input.bytes) / kMiB;
        input.relocate = Timing::median(relocate.wall);
        const double copyWall = Timing::median(copy.wall);
        input.stream = Timing::median(stream.wall);
        input.step = Timing::median(step.wall);
        // Stays "-" when the copies used too little CPU time for a meaningful ratio, which also
        // avoids dividing by zero. Relocations totalling 1.2 s against copies of 0.4 s print 3.00.
        char cpu[16] = "-";
        if (Timing::total(copy.cpu) >= kShortestCpu)
            std::snprintf(cpu, sizeof cpu, "%.2f", Timing::total(relocate.cpu) / Timing::total(copy.cpu));
        // The columns must keep the order and widths of the heading above. For 16 MiB, 0.05 s of
        // relocation and 0.02 s of copying give 320 MiB/s and a ratio of 2.50; the two heap
        // columns are in KiB.
        std::printf("%-32s %6.1f %6.1f %8.1f %6.0f %7.1f %6.2f %7.1f %6.2f %5s %8.1f %6.2f %6.2f %5.0f %5.0f\n",
                    input.name, mib, static_cast<double>(fileSize(relocated)) / kMiB, input.relocate * 1e3,
                    mib / input.relocate, copyWall * 1e3, input.relocate / copyWall, input.stream * 1e3,
                    input.stream / copyWall, cpu, input.step * 1e3, input.step / input.relocate,
                    input.step / input.stream, static_cast<double>(heap) / 1024,
                    static_cast<double>(stepHeap) / 1024);
        // Shows each row as soon as it is done, even when the output goes to a file or a pipe and
        // would otherwise be buffered.
        std::fflush(stdout);
        removeFile(path);
        removeFile(relocated);
        removeFile(copied);
        removeFile(streamed);
        removeFile(held);
    }
    // Works only because each pass of the loop has removed its five files.
    removeFolder(folder);
    // The first figure compares 8 times the bytes, so about 8 means time grows in step with size:
    // 0.4 s against 0.05 s prints 8.00. The second compares equal sizes, so 1.00 would mean
    // near-matches cost no more than ordinary lines.
    std::printf("\n128 MiB / 16 MiB: %.2f; 16 MiB of near-matches / 16 MiB regedit: %.2f\n",
                inputs[2].relocate / inputs[1].relocate, inputs[3].relocate / inputs[1].relocate);
    std::printf("template step, 128 MiB: %.1f ms = %.2f x the relocation (%.1f ms), %.2f x the stream (%.1f ms)\n",
                inputs[2].step * 1e3, inputs[2].step / inputs[2].relocate, inputs[2].relocate * 1e3,
                inputs[2].step / inputs[2].stream, inputs[2].stream * 1e3);
    // Counts all resident memory of the process, code and libraries included, so it is not
    // comparable with the heap columns, which count only what went through new.
    std::printf("peak working set of the whole process: %.1f MiB\n", peakProcessMiB());
    return 0;
}
