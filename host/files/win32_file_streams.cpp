/*
 * Turns Win32 file handles into byte sources, byte sinks and held files. The open functions at the
 * end return null and fill in the reason when the file cannot be opened; after that, failures are
 * remembered inside the object and asked for through failed(), the result of close() or
 * failureReason(). A source or sink either owns its handle or borrows the one of a held file.
 * Borrowers share that handle's single file position, so reading and appending through one held
 * file must not be interleaved, and none may be used after its handle is closed.
 */
#include "host/files/win32_file_streams.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "host/base/win32_handles.h"
#include "host/text/win32_system_message.h"

namespace vantrel::win32 {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Reads through a handle it may or may not own.
class FileSource : public ByteSource {
public:
    // file_ is initialised from owned_, not from the moved-from parameter, so owned_ has to stay
    // declared before file_.
    explicit FileSource(UniqueHandle file) : owned_(std::move(file)), file_(owned_.get()) {}
    explicit FileSource(HANDLE borrowed) : file_(borrowed) {}

    // Zero means the end of the file or a failure; only failed() tells them apart. A request
    // beyond what a DWORD holds is cut down, so a caller has to go on reading until zero.
    std::size_t read(char* buffer, std::size_t size) override {
        if (failed_ || !file_) return 0;
        DWORD got = 0;
        const auto ask = static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
        if (!ReadFile(file_, buffer, ask, &got, nullptr)) {
            fail();
            return 0;
        }
        return got;
    }
    bool failed() const override { return failed_; }
    std::string failureReason() const override { return reason_; }

    // Takes the reason from GetLastError(), so it must directly follow the call that failed.
    void fail() {
        failed_ = true;
        reason_ = systemMessage(GetLastError());
    }

private:
    UniqueHandle owned_;
    HANDLE file_;
    bool failed_ = false;
    std::string reason_;
};

// Writes through a handle it may or may not own; a borrowed one stays open at close().
class FileSink : public ByteSink {
public:
    explicit FileSink(UniqueHandle file) : owned_(std::move(file)), file_(owned_.get()) { buffer_.reserve(kChunk); }
    explicit FileSink(HANDLE borrowed) : file_(borrowed) { buffer_.reserve(kChunk); }
    ~FileSink() override { close(); }

    // True may mean only that the bytes are buffered; a failure to write them can surface in a
    // later call, at the latest in close().
    bool write(const char* data, std::size_t size) override {
        if (failed_ || !file_) return false;
        // A piece as large as the buffer gains nothing from being copied first, also when
        // the buffer is empty: the relocation writes whole 64 KB pieces.
        if (size >= kChunk) return flush() && writeThrough(data, size);
        // With 60,000 bytes waiting, 10,000 more would pass 65,536, so the 60,000 are written
        // first and the new ones start the buffer afresh.
        if (buffer_.size() + size > kChunk && !flush()) return false;
        buffer_.insert(buffer_.end(), data, data + size);
        return true;
    }

    bool flushToMedium() override {
        if (!flush() || !file_) return false;
        if (!FlushFileBuffers(file_)) fail(systemMessage(GetLastError()));
        return !failed_;
    }

    // Clearing file_ makes a second call, such as the destructor's, merely repeat the result. The
    // destructor drops that result, so whoever needs to know that the last bytes arrived calls
    // close() first. An owned handle is released and closed by hand so that an error from closing
    // counts too.
    bool close() override {
        if (!file_) return !failed_;
        flush();
        file_ = nullptr;
        if (owned_ && !CloseHandle(owned_.release())) fail(systemMessage(GetLastError()));
        return !failed_;
    }

    std::string failureReason() const override { return reason_; }

    void fail(std::string reason) {
        if (failed_) return;  // the first failure is the one worth telling
        failed_ = true;
        reason_ = std::move(reason);
    }

private:
    bool flush() {
        if (buffer_.empty()) return !failed_;
        bool ok = writeThrough(buffer_.data(), buffer_.size());
        // Emptied after a failure as well: a failed sink writes nothing more.
        buffer_.clear();
        return ok;
    }

    // Writes in pieces of at most kChunk: 150,000 bytes go out as 65,536, 65,536 and 18,928.
    bool writeThrough(const char* data, std::size_t size) {
        while (size > 0 && !failed_) {
            const auto piece = static_cast<DWORD>(std::min<std::size_t>(size, kChunk));
            DWORD written = 0;
            if (!WriteFile(file_, data, piece, &written, nullptr)) {
                fail(systemMessage(GetLastError()));
                break;
            }
            // WriteFile succeeded here, so there is no system error to quote and the reason is
            // given in words.
            if (written != piece) {
                fail("the file took fewer bytes than were written");
                break;
            }
            data += piece;
            size -= piece;
        }
        return !failed_;
    }

    UniqueHandle owned_;
    HANDLE file_;
    std::vector<char> buffer_;
    bool failed_ = false;
    std::string reason_;
};

class HeldWin32File : public HeldFile {
public:
    HeldWin32File(UniqueHandle file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}

    // Reads from the start, wherever earlier use left the position. If the rewind fails, the
    // caller still gets a source, one that has already failed.
    std::unique_ptr<ByteSource> contents() override {
        auto source = std::make_unique<FileSource>(file_.get());
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN)) source->fail();
        return source;
    }

    // True only once the whole line is written and flushed to the medium.
    bool appendLine(const std::string& line) override {
        LARGE_INTEGER none{};
        if (!SetFilePointerEx(file_.get(), none, nullptr, FILE_END)) return false;
        const std::string text = line + "\r\n";
        DWORD written = 0;
        return WriteFile(file_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size() && FlushFileBuffers(file_.get());
    }

    // Appends after what the file holds. Its bytes are buffered, so close it before reading the
    // file or calling appendLine(), or they land late and out of order.
    std::unique_ptr<ByteSink> writer() override {
        auto sink = std::make_unique<FileSink>(file_.get());
        LARGE_INTEGER none{};
        if (!SetFilePointerEx(file_.get(), none, nullptr, FILE_END)) sink->fail(systemMessage(GetLastError()));
        return sink;
    }

    // Opening with read sharing alone would be refused while our writing handle is open, hence the
    // step between. On failure the handle held so far stays in place.
    bool keepForReading(std::string& reason) override {
        // Each handle is opened before the one it replaces goes: first one that reads and lets
        // the writing one be, then one that shares reading alone. None shares deletion, so
        // the name stays this file's throughout.
        for (const DWORD share : {FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_SHARE_READ}) {
            UniqueHandle next = ownFile(CreateFileA(path_.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!next) {
                reason = systemMessage(GetLastError());
                return false;
            }
            // The file is reopened by name, so its identity is checked before the old handle is
            // let go.
            if (!sameFile(file_.get(), next.get())) {
                reason = "another file took its name";
                return false;
            }
            // Closes the previous handle; sources and sinks borrowed from it earlier are unusable
            // from here on.
            file_ = std::move(next);
        }
        return true;
    }

private:
    // Volume serial number and file index together identify a file while both handles are open. A
    // failed query counts as a different file.
    static bool sameFile(HANDLE a, HANDLE b) {
        BY_HANDLE_FILE_INFORMATION one, other;
        return GetFileInformationByHandle(a, &one) && GetFileInformationByHandle(b, &other) &&
               one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
               one.nFileIndexLow == other.nFileIndexLow;
    }

    UniqueHandle file_;
    std::string path_;
};

// Shared for reading only: another program can read the file (the registry editor
// must), but not write, delete or rename it while we hold it. While our handle may write,
// only a reader that shares writing too gets in.
std::unique_ptr<HeldFile> hold(const std::string& path, DWORD access, DWORD disposition, std::string& reason) {
    UniqueHandle file = ownFile(
        CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        reason = systemMessage(GetLastError());
        return nullptr;
    }
    return std::make_unique<HeldWin32File>(std::move(file), path);
}

}  // namespace

std::unique_ptr<ByteSource> openFileForReading(const std::string& path, std::string& reason) {
    UniqueHandle file = ownFile(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        reason = systemMessage(GetLastError());
        return nullptr;
    }
    return std::make_unique<FileSource>(std::move(file));
}

// Opened without write access, so appendLine() fails on it, as does a writer() once its bytes are
// flushed.
std::unique_ptr<HeldFile> holdExistingFile(const std::string& path, std::string& reason) {
    return hold(path, GENERIC_READ, OPEN_EXISTING, reason);
}

// An existing file is emptied at once. Read access is asked for too, so that contents() can read
// back what was written.
std::unique_ptr<HeldFile> createHeldFile(const std::string& path, std::string& reason) {
    return hold(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, reason);
}

// Shares nothing: nobody else can open the file until the sink is closed.
std::unique_ptr<ByteSink> createFileForWriting(const std::string& path, std::string& reason) {
    UniqueHandle file = ownFile(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        reason = systemMessage(GetLastError());
        return nullptr;
    }
    return std::make_unique<FileSink>(std::move(file));
}

}  // namespace vantrel::win32
