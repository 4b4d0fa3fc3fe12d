/*
 * Reads and writes files through Win32 handles behind the ByteSource and ByteSink interfaces. The
 * two functions at the end open a file and give back a stream that owns its handle, or null with a
 * reason. Reads go straight to the system, while small writes gather in a 64 KB buffer. Both
 * streams remember a failure: after one, reads return 0 and writes return false, and the reason
 * stays available.
 */
#include "host/win32_file_streams.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "host/win32_handles.h"
#include "host/win32_system_message.h"

namespace vantrel::win32 {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

class FileSource : public ByteSource {
public:
    explicit FileSource(UniqueHandle file) : file_(std::move(file)) {}

    std::size_t read(char* buffer, std::size_t size) override {
        // A return of 0 means end of file or failure; only failed() tells them apart.
        if (failed_ || !file_) return 0;
        DWORD got = 0;
        // ReadFile takes a 32-bit count. Without the limit, a 64-bit size of exactly 4 GB would be
        // cut to 0 and look like the end of the file.
        const auto ask = static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
        if (!ReadFile(file_.get(), buffer, ask, &got, nullptr)) {
            fail();
            return 0;
        }
        return got;
    }
    bool failed() const override { return failed_; }
    std::string failureReason() const override { return reason_; }

private:
    void fail() {
        failed_ = true;
        reason_ = systemMessage(GetLastError());
    }

    UniqueHandle file_;
    bool failed_ = false;
    std::string reason_;
};

class FileSink : public ByteSink {
public:
    explicit FileSink(UniqueHandle file) : file_(std::move(file)) { buffer_.reserve(kChunk); }
    // Closing here cannot report anything, so a caller that needs to know whether the last
    // buffered bytes were written must call close() itself.
    ~FileSink() override { close(); }

    // True may mean only that the bytes were buffered; a write error can surface in a later write
    // or in close().
    bool write(const char* data, std::size_t size) override {
        if (failed_ || !file_) return false;
        // A piece as large as the buffer gains nothing from being copied first, also when
        // the buffer is empty: the relocation writes whole 64 KB pieces.
        if (size >= kChunk) return flush() && writeThrough(data, size);
        // With 60,000 bytes waiting, 5,536 more fill the buffer to exactly 65,536 and stay in it;
        // 5,537 would pass the limit, so the waiting bytes go out first.
        if (buffer_.size() + size > kChunk && !flush()) return false;
        buffer_.insert(buffer_.end(), data, data + size);
        return true;
    }

    bool close() override {
        // A repeated close does no work and gives the same result as the first.
        if (!file_) return !failed_;
        flush();
        // release() gives up ownership before the handle is closed, so file_ does not close it a
        // second time.
        if (!CloseHandle(file_.release())) fail(systemMessage(GetLastError()));
        return !failed_;
    }

    std::string failureReason() const override { return reason_; }

private:
    bool flush() {
        if (buffer_.empty()) return !failed_;
        bool ok = writeThrough(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }

    bool writeThrough(const char* data, std::size_t size) {
        while (size > 0 && !failed_) {
            const auto piece = static_cast<DWORD>(std::min<std::size_t>(size, kChunk));
            DWORD written = 0;
            if (!WriteFile(file_.get(), data, piece, &written, nullptr)) {
                fail(systemMessage(GetLastError()));
                break;
            }
            if (written != piece) {
                fail("the file took fewer bytes than were written");
                break;
            }
            data += piece;
            size -= piece;
        }
        return !failed_;
    }

    void fail(std::string reason) {
        if (failed_) return;  // the first failure is the one worth telling
        failed_ = true;
        reason_ = std::move(reason);
    }

    UniqueHandle file_;
    std::vector<char> buffer_;
    bool failed_ = false;
    std::string reason_;
};

}  // namespace

std::unique_ptr<ByteSource> openFileForReading(const std::string& path, std::string& reason) {
    // Others may read the file while it is open here, but not open it for writing.
    UniqueHandle file = ownFile(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        reason = systemMessage(GetLastError());
        return nullptr;
    }
    return std::make_unique<FileSource>(std::move(file));
}

std::unique_ptr<ByteSink> createFileForWriting(const std::string& path, std::string& reason) {
    // CREATE_ALWAYS empties a file that already exists, and the zero share mode keeps others from
    // opening it until the sink closes.
    UniqueHandle file = ownFile(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        reason = systemMessage(GetLastError());
        return nullptr;
    }
    return std::make_unique<FileSink>(std::move(file));
}

}  // namespace vantrel::win32
